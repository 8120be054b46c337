// The samples the shared part makes for both backends: the wave reader's walk over the chunks
// (lengths near 2^32, pad bytes, sizes past the end of the file, offsets past 4 GiB), its reading
// of the format, the conversion of every sample width to 16 bits, the rule for many channels, and
// the tone.
#include "platform/WaveReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low `bytes` bytes of the value, least significant first, and drops what lies above
// them: 8000 (0x1F40) in 4 bytes comes out as 40 1F 00 00.
void PutLe(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A chunk as written: its name, the length its header states and the bytes that follow.
struct Chunk {
    // Written as it stands, so it has to be exactly four characters, padded with a space where
    // needed, as in "fmt ".
    std::string name;
    // Need not agree with the body: Riff writes it unchecked, which is how a case can state
    // 0xFFFFFFF8 bytes and supply none.
    std::uint32_t length;
    // An odd chunk's pad byte has to be given here as well, since Riff adds none.
    Bytes body;
};

// Lays the chunks end to end after the 12-byte header, each taking 8 bytes plus its body. With
// kFmt and kData the data chunk's header starts at 12 + 8 + 16 = 36 and its samples at 44. The
// file's own length field stays 0, so the cases that expect data also require the walk not to go
// by that field.
Bytes Riff(const std::vector<Chunk>& chunks) {
    Bytes out{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const Chunk& chunk : chunks) {
        out.insert(out.end(), chunk.name.begin(), chunk.name.end());
        PutLe(out, chunk.length, 4);
        out.insert(out.end(), chunk.body.begin(), chunk.body.end());
    }
    return out;
}

// The 16 bytes that every format chunk starts with. The fields are written without being checked
// against each other, so a case can state a block size that does not fit its channels; only the
// bytes per second are worked out here.
Bytes FormatBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t blockAlign, std::uint16_t bits) {
    Bytes out;
    PutLe(out, tag, 2);
    PutLe(out, channels, 2);
    PutLe(out, rate, 4);
    PutLe(out, std::uint64_t{rate} * blockAlign, 4);
    PutLe(out, blockAlign, 2);
    PutLe(out, bits, 2);
    return out;
}

// Plain 16-bit mono at 8 kHz. ChunkWalk compares the format found with this body, so each row of
// its table that expects data has to use this chunk.
const Chunk kFmt{"fmt ", 16, FormatBody(1, 1, 8000, 2, 16)};
const Chunk kData{"data", 4, {1, 0, 2, 0}};

// A file of any size: the pieces given, zeros elsewhere. It notes the largest read asked of it.
class SparseBytes final : public ByteSource {
public:
    // Only the pieces take memory, so a file of several GiB costs no more than its headers.
    SparseBytes(std::uint64_t size, std::map<std::uint64_t, Bytes> pieces) : size_(size), pieces_(std::move(pieces)) {}
    std::uint64_t Size() const override { return size_; }
    bool Read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        // Noted before the bounds check, so a read that is refused counts too.
        largestRead = std::max<std::uint64_t>(largestRead, into.size());
        // The first test keeps `size_ - offset` from wrapping below zero, and comparing with that
        // difference avoids a sum that could overflow near the top of the range.
        if (offset > size_ || into.size() > size_ - offset) return false;
        std::fill(into.begin(), into.end(), 0);
        // Copies just the part of each piece that falls inside the window asked for, so a read may
        // begin or end in the middle of a piece.
        for (const auto& [at, bytes] : pieces_)
            for (std::size_t i = 0; i < bytes.size(); ++i)
                if (at + i >= offset && at + i < offset + into.size()) into[at + i - offset] = bytes[i];
        return true;
    }
    std::uint64_t largestRead = 0;

private:
    std::uint64_t size_;
    std::map<std::uint64_t, Bytes> pieces_;
};

struct WalkCase {
    const char* name;
    Bytes file;
    std::optional<std::uint64_t> dataOffset;  // none: no data found
    // Compared only when an offset is expected; rows without data leave it at 0.
    std::uint64_t dataLength = 0;
};

// PrintToStringParamName builds the test's name from this output, so each name must be unique in
// its table and hold only letters, digits and underscores.
std::ostream& operator<<(std::ostream& out, const WalkCase& c) { return out << c.name; }

class ChunkWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(ChunkWalk, FindsTheDataAfterTheFormatOrEndsWithoutIt) {
    const WalkCase& c = GetParam();
    MemoryBytes bytes(c.file);
    const std::optional<WaveChunks> chunks = FindWaveChunks(bytes);
    // Checked first and fatally, because the lines below dereference both optionals.
    ASSERT_EQ(chunks.has_value(), c.dataOffset.has_value());
    if (!chunks) return;
    EXPECT_EQ(chunks->dataOffset, *c.dataOffset);
    EXPECT_EQ(chunks->dataLength, c.dataLength);
    EXPECT_EQ(chunks->format, kFmt.body);
}

Bytes Cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// The huge lengths are picked for where 32-bit arithmetic would land. With the junk header at 36,
// 36 + 8 + 0xFFFFFFF8 wraps to 36, the same chunk again without end; 0xFFFFFFFF and its pad byte
// wrap to 44, exactly where the data header stands, so data would be found wrongly. Data that
// states too much is cut to what the file holds: 1000 stated with 2 present gives 2. An odd LIST
// of 3 takes 8 + 3 + 1 bytes, which moves the samples from 44 to 56.
INSTANTIATE_TEST_SUITE_P(
    Table, ChunkWalk,
    testing::Values(
        WalkCase{"format_then_data", Riff({kFmt, kData}), 44, 4},
        WalkCase{"odd_chunk_and_its_pad_byte", Riff({{"LIST", 3, {'a', 'b', 'c', 0}}, kFmt, kData}), 56, 4},
        WalkCase{"odd_chunk_without_its_pad_byte_at_the_end", Riff({kFmt, {"LIST", 3, {'a', 'b', 'c'}}}), std::nullopt},
        WalkCase{"chunk_of_0xFFFFFFF8_bytes_before_the_data", Riff({kFmt, {"junk", 0xFFFFFFF8, {}}, kData}), std::nullopt},
        WalkCase{"chunk_of_0xFFFFFFFF_bytes_before_the_data", Riff({kFmt, {"junk", 0xFFFFFFFF, {}}, kData}), std::nullopt},
        WalkCase{"chunk_of_0xFFFFFFF0_bytes_before_the_format", Riff({{"junk", 0xFFFFFFF0, {}}, kFmt, kData}), std::nullopt},
        WalkCase{"data_of_0xFFFFFFF8_bytes_plays_what_is_there", Riff({kFmt, {"data", 0xFFFFFFF8, {1, 0, 2, 0}}}), 44, 4},
        WalkCase{"data_of_0xFFFFFFFF_bytes_plays_what_is_there", Riff({kFmt, {"data", 0xFFFFFFFF, {1, 0, 2}}}), 44, 3},
        WalkCase{"data_past_the_end_plays_what_is_there", Riff({kFmt, {"data", 1000, {1, 0}}}), 44, 2},
        WalkCase{"chunk_ending_exactly_at_the_end", Riff({kFmt, {"LIST", 4, {1, 2, 3, 4}}}), std::nullopt},
        WalkCase{"chunk_header_cut_short", Cut(Riff({kFmt, kData}), 40), std::nullopt},
        WalkCase{"data_before_the_format", Riff({kData, kFmt}), std::nullopt},
        WalkCase{"data_before_and_after_the_format", Riff({kData, kFmt, kData}), 56, 4},
        WalkCase{"format_past_the_end", Cut(Riff({{"fmt ", 0xFFFFFFF8, kFmt.body}}), 12 + 8 + 16), std::nullopt},
        WalkCase{"not_riff", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, std::nullopt},
        WalkCase{"not_wave", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, std::nullopt},
        WalkCase{"shorter_than_its_header", Bytes{'R', 'I', 'F', 'F'}, std::nullopt},
        WalkCase{"empty", Bytes{}, std::nullopt}),
    testing::PrintToStringParamName());

