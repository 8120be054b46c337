// The sound player with a device of the test's own: each sound's deadline, a device that stops
// answering at any step, what is left running after that, and the fallback to the default sound.
#include "platform/Sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(SoundDeadline, IsTheLengthRoundedUpToTheMillisecondPlusTheMargin) {
    const SoundClock::time_point start{};
    const struct {
        std::uint64_t frames;
        std::uint32_t rate;
        std::chrono::milliseconds length;
    } cases[] = {
        {0, 48000, 0ms},
        {1, 48000, 1ms},
        {48, 48000, 1ms},
        {49, 48000, 2ms},
        {144000, 48000, 3000ms},
        {4'000'000'000ull, 8000, 500'000'000ms},  // 4 GB of 8-bit samples at 8 kHz
        {~0ull, 1, 366ull * 24 * 3600 * 1000ms},                      // beyond a year: a year
        {31'622'399ull * 96000 + 1, 96000, 31'622'399'001ms},           // just short of a year
        {5, 0, 366ull * 24 * 3600 * 1000ms},                          // no rate: as long as may be
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SoundDeadline(start, c.frames, c.rate) - start, c.length + kSoundMargin) << c.frames << " at " << c.rate;
        EXPECT_EQ(SoundDeadline(start, c.frames, c.rate, 250ms) - start, c.length + 250ms) << c.frames << " at " << c.rate;
    }
}

// Mono 16-bit samples at 8 kHz, `frames` of them; after `failAfter` frames the rest cannot be read.
class TestSource final : public SampleSource {
public:
    TestSource(std::uint64_t frames, std::uint64_t failAfter = ~0ull) : frames_(frames), failAfter_(failAfter) {}
    PcmFormat Format() const override { return {1, 8000}; }
    std::uint64_t Frames() const override { return frames_; }
    std::size_t Read(std::span<std::int16_t> samples) override {
        const std::uint64_t end = std::min(frames_, failAfter_);
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(samples.size(), end - next_));
        next_ += count;
        failed_ = count == 0 && end < frames_;
        return count;
    }
    bool ReadFailed() const override { return failed_; }

private:
    std::uint64_t frames_, failAfter_, next_ = 0;
    bool failed_ = false;
};

enum class Step { Open, Write, Finish };

// A device that takes every sample at once, or stops answering at one step until Release; it
// notes what it was given, and how many of its calls are still waiting.
class TestDevice final : public SoundDevice {
public:
    struct Heard {
        std::string sound;
        std::uint64_t frames = 0;
        bool finished = false;
    };

    std::optional<Step> stuckAt;
    bool openThrows = false;
    // The wave's device takes this long to say it does not open; then stuckAt holds the next sound.
    std::optional<std::chrono::milliseconds> waveOpenFailsAfter;
    std::optional<std::uint64_t> waveFrames = 8000;  // none: no such file
    std::uint64_t waveFailsAfter = ~0ull;

    std::unique_ptr<SampleSource> OpenFile(const std::string&) override {
        const std::lock_guard lock(mutex_);
        next_ = "wave";
        return waveFrames ? std::make_unique<TestSource>(*waveFrames, waveFailsAfter) : nullptr;
    }
    std::unique_ptr<SampleSource> OpenDefault() override {
        const std::lock_guard lock(mutex_);
        next_ = "default";
        return std::make_unique<TestSource>(800);
    }
    std::unique_ptr<PcmSink> Open(PcmFormat format, SoundClock::time_point, const std::string& title) override {
        if (openThrows) throw std::runtime_error("no device");
        std::unique_lock lock(mutex_);
        const std::string sound = format.rate == 8000 ? next_ : "tone";
        titles_.push_back(title);
        if (sound == "wave" && waveOpenFailsAfter) {
            lock.unlock();
            std::this_thread::sleep_for(*waveOpenFailsAfter);
            return nullptr;
        }
        StickAt(Step::Open, lock);
        heard_.push_back({sound});
        return std::make_unique<Sink>(*this, heard_.size() - 1);
    }

