// The POSIX side of the system calls: the local time and the current directory.
#include "platform/Backend.h"

#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

class WallClock final : public ClockSource {
public:
    SYSTEMTIME LocalTime() override {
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
};

}  // namespace

const char PathDelim[] = "/";

ClockSource& SystemClock() {
    static WallClock clock;
    return clock;
}

unsigned GetCurrentDirectoryA(unsigned bufferLength, char* buffer) {
    if (bufferLength == 0) return 0;
    if (getcwd(buffer, bufferLength) == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<unsigned>(std::strlen(buffer));
}