TEST(ChunkWalk, OffsetsPastFourGibibytesStayExact) {
    // A chunk of 0xFFFFFFFF bytes and its pad, then the data, in a file of 6 GiB.
    const Bytes head = Riff({kFmt, {"junk", 0xFFFFFFFF, {}}});
    // The head is 44 bytes, so this is 4294967340, or 2^32 + 44. Cut to 32 bits it would be 44,
    // where this file holds only zeros and no data chunk.
    const std::uint64_t dataAt = head.size() + 0xFFFFFFFFull + 1;
    SparseBytes bytes(6ull << 30, {{0, head}, {dataAt, Bytes{'d', 'a', 't', 'a', 8, 0, 0, 0}}});
    const std::optional<WaveChunks> chunks = FindWaveChunks(bytes);
    ASSERT_TRUE(chunks);
    // The samples start after the chunk's own 8-byte header, at 4294967348.
    EXPECT_EQ(chunks->dataOffset, dataAt + 8);
    EXPECT_EQ(chunks->dataLength, 8u);
}

TEST(WaveFile, ReadsALongFileInBlocksOfBoundedSize) {
    // 2 GiB of 16-bit stereo samples: read in blocks, never the whole of it.
    const Bytes head = Riff({{"fmt ", 16, FormatBody(1, 2, 48000, 4, 16)}, {"data", 0x80000000u, {}}});
    auto file = std::make_unique<SparseBytes>(head.size() + 0x80000000ull, std::map<std::uint64_t, Bytes>{{0, head}});
    // Taken before the file is handed over, to look at largestRead afterwards. It stays valid only
    // while the sample source keeps the file, so `samples` has to live until the last check.
    SparseBytes& bytes = *file;
    std::unique_ptr<SampleSource> samples = DecodedSamples(WaveFile::Open(std::move(file)));
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->Format().channels, 2u);
    // A stereo frame of 16-bit samples is 4 bytes, so 2 GiB hold 536870912 frames.
    EXPECT_EQ(samples->Frames(), 0x80000000ull / 4);
    // Room for 1048576 samples, or 2 MiB, far more than the 128 KiB allowed for a single read.
    // Passing the buffer's size straight to the file would therefore fail the last check; a Read
    // may return fewer frames than there is room for.
    std::vector<std::int16_t> block(1 << 20);
    for (int i = 0; i < 4; ++i) EXPECT_GT(samples->Read(block), 0u);
    EXPECT_LE(bytes.largestRead, 128u * 1024);
}

// Claims 4 GiB but can deliver only the head. A read that reaches even one byte past it fails
// whole, so opening the wave must ask for no more than the headers.
class FailingBytes final : public ByteSource {
public:
    explicit FailingBytes(Bytes head) : head_(std::move(head)) {}
    std::uint64_t Size() const override { return 1ull << 32; }
    bool Read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        if (offset + into.size() > head_.size()) return false;
        std::copy_n(head_.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
        return true;
    }

private:
    Bytes head_;
};

TEST(WaveFile, AReadErrorEndsTheSamples) {
    std::unique_ptr<SampleSource> samples =
        DecodedSamples(WaveFile::Open(std::make_unique<FailingBytes>(Riff({kFmt, {"data", 0xFFFFFFF0, {}}}))));
    ASSERT_TRUE(samples);
    std::vector<std::int16_t> block(4096);
    EXPECT_EQ(samples->Read(block), 0u);
    // Asked again on purpose: after an error the source must go on giving nothing, and still
    // report the failure.
    EXPECT_EQ(samples->Read(block), 0u);
    EXPECT_TRUE(samples->ReadFailed());
}

// A stereo block is 4 bytes, so 6 bytes make one frame and leave 2 over: the samples 1 and 2 are
// played and the lone 3 is not. Read counts frames, hence 1 and not 2.
TEST(WaveFile, DropsATrailingPartOfABlock) {
    const Bytes file = Riff({{"fmt ", 16, FormatBody(1, 2, 8000, 4, 16)}, {"data", 6, {1, 0, 2, 0, 3, 0}}});
    std::unique_ptr<SampleSource> samples = DecodedSamples(WaveFile::Open(std::make_unique<MemoryBytes>(file)));
    ASSERT_TRUE(samples);
    std::vector<std::int16_t> block(64);
    ASSERT_EQ(samples->Read(block), 1u);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[1], 2);
    EXPECT_EQ(samples->Read(block), 0u);
    EXPECT_FALSE(samples->ReadFailed()) << "the end of a file is no read error";
    EXPECT_EQ(samples->Frames(), 1u);
}

