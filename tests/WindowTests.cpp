// The window with a fake clock and a recording sound output: the start state, the tick, the alarm
// signal, the sound switch, the colours as drawn under each scheme, the layout's scaling and the
// two boxes. The keyboard and real presses
// are the backend's own (tests/qt/).
#include "WindowTestSupport.h"
#include "platform/SystemCalls.h"

#include <array>
#include <filesystem>
#include <new>
#include <unistd.h>

namespace {

const std::string kTone = "tone 300 3000";

TEST_F(WindowTest, StartsAsLaidOut) {
    EXPECT_EQ(form->Caption(), "Трелькин 1.1");
    EXPECT_EQ(form->Label1->Caption(), "Время сигнала");
    EXPECT_EQ(form->Label2->Caption(), "Период  сигнала, мин.");
    EXPECT_EQ(form->Label3->Caption(), "00:00:00");
    EXPECT_EQ(form->Label4->Caption(), "00:00:00");
    EXPECT_EQ(form->Label5->Caption(), "Время сигнала");
    EXPECT_EQ(form->Label6->Caption(), "Текущее время");
    EXPECT_EQ(form->Label3->Color(), clWhite);
    EXPECT_EQ(form->Label4->Color(), clWhite);
    EXPECT_EQ(form->Edit1->Text(), "7");
    EXPECT_EQ(form->Edit2->Text(), "ччмм");
    EXPECT_EQ(form->Edit1->Color(), clWindow);
    EXPECT_EQ(form->Edit2->Color(), clWindow);
    EXPECT_EQ(form->Button1->Caption(), "Установить");
    EXPECT_EQ(form->Button2->Caption(), "Установить");
    EXPECT_EQ(form->Button3->Caption(), "Инфо");
    EXPECT_EQ(form->Button6->Caption(), "Выход");
    EXPECT_EQ(form->Button4->Caption(), "звук выкл");
    EXPECT_EQ(form->Button5->Caption(), "звук вкл");
    EXPECT_TRUE(form->Button4->Visible());
    EXPECT_FALSE(form->Button5->Visible());
    EXPECT_EQ(form->Button4->Left(), form->Button5->Left());
    EXPECT_EQ(form->Button4->Top(), form->Button5->Top());
    EXPECT_EQ(state->All(), std::vector<std::int32_t>(10, 0));
}

// The clocks on white and the armed entry silver, as laid out, wherever the system's text is dark.
void ExpectTheLayoutsOwnColours(TForm1& form) {
    const RgbColor white{255, 255, 255}, silver{192, 192, 192};
    EXPECT_EQ(DrawnColours(*form.Label3).background, white);
    EXPECT_EQ(DrawnColours(*form.Label4).background, white);
    EXPECT_EQ(DrawnColours(*form.Edit1).background, silver);
    EXPECT_EQ(DrawnColours(*form.Edit2).background, SystemColorRgb(clWindow));
}

TEST_F(WindowTest, EveryTextReadsOnADarkSchemeAndTheLayoutsColoursComeBackAfterIt) {
    form->Show();
    form->Button1->Click();  // the period's entry armed
    ExpectTheLayoutsOwnColours(*form);
    {
        ScopedDarkScheme dark;
        const std::vector<std::pair<const char*, TControl*>> controls = {
            {"Label1", form->Label1}, {"Label2", form->Label2}, {"Label3", form->Label3}, {"Label4", form->Label4},
            {"Label5", form->Label5}, {"Label6", form->Label6}, {"Edit1", form->Edit1},   {"Edit2", form->Edit2}};
        for (const auto& [name, control] : controls) {
            const DrawnPixels drawn = DrawnColours(*control);
            EXPECT_GE(ContrastRatio(drawn.background, drawn.text), kReadableContrast) << name;
        }
        // Taken from the scheme as it is now, not as it was when the controls were made.
        EXPECT_EQ(DrawnColours(*form->Label3).background, SystemColorRgb(clWindow));
        EXPECT_EQ(DrawnColours(*form->Edit2).background, SystemColorRgb(clWindow));
        // The armed entry is still told from the other.
        EXPECT_GE(ContrastRatio(DrawnColours(*form->Edit1).background, DrawnColours(*form->Edit2).background), 1.3);
    }
    ExpectTheLayoutsOwnColours(*form);
}

TEST_F(WindowTest, UnderHighContrastOnlyTheSystemsColoursAreDrawn) {
    form->Show();
    form->Button1->Click();
    {
        ScopedHighContrast on(true);
        EXPECT_EQ(DrawnColours(*form->Label3).background, SystemColorRgb(clWindow));
        EXPECT_EQ(DrawnColours(*form->Label4).background, SystemColorRgb(clWindow));
        EXPECT_EQ(DrawnColours(*form->Edit1).background, SystemColorRgb(clHighlight));
        EXPECT_EQ(DrawnColours(*form->Edit2).background, SystemColorRgb(clWindow));
        // An entry armed under it is marked so too.
        form->Edit2->SetText("0730");
        form->Button2->Click();
        EXPECT_EQ(DrawnColours(*form->Edit2).background, SystemColorRgb(clHighlight));
        EXPECT_EQ(DrawnColours(*form->Edit1).background, SystemColorRgb(clWindow));
    }
    EXPECT_EQ(DrawnColours(*form->Edit2).background, (RgbColor{192, 192, 192}));
}

TEST_F(WindowTest, TickShowsAndStoresTheTimeAndNothingElseWhileUnarmed) {
    TickAt(9, 5, 7);
    EXPECT_EQ(form->Label3->Caption(), "09:05:07");
    EXPECT_EQ(form->Label4->Caption(), "00:00:00");
    EXPECT_EQ(state->CurHour(), 9);
    EXPECT_EQ(state->CurMinute(), 5);
    EXPECT_EQ(state->CurSecond(), 7);
    TickAt(0, 0, 0);  // mode 0 never matches, not even the all-zero alarm time
    EXPECT_TRUE(sound.calls.empty());
}

// A periodic alarm set up directly in the state, then ticks at the given times.
struct PeriodicCase {
    const char* name;
    std::int32_t period, nextMinute, alarmSecond;
    std::vector<std::array<int, 3>> ticks;
    int alarms;  // how many of the ticks went off
    std::int32_t nextMinuteAfter;
    std::string label4After;
};

std::ostream& operator<<(std::ostream& out, const PeriodicCase& c) { return out << c.name; }

class PeriodicTick : public WindowTest, public testing::WithParamInterface<PeriodicCase> {};

TEST_P(PeriodicTick, GoesOffOnMinuteAndSecondAndMovesOnByThePeriod) {
    const PeriodicCase& c = GetParam();
    state->AlarmMode() = 1;
    state->Period() = c.period;
    state->NextMinute() = c.nextMinute;
    state->AlarmSecond() = c.alarmSecond;
    for (const auto& [h, m, s] : c.ticks) TickAt(h, m, s);
    EXPECT_EQ(static_cast<int>(sound.calls.size()), c.alarms);
    EXPECT_EQ(state->NextMinute(), c.nextMinuteAfter);
    EXPECT_EQ(form->Label4->Caption(), c.label4After);
    EXPECT_EQ(state->AlarmMode(), 1);
    EXPECT_EQ(state->Period(), c.period);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PeriodicTick,
    testing::Values(
        PeriodicCase{"match", 7, 22, 30, {{10, 22, 30}}, 1, 29, "10:29:30"},
        PeriodicCase{"next_second_does_nothing", 7, 22, 30, {{10, 22, 31}}, 0, 22, "00:00:00"},
        PeriodicCase{"hour_carry", 7, 55, 30, {{10, 55, 30}}, 1, 2, "11:02:30"},
        PeriodicCase{"carried_alarm_goes_off", 7, 55, 30, {{10, 55, 30}, {10, 55, 31}, {11, 2, 30}}, 2, 9, "11:09:30"},
        PeriodicCase{"midnight", 5, 58, 0, {{23, 58, 0}}, 1, 3, "00:03:00"},
        PeriodicCase{"hour_ignored", 7, 22, 30, {{11, 22, 30}}, 1, 29, "11:29:30"},
        PeriodicCase{"period_0_shows_time_reached", 0, 20, 30, {{10, 20, 30}, {11, 20, 30}}, 2, 20, "11:20:30"},
        PeriodicCase{"period_60", 60, 20, 30, {{10, 20, 30}}, 1, 20, "11:20:30"},
        PeriodicCase{"period_90_same_hour_then_never", 90, 10, 5, {{10, 10, 5}, {10, 40, 5}}, 2, 70, "11:70:05"},
        PeriodicCase{"period_minus_5", -5, 30, 0, {{10, 30, 0}, {11, 25, 0}}, 2, 20, "11:20:00"},
        PeriodicCase{"period_minus_5_negative_minute", -5, 3, 0, {{10, 3, 0}}, 1, -2, "10:-02:00"},
        PeriodicCase{"sum_wraps", INT32_MAX, 20, 30, {{10, 20, 30}}, 1, INT32_MIN + 19, "10:-2147483629:30"},
        PeriodicCase{"minute_out_of_range_never", 7, 75, 30, {{10, 15, 30}, {11, 15, 30}}, 0, 75, "00:00:00"}),
    [](const testing::TestParamInfo<PeriodicCase>& info) { return std::string(info.param.name); });

TEST_F(WindowTest, HourCarryIsShownButTheNextTickStoresTheClocksHour) {
    state->AlarmMode() = 1;
    state->Period() = 7;
    state->NextMinute() = 55;
    state->AlarmSecond() = 30;
    TickAt(10, 55, 30);
    EXPECT_EQ(form->Label4->Caption(), "11:02:30");
    EXPECT_EQ(state->CurHour(), 10);
    TickAt(10, 55, 31);
    EXPECT_EQ(state->CurHour(), 10);
}

TEST_F(WindowTest, FixedTimeGoesOffAtItsSecondAndTheEntryLooksUnarmedAgain) {
    state->AlarmMode() = 2;
    state->AlarmHour() = 7;
    state->AlarmMinute() = 30;
    form->Edit2->SetText("typed since");
    form->Edit2->SetColor(clSilver);
    form->Button2->SetCaption("Установлено");
    form->Label4->SetCaption("07:30:00");

    TickAt(7, 29, 59);
    TickAt(7, 30, 1);
    EXPECT_TRUE(sound.calls.empty());
    TickAt(7, 30, 0);
    EXPECT_EQ(sound.calls, std::vector<std::string>{kTone});
    EXPECT_EQ(form->Edit2->Text(), "ччмм");
    EXPECT_EQ(form->Edit2->Color(), clWindow);
    EXPECT_EQ(form->Button2->Caption(), "Установить");
    EXPECT_EQ(form->Label4->Caption(), "07:30:00");
    EXPECT_EQ(state->AlarmMode(), 2);

    TickAt(7, 30, 0);  // the next day
    EXPECT_EQ(sound.calls.size(), 2u);
}

TEST_F(WindowTest, FixedTimeOutsideTheClockNeverGoesOff) {
    state->AlarmMode() = 2;
    state->AlarmHour() = 24;
    for (int hour = 0; hour < 24; ++hour) TickAt(hour, 0, 0);
    EXPECT_TRUE(sound.calls.empty());
}

TEST_F(WindowTest, SignalPlaysTheToneAloneWhileWaveSoundIsOff) {
    state->AlarmMode() = 2;
    TickAt(0, 0, 0);
    EXPECT_EQ(sound.calls, std::vector<std::string>{kTone});
}

TEST_F(WindowTest, SignalPlaysTheWaveFromTheCurrentDirectoryThenTheTone) {
    const auto before = std::filesystem::current_path();
    const auto dir = std::filesystem::temp_directory_path() / "trelkin-cwd-test";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    form->Button4->Click();
    state->AlarmMode() = 2;
    TickAt(0, 0, 0);
    const std::string root = dir.root_path().string();
    std::filesystem::current_path(root);
    TickAt(0, 0, 0);  // the root gives two delimiters in a row, which the file system reads as one
    std::filesystem::current_path(before);
    EXPECT_EQ(sound.calls, (std::vector<std::string>{"wave " + dir.string() + PathDelim + "wake.wav", kTone,
                                                     "wave " + root + PathDelim + "wake.wav", kTone}));
}

TEST_F(WindowTest, SignalSkipsTheWaveWhenTheCurrentDirectoryIsGone) {
    const auto before = std::filesystem::current_path();
    const auto dir = std::filesystem::temp_directory_path() / "trelkin-gone-test";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    std::filesystem::remove(dir);
    form->Button4->Click();
    state->AlarmMode() = 2;
    TickAt(0, 0, 0);
    std::filesystem::current_path(before);
    EXPECT_EQ(sound.calls, std::vector<std::string>{kTone});
}

TEST_F(WindowTest, SoundSwitchAlternatesAndShowsOneButtonOnly) {
    for (int press = 0; press < 4; ++press) {
        const bool wasOff = state->SoundOn() == 0;
        (wasOff ? form->Button4 : form->Button5)->Click();
        EXPECT_EQ(state->SoundOn(), wasOff ? 1 : 0);
        EXPECT_EQ(form->Button5->Visible(), wasOff);
        EXPECT_EQ(form->Button4->Visible(), !wasOff);
    }
    EXPECT_TRUE(sound.calls.empty());
    EXPECT_EQ(form->Label4->Caption(), "00:00:00");
}

// The one walk of the tab order that Tab, Shift+Tab, a window made active and a hidden control's
// focus all take: round the order, past what is hidden and what takes no focus.
TEST_F(WindowTest, TabOrderWalkGoesRoundPastHiddenControls) {
    TForm1& f = *form;
    const struct {
        const char* from;
        const TControl* start;
        bool backwards;
        const TControl* next;
    } cases[] = {
        {"none, forwards", nullptr, false, f.Button6},        {"none, backwards", nullptr, true, f.Button4},
        {"a label", f.Label3, false, f.Button6},              {"Button1", f.Button1, false, f.Edit1},
        {"Edit1 backwards", f.Edit1, true, f.Button1},        {"the last, round", f.Button4, false, f.Button6},
        {"the first, backwards round", f.Button6, true, f.Button4},
    };
    for (const auto& c : cases) EXPECT_EQ(f.NextFocusable(c.start, c.backwards), c.next) << c.from;
    // With the sound on, Button5 stands where Button4 stood in the walk.
    f.Button4->Click();
    EXPECT_EQ(f.NextFocusable(f.Button3), f.Button5);
    EXPECT_EQ(f.NextFocusable(f.Button5), f.Button6);
}

TEST_F(WindowTest, EscapingErrorGoesToTheErrorBoxAndTheLoopGoesOn) {
    form->Edit1->SetText("12a");
    auto box = AnswerNextModalBox();
    form->Button1->Click();
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->title, "Трелькин");
    EXPECT_EQ(box->text, "'12a' is not a valid integer value.");
    form->Edit1->SetText("7");
    form->Button1->Click();
    EXPECT_EQ(form->Button1->Caption(), "Установлено");
}

