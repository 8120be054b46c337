// The form library's state and rules, the same on every toolkit: the event guard, the last-resort
// error, the controls' state (a setter keeps it, applies the rule, then asks the backend for the
// native step), the layout's scaling, the tab order and the focus, and the timer's schedule on the
// wall clock's second.
#include "SystemBackend.h"
#include "TestHooks.h"
#include "WindowBackend.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

// Left to no exit handler: the toolkit ends the process with exit(1) when its display goes away,
// and the forms' windows are not to be destroyed then, by a toolkit half gone. The program's own
// end destroys them first (RunProgram).
TApplication* Application = new TApplication;

namespace {

// A tick is due this long after the second boundary. The wake-up adds its own 1 to 3 ms, and a
// timer that fires early waits for the rest (TTimer::Timeout), so more would only delay the display
// and the alarm.
constexpr std::int64_t kTickOffsetMs = 1;

// The toolkit's teardown takes milliseconds, a few seconds under a memory checker.
constexpr std::chrono::milliseconds kShutdownBound{5000};

int pinnedScreenDensity = 0;
std::optional<bool> pinnedHighContrast;

std::vector<TForm*>& LiveForms() {
    static std::vector<TForm*> forms;
    return forms;
}

SystemScheme CurrentScheme() {
    return {SystemColorRgb, pinnedHighContrast ? *pinnedHighContrast : SystemHighContrast()};
}

struct {
    int factor = 1;
    std::int64_t originUs = 0;
} timerSpeed;

std::int64_t RealClockUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// The event guard and the last-resort error name an error alike, whatever its kind.
const char* ClassNameOf(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Exception*>(&error)) return own->ClassName();
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "EOutOfMemory";
    return "Exception";
}

std::string MessageOf(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Exception*>(&error)) return own->Message();
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "Out of memory";
    return error.what();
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
        Application->ShowException(Exception(MessageOf(error)));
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

ScopedHighContrast::ScopedHighContrast(bool on) : previous_(pinnedHighContrast) {
    pinnedHighContrast = on;
    SystemColorsChanged();
}

ScopedHighContrast::~ScopedHighContrast() {
    pinnedHighContrast = previous_;
    SystemColorsChanged();
}

void SystemColorsChanged() {
    for (TForm* form : LiveForms()) {
        form->ApplyColors();
        for (auto& component : form->components_)
            if (auto* control = dynamic_cast<TControl*>(component.get())) control->ApplyColors();
    }
}

int RunProgram(const std::function<void()>& startUp) {
    int exitCode = 0;
    try {
        startUp();
    } catch (const std::exception& error) {
        const std::string text = std::string(ClassNameOf(error)) + ": " + MessageOf(error);
        std::fprintf(stderr, "Application Error: %s\n", text.c_str());
        std::fflush(stderr);
        ShowLastResortBox(text);
        exitCode = 1;
    }
    // The window is gone and nothing is left to save, yet the toolkit's teardown can wait for ever
    // (Qt 6.8's Wayland client, once in a few dozen closes, on its own event thread): the program
    // still ends, and with its own code.
    EndWithin(kShutdownBound, [] { Application->Shutdown(); }, [exitCode] { std::_Exit(exitCode); });
    return exitCode;
}

void EndWithin(std::chrono::milliseconds bound, const std::function<void()>& teardown,
               const std::function<void()>& overrun) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watch;
    try {
        watch = std::thread([&] {
            std::unique_lock lock(mutex);
            if (!finished.wait_for(lock, bound, [&] { return done; })) overrun();
        });
    } catch (const std::system_error&) {
        // No thread to spare: the teardown runs unwatched, as it would anyway.
    }
    teardown();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    if (watch.joinable()) watch.join();
}

// ---------------------------------------------------------------------------------------------

TControl::TControl(TForm& owner, TControlKind kind)
    : TComponent(owner), kind_(kind), native_(NewNativeControl(*this, owner.FontAtScreenDensity())) {}

TControl::~TControl() { DestroyNativeControl(native_); }

bool TControl::LayoutFinished() const { return Owner().layoutFinished_; }

void TControl::SetBounds(int left, int top, int width, int height) {
    width = std::max(0, width), height = std::max(0, height);
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    left_ = left, top_ = top, width_ = width, height_ = height;
    NativePlace(*native_, left, top, width, height);
}

void TControl::SetVisible(bool visible) {
    if (visible == visible_) return;
    const bool hadFocus = !visible && Focused();
    visible_ = visible;
    NativeSetVisible(*native_, visible);
    if (hadFocus) Owner().PassFocusOn(*this);
}

void TControl::SetColor(TColor color) {
    color_ = color;
    ApplyColors();
}

void TControl::ApplyColors() {
    const TColor text = ownFont_ ? ownFont_->Color : Owner().font_.Color;
    const DrawnColors drawn = ColorsToDraw(color_, text, CurrentScheme());
    NativeSetColors(*native_, drawn.background, drawn.text);
}

void TControl::SetAccessibleDescription(const std::string& description) { NativeSetDescription(*native_, description); }

void TControl::SetFont(const TFont& font) {
    ownFont_ = font;
    if (LayoutFinished()) Owner().ApplyFont(*this);
}

bool TControl::Focused() const { return NativeHasFocus(*native_); }

TLabel::TLabel(TForm& owner) : TControl(owner, TControlKind::Label) { SetColor(clBtnFace); }

void TLabel::SetCaption(const std::string& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    NativeSetText(Native(), caption);
    if (LayoutFinished()) AdjustSize();
}

void TLabel::AnnounceCaption() { NativeAnnounce(Native(), caption_); }

void TLabel::SetAlignment(TAlignment alignment) {
    alignment_ = alignment;
    NativeSetTextAlignment(Native(), alignment_, layout_);
}

