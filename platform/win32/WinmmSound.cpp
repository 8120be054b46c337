// The sound device on Windows (SoundBackend.h): samples played through the wave output (the tone
// too: Beep needs a beep device that many machines, and wine, lack), its files beside it
// (Win32SoundFiles.cpp). Silent, at once and without a message, where there is no device. Every
// wait for the wave output ends by the sound's deadline.
//   sound server     no: the wave output, which shows no name for what it plays
//   files            wave files: linear ones read by the shared wave reader, compressed ones
//                    decoded by the system's audio compression manager
//   default sound    the one the user's sound scheme names
//   unbounded waits  opening, resetting and closing the wave output, which may wait inside the
//                    system on its sound service: left to the sound part's thread
#include "Win32Api.h"
#include "platform/SoundBackend.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

namespace {

WAVEFORMATEX Pcm16Header(DWORD rate, WORD channels) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(2 * channels);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    return format;
}

// The wave output, fed up to two seconds ahead in buffers of half a second: on a loaded machine
// the system's mixer may take its next buffer late, and a shorter queue runs dry.
class WaveOut final : public PcmSink {
public:
    static std::unique_ptr<PcmSink> Open(PcmFormat format, SoundClock::time_point deadline) {
        HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!done) return nullptr;
        const WAVEFORMATEX wave = Pcm16Header(format.rate, static_cast<WORD>(format.channels));
        HWAVEOUT out = nullptr;
        if (waveOutOpen(&out, WAVE_MAPPER, &wave, reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT) != MMSYSERR_NOERROR) {
            CloseHandle(done);
            return nullptr;
        }
        return std::unique_ptr<PcmSink>(new WaveOut(out, done, format, deadline));
    }

    ~WaveOut() override {
        const bool playing = std::any_of(buffers_.begin(), buffers_.end(), [](const Buffer& b) { return b.queued && !(b.header.dwFlags & WHDR_DONE); });
        if (playing) waveOutReset(out_);  // only then: a reset drops what is still queued
        for (Buffer& buffer : buffers_)
            if (buffer.queued) waveOutUnprepareHeader(out_, &buffer.header, sizeof buffer.header);
        waveOutClose(out_);
        CloseHandle(done_);
    }
    WaveOut(const WaveOut&) = delete;
    WaveOut& operator=(const WaveOut&) = delete;

    bool Write(std::span<const std::int16_t> samples) override {
        while (!failed_ && !samples.empty()) {
            Buffer& buffer = buffers_[current_];
            if (buffer.queued && !WaitFor(buffer)) break;
            const std::size_t taken = std::min(samples.size(), buffer.samples.size() - filled_);
            std::copy_n(samples.begin(), taken, buffer.samples.begin() + static_cast<std::ptrdiff_t>(filled_));
            filled_ += taken;
            samples = samples.subspan(taken);
            if (filled_ == buffer.samples.size()) Queue(buffer);
        }
        return !failed_;
    }

    // A buffer is done once the system's mixer has taken it, before the sound server has played it
    // all: a device closed then cuts the sound's last hundredths of a second (under wine 31 ms of
    // a wave, 14 of the tone, measured) or, on a loaded machine, plays them after a silence. The
    // silence played after the sound is what gets cut instead.
    bool Finish() override {
        const std::vector<std::int16_t> silence(trailingSilence_);
        Write(silence);
        if (filled_ > 0 && !failed_) Queue(buffers_[current_]);
        for (std::size_t i = 0; i < buffers_.size() && !failed_; ++i) {
            Buffer& buffer = buffers_[(current_ + i) % buffers_.size()];
            if (buffer.queued) WaitFor(buffer);
        }
        return !failed_;
    }

private:
    struct Buffer {
        std::vector<std::int16_t> samples;
        WAVEHDR header{};
        bool queued = false;
    };

    WaveOut(HWAVEOUT out, HANDLE done, PcmFormat format, SoundClock::time_point deadline)
        : out_(out), done_(done), deadline_(deadline) {
        const std::size_t frames = std::clamp<std::uint32_t>(format.rate / 2, 1, 96000);
        for (Buffer& buffer : buffers_) buffer.samples.resize(frames * format.channels);
        trailingSilence_ = format.rate / 10 * format.channels;
    }

    void Queue(Buffer& buffer) {
        buffer.header = {};
        buffer.header.lpData = reinterpret_cast<LPSTR>(buffer.samples.data());
        buffer.header.dwBufferLength = static_cast<DWORD>(filled_ * sizeof(std::int16_t));
        filled_ = 0;
        if (waveOutPrepareHeader(out_, &buffer.header, sizeof buffer.header) != MMSYSERR_NOERROR) {
            failed_ = true;
            return;
        }
        buffer.queued = true;
        if (waveOutWrite(out_, &buffer.header, sizeof buffer.header) != MMSYSERR_NOERROR) {
            buffer.header.dwFlags |= WHDR_DONE;  // nothing of it is playing
            failed_ = true;
            return;
        }
        current_ = (current_ + 1) % buffers_.size();
    }

    // A device that stops playing must not hold the program: give up at the sound's deadline.
    bool WaitFor(Buffer& buffer) {
        while (!(buffer.header.dwFlags & WHDR_DONE)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - SoundClock::now()).count();
            if (left <= 0) {
                failed_ = true;
                return false;
            }
            WaitForSingleObject(done_, static_cast<DWORD>(std::min<std::int64_t>(left, 50)));
        }
        waveOutUnprepareHeader(out_, &buffer.header, sizeof buffer.header);
        buffer.queued = false;
        return true;
    }

    HWAVEOUT out_;
    HANDLE done_;
    SoundClock::time_point deadline_;
    std::array<Buffer, 4> buffers_;
    std::size_t current_ = 0, filled_ = 0, trailingSilence_ = 0;
    bool failed_ = false;
};

}  // namespace

// The wave output shows no name for what it plays.
std::unique_ptr<PcmSink> OpenPcmDevice(PcmFormat format, SoundClock::time_point deadline, const std::string&) {
    return WaveOut::Open(format, deadline);
}

// The first opening of the wave output in a process sets up the system's sound path (up to 0.7 s
// under wine). Done once after a press, before any alarm can sound, it keeps that out of the
// alarm's start.
void PrepareSoundDevice() {
    const WAVEFORMATEX format = Pcm16Header(ToneSamples::kToneRate, 1);
    HWAVEOUT out = nullptr;
    if (waveOutOpen(&out, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR) waveOutClose(out);
}
