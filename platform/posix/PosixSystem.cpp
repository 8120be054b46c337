// The POSIX part of the system backend (SystemBackend.h): the local wall time, the current
// directory and "/"; whether a desktop is there is each system's own (linux/ on Linux).
//   wall time        yes: follows a change of the system's time zone
//   directory        yes: whole, whatever its length
//   desktop check    linux/: the session's DISPLAY or WAYLAND_DISPLAY
#include "platform/SystemBackend.h"

#include <cstdlib>
#include <ctime>
#include <unistd.h>

const char kPathDelimiter[] = "/";

WallTime LocalWallTime() {
    // localtime_r reads the zone once per process; tzset looks again, and reloads the system's
    // zone when /etc/localtime has changed (one stat a call), so the clock follows a change of
    // zone at its next tick. A zone named in TZ is the user's choice for this process and stays.
    tzset();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1'000'000)};
}

std::optional<std::string> CurrentDirectory() {
    char* directory = getcwd(nullptr, 0);  // as long as it is
    if (!directory) return std::nullopt;
    std::string text(directory);
    std::free(directory);
    return text;
}