struct FormatCase {
    const char* name;
    Bytes chunk;
    // None has two meanings, told apart by `usable`: a chunk that is refused, or a codec's format,
    // which is accepted without being one of the plain sample encodings.
    std::optional<SampleEncoding> encoding;
    bool usable = true;
};

std::ostream& operator<<(std::ostream& out, const FormatCase& c) { return out << c.name; }

// 24-bit stereo with the extended fields; the sub format starts at byte 24. Only its first two
// bytes are set and the resize fills the rest with zeros. A size of 22 gives the full 40 bytes,
// while 0 cuts the chunk to 18 and takes the sub format away.
Bytes Extensible(std::uint16_t size, std::uint16_t subFormat) {
    Bytes out = FormatBody(0xFFFE, 2, 48000, 6, 24);
    PutLe(out, size, 2);
    PutLe(out, 24, 2);   // valid bits
    PutLe(out, 3, 4);    // speakers
    PutLe(out, subFormat, 2);
    out.resize(18 + size);
    return out;
}

// `stated` goes into the size field and `present` is how many filler bytes really follow, so the
// two can disagree. The chunk should be a bare 16-byte one, which puts the size field at bytes 16
// and 17.
Bytes WithCodecFields(Bytes chunk, std::uint16_t stated, std::size_t present) {
    PutLe(chunk, stated, 2);
    chunk.resize(chunk.size() + present, 0xAB);
    return chunk;
}

class FormatChunk : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatChunk, IsReadOrRefused) {
    const FormatCase& c = GetParam();
    const std::optional<WaveFormat> format = ParseWaveFormat(c.chunk);
    // Has to hold before the encoding is compared, as a refused chunk has none to look at.
    ASSERT_EQ(format.has_value(), c.usable);
    if (format) {
        EXPECT_EQ(format->encoding, c.encoding);
    }
}

// In the usable plain rows the block is channels times bytes per sample: six channels of 3 bytes
// make 18. The refused ones break that: 3 bytes cannot be shared by 2 channels, and no encoding
// has 5-byte integers or 2-byte floats. The extensible chunk cut at 30 still has the sub format's
// first two bytes but not all 16, and is refused too. A codec's 256-byte block follows no such
// rule and is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatChunk,
    testing::Values(
        FormatCase{"u8", FormatBody(1, 1, 8000, 1, 8), SampleEncoding::Unsigned8},
        FormatCase{"s16_stereo", FormatBody(1, 2, 44100, 4, 16), SampleEncoding::Signed16},
        FormatCase{"s24_six", FormatBody(1, 6, 96000, 18, 24), SampleEncoding::Signed24},
        FormatCase{"s32", FormatBody(1, 8, 192000, 32, 32), SampleEncoding::Signed32},
        FormatCase{"float32", FormatBody(3, 2, 48000, 8, 32), SampleEncoding::Float32},
        FormatCase{"float64", FormatBody(3, 1, 22050, 8, 64), SampleEncoding::Float64},
        FormatCase{"channels_65535", FormatBody(1, 65535, 8000, 65535, 8), SampleEncoding::Unsigned8},
        FormatCase{"extensible_pcm", Extensible(22, 1), SampleEncoding::Signed24},
        FormatCase{"extensible_with_a_short_size", Extensible(0, 1), std::nullopt, false},
        FormatCase{"extensible_cut_before_its_sub_format", Cut(Extensible(22, 1), 30), std::nullopt, false},
        FormatCase{"shorter_than_its_header", Cut(FormatBody(1, 1, 8000, 2, 16), 14), std::nullopt, false},
        FormatCase{"no_channels", FormatBody(1, 0, 8000, 2, 16), std::nullopt, false},
        FormatCase{"rate_0", FormatBody(1, 1, 0, 2, 16), std::nullopt, false},
        FormatCase{"block_align_0", FormatBody(1, 2, 8000, 0, 16), std::nullopt, false},
        FormatCase{"block_align_not_a_multiple_of_the_channels", FormatBody(1, 2, 8000, 3, 16), std::nullopt, false},
        FormatCase{"five_byte_integers", FormatBody(1, 1, 8000, 5, 40), std::nullopt, false},
        FormatCase{"two_byte_floats", FormatBody(3, 1, 8000, 2, 16), std::nullopt, false},
        FormatCase{"codec", WithCodecFields(FormatBody(2, 1, 22050, 256, 4), 2, 2), std::nullopt},
        FormatCase{"codec_with_its_fields_cut_short", WithCodecFields(FormatBody(0x11, 1, 22050, 256, 4), 40, 2), std::nullopt}),
    testing::PrintToStringParamName());

