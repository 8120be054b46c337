// The Windows side of the system calls: the local time and the current directory.
#include "Win32Api.h"
#include "platform/Backend.h"

#include <cstring>

namespace {

using GetLocalTimeCall = void(WINAPI*)(WindowsSYSTEMTIME*);

// Windows' own GetLocalTime, under the name that windows.h gives it in kernel32 (see Win32Api.h).
GetLocalTimeCall WindowsLocalTime() {
    static const auto call = reinterpret_cast<GetLocalTimeCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetLocalTime")));
    return call;
}

// GetLocalTime follows a change of the time zone or of daylight saving time by itself.
class WallClock final : public ClockSource {
public:
    ::SYSTEMTIME LocalTime() override {
        WindowsSYSTEMTIME now{};
        if (const GetLocalTimeCall call = WindowsLocalTime()) call(&now);
        return {now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
    }
};

}  // namespace

const char PathDelim[] = "\\";

ClockSource& SystemClock() {
    static WallClock clock;
    return clock;
}

// Read wide and in full, whatever its length, then converted: the narrow call would stop at 260
// characters and turn every letter outside the ANSI code page into "?".
unsigned GetCurrentDirectoryA(unsigned bufferLength, char* buffer) {
    if (bufferLength == 0) return 0;
    buffer[0] = '\0';
    std::wstring wide(GetCurrentDirectoryW(0, nullptr), L'\0');
    if (wide.empty()) return 0;
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(wide.size()), wide.data());
    if (length == 0 || length >= wide.size()) return 0;  // changed meanwhile: read it next time
    wide.resize(length);
    const std::string text = Narrow(wide);
    if (text.size() + 1 > bufferLength) return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<unsigned>(text.size());
}