// Any error that escapes a handler is reported alike, not only the layer's own.
TEST_F(WindowTest, EventGuardReportsAnErrorOfAnyKindInTheErrorBox) {
    TButton* failing = form->Add<TButton>();
    failing->SetOnClick([](TObject*) { throw std::bad_alloc(); });
    auto box = AnswerNextModalBox();
    failing->Click();
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->text, "Out of memory.");
    form->Button4->Click();
    EXPECT_EQ(state->SoundOn(), 1);
}

TEST_F(WindowTest, TicksGoOnBeneathTheAboutBox) {
    form->Timer1->SetEnabled(true);
    clock.Set(12, 0, 0);
    RejectModalBoxAfter(2300);  // Escape's path
    form->Button3->Click();
    EXPECT_EQ(form->Label3->Caption(), "12:00:00");  // at least one tick ran while the box was open
}

TEST_F(WindowTest, AboutBoxHasTheTitleAndFiveLines) {
    auto box = AnswerNextModalBox();
    form->Button3->Click();
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->title, "Трелькин");
    const std::string& text = box->text;
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("Трелькин - таймер, версия 1.1", 0), 0u);
    EXPECT_NE(lines[0].find("example.org"), std::string::npos);
    EXPECT_TRUE(lines[1].empty());
    EXPECT_NE(lines[2].find("команда Трелькина"), std::string::npos);
    EXPECT_NE(lines[2].find("@example.org"), std::string::npos);
    EXPECT_TRUE(lines[3].empty());
    EXPECT_EQ(lines[4].rfind(std::string(41, ' ') + "(c) 2026", 0), 0u);
}

