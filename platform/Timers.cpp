// The timers' schedule on the wall clock's second: each tick a few milliseconds after a boundary,
// a tick that comes early waits for the rest, and the clock the timers read can be sped up in tests.
#include "FormRules.h"
#include "TestHooks.h"
#include "WindowBackend.h"

#include <algorithm>

namespace {

// A tick is due this long after the second boundary. The wake-up adds its own 1 to 3 ms, and a
// timer that fires early waits for the rest (TTimer::Timeout), so more would only delay the display
// and the alarm.
constexpr std::int64_t kTickOffsetMs = 1;

struct {
    int factor = 1;
    std::int64_t originUs = 0;
} timerSpeed;

std::int64_t RealClockUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::int64_t WallClockMs() {
    return (timerSpeed.originUs + (RealClockUs() - timerSpeed.originUs) * timerSpeed.factor) / 1000;
}

int RealWaitMs(std::int64_t ms) { return static_cast<int>((ms + timerSpeed.factor - 1) / timerSpeed.factor); }

ScopedTimerSpeed::ScopedTimerSpeed(int factor) { timerSpeed = {factor, RealClockUs()}; }
ScopedTimerSpeed::~ScopedTimerSpeed() { timerSpeed = {}; }

TTimer::TTimer(TForm& owner) : TComponent(owner), native_(NewNativeTimer(*this)) {}

TTimer::~TTimer() {
    NativeStopTimer(*native_);
    DestroyNativeTimer(native_);
}

void TTimer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Restart();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
    onTimer_ = std::move(handler);
    Restart();
}

void TTimer::Fire() { Dispatch(onTimer_, this); }

void TTimer::Restart() {
    NativeStopTimer(*native_);
    if (!enabled_ || !onTimer_) return;
    const std::int64_t earliest = WallClockMs() + 1000;
    dueAtMs_ = (earliest - kTickOffsetMs + 999) / 1000 * 1000 + kTickOffsetMs;
    NativeStartTimer(*native_, RealWaitMs(dueAtMs_ - WallClockMs()));
}

void TTimer::ScheduleNext() {
    const std::int64_t now = WallClockMs();
    dueAtMs_ = (now - kTickOffsetMs) / 1000 * 1000 + 1000 + kTickOffsetMs;
    NativeStartTimer(*native_, RealWaitMs(std::max<std::int64_t>(0, dueAtMs_ - now)));
}

// The system may refuse to arm the timer again ("Not enough timers available"): reported as a
// handler's error is, whatever the toolkit would do with an error thrown through its dispatch.
void TTimer::Timeout() {
    Dispatch([this](TObject*) { TickOrWait(); }, this);
}

void TTimer::TickOrWait() {
    const std::int64_t early = dueAtMs_ - WallClockMs();
    // Fired before its boundary: wait the rest rather than read the old second a second time. A
    // wall clock set back by more than a second is no reason to wait; tick and follow it.
    if (early > 0 && early <= 1000) {
        NativeStartTimer(*native_, RealWaitMs(early));
        return;
    }
    Fire();
    if (enabled_ && onTimer_) ScheduleNext();
}
