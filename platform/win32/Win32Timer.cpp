// The Win32 window backend's timers: each a re-armed one-shot SetTimer on a message-only window of
// its own class, so that the modal loops of the boxes dispatch their ticks too.
#include "Win32Native.h"
#include "platform/WindowBackend.h"

#include <algorithm>
#include <map>

namespace {

const wchar_t kTimerClass[] = L"TrelkinTimers";

struct {
    HWND window = nullptr;
    UINT_PTR nextId = 1;
    std::map<UINT_PTR, TTimer*> timers;
} timers;

LRESULT CALLBACK TimerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_TIMER) return DefWindowProcW(hwnd, message, wParam, lParam);
    KillTimer(hwnd, wParam);  // one-shot: the schedule arms the next one
    const auto found = timers.timers.find(wParam);
    if (found == timers.timers.end()) return 0;
    found->second->Timeout();
    return 0;
}

}  // namespace

void Win32::CreateTimerWindow(HINSTANCE instance) {
    WNDCLASSEXW timerClass{};
    timerClass.cbSize = sizeof timerClass;
    timerClass.lpfnWndProc = TimerProc;
    timerClass.hInstance = instance;
    timerClass.lpszClassName = kTimerClass;
    if (!RegisterClassExW(&timerClass)) throw EPlatformError(LastErrorText("cannot register the timer class"));
    timers.window = CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!timers.window) throw EPlatformError(LastErrorText("cannot create the timer window"));
}

void Win32::DestroyTimerWindow(HINSTANCE instance) {
    DestroyWindow(timers.window);
    timers.window = nullptr;
    UnregisterClassW(kTimerClass, instance);
}

NativeTimer* NewNativeTimer(TTimer& timer) {
    auto* native = new NativeTimer{timers.nextId++};
    timers.timers[native->id] = &timer;
    return native;
}

void DestroyNativeTimer(NativeTimer* timer) {
    timers.timers.erase(timer->id);
    delete timer;
}

// WM_TIMER is dispatched by the modal loops of the boxes too, so the clock ticks on beneath them.
void NativeStartTimer(NativeTimer& timer, int ms) {
    if (!timers.window || !SetTimer(timers.window, timer.id, static_cast<UINT>(std::max(0, ms)), nullptr))
        throw EPlatformError("Not enough timers available");
}

void NativeStopTimer(NativeTimer& timer) {
    if (timers.window) KillTimer(timers.window, timer.id);
}
