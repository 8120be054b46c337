// What the window tests share: a clock moved by hand, a sound output that records, direct access
// to the alarm state, and a way to answer the next modal box.
#pragma once

#include "Unit1a.h"
#include "platform/FormRules.h"
#include "platform/TestHooks.h"
#include "platform/WindowBackend.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class FakeClock final : public ClockSource {
public:
    WallTime LocalTime() override { return now; }
    void Set(int hour, int minute, int second) { now = {hour, minute, second, 5}; }
    // Moves on by whole seconds, wrapping at midnight.
    void Advance(int seconds) {
        int total = ((now.hour * 60 + now.minute) * 60 + now.second + seconds) % 86400;
        if (total < 0) total += 86400;
        Set(total / 3600, total / 60 % 60, total % 60);
    }
    WallTime now{};
};

class RecordingSound final : public SoundOutput {
public:
    bool PlayWaveOrDefault(const std::string& path) override {
        calls.push_back("wave " + path);
        return true;
    }
    bool PlayTone(unsigned hz, unsigned ms) override {
        calls.push_back("tone " + std::to_string(hz) + " " + std::to_string(ms));
        return true;
    }
    void Prepare() override { ++prepared; }
    std::vector<std::string> calls;
    int prepared = 0;
};

class AlarmStateProbe {
public:
    explicit AlarmStateProbe(TForm1& form) : form_(form) {}
    std::int32_t& AlarmHour() { return form_.AlarmHour; }
    std::int32_t& AlarmMinute() { return form_.AlarmMinute; }
    std::int32_t& Period() { return form_.Period; }
    std::int32_t& AlarmSecond() { return form_.AlarmSecond; }
    std::int32_t& AlarmMode() { return form_.AlarmMode; }
    std::int32_t& SoundOn() { return form_.SoundOn; }
    std::int32_t& NextMinute() { return form_.NextMinute; }
    std::int32_t& CurHour() { return form_.CurHour; }
    std::int32_t& CurMinute() { return form_.CurMinute; }
    std::int32_t& CurSecond() { return form_.CurSecond; }
    std::vector<std::int32_t> All() {
        return {form_.AlarmHour, form_.AlarmMinute, form_.Period, form_.AlarmSecond, form_.AlarmMode,
                form_.SoundOn, form_.NextMinute, form_.CurHour, form_.CurMinute, form_.CurSecond};
    }
private:
    TForm1& form_;
};

// What a modal box showed before it was answered.
struct ModalBox {
    std::string title;
    std::string text;
    bool seen = false;
};

// What each backend gives the window tests (tests/qt/TestBackend.cpp):
// Answers the next modal box that opens (with OK) and records it; the box runs its own loop, so
// this must be armed before the action that opens it.
std::shared_ptr<ModalBox> AnswerNextModalBox();
// Closes the modal box open `ms` from now as Escape does.
void RejectModalBoxAfter(int ms);
// Runs the event loop until the condition holds or the time is up; says whether it held.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);
// The pixel height of the font a control draws in.
int FontPixelHeight(const TControl& control);

// A control's pixels as drawn on the screen, row by row, and what they show: the commonest colour
// inside its edges is its background, the one that stands out most from it its text.
struct ControlImage {
    int width = 0, height = 0;
    std::vector<RgbColor> pixels;
};
ControlImage DrawnImage(const TControl& control);
struct DrawnPixels {
    RgbColor background, text;
};
DrawnPixels DrawnColours(const TControl& control);

// Who holds the keyboard focus at each of eight presses of `press` (Tab or Shift+Tab), the first
// before any: one of the form's buttons or entries, or none where no one or more than one holds it.
std::vector<TControl*> FocusRound(const TForm1& form, const std::function<void()>& press);

// The system's colours turned to light text on dark backgrounds while it lives, as a user switches
// schemes (a dark palette on Qt, high-contrast black through SetSysColors on Windows), then back.
class ScopedDarkScheme {
public:
    ScopedDarkScheme();
    ~ScopedDarkScheme();
    ScopedDarkScheme(const ScopedDarkScheme&) = delete;
    ScopedDarkScheme& operator=(const ScopedDarkScheme&) = delete;
private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// Every test gets a fresh window with the fake clock, the recording sound and a stopped timer.
class WindowTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void TickAt(int hour, int minute, int second) {
        clock.Set(hour, minute, second);
        form->Timer1->Fire();
    }
    // The window as the user sees it: captions, texts and colours that the commands change.
    std::vector<std::string> Looks() const;

    FakeClock clock;
    RecordingSound sound;
    std::unique_ptr<ScopedClock> clockGuard;
    std::unique_ptr<ScopedSoundOutput> soundGuard;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<AlarmStateProbe> state;
};
