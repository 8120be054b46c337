// Loaded into the clock's process as a WH_CALLWNDPROC hook (ui_driver's "inject"): at the first
// message after, it makes the folder named by TRELKIN_MOVE_TO the process's current directory.
// Wine starts no process in a folder of 260 characters or more, but a running one can move there.
#include <windows.h>

extern "C" __declspec(dllexport) LRESULT CALLBACK Injected(int code, WPARAM wParam, LPARAM lParam) {
    static bool moved = false;
    if (code == HC_ACTION && !moved) {
        moved = true;
        wchar_t path[4096];
        const DWORD length = GetEnvironmentVariableW(L"TRELKIN_MOVE_TO", path, 4096);
        if (length > 0 && length < 4096) SetCurrentDirectoryW(path);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