TEST(FormatChunk, ACodecsHeaderStatesNoMoreThanItHolds) {
    // What is kept is the smaller of stated and present: 40 stated with 2 there keeps 2, and 0
    // stated with 5 there keeps none.
    for (const auto& [stated, present, kept] : {std::tuple{40, 2, 2}, {2, 2, 2}, {0, 5, 0}, {65535, 0, 0}}) {
        const std::optional<WaveFormat> format = ParseWaveFormat(WithCodecFields(FormatBody(2, 1, 22050, 256, 4), stated, present));
        ASSERT_TRUE(format);
        ASSERT_EQ(format->codecHeader.size(), 18u + kept) << stated << " stated";
        // The size field itself must be rewritten to the kept count, or whoever takes the header
        // by its stated size would read past its end.
        EXPECT_EQ(format->codecHeader[16] | format->codecHeader[17] << 8, kept) << stated << " stated";
    }
    // A chunk of only 16 bytes has no size field at all; the header then gains one that says 0,
    // making 18 bytes.
    const std::optional<WaveFormat> bare = ParseWaveFormat(FormatBody(2, 1, 22050, 256, 4));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->codecHeader, WithCodecFields(FormatBody(2, 1, 22050, 256, 4), 0, 0));
}

struct SampleCase {
    const char* name;
    // Full scale is -1 to 1, though a case may go beyond it or be no number.
    double value;
    std::int16_t sample;
};

std::ostream& operator<<(std::ostream& out, const SampleCase& c) { return out << c.name; }

class ToSixteenBits : public testing::TestWithParam<SampleCase> {};

TEST_P(ToSixteenBits, RoundsOnceAndClips) { EXPECT_EQ(ToSample16(GetParam().value), GetParam().sample); }

// One step of a 16-bit sample. It is a power of two, so the halves of a step in the table are
// exact and really test the tie.
constexpr double kStep = 1.0 / 32768;

// Ties go away from zero: half a step gives 1, where rounding to even would give 0. Full scale up
// comes to 32768 and is clipped to 32767. Infinities and NaN have no integer value, and converting
// them is undefined in C++, so they have to be dealt with before the conversion.
INSTANTIATE_TEST_SUITE_P(
    Table, ToSixteenBits,
    testing::Values(SampleCase{"zero", 0.0, 0}, SampleCase{"full_scale_up", 1.0, 32767}, SampleCase{"full_scale_down", -1.0, -32768},
                    SampleCase{"half", 0.5, 16384}, SampleCase{"half_step_up", 0.5 * kStep, 1},
                    SampleCase{"half_step_down", -0.5 * kStep, -1}, SampleCase{"under_half_a_step", 0.49 * kStep, 0},
                    SampleCase{"one_and_a_half_steps", 1.5 * kStep, 2}, SampleCase{"over_full_scale", 2.0, 32767},
                    SampleCase{"under_full_scale", -3.0, -32768}, SampleCase{"huge", 1e308, 32767},
                    SampleCase{"plus_infinity", std::numeric_limits<double>::infinity(), 32767},
                    SampleCase{"minus_infinity", -std::numeric_limits<double>::infinity(), -32768},
                    SampleCase{"nan", std::numeric_limits<double>::quiet_NaN(), 0}),
    testing::PrintToStringParamName());

struct EncodingCase {
    const char* name;
    SampleEncoding encoding;
    Bytes bytes;
    std::int16_t sample;
};

std::ostream& operator<<(std::ostream& out, const EncodingCase& c) { return out << c.name; }

// Copies the value as it lies in memory, which matches the byte order of a wave file on a
// little-endian machine.
Bytes FloatBytes(float value) {
    Bytes out(4);
    std::memcpy(out.data(), &value, 4);
    return out;
}

