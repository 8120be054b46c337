// Loaded into the clock's process as a WH_CALLWNDPROC hook (ui_driver's "inject"): the message
// "TrelkinTestSysColor" sent to its window sets one system colour there (wParam the index, lParam
// the colour), as a theme sets it. Windows keeps the system's colours for the whole session; wine
// keeps them in each process, so a change made in the driver's would never reach the clock's.
#include <windows.h>

extern "C" __declspec(dllexport) LRESULT CALLBACK Injected(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT setColour = RegisterWindowMessageW(L"TrelkinTestSysColor");
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == setColour) {
        const int index = static_cast<int>(message->wParam);
        const COLORREF colour = static_cast<COLORREF>(message->lParam);
        SetSysColors(1, &index, &colour);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
