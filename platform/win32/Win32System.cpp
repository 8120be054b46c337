// The Windows system backend (SystemBackend.h): the local wall time, the current directory and "\\".
//   wall time        yes: follows a change of the time zone or of daylight saving time
//   directory        yes: whole, whatever its length
//   desktop check    no: DesktopUnreachable answers none; Windows tells only by refusing a window
#include "Win32Api.h"
#include "platform/SystemBackend.h"

const char kPathDelimiter[] = "\\";

// Windows tells only by refusing a window, which NativeInitialize tries first.
std::optional<std::string> DesktopUnreachable() { return std::nullopt; }

// GetLocalTime follows a change of the time zone or of daylight saving time by itself.
WallTime LocalWallTime() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return {now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

// Read wide and in full, whatever its length, then converted: the narrow call would stop at 260
// characters and turn every letter outside the ANSI code page into "?".
std::optional<std::string> CurrentDirectory() {
    std::wstring wide(::GetCurrentDirectoryW(0, nullptr), L'\0');
    if (wide.empty()) return std::nullopt;
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(wide.size()), wide.data());
    if (length == 0 || length >= wide.size()) return std::nullopt;  // changed meanwhile: read it next time
    wide.resize(length);
    return Narrow(wide);
}
