// The real sound output on Windows: wave files read here, decoded to 16-bit samples and played
// through the wave output, as is the tone generated here (Beep needs a beep device that many
// machines, and wine, lack). Silent, at once and without a message, where there is no device.
#include "Win32Api.h"
#include "platform/Backend.h"

#ifndef _UNICODE
#define _UNICODE  // as UNICODE is: the codec manager's header wants both
#endif
#include <mmreg.h>
#include <msacm.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr DWORD kToneRate = 48000;
constexpr std::size_t kShortPathLimit = 260;  // Windows' MAX_PATH

WAVEFORMATEX PcmFormat(DWORD rate, WORD channels) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(2 * channels);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    return format;
}

WAVEFORMATEX ToneFormat() { return PcmFormat(kToneRate, 1); }

// The system's file calls read a path of any length only behind "\\?\", which takes the path
// as it is: one separator between names.
std::wstring LongPath(const std::string& path) {
    std::wstring wide = Widen(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    std::wstring out = wide.substr(0, 2);
    for (std::size_t i = out.size(); i < wide.size(); ++i)
        if (!(wide[i] == L'\\' && out.back() == L'\\')) out += wide[i];
    if (out.size() < kShortPathLimit || out.rfind(L"\\\\?\\", 0) == 0) return out;
    if (out.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + out.substr(2);
    if (out.size() > 2 && out[1] == L':') return L"\\\\?\\" + out;
    return out;
}

bool ReadWhole(const std::string& path, std::vector<unsigned char>& bytes) {
    HANDLE file = CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool read = GetFileSizeEx(file, &size) && size.QuadPart < 0x7FFFFFFF;
    if (read) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD got = 0;
        read = bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size());
    }
    CloseHandle(file);
    return read;
}

DWORD Le(const unsigned char* at, int bytes) {
    DWORD value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

struct Pcm {
    WAVEFORMATEX format{};
    std::vector<short> samples;
};

// Full scale is 1.0; louder samples are clipped, and a NaN in a damaged file plays as silence.
short ToSample16(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<short>(std::clamp(value, -1.0, 32767.0 / 32768) * 32768);
}

// Integer and floating-point samples of any width, to 16 bits. The wave output is not handed
// 8-bit or companded samples: where it runs dry at their end it plays zero bytes, which there are
// not silence (full scale for unsigned 8-bit and mu-law), and the sound ends in a click.
bool DecodeLinear(WORD tag, WORD channels, DWORD rate, WORD width, const unsigned char* data, DWORD size, Pcm& pcm) {
    const bool floating = tag == WAVE_FORMAT_IEEE_FLOAT;
    if (floating ? width != 4 && width != 8 : width < 1 || width > 4) return false;
    const std::size_t frames = size / (static_cast<DWORD>(width) * channels);
    const WORD kept = channels > 2 ? 1 : channels;  // more than two are mixed down to one
    pcm.format = PcmFormat(rate, kept);
    pcm.samples.resize(frames * kept);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        double mixed = 0;
        for (WORD channel = 0; channel < channels; ++channel) {
            const unsigned char* at = data + (frame * channels + channel) * width;
            double value;
            if (floating && width == 4) {
                float f;
                std::memcpy(&f, at, 4);
                value = f;
            } else if (floating) {
                double d;
                std::memcpy(&d, at, 8);
                value = d;
            } else if (width == 1) {
                value = (at[0] - 128) / 128.0;
            } else {
                const DWORD raw = Le(at, width) << (32 - 8 * width);
                value = static_cast<int>(raw) / 2147483648.0;
            }
            if (channels > 2) mixed += value / channels;
            else pcm.samples[frame * kept + channel] = ToSample16(value);
        }
        if (channels > 2) pcm.samples[frame] = ToSample16(mixed);
    }
    return true;
}

