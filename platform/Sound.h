// The alarm's sounds as samples, made once for every backend: the tone, the conversion of every
// sample width to 16 bits, the rule for many channels, the fallback from the wave file to the
// system's default sound, and how long a sound may hold the clock. A backend only opens its
// device and decodes its files (SoundBackend.h). Plain C++: no toolkit, OS or library header.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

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
    // How many frames there are at most, for the sound's deadline.
    virtual std::uint64_t Frames() const = 0;
    // Fills the front of `samples` with whole frames; returns how many frames, 0 at the end or
    // when the rest cannot be read (then ReadFailed). `samples` holds at least one frame.
    virtual std::size_t Read(std::span<std::int16_t> samples) = 0;
    // The samples ended early: the rest of the file could not be read or decoded.
    virtual bool ReadFailed() const { return false; }
};

// The clock a sound's deadline is kept on: it never jumps with the wall clock.
using SoundClock = std::chrono::steady_clock;
// The slowest start of a device that is fine: under wine the first opening of the wave output
// took up to 0.7 s, a sound server just started about 1 s. A sound may hold the clock for its own
// length plus this, and no longer.
constexpr std::chrono::milliseconds kSoundMargin{3000};

// When a sound of `frames` frames at `rate` that starts at `start` must have ended: its length,
// rounded up to the millisecond, plus `margin`. Lengths beyond a year count as a year.
SoundClock::time_point SoundDeadline(SoundClock::time_point start, std::uint64_t frames, std::uint32_t rate,
                                     std::chrono::milliseconds margin = kSoundMargin);

// A playback device opened at one format. Every step returns by the deadline the device was
// opened with, failing if the device has not done its part by then.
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
    std::uint64_t Frames() const override { return frames_; }
    std::size_t Read(std::span<std::int16_t> samples) override;

private:
    std::uint32_t frequencyHz_;
    std::uint64_t frames_;
    std::uint64_t next_ = 0;
};

// Where the alarm's sounds go. Both calls return when the sound has ended, at once when nothing
// can be played, and by the sound's deadline whatever the device does; each says whether the
// sound was played to its end.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // The wave file, or the system's default sound in its place when the file cannot be played.
    virtual bool PlayWaveOrDefault(const std::string& path) = 0;
    virtual bool PlayTone(unsigned frequencyHz, unsigned durationMs) = 0;
    // Gets ready to play soon, so that the first sound is not late: loads what playing needs.
    virtual void Prepare() {}
};

// How a sound went. Unplayable: nothing was heard, the device did not take the sound or there
// were no samples. Cut: the device stopped, the samples could not all be read, or the deadline
// came before the end.
enum class Playback { Unplayable, Played, Cut };

// Where the player's sounds come from and go: the backend's seams (SoundBackend.h), or a test's.
class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    virtual std::unique_ptr<SampleSource> OpenFile(const std::string& path) = 0;
    virtual std::unique_ptr<SampleSource> OpenDefault() = 0;
    // `title` says what plays, for the desktop's list of sounds playing.
    virtual std::unique_ptr<PcmSink> Open(PcmFormat format, SoundClock::time_point deadline, const std::string& title) = 0;
    virtual void Prepare() {}
};

// The alarm's sounds played through `device` (which outlives it) on threads of the sound part,
// at most `threads` of them, each call waited for until its deadline (SoundBackend.h: `margin`
// from the call, past the length of the sound it plays) and no longer. A device step stuck past
// it holds its thread, never the caller; while every thread is held, a call waits `margin` for
// one and is then not heard.
std::unique_ptr<SoundOutput> NewSoundPlayer(SoundDevice& device, std::size_t threads = 2,
                                            std::chrono::milliseconds margin = kSoundMargin);

// The default playback device, through the backend's seams (SoundBackend.h).
SoundOutput& DeviceSoundOutput();