Bytes DoubleBytes(double value) {
    Bytes out(8);
    std::memcpy(out.data(), &value, 8);
    return out;
}

class EveryWidth : public testing::TestWithParam<EncodingCase> {};

TEST_P(EveryWidth, ComesToSixteenBitsOnOneScale) {
    const EncodingCase& c = GetParam();
    // A value no row expects, so a conversion that writes nothing fails.
    std::int16_t out = 12345;
    ToPlayedSamples(c.bytes, c.encoding, 1, std::span(&out, 1));
    EXPECT_EQ(out, c.sample);
}

// Every width is scaled so that its lowest value is -32768. For 8 bits that is (byte - 128) * 256,
// so 0xFF gives 127 * 256 = 32512 and not 32767. For 24 bits it is a division by 256: 0x7FFFFF
// comes to 32767.996, rounds to 32768 and is clipped, while 0x000080 is exactly half a step and
// becomes 1. For 32 bits the divisor is 65536, so the bytes 0, 0, 1, 0 make one step.
INSTANTIATE_TEST_SUITE_P(
    Table, EveryWidth,
    testing::Values(EncodingCase{"u8_middle", SampleEncoding::Unsigned8, {0x80}, 0},
                    EncodingCase{"u8_top", SampleEncoding::Unsigned8, {0xFF}, 32512},
                    EncodingCase{"u8_bottom", SampleEncoding::Unsigned8, {0x00}, -32768},
                    EncodingCase{"s16_as_it_is", SampleEncoding::Signed16, {0xC7, 0xCF}, -12345},
                    EncodingCase{"s16_min", SampleEncoding::Signed16, {0x00, 0x80}, -32768},
                    EncodingCase{"s24_top_rounds_into_the_clip", SampleEncoding::Signed24, {0xFF, 0xFF, 0x7F}, 32767},
                    EncodingCase{"s24_half_a_step_rounds_away", SampleEncoding::Signed24, {0x80, 0x00, 0x00}, 1},
                    EncodingCase{"s24_minus_half_a_step_rounds_away", SampleEncoding::Signed24, {0x80, 0xFF, 0xFF}, -1},
                    EncodingCase{"s32_min", SampleEncoding::Signed32, {0, 0, 0, 0x80}, -32768},
                    EncodingCase{"s32_one_step", SampleEncoding::Signed32, {0, 0, 1, 0}, 1},
                    EncodingCase{"float32_quarter", SampleEncoding::Float32, FloatBytes(0.25f), 8192},
                    EncodingCase{"float32_nan", SampleEncoding::Float32, FloatBytes(std::nanf("")), 0},
                    EncodingCase{"float32_minus_infinity", SampleEncoding::Float32, FloatBytes(-INFINITY), -32768},
                    EncodingCase{"float64_over_full_scale", SampleEncoding::Float64, DoubleBytes(1.5), 32767},
                    EncodingCase{"float64_nan", SampleEncoding::Float64, DoubleBytes(std::nan("")), 0}),
    testing::PrintToStringParamName());

TEST(Channels, OneAndTwoAreKeptMoreAreMixedToOne) {
    for (const auto& [channels, played] : {std::pair{1u, 1u}, {2u, 2u}, {3u, 1u}, {6u, 1u}, {8u, 1u}, {65535u, 1u}})
        EXPECT_EQ(PlayedChannels(channels), played) << channels;

    // Two interleaved frames; each sample must keep its place, since two channels are converted
    // without mixing.
    const std::vector<float> stereo{0.5f, -0.25f, 1.0f, 0.0f};
    std::vector<std::int16_t> out(4);
    ToPlayedSamples(stereo, 2, out);
    EXPECT_EQ(out, (std::vector<std::int16_t>{16384, -8192, 32767, 0}));

    // Six channels at one level stay at that level; different ones are averaged.
    const std::vector<float> six{0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.6f, 0.0f, 0.0f, 0.0f, 0.0f, -0.6f};
    // Twelve samples in six channels are two frames, so two samples come out. In the second, 0.6
    // and -0.6 cancel and the mean is 0.
    std::vector<std::int16_t> mono(2);
    ToPlayedSamples(six, 6, mono);
    EXPECT_EQ(mono, (std::vector<std::int16_t>{ToSample16(0.3f), 0}));

    Bytes three;
    // The same averaging from raw bytes: (1000 + 2000 + 6000) / 3 = 3000. The cast keeps the two's
    // complement pattern of the negative values, so -300 is written as D4 FE.
    for (std::int16_t value : {1000, 2000, 6000, -300, -300, -300}) PutLe(three, static_cast<std::uint16_t>(value), 2);
    ToPlayedSamples(three, SampleEncoding::Signed16, 3, mono);
    EXPECT_EQ(mono, (std::vector<std::int16_t>{3000, -300}));
}