void TLabel::SetLayout(TTextLayout layout) {
    layout_ = layout;
    NativeSetTextAlignment(Native(), alignment_, layout_);
}

void TLabel::SetFocusControl(TControl* control) {
    if (control) NativeSetFocusControl(Native(), control->Native());
}

void TLabel::AdjustSize() {
    int width = 0, height = 0;
    NativeTextExtent(Native(), width, height);
    SetBounds(Left(), Top(), width, height);
}

TEdit::TEdit(TForm& owner) : TControl(owner, TControlKind::Edit) { SetColor(clWindow); }

std::string TEdit::Text() const { return NativeText(Native()); }
void TEdit::SetText(const std::string& text) { NativeSetText(Native(), text); }

TButton::TButton(TForm& owner) : TControl(owner, TControlKind::Button) {}

void TButton::SetCaption(const std::string& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    NativeSetText(Native(), caption);
}

void TButton::Click() {
    Dispatch(onClick_, this);
    // Any alarm is armed by a press and goes off at a later tick; loading the sound path now, and
    // not at start, keeps its memory out of a clock with no alarm and the loading out of the alarm.
    PrepareSound();
}

// ---------------------------------------------------------------------------------------------

TForm::TForm() : native_(NewNativeForm(*this)) {
    LiveForms().push_back(this);
    SetColor(clBtnFace);
}

TForm::~TForm() {
    std::erase(LiveForms(), this);
    components_.clear();  // the controls' windows go before the window that holds them
    DestroyNativeForm(native_);
}

void TForm::SetCaption(const std::string& caption) {
    caption_ = caption;
    NativeSetFormCaption(*native_, caption);
}

void TForm::SetBounds(int left, int top, int width, int height) { NativeSetFormBounds(*native_, left, top, width, height); }
void TForm::SetColor(TColor color) {
    color_ = color;
    ApplyColors();
}

void TForm::ApplyColors() { NativeSetFormColor(*native_, ColorsToDraw(color_, font_.Color, CurrentScheme()).background); }

TFont TForm::FontAtScreenDensity() const {
    TFont font = font_;
    const int screenPpi = ScreenPixelsPerInch();
    if (screenPpi != designPixelsPerInch_) font.Height = MulDivRound(font.Height, screenPpi, designPixelsPerInch_);
    return font;
}

void TForm::ApplyFont(TControl& control) {
    NativeSetFont(*control.native_, control.ownFont_ ? *control.ownFont_ : font_);
    control.ApplyColors();  // the text colour is the font's
    control.AdjustSize();
}

void TForm::FinishLayout() {
    font_ = FontAtScreenDensity();

    const int lineHeight = NativeLineHeight(font_);
    const bool scaled = designTextHeight_ > 0 && lineHeight != designTextHeight_;
    tabOrder_.clear();
    int contentWidth = 0, contentHeight = 0;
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
        if (control->TabOrder() >= 0) tabOrder_.push_back(control);
        contentWidth = std::max(contentWidth, control->Left() + control->Width());
        contentHeight = std::max(contentHeight, control->Top() + control->Height());
    }

    std::stable_sort(tabOrder_.begin(), tabOrder_.end(),
                     [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
    NativeLinkTabOrder(*native_, tabOrder_);
    NativeSetContentExtent(*native_, contentWidth, contentHeight);
    layoutFinished_ = true;
}

// The sound switch is two buttons at one place, one of them shown: the focus stays at that place,
// so that Space pressed again and again only switches it.
void TForm::PassFocusOn(const TControl& from) {
    for (TControl* control : tabOrder_)
        if (control != &from && control->CanFocus() && control->Left() == from.Left() && control->Top() == from.Top()) {
            NativeFocus(control->Native());
            return;
        }
    if (TControl* next = NextFocusable(&from)) NativeFocus(next->Native());
    else NativeFocusForm(*native_);
}

TControl* TForm::NextFocusable(const TControl* from, bool backwards) const {
    const std::size_t count = tabOrder_.size();
    const auto at = std::find(tabOrder_.begin(), tabOrder_.end(), from);
    for (std::size_t step = 1; step <= count; ++step) {
        std::size_t index = backwards ? count - step : step - 1;
        if (at != tabOrder_.end()) {
            const auto position = static_cast<std::size_t>(at - tabOrder_.begin());
            index = (position + (backwards ? count - step : step)) % count;
        }
        TControl* next = tabOrder_[index];
        if (next != from && next->CanFocus()) return next;
    }
    return nullptr;
}

void TForm::Show() { NativeShowForm(*native_); }
void TForm::Close() { NativeCloseForm(*native_); }
bool TForm::Visible() const { return NativeFormVisible(*native_); }

// ---------------------------------------------------------------------------------------------

void TApplication::Initialize() {
    if (const auto why = DesktopUnreachable()) throw EPlatformError(*why);
    NativeInitialize();
}

void TApplication::Run() {
    if (!forms_.empty()) NativeRun(*forms_.front());
}

void TApplication::Terminate() { NativeTerminate(); }

void TApplication::ShowException(const Exception& error) { NativeErrorBox(title_, ErrorBoxText(error.Message())); }

void TApplication::Shutdown() {
    forms_.clear();
    NativeShutdown();
}

int MessageDlg(const std::string& text, TMsgDlgType, TMsgDlgBtn, int) {
    NativeAboutBox(Application->Title(), text);
    return mrOk;
}

// ---------------------------------------------------------------------------------------------

ScopedTimerSpeed::ScopedTimerSpeed(int factor) { timerSpeed = {factor, RealClockUs()}; }
ScopedTimerSpeed::~ScopedTimerSpeed() { timerSpeed = {}; }
std::int64_t TimerClockMs() { return WallClockMs(); }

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
