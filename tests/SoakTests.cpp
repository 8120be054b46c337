// A simulated week: the window ticked once a second by the fake clock for seven days, across
// midnights, with the clock set back an hour once and forward an hour once. For each alarm of the
// table the ticks at which it must go off are worked out from the time of day alone, and the
// signal has to come at exactly those ticks and at no other. Then a shorter stretch across
// midnight under the timer's own scheduling, on a clock running faster than real time.
#include "WindowTestSupport.h"
#include "platform/SystemCalls.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

constexpr int kDay = 86400;

// The week can be shortened for the slow memory checker; everywhere else it runs in full.
int WeekTicks() {
    const char* days = std::getenv("TRELKIN_SOAK_DAYS");
    return (days && *days ? std::atoi(days) : 7) * kDay;
}

// From `tick` on the clock reads `seconds` more. Both jumps lie over alarm times of the table:
// 07:30 comes twice on the morning the clock goes back (08:00 becomes 07:00), and 23:59 and
// 00:00 not at all on the night it goes forward (23:30 becomes 00:30).
struct ClockJump {
    int tick;
    int seconds;
};
constexpr ClockJump kJumps[] = {{1 * kDay + 8 * 3600, -3600}, {5 * kDay + 30 * 60, +3600}};

int OffsetAt(int tick) {
    int offset = 0;
    for (const ClockJump& jump : kJumps)
        if (tick >= jump.tick) offset += jump.seconds;
    return offset;
}

int TimeOfDay(int seconds) { return ((seconds % kDay) + kDay) % kDay; }

// Tick 0 reads midnight of the first day.
int Reading(int tick) { return TimeOfDay(tick + OffsetAt(tick)); }

std::string Text(int timeOfDay) { return TimeText(timeOfDay / 3600, timeOfDay / 60 % 60, timeOfDay % 60); }

struct Arming {
    enum { periodic, fixed } mode;
    int value;  // minutes of the period, or the time of day as hhmm
    int afterTick;
};

Arming Periodic(int minutes, int hour, int minute, int second) {
    return {Arming::periodic, minutes, (hour * 60 + minute) * 60 + second};
}
Arming Fixed(int hhmm, int afterTick) { return {Arming::fixed, hhmm, afterTick}; }

// The ticks in (from, until) at which the alarm must go off. A periodic alarm counts minute and
// second only, which a clock set by a whole hour leaves in step, so it goes off every period from
// the tick it was armed after. A fixed time goes off whenever the clock reads it.
std::vector<int> DueTicks(const Arming& arming, int from, int until) {
    std::vector<int> due;
    if (arming.mode == Arming::periodic) {
        for (int tick = from + arming.value * 60; tick < until; tick += arming.value * 60) due.push_back(tick);
    } else {
        const int target = (arming.value / 100 * 60 + arming.value % 100) * 60;
        for (int tick = from + 1; tick < until; ++tick)
            if (Reading(tick) == target) due.push_back(tick);
    }
    return due;
}

// What Label4 shows before the alarm goes off at `tick`, set when it was armed or last went off,
// at `since`: the time it goes off, but for the hour of a clock set in between.
std::string ShownBefore(const Arming& arming, int since, int tick) {
    if (arming.mode == Arming::fixed) return Text(Reading(tick));
    return Text(TimeOfDay(Reading(tick) - (OffsetAt(tick) - OffsetAt(since))));
}

struct SoakCase {
    const char* name;
    Arming first;
    std::optional<Arming> secondHalfWay;
    bool waveSoundOn = false;
};

std::ostream& operator<<(std::ostream& out, const SoakCase& c) { return out << c.name; }

class SoakTest : public WindowTest, public testing::WithParamInterface<SoakCase> {
protected:
    void Arm(const Arming& arming) {
        if (arming.mode == Arming::periodic) {
            form->Edit1->SetText(std::to_string(arming.value));
            form->Button1->Click();
        } else {
            char entry[8];
            std::snprintf(entry, sizeof entry, "%04d", arming.value);
            form->Edit2->SetText(entry);
            form->Button2->Click();
        }
    }
};