// Compressed samples (ADPCM, mu-law, A-law, whatever the system has a codec for) through the
// system's audio compression manager, to 16-bit PCM.
bool DecodeCompressed(const WAVEFORMATEX* source, const unsigned char* data, DWORD size, Pcm& pcm) {
    WAVEFORMATEX target{};
    target.wFormatTag = WAVE_FORMAT_PCM;
    target.wBitsPerSample = 16;
    if (acmFormatSuggest(nullptr, const_cast<WAVEFORMATEX*>(source), &target, sizeof target,
                         ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_WBITSPERSAMPLE) != MMSYSERR_NOERROR)
        return false;
    HACMSTREAM stream = nullptr;
    if (acmStreamOpen(&stream, nullptr, const_cast<WAVEFORMATEX*>(source), &target, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR)
        return false;
    DWORD outSize = 0;
    bool decoded = false;
    std::vector<unsigned char> in(data, data + size), out;
    if (acmStreamSize(stream, size, &outSize, ACM_STREAMSIZEF_SOURCE) == MMSYSERR_NOERROR && outSize > 0) {
        out.resize(outSize);
        ACMSTREAMHEADER header{};
        header.cbStruct = sizeof header;
        header.pbSrc = in.data();
        header.cbSrcLength = size;
        header.pbDst = out.data();
        header.cbDstLength = outSize;
        if (acmStreamPrepareHeader(stream, &header, 0) == MMSYSERR_NOERROR) {
            decoded = acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END) == MMSYSERR_NOERROR;
            out.resize(decoded ? header.cbDstLengthUsed : 0);
            acmStreamUnprepareHeader(stream, &header, 0);
        }
    }
    acmStreamClose(stream, 0);
    return decoded && DecodeLinear(WAVE_FORMAT_PCM, target.nChannels, target.nSamplesPerSec, 2, out.data(),
                                   static_cast<DWORD>(out.size()), pcm) && !pcm.samples.empty();
}

// A RIFF WAVE file's samples as 16-bit PCM; false for anything else or anything it cannot decode.
bool DecodeWave(const std::vector<unsigned char>& bytes, Pcm& pcm) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) return false;
    std::vector<unsigned char> format;
    const unsigned char* data = nullptr;
    DWORD dataSize = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size() && !data;) {
        const DWORD length = Le(&bytes[at + 4], 4);
        const std::size_t available = std::min<std::size_t>(length, bytes.size() - at - 8);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0) format.assign(&bytes[at + 8], &bytes[at + 8] + available);
        else if (std::memcmp(&bytes[at], "data", 4) == 0) data = &bytes[at + 8], dataSize = static_cast<DWORD>(available);
        at += 8 + static_cast<std::size_t>(length) + (length & 1);
    }
    if (format.size() < 16 || !data) return false;
    WORD tag = static_cast<WORD>(Le(&format[0], 2));
    const WORD channels = static_cast<WORD>(Le(&format[2], 2)), blockAlign = static_cast<WORD>(Le(&format[12], 2));
    const DWORD rate = Le(&format[4], 4);
    if (channels == 0 || rate == 0 || blockAlign == 0) return false;
    if (tag == WAVE_FORMAT_EXTENSIBLE && format.size() >= 40) tag = static_cast<WORD>(Le(&format[24], 2));  // the sub-format's
    if (tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT) {
        if (blockAlign % channels) return false;
        return DecodeLinear(tag, channels, rate, static_cast<WORD>(blockAlign / channels), data, dataSize, pcm);
    }
    // The codec's own fields follow the 18 bytes of the header, cbSize of them.
    format.resize(std::max<std::size_t>(format.size(), sizeof(WAVEFORMATEX)));
    auto* header = reinterpret_cast<WAVEFORMATEX*>(format.data());
    header->cbSize = static_cast<WORD>(std::min<std::size_t>(header->cbSize, format.size() - sizeof(WAVEFORMATEX)));
    return DecodeCompressed(header, data, dataSize, pcm);
}

