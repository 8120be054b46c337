// Playing samples on the backend's device, and the fallback from the wave file to the system's
// default sound.
#include "Backend.h"

#include <new>
#include <vector>

Playback PlaySamples(SampleSource& source) {
    const PcmFormat format = source.Format();
    if (format.channels < 1 || format.channels > 2 || format.rate < 1) return Playback::Unplayable;
    std::vector<std::int16_t> block(4096 * format.channels);
    std::size_t frames = source.Read(block);
    if (frames == 0) return Playback::Unplayable;  // nothing to hear: the default sound, rather
    const std::unique_ptr<PcmSink> device = OpenPcmDevice(format);
    if (!device) return Playback::Unplayable;
    for (; frames > 0; frames = source.Read(block))
        if (!device->Write(std::span(block).first(frames * format.channels))) return Playback::Cut;
    return device->Finish() ? Playback::Played : Playback::Cut;
}

namespace {

// Any failure on the way, running out of memory included, is a sound not heard: the signal goes
// on to its next sound, never to an error box.
class DeviceSound final : public SoundOutput {
public:
    bool PlayWaveOrDefault(const std::string& path) override {
        Playback result = Playback::Unplayable;
        try {
            if (const std::unique_ptr<SampleSource> file = OpenSoundFile(path)) result = PlaySamples(*file);
        } catch (const std::bad_alloc&) {
        }
        if (result != Playback::Unplayable) return result == Playback::Played;
        try {
            return PlayDefaultSound();
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    bool PlayTone(unsigned frequencyHz, unsigned durationMs) override {
        try {
            ToneSamples tone(frequencyHz, durationMs);
            return PlaySamples(tone) == Playback::Played;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    void Prepare() override { PrepareSoundDevice(); }
};

}  // namespace

SoundOutput& DeviceSoundOutput() {
    static DeviceSound output;
    return output;
}