TEST_P(SoakTest, GoesOffAtExactlyTheDueTicks) {
    const SoakCase& c = GetParam();
    const int week = WeekTicks();
    const int halfWay = week / 2;
    if (c.waveSoundOn) form->Button4->Click();
    const std::vector<std::string> signal =
        c.waveSoundOn ? std::vector<std::string>{"wave " + std::filesystem::current_path().string() + PathDelim +
                                                     "wake.wav",
                                                 "tone 300 3000"}
                      : std::vector<std::string>{"tone 300 3000"};

    struct Due {
        int tick;
        std::string shownBefore;
    };
    std::vector<Due> due;
    const auto expect = [&](const Arming& arming, int until) {
        int since = arming.afterTick;
        for (int tick : DueTicks(arming, arming.afterTick, until)) {
            due.push_back({tick, ShownBefore(arming, since, tick)});
            since = tick;
        }
    };
    expect(c.first, c.secondHalfWay ? halfWay + 1 : week);
    if (c.secondHalfWay) expect({c.secondHalfWay->mode, c.secondHalfWay->value, halfWay}, week);

    std::vector<Due> wentOff;
    std::optional<int> wrongLabel3, wrongSignal;
    for (int tick = 0; tick < week; ++tick) {
        const int reading = Reading(tick);
        const std::string label4 = form->Label4->Caption();
        sound.calls.clear();
        TickAt(reading / 3600, reading / 60 % 60, reading % 60);
        if (!wrongLabel3 && form->Label3->Caption() != Text(reading)) wrongLabel3 = tick;
        if (!sound.calls.empty()) {
            wentOff.push_back({tick, label4});
            if (!wrongSignal && sound.calls != signal) wrongSignal = tick;
        }
        if (tick == c.first.afterTick) Arm(c.first);
        if (c.secondHalfWay && tick == halfWay) Arm(*c.secondHalfWay);
    }

    EXPECT_FALSE(wrongLabel3) << "Label3 wrong at tick " << *wrongLabel3;
    EXPECT_FALSE(wrongSignal) << "wrong signal at tick " << *wrongSignal;
    ASSERT_EQ(wentOff.size(), due.size());
    for (std::size_t i = 0; i < due.size(); ++i) {
        ASSERT_EQ(wentOff[i].tick, due[i].tick) << "alarm " << i;
        EXPECT_EQ(wentOff[i].shownBefore, due[i].shownBefore) << "alarm " << i << " at tick " << due[i].tick;
    }
    RecordProperty("alarms", static_cast<int>(due.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Week, SoakTest,
    testing::Values(SoakCase{"every_1_from_00_59_59", Periodic(1, 0, 59, 59), {}, false},
                    SoakCase{"every_1_from_13_00_00", Periodic(1, 13, 0, 0), {}, true},
                    SoakCase{"every_7_from_10_55_30", Periodic(7, 10, 55, 30), {}, false},
                    SoakCase{"every_7_from_00_00_01", Periodic(7, 0, 0, 1), {}, false},
                    SoakCase{"every_13_from_23_50_17", Periodic(13, 23, 50, 17), {}, false},
                    SoakCase{"every_13_from_06_06_06", Periodic(13, 6, 6, 6), {}, true},
                    SoakCase{"every_59_from_00_01_00", Periodic(59, 0, 1, 0), {}, false},
                    SoakCase{"every_59_from_17_45_45", Periodic(59, 17, 45, 45), {}, false},
                    SoakCase{"every_60_from_07_30_00", Periodic(60, 7, 30, 0), {}, false},
                    SoakCase{"every_60_from_12_34_56", Periodic(60, 12, 34, 56), {}, false},
                    SoakCase{"at_00_00", Fixed(0, 5), {}, false},
                    SoakCase{"at_07_30", Fixed(730, 0), {}, true},
                    SoakCase{"at_23_59_armed_at_23_59_00", Fixed(2359, 23 * 3600 + 59 * 60), {}, false},
                    SoakCase{"every_7_then_at_07_30", Periodic(7, 3, 3, 3), Fixed(730, 0), false},
                    SoakCase{"at_23_59_then_every_13", Fixed(2359, 100), Periodic(13, 0, 0, 0), true},
                    SoakCase{"every_60_then_at_00_00", Periodic(60, 0, 0, 30), Fixed(0, 0), false}),
    [](const testing::TestParamInfo<SoakCase>& info) { return std::string(info.param.name); });

// Local time that keeps pace with the timers' faster clock, from a given time of day on; it
// keeps every reading, and a tone is put down to the reading last taken.
class FastClock final : public ClockSource, public SoundOutput {
public:
    explicit FastClock(int startTimeOfDay) : firstSecond_(WallClockMs() / 1000), start_(startTimeOfDay) {}
    WallTime LocalTime() override {
        const std::int64_t ms = WallClockMs();
        readings.push_back(TimeOfDay(static_cast<int>(ms / 1000 - firstSecond_) + start_));
        const int now = readings.back();
        return {now / 3600, now / 60 % 60, now % 60, static_cast<int>(ms % 1000)};
    }
    bool PlayWaveOrDefault(const std::string&) override { return true; }
    bool PlayTone(unsigned, unsigned) override {
        toneAt.push_back(readings.back());
        return true;
    }
    std::vector<int> readings, toneAt;

private:
    std::int64_t firstSecond_;
    int start_;
};

// Eight times faster, a tick that comes up to about 120 ms late still reads its own second.
TEST_F(WindowTest, RealTimerOnAFasterClockReadsEverySecondOnceAcrossMidnight) {
    ScopedTimerSpeed speed(8);
    FastClock fast(23 * 3600 + 59 * 60 + 50);
    ScopedClock clockGuard(fast);
    ScopedSoundOutput soundGuard(fast);
    form->Timer1->SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return !fast.readings.empty(); }, 5000));
    const int armedAfter = fast.readings.back();
    form->Edit1->SetText("1");
    form->Button1->Click();
    ASSERT_TRUE(WaitUntil([&] { return fast.readings.size() >= 125; }, 60000));
    form->Timer1->SetEnabled(false);

    for (std::size_t i = 1; i < fast.readings.size(); ++i)
        ASSERT_EQ(Text(fast.readings[i]), Text(TimeOfDay(fast.readings[i - 1] + 1))) << "tick " << i;
    EXPECT_EQ(fast.toneAt, (std::vector<int>{TimeOfDay(armedAfter + 60), TimeOfDay(armedAfter + 120)}));
}

}  // namespace