class WinmmSoundOutput final : public SoundOutput {
public:
    // Read here with the wide file calls, so that a path of any length and in any letters opens
    // (the system's player takes its file's name through the ANSI code page and MAX_PATH). A file
    // that cannot be played gives the system's default sound, named explicitly: wine's player
    // plays none in its place by itself.
    bool PlayWaveOrDefault(const std::string& path) override {
        std::vector<unsigned char> bytes;
        Pcm pcm;
        if (ReadWhole(path, bytes) && DecodeWave(bytes, pcm) && !pcm.samples.empty()) {
            bytes = {};
            const unsigned long long frames = pcm.samples.size() / pcm.format.nChannels;
            const Playback result = PlayPcm(pcm.format, pcm.samples, static_cast<unsigned>(frames * 1000 / pcm.format.nSamplesPerSec));
            if (result != Playback::Refused) return result == Playback::Played;
        }
        return PlaySoundW(L"SystemDefault", nullptr, SND_ALIAS | SND_SYNC | SND_NODEFAULT) != FALSE;
    }

    bool PlayTone(unsigned frequencyHz, unsigned durationMs) override {
        const std::size_t frames = static_cast<std::size_t>(kToneRate) * durationMs / 1000;
        if (frames == 0) return false;
        std::vector<short> samples(frames);
        // 5 ms in and out, so that the tone starts and ends without a click.
        const double ramp = kToneRate / 200.0;
        const double step = 2.0 * std::numbers::pi * frequencyHz / kToneRate;
        for (std::size_t i = 0; i < frames; ++i) {
            const double edge = std::min({1.0, static_cast<double>(i) / ramp, static_cast<double>(frames - 1 - i) / ramp});
            samples[i] = static_cast<short>(12000.0 * edge * std::sin(step * static_cast<double>(i)));
        }
        return PlayPcm(ToneFormat(), samples, durationMs) == Playback::Played;
    }

    // The first opening of the wave output in a process sets up the system's sound path (up to
    // 0.7 s under wine). Done once at a press, before any alarm can sound, it keeps that out of
    // the alarm's start.
    void Prepare() override {
        if (prepared_) return;
        prepared_ = true;
        const WAVEFORMATEX format = ToneFormat();
        HWAVEOUT out = nullptr;
        if (waveOutOpen(&out, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR) waveOutClose(out);
    }

private:
    // Refused: the wave output did not take the format, and nothing was played. Cut: it stopped
    // before the end.
    enum class Playback { Refused, Played, Cut };

    static Playback PlayPcm(const WAVEFORMATEX& format, std::vector<short>& samples, unsigned durationMs) {
        HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!done) return Playback::Refused;
        HWAVEOUT out = nullptr;
        if (waveOutOpen(&out, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT) != MMSYSERR_NOERROR) {
            CloseHandle(done);
            return Playback::Refused;
        }
        WAVEHDR header{};
        bool played = false;
        header.lpData = reinterpret_cast<LPSTR>(samples.data());
        header.dwBufferLength = static_cast<DWORD>(samples.size() * sizeof(short));
        if (waveOutPrepareHeader(out, &header, sizeof header) == MMSYSERR_NOERROR) {
            if (waveOutWrite(out, &header, sizeof header) == MMSYSERR_NOERROR) {
                // A device that stops playing must not hold the program: give up a while after the end.
                const ULONGLONG giveUpAt = GetTickCount64() + durationMs + 3000;
                while (!(header.dwFlags & WHDR_DONE) && GetTickCount64() < giveUpAt) WaitForSingleObject(done, 50);
            }
            played = (header.dwFlags & WHDR_DONE) != 0;
            if (!played) waveOutReset(out);  // only then: a reset drops what is still queued
            waveOutUnprepareHeader(out, &header, sizeof header);
        }
        waveOutClose(out);
        CloseHandle(done);
        return played ? Playback::Played : Playback::Cut;
    }

    bool prepared_ = false;
};

}  // namespace

SoundOutput& DeviceSoundOutput() {
    static WinmmSoundOutput output;
    return output;
}
