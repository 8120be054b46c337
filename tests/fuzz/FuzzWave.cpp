// Arbitrary bytes as "wake.wav", played through the real output: it plays, or the default sound
// plays in its place, and nothing crashes, hangs or reads out of bounds. No sound server answers
// and ALSA's "default" is its null device here, so every frame libsndfile decodes is written and
// nothing waits for a clock, and the default sound is a short wave file of the fuzzer's own.
#include "platform/SystemCalls.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string directory;

void WriteFile(const std::string& path, const void* data, std::size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}

// A mono 16-bit wave file of 64 frames of silence.
void WriteDefaultSound(const std::string& path) {
    unsigned char header[44] = {'R', 'I', 'F', 'F', 36 + 128, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0,
                                2, 0, 16, 0, 'd', 'a', 't', 'a', 128, 0, 0, 0};
    unsigned char file[44 + 128] = {};
    std::copy(header, header + 44, file);
    WriteFile(path, file, sizeof file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/trelkin-fuzz-wave-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    directory = pattern;
    std::atexit([] { std::filesystem::remove_all(directory); });
    const std::string config = directory + "/asound.conf";
    const char nullDevice[] = "pcm.!default { type null }\n";
    WriteFile(config, nullDevice, sizeof nullDevice - 1);
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    // No sound server answers, so the sound takes ALSA's device.
    setenv("PULSE_SERVER", ("unix:" + directory + "/no-server").c_str(), 1);
    for (const char* sub : {"/sounds", "/sounds/freedesktop"}) mkdir((directory + sub).c_str(), 0700);
    WriteDefaultSound(directory + "/sounds/freedesktop/bell.wav");
    setenv("XDG_DATA_HOME", directory.c_str(), 1);
    setenv("XDG_DATA_DIRS", directory.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = directory + "/wake.wav";
    WriteFile(path, data, size);
    sndPlaySoundA(path.c_str(), SND_SYNC);
    return 0;
}
