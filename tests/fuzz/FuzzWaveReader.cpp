// Arbitrary bytes through the wave reader the Windows build plays its files with: it reads them,
// or refuses them, in blocks that fit what it was given, and never crashes, hangs, reads out of
// bounds or overflows. The samples decoded here are converted; a codec's blocks are read whole.
#include "platform/WaveReader.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<WaveFile> file = WaveFile::Open(std::make_unique<MemoryBytes>(std::span(data, size)));
    if (!file) return 0;
    const WaveFormat format = file->Format();
    if (format.channels == 0 || format.rate == 0 || format.blockAlign == 0) std::abort();
    if (format.encoding) {
        const std::unique_ptr<SampleSource> samples = DecodedSamples(std::move(file));
        const PcmFormat played = samples->Format();
        if (played.channels < 1 || played.channels > 2) std::abort();
        std::vector<std::int16_t> block(3 * played.channels);  // small, so that a block is a few frames
        std::uint64_t frames = 0;
        while (const std::size_t got = samples->Read(block)) {
            if (got > block.size() / played.channels) std::abort();
            frames += got;
        }
        if (frames * format.blockAlign > size) std::abort();
        return 0;
    }
    const std::size_t stated = format.codecHeader.at(16) | format.codecHeader.at(17) << 8;
    if (format.codecHeader.size() != 18 + stated) std::abort();
    std::vector<std::uint8_t> blocks(format.blockAlign + format.blockAlign / 2);
    std::uint64_t read = 0;
    while (const std::size_t got = file->ReadBlocks(blocks)) {
        if (got != format.blockAlign) std::abort();
        read += got;
    }
    if (read > size) std::abort();
    return 0;
}
