// What the shared part of the layer (Forms.cpp, SystemCalls.cpp) and a backend give each other.
// Not for the program: only the layer and its tests include it.
#pragma once

#include "Forms.h"
#include "SystemCalls.h"

#include <cstdint>
#include <string>

// Runs an event's handler under the guard: an Exception that escapes it goes to the error box and
// the event loop goes on.
void Dispatch(const TNotifyEvent& handler, TObject* sender);

// Readies the sound output: called after every button press, since an alarm is armed only by one.
void PrepareSound();

// The backend's reading of the screen's density, in pixels per inch.
int SystemPixelsPerInch();

// The last-resort start-up error as a box, where a display is open; the line on stderr is shared.
void ShowLastResortBox(const std::string& text);

// The wall clock as the timers see it (sped up by ScopedTimerSpeed), and a wait on it in real
// milliseconds, rounded up so that it never ends early.
std::int64_t WallClockMs();
int RealWaitMs(std::int64_t ms);

// The backend's own clock and current directory, behind the seams of SystemCalls.cpp.
ClockSource& SystemClock();
