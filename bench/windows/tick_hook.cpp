// Loaded into the clock's process as a WH_CALLWNDPROC hook: dates each time text ("hh:mm:ss")
// a static control is given, the moment the program sets it, and appends "SECONDS TEXT" lines to
// the file named by TRELKIN_TICK_LOG. The bench reads ticks from it without polling the window.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

HANDLE OpenLog() {
    static HANDLE log = [] {
        wchar_t path[1024];
        if (!GetEnvironmentVariableW(L"TRELKIN_TICK_LOG", path, 1024)) return INVALID_HANDLE_VALUE;
        return CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }();
    return log;
}

bool IsTimeText(const wchar_t* text) {
    if (!text || std::wcslen(text) != 8) return false;
    for (int i = 0; i < 8; ++i) {
        if (i == 2 || i == 5 ? text[i] != L':' : (text[i] < L'0' || text[i] > L'9')) return false;
    }
    return true;
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK TickHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (message->message == WM_SETTEXT && IsTimeText(reinterpret_cast<const wchar_t*>(message->lParam))) {
            FILETIME now;
            GetSystemTimePreciseAsFileTime(&now);
            const unsigned long long ticks = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
            char line[64];
            const int length = std::snprintf(line, sizeof line, "%.7f %ls\n", (ticks - 116444736000000000ULL) / 1e7,
                                             reinterpret_cast<const wchar_t*>(message->lParam));
            DWORD written = 0;
            const HANDLE log = OpenLog();
            if (log != INVALID_HANDLE_VALUE) WriteFile(log, line, length, &written, nullptr);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
