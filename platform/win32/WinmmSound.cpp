// The sound device on Windows: wave files read by the shared wave reader through the wide file
// calls, compressed ones decoded by the system's audio compression manager, and samples played
// through the wave output (the tone too: Beep needs a beep device that many machines, and wine,
// lack). Silent, at once and without a message, where there is no device.
#include "Win32Api.h"
#include "platform/Backend.h"
#include "platform/WaveReader.h"

#ifndef _UNICODE
#define _UNICODE  // as UNICODE is: the codec manager's header wants both
#endif
#include <mmreg.h>
#include <msacm.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr std::size_t kShortPathLimit = 260;  // Windows' MAX_PATH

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

// The file read with the wide calls, so that a path of any length and in any letters opens (the
// system's player takes its file's name through the ANSI code page and MAX_PATH).
class WideFile final : public ByteSource {
public:
    static std::unique_ptr<ByteSource> Open(const std::string& path) {
        HANDLE file = CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE) return nullptr;
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) {
            CloseHandle(file);
            return nullptr;
        }
        return std::unique_ptr<ByteSource>(new WideFile(file, static_cast<std::uint64_t>(size.QuadPart)));
    }
    ~WideFile() override { CloseHandle(file_); }
    WideFile(const WideFile&) = delete;
    WideFile& operator=(const WideFile&) = delete;

    std::uint64_t Size() const override { return size_; }

    bool Read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        if (into.size() > MAXDWORD) return false;
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        return into.empty() || (ReadFile(file_, into.data(), static_cast<DWORD>(into.size()), &got, &at) && got == into.size());
    }

private:
    WideFile(HANDLE file, std::uint64_t size) : file_(file), size_(size) {}
    HANDLE file_;
    std::uint64_t size_;
};

