// The sound backend on Windows (SoundBackend.h): wave files read by the shared wave reader through
// the wide file calls, compressed ones decoded by the system's audio compression manager, and
// samples played through the wave output (the tone too: Beep needs a beep device that many
// machines, and wine, lack), the system's default sound too, so that its length is known. Silent,
// at once and without a message, where there is no device. Every wait for the wave output ends by
// the sound's deadline; opening, resetting and closing it may wait inside the system on its sound
// service, which has no bound here and is left to the sound part's thread.
#include "Win32Api.h"
#include "platform/SoundBackend.h"
#include "platform/WaveReader.h"

#ifndef _UNICODE
#define _UNICODE  // as UNICODE is: the codec manager's header wants both
#endif
#include <mmreg.h>
#include <msacm.h>

#include <algorithm>
#include <chrono>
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
    std::uint64_t Frames() const override { return frames_; }
    bool ReadFailed() const override { return failed_; }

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
        // Each read of blocks_ decodes to at most decodedSize bytes.
        const std::uint64_t blocksPerRead = blocks_.size() / block;
        frames_ = (file_->Blocks() + blocksPerRead - 1) / blocksPerRead * decodedSize / (2u * target_.nChannels);
        prepared_ = acmStreamPrepareHeader(stream_, &header_, 0) == MMSYSERR_NOERROR;
        return prepared_;
    }

    // Decodes the next blocks of the file; false at its end, or when the file cannot be read or
    // the codec fails (then failed_).
    bool Convert() {
        const std::size_t got = file_->ReadBlocks(blocks_);
        if (got == 0) {
            failed_ = file_->ReadFailed();
            return false;
        }
        header_.cbSrcLength = static_cast<DWORD>(got);
        header_.cbDstLengthUsed = 0;
        const DWORD flags = ACM_STREAMCONVERTF_BLOCKALIGN | (started_ ? 0 : ACM_STREAMCONVERTF_START);
        started_ = true;
        if (acmStreamConvert(stream_, &header_, flags) != MMSYSERR_NOERROR) {
            failed_ = true;
            return false;
        }
        const std::size_t frameBytes = 2u * target_.nChannels;
        next_ = 0;
        end_ = std::min<std::size_t>(header_.cbDstLengthUsed, decoded_.size()) / frameBytes * frameBytes;
        return true;
    }

    std::unique_ptr<WaveFile> file_;
    HACMSTREAM stream_;
    WAVEFORMATEX target_;
    ACMSTREAMHEADER header_{};
    bool prepared_ = false, started_ = false, failed_ = false;
    std::uint64_t frames_ = 0;
    std::vector<std::uint8_t> blocks_, decoded_;
    std::size_t next_ = 0, end_ = 0;
};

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

    WaveOut(HWAVEOUT out, HANDLE done, PcmFormat format, SoundClock::time_point deadline)
        : out_(out), done_(done), deadline_(deadline) {
        const std::size_t frames = std::clamp<std::uint32_t>(format.rate / 2, 1, 96000);
        for (Buffer& buffer : buffers_) buffer.samples.resize(frames * format.channels);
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
    std::size_t current_ = 0, filled_ = 0;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<SampleSource> OpenSoundFile(const std::string& path) {
    std::unique_ptr<WaveFile> file = WaveFile::Open(WideFile::Open(path));
    if (!file) return nullptr;
    if (file->Format().encoding) return DecodedSamples(std::move(file));
    return CodecSamples::Open(std::move(file));
}

std::unique_ptr<PcmSink> OpenPcmDevice(PcmFormat format, SoundClock::time_point deadline) {
    if (SoundClock::now() >= deadline) return nullptr;
    return WaveOut::Open(format, deadline);
}

// The file the user's sound scheme gives the system's default sound, where the system's own
// player would find it: a name without a folder is one of the system's media.
std::unique_ptr<SampleSource> OpenDefaultSound() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"AppEvents\\Schemes\\Apps\\.Default\\SystemDefault\\.Current", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return nullptr;
    std::wstring value(kShortPathLimit, L'\0');
    DWORD type = 0, bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    const LSTATUS read = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return nullptr;
    value.resize(std::min<std::size_t>(bytes / sizeof(wchar_t), value.size()));
    value.resize(std::min(value.find(L'\0'), value.size()));
    if (value.empty()) return nullptr;  // the scheme gives it no sound
    std::wstring path(2 * kShortPathLimit, L'\0');
    const DWORD expanded = ExpandEnvironmentStringsW(value.c_str(), path.data(), static_cast<DWORD>(path.size()));
    if (expanded == 0 || expanded > path.size()) return nullptr;
    path.resize(expanded - 1);
    if (path.find_first_of(L"\\/:") == std::wstring::npos) {
        std::wstring windows(kShortPathLimit, L'\0');
        const UINT length = GetWindowsDirectoryW(windows.data(), static_cast<UINT>(windows.size()));
        if (length == 0 || length >= windows.size()) return nullptr;
        windows.resize(length);
        path = windows + L"\\Media\\" + path;
    }
    return OpenSoundFile(Narrow(path));
}

// The first opening of the wave output in a process sets up the system's sound path (up to 0.7 s
// under wine). Done once after a press, before any alarm can sound, it keeps that out of the
// alarm's start.
void PrepareSoundDevice() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    const WAVEFORMATEX format = Pcm16Header(ToneSamples::kToneRate, 1);
    HWAVEOUT out = nullptr;
    if (waveOutOpen(&out, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR) waveOutClose(out);
}
