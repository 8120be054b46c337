// What the form library's rules share among their files, and what the program's end and the tests
// read of them; no backend calls these (its callbacks are WindowBackend.h's). The rules go by what
// they do: the application, its boxes and the event guard (Application.cpp), the controls
// (Controls.cpp), the form's layout and colours (Layout.cpp), the focus (Focus.cpp) and the timers'
// schedule (Timers.cpp).
#pragma once

#include "Colors.h"
#include "Forms.h"

#include <chrono>
#include <cstdint>
#include <functional>

// Runs an event's handler under the guard: an error that escapes it goes to the error box and the
// event loop goes on.
void Dispatch(const TNotifyEvent& handler, TObject* sender);

// The wall clock as the timers see it (sped up in tests), and a wait on it in real milliseconds,
// rounded up so that it never ends early.
std::int64_t WallClockMs();
int RealWaitMs(std::int64_t ms);

// The screen density the layout is scaled to (the system's, unless a test pins it).
int ScreenPixelsPerInch();

// Rounds value * numerator / denominator to the nearest whole number, halves away from zero.
int MulDivRound(int value, int numerator, int denominator);

// The system's colours and its high contrast (unless a test pins it) as the forms draw them now.
SystemScheme CurrentScheme();

// Runs `teardown`; should it take longer than `bound`, calls `overrun` from another thread once the
// bound has passed. The program's end goes through it, with an overrun that ends the process.
void EndWithin(std::chrono::milliseconds bound, const std::function<void()>& teardown,
               const std::function<void()>& overrun);