    void Release() {
        const std::lock_guard lock(mutex_);
        stuckAt.reset();
        released_.notify_all();
    }
    int Waiting() {
        const std::lock_guard lock(mutex_);
        return waiting_;
    }
    std::vector<Heard> Sounds() {
        const std::lock_guard lock(mutex_);
        return heard_;
    }
    std::vector<std::string> Titles() {
        const std::lock_guard lock(mutex_);
        return titles_;
    }

private:
    class Sink final : public PcmSink {
    public:
        Sink(TestDevice& device, std::size_t index) : device_(device), index_(index) {}
        bool Write(std::span<const std::int16_t> samples) override {
            std::unique_lock lock(device_.mutex_);
            device_.heard_[index_].frames += samples.size();
            device_.StickAt(Step::Write, lock);
            return true;
        }
        bool Finish() override {
            std::unique_lock lock(device_.mutex_);
            device_.StickAt(Step::Finish, lock);
            device_.heard_[index_].finished = true;
            return true;
        }

    private:
        TestDevice& device_;
        std::size_t index_;
    };

    void StickAt(Step step, std::unique_lock<std::mutex>& lock) {
        if (stuckAt != step) return;
        ++waiting_;
        released_.wait(lock, [&] { return stuckAt != step; });
        --waiting_;
    }

    std::mutex mutex_;
    std::condition_variable released_;
    std::string next_;
    std::vector<Heard> heard_;
    std::vector<std::string> titles_;
    int waiting_ = 0;
};

constexpr std::chrono::milliseconds kTestMargin = 200ms;

// The player's call, which must return by its deadline: a call held far past it fails the test
// rather than holding it.
template <class Call> bool ReturnsByItsDeadline(Call call, std::chrono::milliseconds length, SoundClock::duration* took = nullptr) {
    const SoundClock::time_point start = SoundClock::now();
    std::future<bool> result = std::async(std::launch::async, call);
    if (result.wait_for(length + kTestMargin + 20s) != std::future_status::ready) {
        ADD_FAILURE() << "held past its deadline";
        std::abort();  // the call still refers to the test's objects
    }
    if (took) *took = SoundClock::now() - start;
    return result.get();
}

class StuckDevice : public testing::TestWithParam<Step> {};

TEST_P(StuckDevice, HoldsTheCallerNoLongerThanTheSoundsDeadlineAndNothingGrows) {
    TestDevice device;
    device.stuckAt = GetParam();
    std::unique_ptr<SoundOutput> player = NewSoundPlayer(device, 2, kTestMargin);
    // A device that does not open within the margin is given up on then; one that took the
    // sound, at the end of its length and the margin.
    const auto waited = [&](std::chrono::milliseconds length) { return GetParam() == Step::Open ? kTestMargin : length + kTestMargin; };
    SoundClock::duration took{};
    EXPECT_FALSE(ReturnsByItsDeadline([&] { return player->PlayTone(300, 100); }, 100ms, &took));
    EXPECT_GE(took, waited(100ms)) << "gave up before the deadline";
    EXPECT_LT(took, waited(100ms) + 5s);
    EXPECT_FALSE(ReturnsByItsDeadline([&] { return player->PlayWaveOrDefault("wake.wav"); }, 1000ms, &took));
    EXPECT_GE(took, waited(1000ms)) << "gave up before the deadline";
    EXPECT_LT(took, waited(1000ms) + 5s);

    // Every later sound is tried while a thread is free, and none is kept once both are held.
    for (int alarm = 0; alarm < 10; ++alarm)
        EXPECT_FALSE(ReturnsByItsDeadline([&] { return player->PlayTone(300, 50); }, 50ms));
    EXPECT_EQ(device.Waiting(), 2);
    const std::vector<TestDevice::Heard> before = device.Sounds();
    EXPECT_LE(before.size(), 2u);

    // When the device answers again, what was given up on stops and the next sound is heard whole.
    device.Release();
    EXPECT_TRUE(ReturnsByItsDeadline([&] { return player->PlayTone(300, 100); }, 100ms));
    const auto framesOf = [](const std::vector<TestDevice::Heard>& sounds) {
        std::uint64_t frames = 0;
        for (const TestDevice::Heard& sound : sounds) frames += sound.frames;
        return frames;
    };
    const std::vector<TestDevice::Heard> after = device.Sounds();
    EXPECT_EQ(framesOf(after) - framesOf(before), ToneSamples(300, 100).Frames()) << "a sound given up on went on playing";
}

