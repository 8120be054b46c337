// Hooks for the layer's and the window's tests, apart from the headers the program includes: the
// clock the program reads, the output its sounds go to, the timers' speed, the screen density and
// the system's high contrast.
// Each guard installs its replacement for its lifetime, then puts back the one before.
#pragma once

#include "Sound.h"
#include "SystemBackend.h"

#include <optional>

class ClockSource {
public:
    virtual ~ClockSource() = default;
    virtual WallTime LocalTime() = 0;
};

class ScopedClock {
public:
    explicit ScopedClock(ClockSource& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
private:
    ClockSource* previous_;
};

class ScopedSoundOutput {
public:
    explicit ScopedSoundOutput(SoundOutput& output);
    ~ScopedSoundOutput();
    ScopedSoundOutput(const ScopedSoundOutput&) = delete;
    ScopedSoundOutput& operator=(const ScopedSoundOutput&) = delete;
private:
    SoundOutput* previous_;
};

// Timers run on a wall clock `factor` times faster than the real one, counted from the guard's
// creation. WallClockMs() (FormRules.h) is that clock, for a test's fake local time to keep pace.
class ScopedTimerSpeed {
public:
    explicit ScopedTimerSpeed(int factor);
    ~ScopedTimerSpeed();
    ScopedTimerSpeed(const ScopedTimerSpeed&) = delete;
    ScopedTimerSpeed& operator=(const ScopedTimerSpeed&) = delete;
};

// The layout is scaled to this density instead of the screen's.
class ScopedScreenDensity {
public:
    explicit ScopedScreenDensity(int ppi);
    ~ScopedScreenDensity();
    ScopedScreenDensity(const ScopedScreenDensity&) = delete;
    ScopedScreenDensity& operator=(const ScopedScreenDensity&) = delete;
private:
    int previous_;
};

// The system is taken to ask for high contrast, or not, whatever it says; the forms take their
// colours anew at the start and at the end, as they do when the system's setting changes.
class ScopedHighContrast {
public:
    explicit ScopedHighContrast(bool on);
    ~ScopedHighContrast();
    ScopedHighContrast(const ScopedHighContrast&) = delete;
    ScopedHighContrast& operator=(const ScopedHighContrast&) = delete;
private:
    std::optional<bool> previous_;
};
