#include "SystemCalls.h"

#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

class WallClock final : public ClockSource {
public:
    SYSTEMTIME LocalTime() override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tm local{};
        localtime_r(&now.tv_sec, &local);
        return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1'000'000)};
    }
};

ClockSource& SystemClock() {
    static WallClock clock;
    return clock;
}

ClockSource* currentClock = nullptr;
SoundOutput* currentSound = nullptr;

ClockSource& Clock() { return currentClock ? *currentClock : SystemClock(); }
SoundOutput& Sound() { return currentSound ? *currentSound : DeviceSoundOutput(); }

}  // namespace

void GetLocalTime(SYSTEMTIME* time) { *time = Clock().LocalTime(); }

unsigned GetCurrentDirectoryA(unsigned bufferLength, char* buffer) {
    if (bufferLength == 0) return 0;
    if (getcwd(buffer, bufferLength) == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<unsigned>(std::strlen(buffer));
}

bool Beep(unsigned frequencyHz, unsigned durationMs) {
    Sound().PlayTone(frequencyHz, durationMs);
    return true;
}

bool sndPlaySoundA(const char* path, unsigned /*flags: only SND_SYNC is used*/) {
    Sound().PlayWaveOrDefault(path ? path : "");
    return true;
}

ScopedClock::ScopedClock(ClockSource& clock) : previous_(currentClock) { currentClock = &clock; }
ScopedClock::~ScopedClock() { currentClock = previous_; }

ScopedSoundOutput::ScopedSoundOutput(SoundOutput& output) : previous_(currentSound) { currentSound = &output; }
ScopedSoundOutput::~ScopedSoundOutput() { currentSound = previous_; }
