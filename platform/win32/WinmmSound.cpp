// The real sound output on Windows: wave files through the system's sound player, the tone
// generated here and played through the wave output, since Beep needs a beep device that many
// machines (and wine) lack. Silent, at once and without a message, where there is no device.
#include "Win32Api.h"
#include "platform/Backend.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr DWORD kToneRate = 48000;

WAVEFORMATEX ToneFormat() {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = kToneRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = kToneRate * 2;
    return format;
}

class WinmmSoundOutput final : public SoundOutput {
public:
    // A file that cannot be played gives the system's default sound, named explicitly: wine's
    // player plays none in its place by itself.
    bool PlayWaveOrDefault(const std::string& path) override {
        if (PlaySoundW(Widen(path).c_str(), nullptr, SND_FILENAME | SND_SYNC | SND_NODEFAULT)) return true;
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
        return PlayPcm(samples, durationMs);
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
    // True when the whole of it was played.
    static bool PlayPcm(std::vector<short>& samples, unsigned durationMs) {
        const WAVEFORMATEX format = ToneFormat();
        HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!done) return false;
        HWAVEOUT out = nullptr;
        if (waveOutOpen(&out, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT) != MMSYSERR_NOERROR) {
            CloseHandle(done);
            return false;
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
        return played;
    }

    bool prepared_ = false;
};

}  // namespace

SoundOutput& DeviceSoundOutput() {
    static WinmmSoundOutput output;
    return output;
}
