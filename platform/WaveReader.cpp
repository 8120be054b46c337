/*
 * Finds the format and the samples of a RIFF WAVE source, checks the format, and hands the samples
 * out in whole blocks. WaveFile::Open takes these steps in order and gives null as soon as one
 * fails; the WaveFile then owns the byte source and a read position that only moves forward.
 * DecodedSamples wraps a file with a known linear encoding and converts each block read to 16-bit
 * samples. A file with another tag gets null there, but its WaveFormat carries the header a codec
 * needs.
 */
#include "WaveReader.h"

#include <algorithm>
#include <cstring>

bool MemoryBytes::Read(std::uint64_t offset, std::span<std::uint8_t> into) {
    // Subtracting after the first test keeps the sum offset + size, which could overflow, out of
    // it: of 10 bytes, 3 from offset 8 are refused, as 3 > 2.
    if (offset > bytes_.size() || into.size() > bytes_.size() - offset) return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    return true;
}

namespace {

// A header's fields are 18 bytes; a codec's own follow, 65535 bytes at most.
constexpr std::uint64_t kFormatCap = 18 + 65535;
constexpr std::size_t kBlockBytes = 64 * 1024;

// Little-endian, taken from the highest byte down: 44 AC (hex) at width 2 gives 0xAC44, 44100. The
// caller makes sure that the bytes are there.
std::uint32_t Le(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

// Compares four bytes without a length check, so `bytes` must hold at least that many.
bool Named(std::span<const std::uint8_t> bytes, const char (&name)[5]) { return std::memcmp(bytes.data(), name, 4) == 0; }

// `width` is the bytes one channel's sample takes up in a block, not the header's count of bits.
std::optional<SampleEncoding> LinearEncoding(std::uint16_t tag, std::uint32_t width) {
    if (tag == kWaveFormatFloat) {
        if (width == 4) return SampleEncoding::Float32;
        if (width == 8) return SampleEncoding::Float64;
        return std::nullopt;
    }
    switch (width) {
    case 1: return SampleEncoding::Unsigned8;
    case 2: return SampleEncoding::Signed16;
    case 3: return SampleEncoding::Signed24;
    case 4: return SampleEncoding::Signed32;
    default: return std::nullopt;
    }
}

class Decoded final : public SampleSource {
public:
    explicit Decoded(std::unique_ptr<WaveFile> file)
        : file_(std::move(file)),
          bytes_(std::max<std::size_t>(kBlockBytes / file_->Format().blockAlign, 1) * file_->Format().blockAlign) {}

    PcmFormat Format() const override { return {PlayedChannels(file_->Format().channels), file_->Format().rate}; }
    // One block is one frame here, as DecodedSamples lets in only files whose encoding is set.
    std::uint64_t Frames() const override { return file_->Blocks(); }
    bool ReadFailed() const override { return file_->ReadFailed(); }

    std::size_t Read(std::span<std::int16_t> samples) override {
        const WaveFormat& format = file_->Format();
        // Counted in frames: room for 4096 samples at two played channels asks for 2048 at most,
        // fewer if the buffer holds less.
        const std::size_t room = std::min(samples.size() / PlayedChannels(format.channels), bytes_.size() / format.blockAlign);
        const std::size_t got = file_->ReadBlocks(std::span(bytes_).first(std::max<std::size_t>(room, 1) * format.blockAlign));
        ToPlayedSamples(std::span(bytes_).first(got), *format.encoding, format.channels, samples);
        return got / format.blockAlign;
    }

private:
    // Must stay declared before bytes_, whose size the constructor works out from file_.
    std::unique_ptr<WaveFile> file_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::optional<WaveChunks> FindWaveChunks(ByteSource& bytes) {
    const std::uint64_t size = bytes.Size();
    std::uint8_t header[12];
    if (size < 12 || !bytes.Read(0, header) || !Named(std::span(header).first(4), "RIFF") ||
        !Named(std::span(header).subspan(8), "WAVE"))
        return std::nullopt;
    WaveChunks chunks;
    // Until a format is found, a data chunk is stepped over like an unknown one; after that,
    // further fmt chunks are.
    bool haveFormat = false;
    // `at` never passes `size`: each step is checked against what is left before it is taken.
    for (std::uint64_t at = 12; size - at >= 8;) {
        std::uint8_t chunk[8];
        if (!bytes.Read(at, chunk)) return std::nullopt;
        const std::uint64_t length = Le(chunk, 4, 4);
        const std::uint64_t left = size - at - 8;
        if (Named(chunk, "fmt ") && !haveFormat) {
            // The stated length alone never sets the allocation: a chunk claiming 4 GB gets no
            // more than the file has left, or kFormatCap.
            chunks.format.resize(static_cast<std::size_t>(std::min({length, left, kFormatCap})));
            if (!bytes.Read(at + 8, chunks.format)) return std::nullopt;
            haveFormat = true;
        } else if (Named(chunk, "data") && haveFormat) {
            chunks.dataOffset = at + 8;
            chunks.dataLength = std::min(length, left);  // a file cut short plays what it holds
            return chunks;
        }
        // A chunk that reaches the end leaves nothing to follow it; leaving here also keeps the
        // addition below within the file.
        if (length >= left) break;
        at += 8 + length;
        if (length & 1) {  // a pad byte follows an odd chunk
            if (at == size) break;
            ++at;
        }
    }
    return std::nullopt;
}

std::optional<WaveFormat> ParseWaveFormat(std::span<const std::uint8_t> chunk) {
    if (chunk.size() < 16) return std::nullopt;
    WaveFormat format;
    format.tag = static_cast<std::uint16_t>(Le(chunk, 0, 2));
    format.channels = Le(chunk, 2, 2);
    format.rate = Le(chunk, 4, 4);
    format.blockAlign = Le(chunk, 12, 2);
    if (format.channels == 0 || format.rate == 0 || format.blockAlign == 0) return std::nullopt;
    if (format.tag == kWaveFormatExtensible) {
        if (chunk.size() < 40) return std::nullopt;  // too short to name its sub-format
        format.tag = static_cast<std::uint16_t>(Le(chunk, 24, 2));
    }
    if (format.tag == kWaveFormatPcm || format.tag == kWaveFormatFloat) {
        // Two channels in blocks of 6 bytes give a width of 3, Signed24; blocks of 5 cannot be
        // shared out evenly and are refused.
        if (format.blockAlign % format.channels != 0) return std::nullopt;
        format.encoding = LinearEncoding(format.tag, format.blockAlign / format.channels);
        return format.encoding ? std::optional(format) : std::nullopt;
    }
    format.codecHeader.assign(chunk.begin(), chunk.end());
    // A header of 16 bytes grows by two zeros, so that its missing size field reads as 0.
    format.codecHeader.resize(std::max<std::size_t>(chunk.size(), 18));
    // With 20 bytes that state 32 extra, only 2 follow the field, so 2 is written back; bytes
    // beyond the stated size are cut off.
    const std::uint32_t extra = std::min<std::uint32_t>(Le(format.codecHeader, 16, 2), static_cast<std::uint32_t>(format.codecHeader.size() - 18));
    format.codecHeader[16] = static_cast<std::uint8_t>(extra & 0xFF);
    format.codecHeader[17] = static_cast<std::uint8_t>(extra >> 8);
    format.codecHeader.resize(18 + extra);
    return format;
}

WaveFile::WaveFile(std::unique_ptr<ByteSource> bytes, WaveFormat format, std::uint64_t offset, std::uint64_t length)
    : bytes_(std::move(bytes)), format_(std::move(format)), next_(offset), end_(offset + length),
      blocks_(length / format_.blockAlign) {}

std::unique_ptr<WaveFile> WaveFile::Open(std::unique_ptr<ByteSource> bytes) {
    if (!bytes) return nullptr;
    const std::optional<WaveChunks> chunks = FindWaveChunks(*bytes);
    if (!chunks) return nullptr;
    std::optional<WaveFormat> format = ParseWaveFormat(chunks->format);
    if (!format) return nullptr;
    // The constructor is private, out of reach of std::make_unique.
    return std::unique_ptr<WaveFile>(new WaveFile(std::move(bytes), std::move(*format), chunks->dataOffset, chunks->dataLength));
}

std::size_t WaveFile::ReadBlocks(std::span<std::uint8_t> into) {
    // Rounded down to whole blocks: with 10 bytes left and blocks of 4, one call gives 8 and the
    // next 0, so a cut-off last block is never handed out.
    const std::uint64_t whole = std::min<std::uint64_t>(into.size(), end_ - next_) / format_.blockAlign * format_.blockAlign;
    const std::span<std::uint8_t> blocks = into.first(static_cast<std::size_t>(whole));
    if (blocks.empty()) return 0;
    if (!bytes_->Read(next_, blocks)) {
        failed_ = true;
        // Later calls then return 0 without trying the source again; failed_ tells this from a
        // normal end.
        next_ = end_;
        return 0;
    }
    next_ += whole;
    return blocks.size();
}

std::unique_ptr<SampleSource> DecodedSamples(std::unique_ptr<WaveFile> file) {
    if (!file || !file->Format().encoding) return nullptr;
    return std::make_unique<Decoded>(std::move(file));
}
