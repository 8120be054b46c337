// The sound files on Windows (SoundBackend.h): wave files read by the shared wave reader through
// the wide file calls, compressed ones decoded by the system's audio compression manager, and the
// system's default sound found where the user's sound scheme names it, so that it plays through the
// wave output as the wave does and its length is known.
#include "Win32Api.h"
#include "platform/SoundBackend.h"
#include "platform/WaveReader.h"

#ifndef _UNICODE
#define _UNICODE  // as UNICODE is: the codec manager's header wants both
#endif
#include <mmreg.h>
#include <msacm.h>

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t kShortPathLimit = 260;  // Windows' MAX_PATH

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

}  // namespace

std::unique_ptr<SampleSource> OpenSoundFile(const std::string& path) {
    std::unique_ptr<WaveFile> file = WaveFile::Open(WideFile::Open(path));
    if (!file) return nullptr;
    if (file->Format().encoding) return DecodedSamples(std::move(file));
    return CodecSamples::Open(std::move(file));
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
