// The form library's rules that no toolkit changes: the event guard, the last-resort error, the
// layout's scaling and tab order, and the timer's schedule on the wall clock's second.
#include "Backend.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

TApplication* Application = [] {
    static TApplication application;
    return &application;
}();

namespace {

// A tick is due this long after the second boundary. The wake-up adds its own 1 to 3 ms, and a
// timer that fires early waits for the rest (TTimer::Timeout), so more would only delay the display
// and the alarm.
constexpr std::int64_t kTickOffsetMs = 1;

int pinnedScreenDensity = 0;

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

void Dispatch(const TNotifyEvent& handler, TObject* sender) {
    if (!handler) return;
    try {
        handler(sender);
    } catch (const Exception& error) {
        Application->ShowException(error);
    } catch (const std::exception& error) {
        Application->ShowException(Exception(error.what()));
    }
}

int MulDivRound(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = std::abs(static_cast<long long>(denominator)) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    const long long magnitude = (std::llabs(product) + half) / std::llabs(static_cast<long long>(denominator));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

int ScreenPixelsPerInch() { return pinnedScreenDensity > 0 ? pinnedScreenDensity : SystemPixelsPerInch(); }

ScopedScreenDensity::ScopedScreenDensity(int ppi) : previous_(pinnedScreenDensity) { pinnedScreenDensity = ppi; }
ScopedScreenDensity::~ScopedScreenDensity() { pinnedScreenDensity = previous_; }

int RunProgram(const std::function<void()>& startUp) {
    int exitCode = 0;
    try {
        startUp();
    } catch (const Exception& error) {
        std::fprintf(stderr, "Application Error: %s: %s\n", error.ClassName(), error.Message().c_str());
        std::fflush(stderr);
        ShowLastResortBox(std::string(error.ClassName()) + ": " + error.Message());
        exitCode = 1;
    }
    Application->Shutdown();
    return exitCode;
}

// ---------------------------------------------------------------------------------------------

bool TControl::LayoutFinished() const { return Owner().layoutFinished_; }

void TControl::SetFont(const TFont& font) {
    ownFont_ = font;
    if (LayoutFinished()) Owner().ApplyFont(*this);
}

void TButton::Click() {
    Dispatch(onClick_, this);
    // Any alarm is armed by a press and goes off at a later tick; loading the sound path now, and
    // not at start, keeps its memory out of a clock with no alarm and the loading out of the alarm.
    PrepareSound();
}

void TForm::SetFont(const TFont& font) { font_ = font; }

TFont TForm::FontAtScreenDensity() const {
    TFont font = font_;
    const int screenPpi = ScreenPixelsPerInch();
    if (screenPpi != designPixelsPerInch_) font.Height = MulDivRound(font.Height, screenPpi, designPixelsPerInch_);
    return font;
}

void TForm::FinishLayout() {
    font_ = FontAtScreenDensity();

    const int lineHeight = MeasureLineHeight(font_);
    const bool scaled = designTextHeight_ > 0 && lineHeight != designTextHeight_;
    std::vector<TControl*> tabOrder;
    for (auto& component : components_) {
        auto* control = dynamic_cast<TControl*>(component.get());
        if (!control) continue;
        if (scaled) {
            const auto scale = [&](int value) { return MulDivRound(value, lineHeight, designTextHeight_); };
            const int left = scale(control->Left()), top = scale(control->Top());
            const int right = scale(control->Left() + control->Width());
            const int bottom = scale(control->Top() + control->Height());
            control->SetBounds(left, top, right - left, bottom - top);
            if (control->ownFont_) control->ownFont_->Height = scale(control->ownFont_->Height);
        }
        ApplyFont(*control);
        if (control->TabOrder() >= 0) tabOrder.push_back(control);
    }

    std::stable_sort(tabOrder.begin(), tabOrder.end(),
                     [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
    LinkTabOrder(tabOrder);
    UpdateContentExtent();
    layoutFinished_ = true;
}

// ---------------------------------------------------------------------------------------------

ScopedTimerSpeed::ScopedTimerSpeed(int factor) { timerSpeed = {factor, RealClockUs()}; }
ScopedTimerSpeed::~ScopedTimerSpeed() { timerSpeed = {}; }
std::int64_t TimerClockMs() { return WallClockMs(); }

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
    StopNative();
    if (!enabled_ || !onTimer_) return;
    const std::int64_t earliest = WallClockMs() + 1000;
    dueAtMs_ = (earliest - kTickOffsetMs + 999) / 1000 * 1000 + kTickOffsetMs;
    StartNative(RealWaitMs(dueAtMs_ - WallClockMs()));
}

void TTimer::ScheduleNext() {
    const std::int64_t now = WallClockMs();
    dueAtMs_ = (now - kTickOffsetMs) / 1000 * 1000 + 1000 + kTickOffsetMs;
    StartNative(RealWaitMs(std::max<std::int64_t>(0, dueAtMs_ - now)));
}

void TTimer::Timeout() {
    const std::int64_t early = dueAtMs_ - WallClockMs();
    // Fired before its boundary: wait the rest rather than read the old second a second time. A
    // wall clock set back by more than a second is no reason to wait; tick and follow it.
    if (early > 0 && early <= 1000) {
        StartNative(RealWaitMs(early));
        return;
    }
    Fire();
    if (enabled_ && onTimer_) ScheduleNext();
}