std::vector<std::int16_t> WholeTone(std::uint32_t hz, std::uint32_t ms) {
    ToneSamples tone(hz, ms);
    // The tone is mono, so the frame count Read returns is also the number of samples to take from
    // the block; the last block may be partly filled, and a count of 0 ends the loop.
    std::vector<std::int16_t> all, block(1000);
    while (const std::size_t frames = tone.Read(block)) all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(frames));
    return all;
}

TEST(Tone, HasItsExactLengthPitchAndLevelAndRampsInAndOut) {
    const std::vector<std::int16_t> tone = WholeTone(300, 3000);
    ASSERT_EQ(tone.size(), 144000u);
    int crossings = 0;
    // Counts changes of sign, with 0 taken as positive. A sine crosses twice a period, so 300 Hz
    // over 3 seconds gives 1800; the tolerance of 2 is for the two ends.
    for (std::size_t i = 1; i < tone.size(); ++i) crossings += (tone[i - 1] < 0) != (tone[i] < 0);
    EXPECT_NEAR(crossings, 2 * 300 * 3, 2);
    // The largest level in [from, to), whichever the sign.
    const auto peak = [&](std::size_t from, std::size_t to) {
        int most = 0;
        for (std::size_t i = from; i < to; ++i) most = std::max(most, std::abs(int{tone[i]}));
        return most;
    };
    EXPECT_NEAR(peak(240, tone.size() - 240), 12000, 10);
    // 5 ms ramps: 240 frames rising from silence, 240 falling to it.
    EXPECT_EQ(tone.front(), 0);
    EXPECT_EQ(tone.back(), 0);
    // Holds both ends under a straight line of 50 per frame (12000 / 240), with 1 more for
    // rounding; the second check runs the same line backwards from the last frame. At frame 47 the
    // limit is 2351.
    for (std::size_t i = 0; i < 240; ++i) {
        EXPECT_LE(std::abs(int{tone[i]}), 12000 * static_cast<int>(i) / 240 + 1) << i;
        EXPECT_LE(std::abs(int{tone[tone.size() - 1 - i]}), 12000 * static_cast<int>(i) / 240 + 1) << i;
    }
    EXPECT_LT(peak(0, 48), 3000);
    EXPECT_LT(peak(tone.size() - 48, tone.size()), 3000);
}

// The tone has 48 frames a millisecond. 89500 ms is a length at which multiplying by 48000 before
// dividing by 1000 gives 4296000000, just over 2^32, so 32-bit arithmetic would wrap; for the
// longest tone even the frame count needs 64 bits.
TEST(Tone, LengthsInFrames) {
    for (const auto& [ms, frames] : {std::pair{0u, 0ull}, {1u, 48ull}, {3000u, 144000ull}, {89'500u, 4'296'000ull},
                                     {0xFFFFFFFFu, 206'158'430'160ull}})
        EXPECT_EQ(ToneSamples(300, ms).Frames(), frames) << ms << " ms";
    EXPECT_TRUE(WholeTone(300, 0).empty());
}

// The longest tone that can be asked for has about 206 billion frames, too many to hold at once,
// so the samples have to be made as they are read. The level is checked on the third second, well
// clear of both ramps.
TEST(Tone, ALongOneIsMadeInBlocksAtFullLevel) {
    ToneSamples tone(300, 0xFFFFFFFFu);
    std::vector<std::int16_t> block(48000);
    for (int second = 0; second < 3; ++second) ASSERT_EQ(tone.Read(block), block.size());
    EXPECT_NEAR(*std::max_element(block.begin(), block.end()), 12000, 10);
}

}  // namespace
