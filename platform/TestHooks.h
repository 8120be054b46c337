// Hooks for the layer's and the window's tests, apart from the headers the program includes: the
// clock the program reads, the output its sounds go to, the timers' speed, the screen density and
// the system's high contrast; and the bound on the program's end.
// Each guard installs its replacement for its lifetime, then puts back the one before.
#pragma once

#include "Sound.h"
#include "SystemBackend.h"
#include "WindowBackend.h"

#include <chrono>
#include <cstdint>
#include <functional>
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
// creation. TimerClockMs() is that clock, for a test's fake local time to keep pace.
class ScopedTimerSpeed {
public:
    explicit ScopedTimerSpeed(int factor);
    ~ScopedTimerSpeed();
    ScopedTimerSpeed(const ScopedTimerSpeed&) = delete;
    ScopedTimerSpeed& operator=(const ScopedTimerSpeed&) = delete;
};
std::int64_t TimerClockMs();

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

// Runs `teardown`; should it take longer than `bound`, calls `overrun` from another thread once the
// bound has passed. The program's end goes through it, with an overrun that ends the process.
void EndWithin(std::chrono::milliseconds bound, const std::function<void()>& teardown,
               const std::function<void()>& overrun);