INSTANTIATE_TEST_SUITE_P(Steps, StuckDevice, testing::Values(Step::Open, Step::Write, Step::Finish),
                         [](const testing::TestParamInfo<Step>& info) {
                             return std::string(info.param == Step::Open ? "Open" : info.param == Step::Write ? "Write" : "Finish");
                         });

TEST(SoundPlayer, PlaysTheWaveOrElseTheDefaultSoundToTheEnd) {
    const struct {
        const char* name;
        std::optional<std::uint64_t> waveFrames;
        std::uint64_t failsAfter;
        bool played;
        std::vector<std::string> heard;
    } cases[] = {
        {"a wave", 8000, ~0ull, true, {"wave"}},
        {"no such file", std::nullopt, ~0ull, true, {"default"}},
        {"an empty wave", 0, ~0ull, true, {"default"}},
        {"a wave that cannot be read at all", 8000, 0, true, {"default"}},
        // What was read is heard; the rest is lost, and that is no reason for the default sound.
        {"a read error in the middle", 8000, 5000, false, {"wave"}},
    };
    for (const auto& c : cases) {
        TestDevice device;
        device.waveFrames = c.waveFrames;
        device.waveFailsAfter = c.failsAfter;
        std::unique_ptr<SoundOutput> player = NewSoundPlayer(device, 2, kTestMargin);
        EXPECT_EQ(player->PlayWaveOrDefault("wake.wav"), c.played) << c.name;
        std::vector<std::string> heard;
        for (const TestDevice::Heard& sound : device.Sounds()) {
            heard.push_back(sound.sound);
            EXPECT_TRUE(sound.finished) << c.name;
        }
        EXPECT_EQ(heard, c.heard) << c.name;
        if (c.failsAfter == 5000) {
            EXPECT_EQ(device.Sounds()[0].frames, 5000u);
        }
    }
}

// One margin for the call, whatever it falls back to: a wave whose device says it does not open
// just before the margin is out leaves the default sound what remains of it, not a margin anew.
TEST(SoundPlayer, TheWaveAndItsDefaultSoundShareOneMargin) {
    constexpr std::chrono::milliseconds margin = 2000ms;
    TestDevice device;
    device.waveOpenFailsAfter = margin * 9 / 10;
    device.stuckAt = Step::Open;
    std::unique_ptr<SoundOutput> player = NewSoundPlayer(device, 2, margin);
    SoundClock::duration took{};
    EXPECT_FALSE(ReturnsByItsDeadline([&] { return player->PlayWaveOrDefault("/tmp/wake.wav"); }, margin, &took));
    EXPECT_GE(took, margin);
    EXPECT_LT(took, margin * 3 / 2) << "the default sound was given a margin of its own";
    EXPECT_EQ(device.Titles(), (std::vector<std::string>{"wake.wav", "Звук по умолчанию"})) << "the default sound was not tried";
    device.Release();
}

TEST(SoundPlayer, EachSoundIsGivenToTheDeviceByWhatItIs) {
    TestDevice device;
    device.waveFrames.reset();
    std::unique_ptr<SoundOutput> player = NewSoundPlayer(device, 2, kTestMargin);
    EXPECT_TRUE(player->PlayWaveOrDefault("/home/user/Будильник/wake.wav"));
    device.waveFrames = 800;
    EXPECT_TRUE(player->PlayWaveOrDefault("/home/user/Будильник/wake.wav"));
    EXPECT_TRUE(player->PlayTone(300, 100));
    EXPECT_EQ(device.Titles(), (std::vector<std::string>{"Звук по умолчанию", "wake.wav", "Тон 300 Гц"}));
}

TEST(SoundPlayer, AnyFailureIsASoundNotHeardAndTheNextIsTried) {
    TestDevice device;
    device.openThrows = true;
    std::unique_ptr<SoundOutput> player = NewSoundPlayer(device, 2, kTestMargin);
    EXPECT_FALSE(player->PlayWaveOrDefault("wake.wav"));
    EXPECT_FALSE(player->PlayTone(300, 100));
    device.openThrows = false;
    EXPECT_TRUE(player->PlayTone(300, 100));
}

}  // namespace
