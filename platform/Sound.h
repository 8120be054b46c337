// The alarm's sounds as samples, made once for every backend: the tone, the conversion of every
// sample width to 16 bits, the rule for many channels, and the fallback from the wave file to the
// system's default sound. A backend only opens its device and decodes its files (Backend.h).
// Plain C++: no toolkit, OS or library header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class SoundOutput;

// What a device is asked to play: interleaved 16-bit samples, one or two channels.
struct PcmFormat {
    std::uint32_t channels = 1;
    std::uint32_t rate = 0;
};

// Samples in blocks, ready to play at Format().
class SampleSource {
public:
    virtual ~SampleSource() = default;
    virtual PcmFormat Format() const = 0;
    // Fills the front of `samples` with whole frames; returns how many frames, 0 at the end (or
    // when the rest cannot be read). `samples` holds at least one frame.
    virtual std::size_t Read(std::span<std::int16_t> samples) = 0;
};

// A playback device opened at one format.
class PcmSink {
public:
    virtual ~PcmSink() = default;
    // Queues whole frames; false once the device has failed.
    virtual bool Write(std::span<const std::int16_t> samples) = 0;
    // Returns when all that was queued has been heard; false if the device failed first.
    virtual bool Finish() = 0;
};

// Full scale is 1.0. Rounded to the nearest step, halves away from zero; louder samples are
// clipped, infinities too, and a NaN in a damaged file plays as silence.
std::int16_t ToSample16(double value);

// How samples are stored in a file the shared part decodes.
enum class SampleEncoding { Unsigned8, Signed16, Signed24, Signed32, Float32, Float64 };
int BytesPerSample(SampleEncoding encoding);
// One little-endian sample on the scale of ToSample16.
double SampleValue(const std::uint8_t* at, SampleEncoding encoding);

// The channels a file with `channels` channels is played with: one and two as they are, more
// mixed down to one. A plain wave header carries no speaker layout, without which the Windows wave
// output refuses more than two, and a mix keeps every channel heard at its level on both systems.
std::uint32_t PlayedChannels(std::uint32_t channels);

// Whole frames of `channels` interleaved samples to PlayedChannels(channels) 16-bit ones in `out`,
// which has room for them.
void ToPlayedSamples(std::span<const float> in, std::uint32_t channels, std::span<std::int16_t> out);
void ToPlayedSamples(std::span<const std::uint8_t> in, SampleEncoding encoding, std::uint32_t channels,
                     std::span<std::int16_t> out);

// A sine of `frequencyHz` for `durationMs` at kToneRate, mono, 5 ms ramps in and out so that it
// starts and ends without a click.
class ToneSamples final : public SampleSource {
public:
    static constexpr std::uint32_t kToneRate = 48000;
    ToneSamples(std::uint32_t frequencyHz, std::uint32_t durationMs);
    PcmFormat Format() const override { return {1, kToneRate}; }
    std::size_t Read(std::span<std::int16_t> samples) override;
    std::uint64_t Frames() const { return frames_; }

private:
    std::uint32_t frequencyHz_;
    std::uint64_t frames_;
    std::uint64_t next_ = 0;
};

// Played on the backend's device (SoundPlayer.cpp). Unplayable: nothing was heard, the device
// did not take the sound or there were no samples. Cut: the device stopped before the end.
enum class Playback { Unplayable, Played, Cut };
Playback PlaySamples(SampleSource& source);

// The default playback device, through the backend's seams (Backend.h).
SoundOutput& DeviceSoundOutput();
