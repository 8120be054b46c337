// A RIFF WAVE file read in blocks, whatever its length, for the backends whose system has no
// decoder of its own that streams (Windows). Every size the file states is checked against what is
// left of the file before it is added or used, in 64-bit offsets: nothing depends on the width of
// size_t. Plain C++: the bytes come through ByteSource.
#pragma once

#include "Sound.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// Where a file's bytes come from: the file itself, or memory in tests.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Fills all of `into` from `offset`; false if it cannot (a read error, or past the end).
    virtual bool Read(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
};

class MemoryBytes final : public ByteSource {
public:
    explicit MemoryBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    bool Read(std::uint64_t offset, std::span<std::uint8_t> into) override;

private:
    std::span<const std::uint8_t> bytes_;
};

// Where the walk over the chunks found the format and the samples.
struct WaveChunks {
    std::vector<std::uint8_t> format;  // the fmt chunk, as much of it as the file holds (up to a cap)
    std::uint64_t dataOffset = 0;
    std::uint64_t dataLength = 0;  // cut to what the file holds
};

// The fmt chunk and the first data chunk after it; none when the file is not RIFF WAVE, or ends
// first.
std::optional<WaveChunks> FindWaveChunks(ByteSource& bytes);

constexpr std::uint16_t kWaveFormatPcm = 1, kWaveFormatFloat = 3, kWaveFormatExtensible = 0xFFFE;

struct WaveFormat {
    std::uint16_t tag = 0;  // an extensible header's sub-format
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::uint32_t blockAlign = 0;  // bytes of one block: one frame, or a codec's block
    std::optional<SampleEncoding> encoding;  // set for the samples decoded here; else a codec's
    // The header as a codec reads it: at least 18 bytes, its last field (the size of the codec's
    // own fields that follow) no larger than what follows.
    std::vector<std::uint8_t> codecHeader;
};

// None for a header too short for its kind, or with no channels, rate or block size, or samples
// that do not fill their blocks.
std::optional<WaveFormat> ParseWaveFormat(std::span<const std::uint8_t> chunk);

class WaveFile {
public:
    // None for anything that is not a RIFF WAVE file with a usable format.
    static std::unique_ptr<WaveFile> Open(std::unique_ptr<ByteSource> bytes);

    const WaveFormat& Format() const { return format_; }
    // The whole blocks of samples the file holds.
    std::uint64_t Blocks() const { return blocks_; }
    // The next whole blocks of samples, as many as fit in `into` (which has room for one block);
    // returns how many bytes, 0 at the end or when the file cannot be read (then ReadFailed).
    std::size_t ReadBlocks(std::span<std::uint8_t> into);
    bool ReadFailed() const { return failed_; }

private:
    WaveFile(std::unique_ptr<ByteSource> bytes, WaveFormat format, std::uint64_t offset, std::uint64_t length);

    std::unique_ptr<ByteSource> bytes_;
    WaveFormat format_;
    std::uint64_t next_, end_, blocks_;
    bool failed_ = false;
};

// A file's samples decoded here (integer and floating-point PCM, Format().encoding set), at
// PlayedChannels.
std::unique_ptr<SampleSource> DecodedSamples(std::unique_ptr<WaveFile> file);
