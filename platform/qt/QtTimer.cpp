// The Qt window backend's timers: a precise single-shot QTimer each.
#include "QtNative.h"
#include "platform/WindowBackend.h"

NativeTimer* NewNativeTimer(TTimer& owner) {
    auto* native = new NativeTimer;
    native->timer.setSingleShot(true);
    native->timer.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire early and read a second twice
    QObject::connect(&native->timer, &QTimer::timeout, [&owner] { owner.Timeout(); });
    return native;
}

void DestroyNativeTimer(NativeTimer* timer) { delete timer; }
void NativeStartTimer(NativeTimer& timer, int ms) { timer.timer.start(ms); }
void NativeStopTimer(NativeTimer& timer) { timer.timer.stop(); }
