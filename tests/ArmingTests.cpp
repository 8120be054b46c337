// Arming the two alarms from the window, and entries that are rejected without changing anything.
#include "WindowTestSupport.h"

#include <array>

namespace {

// The seven values Looks() returns, in order: caption, colour and entry of the periodic alarm
// (Button1, Edit1), the same three for the fixed-time alarm (Button2, Edit2), then Label4. Every
// Looks() comparison below relies on this order.
const std::vector<std::string> kStartLooks = {"Установить", "window", "7", "Установить", "window", "ччмм", "00:00:00"};

struct PeriodicArming {
    const char* name;
    // Hour, minute and second of the tick that comes before the press.
    std::array<int, 3> lastTick;
    std::string entry;
    std::string label4;
    // nextMinute is a minute of the hour, so it wraps at 60 and carries no hour; alarmSecond is
    // the second of the last tick.
    std::int32_t period, nextMinute, alarmSecond;
};

std::ostream& operator<<(std::ostream& out, const PeriodicArming& c) { return out << c.name; }

class PeriodicArmingTest : public WindowTest, public testing::WithParamInterface<PeriodicArming> {};

// The press adds the period to the time of the last tick. The expected looks also show that Edit2
// keeps its "ччмм" and Button2 its unarmed look.
TEST_P(PeriodicArmingTest, CountsFromTheLastTick) {
    const PeriodicArming& c = GetParam();
    TickAt(c.lastTick[0], c.lastTick[1], c.lastTick[2]);
    form->Edit1->SetText(c.entry);
    form->Button1->Click();
    EXPECT_EQ(Looks(), (std::vector<std::string>{"Установлено", "silver", c.entry, "Установить", "window", "ччмм", c.label4}));
    EXPECT_EQ(state->AlarmMode(), 1);
    EXPECT_EQ(state->Period(), c.period);
    EXPECT_EQ(state->NextMinute(), c.nextMinute);
    EXPECT_EQ(state->AlarmSecond(), c.alarmSecond);
    EXPECT_EQ(state->CurHour(), c.lastTick[0]);  // the carried hour is shown, not stored
}

// In hour_carry, 55 + 7 = 62 gives minute 2 and an hour shown as 11; at 23:55 the same carry wraps
// the hour to 00. With period_60, 20 + 60 = 80 comes back to minute 20, and the hour alone moves
// on. The last two rows fix what the number parser takes: leading spaces, a plus sign, leading
// zeros and 0x hex.
INSTANTIATE_TEST_SUITE_P(
    Table, PeriodicArmingTest,
    testing::Values(PeriodicArming{"same_hour", {10, 20, 30}, "7", "10:27:30", 7, 27, 30},
                    PeriodicArming{"hour_carry", {10, 55, 30}, "7", "11:02:30", 7, 2, 30},
                    PeriodicArming{"midnight", {23, 55, 30}, "7", "00:02:30", 7, 2, 30},
                    PeriodicArming{"period_60", {10, 20, 30}, "60", "11:20:30", 60, 20, 30},
                    PeriodicArming{"period_1", {10, 59, 59}, "1", "11:00:59", 1, 0, 59},
                    PeriodicArming{"spaces_sign_zeros", {10, 20, 30}, "  +07", "10:27:30", 7, 27, 30},
                    PeriodicArming{"hex", {10, 20, 30}, "0xA", "10:30:30", 10, 30, 30}),
    [](const testing::TestParamInfo<PeriodicArming>& info) { return std::string(info.param.name); });

TEST_F(WindowTest, PeriodicArmingBeforeTheFirstTickCountsFromMidnight) {
    form->Button1->Click();
    EXPECT_EQ(form->Label4->Caption(), "00:07:00");
    // Going off at 15:07:00 although Label4 says 00:07:00 shows that a periodic alarm matches
    // minute and second and ignores the hour.
    TickAt(15, 7, 0);
    EXPECT_EQ(sound.calls.size(), 1u);
}

TEST_F(WindowTest, TwoPeriodicPressesBeforeTheNextTickShowTheSameTime) {
    TickAt(10, 55, 30);
    form->Button1->Click();
    // Had this press counted from the alarm already set instead of the last tick, Label4 would
    // read 11:09:30.
    form->Button1->Click();
    EXPECT_EQ(form->Label4->Caption(), "11:02:30");
    EXPECT_EQ(state->NextMinute(), 2);
    TickAt(10, 56, 0);
    form->Button1->Click();  // counts from the newer tick
    EXPECT_EQ(form->Label4->Caption(), "11:03:00");
}

struct FixedArming {
    const char* name;
    std::string entry;
    std::string label4;
    std::int32_t hour, minute;
};

std::ostream& operator<<(std::ostream& out, const FixedArming& c) { return out << c.name; }

class FixedArmingTest : public WindowTest, public testing::WithParamInterface<FixedArming> {};

// The hour is read from the first two characters and the minute from the last two, whatever the
// length. So "123" overlaps into 12 and 23, "7" serves as both pieces, and " 0730" splits into "
// 0" and "30", which is 00:30.
TEST_P(FixedArmingTest, TakesHourAndMinuteFromThePieces) {
    const FixedArming& c = GetParam();
    TickAt(10, 20, 30);
    form->Edit2->SetText(c.entry);
    form->Button2->Click();
    EXPECT_EQ(Looks(), (std::vector<std::string>{"Установить", "window", "7", "Установлено", "silver", c.entry, c.label4}));
    EXPECT_EQ(state->AlarmMode(), 2);
    EXPECT_EQ(state->AlarmHour(), c.hour);
    EXPECT_EQ(state->AlarmMinute(), c.minute);
    // The tick before was at second 30; unlike a periodic alarm, a fixed time takes no second from
    // it.
    EXPECT_EQ(state->AlarmSecond(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FixedArmingTest,
    testing::Values(FixedArming{"morning", "0730", "07:30:00", 7, 30},
                    FixedArming{"midnight", "0000", "00:00:00", 0, 0},
                    FixedArming{"last_minute", "2359", "23:59:00", 23, 59},
                    FixedArming{"space_and_three_digits", " 730", "07:30:00", 7, 30},
                    FixedArming{"space_and_four_digits", " 0730", "00:30:00", 0, 30},
                    FixedArming{"one_character", "7", "07:07:00", 7, 7},
                    FixedArming{"three_characters", "123", "12:23:00", 12, 23},
                    FixedArming{"hex_pieces", "$A$F", "10:15:00", 10, 15}),
    [](const testing::TestParamInfo<FixedArming>& info) { return std::string(info.param.name); });

// One mode is armed at a time, but each keeps its own fields: NextMinute stays 27 while the fixed
// time is armed, and AlarmHour stays 7 after the switch back. Edit2 also keeps "0730" here; it
// goes back to "ччмм" when the alarm goes off, not when the other mode takes over.
TEST_F(WindowTest, ArmingOneModeGivesTheOtherTheUnarmedLookAndKeepsItsFields) {
    TickAt(10, 20, 30);
    form->Button1->Click();
    form->Edit2->SetText("0730");
    form->Button2->Click();
    EXPECT_EQ(Looks(), (std::vector<std::string>{"Установить", "window", "7", "Установлено", "silver", "0730", "07:30:00"}));
    EXPECT_EQ(state->NextMinute(), 27);
    form->Button1->Click();
    EXPECT_EQ(Looks(), (std::vector<std::string>{"Установлено", "silver", "7", "Установить", "window", "0730", "10:27:30"}));
    EXPECT_EQ(state->AlarmHour(), 7);
    EXPECT_EQ(state->AlarmMode(), 1);
}

TEST_F(WindowTest, FixedTimeAlarmGoesOffAtSecondZeroAndCanBeArmedAgainAfterwards) {
    TickAt(7, 29, 58);
    form->Edit2->SetText("0730");
    form->Button2->Click();
    TickAt(7, 29, 59);
    EXPECT_TRUE(sound.calls.empty());
    TickAt(7, 30, 0);
    EXPECT_EQ(sound.calls.size(), 1u);
    // Going off disarms the fixed time and puts the pattern back in Edit2, while Label4 keeps the
    // time that has passed.
    EXPECT_EQ(Looks(), (std::vector<std::string>{"Установить", "window", "7", "Установить", "window", "ччмм", "07:30:00"}));
    TickAt(7, 30, 3);
    EXPECT_EQ(sound.calls.size(), 1u);
    form->Edit2->SetText("0731");
    form->Button2->Click();
    TickAt(7, 31, 0);
    EXPECT_EQ(sound.calls.size(), 2u);
}

// The sound path is loaded by the press that arms an alarm, never first by the tick it goes off in.
TEST_F(WindowTest, ArmingReadiesTheSoundBeforeTheAlarmsTick) {
    TickAt(7, 29, 59);
    EXPECT_EQ(sound.prepared, 0);
    form->Edit2->SetText("0730");
    form->Button2->Click();
    EXPECT_EQ(sound.prepared, 1);
    EXPECT_TRUE(sound.calls.empty());
    TickAt(7, 30, 0);
    EXPECT_EQ(sound.calls.size(), 1u);
    // The alarm's own tick left the count at 1, so the 2 below comes from this press: periodic
    // arming readies the sound too.
    form->Button1->Click();
    EXPECT_EQ(sound.prepared, 2);
}

// Выход's press ends the program, so it loads no sound path: a sound library still loading on its
// thread as the process ends can bring it down.
TEST_F(WindowTest, ThePressThatEndsTheProgramReadiesNoSound) {
    // The global has to point back at the running application before `ending` goes out of scope
    // and before the queue is worked off below.
    TApplication* const running = Application;
    TApplication ending;  // the end this press asks for stays with this test
    Application = &ending;
    form->Button6->Click();
    Application = running;
    WaitUntil([] { return false; }, 50);  // the end's message taken off the queue
    EXPECT_TRUE(ending.Terminated());
    EXPECT_EQ(sound.prepared, 0);
}

TEST_F(WindowTest, PeriodicAlarmGoesOffEveryPeriodAcrossTheHour) {
    TickAt(10, 50, 15);
    form->Edit1->SetText("4");
    form->Button1->Click();
    std::vector<std::string> wentOff;
    // 1200 ticks reach exactly 11:10:15, so the fifth alarm falls on the last one.
    for (int second = 0; second < 20 * 60; ++second) {
        clock.Advance(1);
        const std::size_t before = sound.calls.size();
        form->Timer1->Fire();
        // Label4 is read after the tick, so each pair also checks that the alarm has already set
        // its next time.
        if (sound.calls.size() != before) wentOff.push_back(form->Label3->Caption() + " -> " + form->Label4->Caption());
    }
    EXPECT_EQ(wentOff, (std::vector<std::string>{"10:54:15 -> 10:58:15", "10:58:15 -> 11:02:15", "11:02:15 -> 11:06:15",
                                                 "11:06:15 -> 11:10:15", "11:10:15 -> 11:14:15"}));
}

// A rejected entry shows its message in the error box and changes nothing at all.
struct Rejection {
    const char* name;
    int button;  // 1 or 2
    std::string entry;
    std::string message;
};

std::ostream& operator<<(std::ostream& out, const Rejection& c) { return out << c.name; }

class RejectedEntry : public WindowTest, public testing::WithParamInterface<Rejection> {};

const std::string kPeriodRange = "Период сигнала должен быть от 1 до 60 минут.";
const std::string kTimeForm = "Время сигнала должно быть в виде ччмм: часы от 00 до 23, минуты от 00 до 59.";

TEST_P(RejectedEntry, ChangesNothingWhicheverAlarmIsArmed) {
    const Rejection& c = GetParam();
    for (const bool periodicArmed : {true, false}) {
        SCOPED_TRACE(periodicArmed ? "periodic armed" : "fixed time armed");
        // The fixture is already set up when the body starts, so each round takes it down first;
        // the framework's own TearDown then matches the last SetUp.
        TearDown();
        SetUp();
        TickAt(10, 20, 30);
        // The fixed time is armed in both rounds, so both modes hold fields a rejected press could
        // spoil when the periodic alarm is then armed over it.
        form->Edit2->SetText("0730");
        form->Button2->Click();
        if (periodicArmed) form->Button1->Click();
        // A newer tick than the arming one: if a rejected press recounted the period, Label4 would
        // move from 10:27:30 to 10:28:00.
        TickAt(10, 21, 0);

        (c.button == 1 ? form->Edit1 : form->Edit2)->SetText(c.entry);
        // Taken after the entry is typed, so the comparison also demands that the rejected text
        // stays in its box.
        const auto looks = Looks();
        const auto fields = state->All();
        // This must come before the click, which opens the modal box.
        auto box = AnswerNextModalBox();
        (c.button == 1 ? form->Button1 : form->Button2)->Click();
        ASSERT_TRUE(box->seen);
        EXPECT_EQ(box->title, "Трелькин");
        EXPECT_EQ(box->text, c.message);
        EXPECT_EQ(Looks(), looks);
        EXPECT_EQ(state->All(), fields);
    }
}

// An entry that does not parse is named in the message, and for a time that is the failing piece,
// the minute being read first: "aabb" complains of 'bb'. Numbers that parse but lie out of range
// get the fixed texts. 2147483647 still parses, so it gets the range message; "730" yields hour
// 73, and "12-1" yields minute -1.
INSTANTIATE_TEST_SUITE_P(
    Table, RejectedEntry,
    testing::Values(Rejection{"period_letters", 1, "12a", "'12a' is not a valid integer value."},
                    Rejection{"period_empty", 1, "", "'' is not a valid integer value."},
                    Rejection{"period_trailing_space", 1, "7 ", "'7 ' is not a valid integer value."},
                    Rejection{"period_fraction", 1, "7.5", "'7.5' is not a valid integer value."},
                    Rejection{"period_0", 1, "0", kPeriodRange},
                    Rejection{"period_61", 1, "61", kPeriodRange},
                    Rejection{"period_negative", 1, "-5", kPeriodRange},
                    Rejection{"period_max", 1, "2147483647", kPeriodRange},
                    Rejection{"time_pattern", 2, "ччмм", "'мм' is not a valid integer value."},
                    Rejection{"time_empty", 2, "", "'' is not a valid integer value."},
                    Rejection{"time_colon", 2, "7:30", "'7:' is not a valid integer value."},
                    Rejection{"minute_named_first", 2, "ab", "'ab' is not a valid integer value."},
                    Rejection{"both_bad_minute_first", 2, "aabb", "'bb' is not a valid integer value."},
                    Rejection{"hour_73", 2, "730", kTimeForm},
                    Rejection{"hour_24", 2, "2400", kTimeForm},
                    Rejection{"minute_60", 2, "1260", kTimeForm},
                    Rejection{"negative_minute", 2, "12-1", kTimeForm}),
    [](const testing::TestParamInfo<Rejection>& info) { return std::string(info.param.name); });

TEST_F(WindowTest, RejectedEntryOnAFreshStartArmsNothing) {
    auto box = AnswerNextModalBox();
    form->Button2->Click();  // "ччмм" as it stands
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(Looks(), kStartLooks);
    EXPECT_EQ(state->AlarmMode(), 0);
    // Label4 shows 00:00:00 at the start, so this is the tick at which an alarm armed by mistake
    // with that time would sound.
    TickAt(0, 0, 0);
    EXPECT_TRUE(sound.calls.empty());
}

}  // namespace