// Compressed samples (ADPCM, mu-law, A-law, whatever the system has a codec for) through the
// system's audio compression manager, block by block, to 16-bit PCM.
class CodecSamples final : public SampleSource {
public:
    static std::unique_ptr<SampleSource> Open(std::unique_ptr<WaveFile> file) {
        auto* source = reinterpret_cast<WAVEFORMATEX*>(const_cast<std::uint8_t*>(file->Format().codecHeader.data()));
        WAVEFORMATEX target{};
        target.wFormatTag = WAVE_FORMAT_PCM;
        target.wBitsPerSample = 16;
        if (acmFormatSuggest(nullptr, source, &target, sizeof target, ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_WBITSPERSAMPLE) != MMSYSERR_NOERROR ||
            target.nChannels == 0 || target.nSamplesPerSec == 0)
            return nullptr;
        HACMSTREAM stream = nullptr;
        if (acmStreamOpen(&stream, nullptr, source, &target, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR)
            return nullptr;
        std::unique_ptr<CodecSamples> samples(new CodecSamples(std::move(file), stream, target));
        return samples->Prepare() ? std::move(samples) : nullptr;
    }
    ~CodecSamples() override {
        if (prepared_) acmStreamUnprepareHeader(stream_, &header_, 0);
        acmStreamClose(stream_, 0);
    }
    CodecSamples(const CodecSamples&) = delete;
    CodecSamples& operator=(const CodecSamples&) = delete;

    PcmFormat Format() const override { return {PlayedChannels(target_.nChannels), target_.nSamplesPerSec}; }

    std::size_t Read(std::span<std::int16_t> samples) override {
        while (next_ == end_)
            if (!Convert()) return 0;
        const std::size_t frameBytes = 2u * target_.nChannels;
        const std::size_t frames = std::min((end_ - next_) / frameBytes, samples.size() / PlayedChannels(target_.nChannels));
        ToPlayedSamples(std::span(decoded_).subspan(next_, frames * frameBytes), SampleEncoding::Signed16, target_.nChannels, samples);
        next_ += frames * frameBytes;
        return frames;
    }

private:
    CodecSamples(std::unique_ptr<WaveFile> file, HACMSTREAM stream, WAVEFORMATEX target)
        : file_(std::move(file)), stream_(stream), target_(target) {}

    bool Prepare() {
        const std::uint32_t block = file_->Format().blockAlign;
        blocks_.resize(std::max<std::uint32_t>(16384 / block, 1) * block);
        DWORD decodedSize = 0;
        if (acmStreamSize(stream_, static_cast<DWORD>(blocks_.size()), &decodedSize, ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR ||
            decodedSize == 0)
            return false;
        decoded_.resize(decodedSize);
        header_.cbStruct = sizeof header_;
        header_.pbSrc = blocks_.data();
        header_.cbSrcLength = static_cast<DWORD>(blocks_.size());
        header_.pbDst = decoded_.data();
        header_.cbDstLength = decodedSize;
        prepared_ = acmStreamPrepareHeader(stream_, &header_, 0) == MMSYSERR_NOERROR;
        return prepared_;
    }

    // Decodes the next blocks of the file; false at its end or when the codec fails.
    bool Convert() {
        const std::size_t got = file_->ReadBlocks(blocks_);
        if (got == 0) return false;
        header_.cbSrcLength = static_cast<DWORD>(got);
        header_.cbDstLengthUsed = 0;
        const DWORD flags = ACM_STREAMCONVERTF_BLOCKALIGN | (started_ ? 0 : ACM_STREAMCONVERTF_START);
        started_ = true;
        if (acmStreamConvert(stream_, &header_, flags) != MMSYSERR_NOERROR) return false;
        const std::size_t frameBytes = 2u * target_.nChannels;
        next_ = 0;
        end_ = std::min<std::size_t>(header_.cbDstLengthUsed, decoded_.size()) / frameBytes * frameBytes;
        return true;
    }

    std::unique_ptr<WaveFile> file_;
    HACMSTREAM stream_;
    WAVEFORMATEX target_;
    ACMSTREAMHEADER header_{};
    bool prepared_ = false, started_ = false;
    std::vector<std::uint8_t> blocks_, decoded_;
    std::size_t next_ = 0, end_ = 0;
};

// The wave output, fed up to two seconds ahead in buffers of half a second: on a loaded machine
// the system's mixer may take its next buffer late, and a shorter queue runs dry.
class WaveOut final : public PcmSink {
public:
    static std::unique_ptr<PcmSink> Open(PcmFormat format) {
        HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!done) return nullptr;
        const WAVEFORMATEX wave = Pcm16Header(format.rate, static_cast<WORD>(format.channels));
        HWAVEOUT out = nullptr;
        if (waveOutOpen(&out, WAVE_MAPPER, &wave, reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT) != MMSYSERR_NOERROR) {
            CloseHandle(done);
            return nullptr;
        }
        return std::unique_ptr<PcmSink>(new WaveOut(out, done, format));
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

    bool Finish() override {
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

    WaveOut(HWAVEOUT out, HANDLE done, PcmFormat format) : out_(out), done_(done), format_(format) {
        const std::size_t frames = std::clamp<std::uint32_t>(format.rate / 2, 1, 96000);
        for (Buffer& buffer : buffers_) buffer.samples.resize(frames * format.channels);
    }

    std::uint64_t Ms(const Buffer& buffer) const {
        return std::uint64_t{buffer.header.dwBufferLength} / (2 * format_.channels) * 1000 / format_.rate + 1;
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
        queuedMs_ += Ms(buffer);
        current_ = (current_ + 1) % buffers_.size();
    }

    // A device that stops playing must not hold the program: give up a while after what is queued
    // should have been heard.
    bool WaitFor(Buffer& buffer) {
        const ULONGLONG giveUpAt = GetTickCount64() + queuedMs_ + 3000;
        while (!(buffer.header.dwFlags & WHDR_DONE) && GetTickCount64() < giveUpAt) WaitForSingleObject(done_, 50);
        if (!(buffer.header.dwFlags & WHDR_DONE)) {
            failed_ = true;
            return false;
        }
        waveOutUnprepareHeader(out_, &buffer.header, sizeof buffer.header);
        buffer.queued = false;
        queuedMs_ -= std::min(queuedMs_, Ms(buffer));
        return true;
    }

    HWAVEOUT out_;
    HANDLE done_;
    PcmFormat format_;
    std::array<Buffer, 4> buffers_;
    std::size_t current_ = 0, filled_ = 0;
    std::uint64_t queuedMs_ = 0;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<SampleSource> OpenSoundFile(const std::string& path) {
    std::unique_ptr<WaveFile> file = WaveFile::Open(WideFile::Open(path));
    if (!file) return nullptr;
    if (file->Format().encoding) return DecodedSamples(std::move(file));
    return CodecSamples::Open(std::move(file));
}

std::unique_ptr<PcmSink> OpenPcmDevice(PcmFormat format) { return WaveOut::Open(format); }

// Named explicitly: wine's player plays no default sound in a missing file's place by itself.
bool PlayDefaultSound() { return PlaySoundW(L"SystemDefault", nullptr, SND_ALIAS | SND_SYNC | SND_NODEFAULT) != FALSE; }

// The first opening of the wave output in a process sets up the system's sound path (up to 0.7 s
// under wine). Done once at a press, before any alarm can sound, it keeps that out of the alarm's
// start.
void PrepareSoundDevice() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    const WAVEFORMATEX format = Pcm16Header(ToneSamples::kToneRate, 1);
    HWAVEOUT out = nullptr;
    if (waveOutOpen(&out, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR) waveOutClose(out);
}
