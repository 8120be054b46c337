/*
 * Turns stored or generated sound into the 16-bit samples a device plays. File bytes are first
 * decoded to doubles with full scale at 1.0, while float input skips that step; both then pass
 * through one mixing routine that keeps one or two channels and averages more into one. The tone
 * generator makes its sine block by block, remembering its position between reads. Every path ends
 * in the same rounding and clipping.
 */
#include "Sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

std::int16_t ToSample16(double value) {
    // Clamping would let a NaN through, and converting it to an integer is undefined.
    if (std::isnan(value)) return 0;
    // The range is lopsided: -1.0 gives exactly -32768, while 1.0 would give 32768 and is clipped
    // to 32767.
    return static_cast<std::int16_t>(std::round(std::clamp(value * 32768.0, -32768.0, 32767.0)));
}

int BytesPerSample(SampleEncoding encoding) {
    switch (encoding) {
    case SampleEncoding::Unsigned8: return 1;
    case SampleEncoding::Signed16: return 2;
    case SampleEncoding::Signed24: return 3;
    case SampleEncoding::Signed32:
    case SampleEncoding::Float32: return 4;
    case SampleEncoding::Float64: return 8;
    }
    return 1;
}

double SampleValue(const std::uint8_t* at, SampleEncoding encoding) {
    switch (encoding) {
    case SampleEncoding::Unsigned8: return (at[0] - 128) / 128.0;
    case SampleEncoding::Float32: {
        float value;
        // Copied bytewise, since a sample in the file's bytes need not be aligned for a float.
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    case SampleEncoding::Float64: {
        double value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    default: {
        // Left-aligned in 32 bits, so that every width has the same full scale.
        const int bytes = BytesPerSample(encoding);
        std::uint32_t raw = 0;
        for (int i = bytes - 1; i >= 0; --i) raw = raw << 8 | at[i];
        // The shift puts the sample's sign bit in bit 31: the 24-bit bytes 00 00 80 make 0x800000,
        // then 0x80000000, which is -1.0.
        return static_cast<std::int32_t>(raw << (32 - 8 * bytes)) / 2147483648.0;
    }
    }
}

std::uint32_t PlayedChannels(std::uint32_t channels) { return channels > 2 ? 1 : channels; }

namespace {

// `value(i)` is the i-th sample of `frames` frames of `channels` channels.
template <class Value>
void MixFrames(std::size_t frames, std::uint32_t channels, Value value, std::span<std::int16_t> out) {
    if (channels <= 2) {
        for (std::size_t i = 0; i < frames * channels; ++i) out[i] = ToSample16(value(i));
        return;
    }
    for (std::size_t frame = 0; frame < frames; ++frame) {
        double mixed = 0;
        for (std::uint32_t channel = 0; channel < channels; ++channel) mixed += value(frame * channels + channel);
        // Dividing by the channel count keeps full-scale channels from clipping when they add up.
        out[frame] = ToSample16(mixed / channels);
    }
}

}  // namespace

void ToPlayedSamples(std::span<const float> in, std::uint32_t channels, std::span<std::int16_t> out) {
    // The division drops an incomplete last frame; `channels` must not be zero.
    MixFrames(in.size() / channels, channels, [&](std::size_t i) { return static_cast<double>(in[i]); }, out);
}

void ToPlayedSamples(std::span<const std::uint8_t> in, SampleEncoding encoding, std::uint32_t channels,
                     std::span<std::int16_t> out) {
    const std::size_t width = static_cast<std::size_t>(BytesPerSample(encoding));
    MixFrames(in.size() / (width * channels), channels,
              [&](std::size_t i) { return SampleValue(in.data() + i * width, encoding); }, out);
}

// Multiplied in 64 bits, as 32 would overflow for tones longer than about 89 seconds.
ToneSamples::ToneSamples(std::uint32_t frequencyHz, std::uint32_t durationMs)
    : frequencyHz_(frequencyHz), frames_(std::uint64_t{kToneRate} * durationMs / 1000) {}

std::size_t ToneSamples::Read(std::span<std::int16_t> samples) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(samples.size(), frames_ - next_));
    const double ramp = kToneRate / 200.0;  // 5 ms
    const double step = 2.0 * std::numbers::pi * frequencyHz_ / kToneRate;
    for (std::size_t i = 0; i < count; ++i, ++next_) {
        const double at = static_cast<double>(next_);
        // The ramp is 240 frames: frame 0 is silent, frame 120 at half level, and the last frame
        // silent again. A tone under 480 frames never reaches full level.
        const double edge = std::min({1.0, at / ramp, static_cast<double>(frames_ - 1 - next_) / ramp});
        // The phase is taken modulo a whole number of periods' frames, so that a long tone keeps its pitch.
        samples[i] = ToSample16(12000.0 / 32768 * edge * std::sin(step * static_cast<double>(next_ % (kToneRate * 1000))));
    }
    return count;
}
