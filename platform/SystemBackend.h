// What a system backend provides (platform/posix with platform/linux, platform/win32): the seams
// the program's system calls are built on (SystemCalls.cpp), and whether a desktop is there before
// a window is tried. It names no OS call: the program's system-call names live in SystemCalls.h
// alone. The backend is chosen at link time (platform/sources.cmake).
// Not for the program: only the layer and its tests include it.
#pragma once

#include <optional>
#include <string>

// One reading of the local wall clock.
struct WallTime {
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

WallTime LocalWallTime();           // follows a change of the system's time zone
std::optional<std::string> CurrentDirectory();  // whole, whatever its length; none if unreadable
extern const char kPathDelimiter[];  // "/" or "\\"
std::optional<std::string> DesktopUnreachable();  // why no window can be opened, where the system
                                   // tells before one is tried; none where it cannot tell