TEST_F(WindowTest, RealTimerTicksAboutASecondAfterCreation) {
    clock.Set(10, 20, 30);
    form->Timer1->SetEnabled(true);
    EXPECT_TRUE(WaitUntil([&] { return form->Label3->Caption() == "10:20:30"; }, 2500));
}

// The layout at a density: every control's edges are its stored ones times H/16, where H is the
// measured line height of the window font (a one-line label is exactly that high).
void ExpectScaledLayout(int ppi) {
    ScopedScreenDensity density(ppi);
    TForm1 form;
    form.Timer1->SetEnabled(false);
    const int lineHeight = form.Label1->Height();
    const auto scaled = [&](int v) { return MulDivRound(v, lineHeight, 16); };
    struct Stored { TControl* control; int left, top, width, height; };
    const Stored stored[] = {
        {form.Button6, 328, 192, 113, 25}, {form.Button1, 328, 104, 113, 25}, {form.Edit1, 224, 104, 57, 24},
        {form.Edit2, 224, 144, 57, 24},    {form.Button2, 328, 144, 113, 25}, {form.Button3, 184, 192, 113, 25},
        {form.Button4, 64, 192, 81, 25},   {form.Button5, 64, 192, 81, 25},
    };
    for (const Stored& s : stored) {
        EXPECT_EQ(s.control->Left(), scaled(s.left)) << ppi;
        EXPECT_EQ(s.control->Top(), scaled(s.top)) << ppi;
        EXPECT_EQ(s.control->Width(), scaled(s.left + s.width) - scaled(s.left)) << ppi;
        EXPECT_EQ(s.control->Height(), scaled(s.top + s.height) - scaled(s.top)) << ppi;
    }
    // Labels keep their scaled left and top edges and size themselves to the text.
    EXPECT_EQ(form.Label3->Left(), scaled(64));
    EXPECT_EQ(form.Label4->Top(), scaled(40));
    EXPECT_EQ(FontPixelHeight(*form.Label3), MulDivRound(40, lineHeight, 16));
    EXPECT_EQ(FontPixelHeight(*form.Label1), MulDivRound(13, ppi, 120));
    // Captions keep to their boxes: no label runs into the entry beside it.
    EXPECT_LT(form.Label2->Left() + form.Label2->Width(), form.Edit1->Left()) << ppi;
    EXPECT_LT(form.Label3->Left() + form.Label3->Width(), form.Label4->Left()) << ppi;
}

TEST(LayoutScaling, FollowsTheMeasuredLineHeightAt96And120And192) {
    ExpectScaledLayout(96);
    ExpectScaledLayout(120);
    ExpectScaledLayout(192);
}

}  // namespace
