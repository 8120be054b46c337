// Plays the alarm signal's two sounds through the real output, and says how long each took:
// sound_probe <wave path>  ->  "wave <ms>" and "tone <ms>" on stdout.
#include "platform/SystemCalls.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    using Clock = std::chrono::steady_clock;
    const auto elapsedMs = [](Clock::time_point since) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
    };
    auto start = Clock::now();
    sndPlaySoundA(argv[1], SND_SYNC);
    std::printf("wave %lld\n", elapsedMs(start));
    start = Clock::now();
    Beep(300, 3000);
    std::printf("tone %lld\n", elapsedMs(start));
}
