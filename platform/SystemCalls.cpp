// The program's system calls on the backend's seams, and the hooks through which tests replace
// the clock and the sound output.
#include "SystemCalls.h"
#include "SystemBackend.h"
#include "TestHooks.h"

#include <cstring>

namespace {

// Null stands for the system's own clock or sound. Neither pointer owns its target, so a
// replacement must outlive the guard that installed it.
ClockSource* currentClock = nullptr;
SoundOutput* currentSound = nullptr;

// Chosen afresh at each call, so a guard takes effect from the next sound on.
SoundOutput& Sound() { return currentSound ? *currentSound : DeviceSoundOutput(); }

}  // namespace

void GetLocalTime(SYSTEMTIME* time) {
    const WallTime now = currentClock ? currentClock->LocalTime() : LocalWallTime();
    *time = {now.hour, now.minute, now.second, now.millisecond};
}

unsigned GetCurrentDirectoryA(unsigned bufferLength, char* buffer) {
    if (bufferLength == 0 || !buffer) return 0;
    buffer[0] = '\0';
    const std::optional<std::string> directory = CurrentDirectory();
    // The added byte is the terminating zero: a path of 10 bytes needs a bufferLength of 11, and
    // with 10 the call returns 0.
    if (!directory || directory->size() + 1 > bufferLength) return 0;
    std::memcpy(buffer, directory->c_str(), directory->size() + 1);
    return static_cast<unsigned>(directory->size());
}

const char* const PathDelim = kPathDelimiter;

bool Beep(unsigned frequencyHz, unsigned durationMs) { return Sound().PlayTone(frequencyHz, durationMs); }

bool sndPlaySoundA(const char* path, unsigned /*flags: only SND_SYNC is used*/) {
    return Sound().PlayWaveOrDefault(path ? path : "");
}

void PrepareSound() { Sound().Prepare(); }

ScopedClock::ScopedClock(ClockSource& clock) : previous_(currentClock) { currentClock = &clock; }
// Guards must end in the reverse order of their creation, or a pointer to a replacement already
// gone could be put back.
ScopedClock::~ScopedClock() { currentClock = previous_; }

ScopedSoundOutput::ScopedSoundOutput(SoundOutput& output) : previous_(currentSound) { currentSound = &output; }
ScopedSoundOutput::~ScopedSoundOutput() { currentSound = previous_; }
