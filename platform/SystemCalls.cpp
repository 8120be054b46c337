// The seams behind the system calls: the clock the program reads and the output its sounds go to.
#include "Backend.h"

namespace {

ClockSource* currentClock = nullptr;
SoundOutput* currentSound = nullptr;

ClockSource& Clock() { return currentClock ? *currentClock : SystemClock(); }
SoundOutput& Sound() { return currentSound ? *currentSound : DeviceSoundOutput(); }

}  // namespace

void GetLocalTime(SYSTEMTIME* time) { *time = Clock().LocalTime(); }

bool Beep(unsigned frequencyHz, unsigned durationMs) {
    Sound().PlayTone(frequencyHz, durationMs);
    return true;
}

bool sndPlaySoundA(const char* path, unsigned /*flags: only SND_SYNC is used*/) {
    Sound().PlayWaveOrDefault(path ? path : "");
    return true;
}

void PrepareSound() { Sound().Prepare(); }

ScopedClock::ScopedClock(ClockSource& clock) : previous_(currentClock) { currentClock = &clock; }
ScopedClock::~ScopedClock() { currentClock = previous_; }

ScopedSoundOutput::ScopedSoundOutput(SoundOutput& output) : previous_(currentSound) { currentSound = &output; }
ScopedSoundOutput::~ScopedSoundOutput() { currentSound = previous_; }
