// Playing the alarm's sounds: each on a thread of the sound part, waited for until its deadline
// and no longer, so that a sound service that stops answering never holds the clock; and the
// fallback from the wave file to the system's default sound.
#include "SoundBackend.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

SoundClock::time_point SoundDeadline(SoundClock::time_point start, std::uint64_t frames, std::uint32_t rate,
                                     std::chrono::milliseconds margin) {
    constexpr std::uint64_t kYearMs = 366ull * 24 * 3600 * 1000;
    std::uint64_t lengthMs = kYearMs;
    if (rate > 0 && frames / rate < kYearMs / 1000)
        lengthMs = std::min(kYearMs, frames / rate * 1000 + ((frames % rate) * 1000 + rate - 1) / rate);
    return start + std::chrono::milliseconds(static_cast<std::int64_t>(lengthMs)) + margin;
}

namespace {

struct Pool;

// What each sound is called where the desktop lists the sounds playing: the wave by its file's
// name, in the program's language.
constexpr const char* kDefaultSoundTitle = "Звук по умолчанию";
std::string ToneTitle(unsigned frequencyHz) { return "Тон " + std::to_string(frequencyHz) + " Гц"; }
std::string FileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One sound, shared by the caller that waits for it and the thread that plays it.
struct Task {
    std::function<Playback(Task&)> play;
    Pool* pool = nullptr;
    std::chrono::milliseconds margin{};
    SoundClock::time_point called;  // when the caller asked for the sound: the margin counts from it
    // Guarded by the pool's mutex: how long the caller waits, and the sound's own deadline.
    SoundClock::time_point deadline, soundDeadline;
    bool done = false;
    Playback result = Playback::Unplayable;
    // Set once the caller has stopped waiting: what is still to play is no longer wanted.
    std::atomic<bool> abandoned = false;

    // The sound is `frames` long at `rate`: it may end that long after the call, plus the margin;
    // its device, though, must open within the margin. Returns the sound's deadline.
    SoundClock::time_point Expect(std::uint64_t frames, std::uint32_t rate);
    // The device is open: the caller waits until the sound's deadline.
    void Opened();
};

// The threads and the sounds waiting for one. It outlives the player while a thread holds it.
struct Pool {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Task>> waiting;
    std::size_t threads = 0, idle = 0;
    bool closing = false;
};

SoundClock::time_point Task::Expect(std::uint64_t frames, std::uint32_t rate) {
    const std::lock_guard lock(pool->mutex);
    soundDeadline = SoundDeadline(called, frames, rate, margin);
    return soundDeadline;
}

void Task::Opened() {
    const std::lock_guard lock(pool->mutex);
    deadline = soundDeadline;
    pool->changed.notify_all();
}

void Serve(std::shared_ptr<Pool> pool) {
    std::unique_lock lock(pool->mutex);
    for (;;) {
        ++pool->idle;
        pool->changed.wait(lock, [&] { return pool->closing || !pool->waiting.empty(); });
        --pool->idle;
        if (pool->waiting.empty()) break;
        const std::shared_ptr<Task> task = pool->waiting.front();
        pool->waiting.pop_front();
        lock.unlock();
        Playback result = Playback::Unplayable;
        // Any failure on the way, running out of memory included, is a sound not heard: the
        // signal goes on to its next sound, never to an error box.
        try {
            result = task->play(*task);
        } catch (...) {
        }
        lock.lock();
        task->result = result;
        task->done = true;
        pool->changed.notify_all();
    }
    --pool->threads;
    pool->changed.notify_all();
}

// Plays `source` through `device` as `title`, and stops when the caller no longer waits for it.
Playback PlaySamples(SoundDevice& device, SampleSource& source, const std::string& title, Task& task) {
    const PcmFormat format = source.Format();
    if (format.channels < 1 || format.channels > 2 || format.rate < 1) return Playback::Unplayable;
    const SoundClock::time_point deadline = task.Expect(source.Frames(), format.rate);
    std::vector<std::int16_t> block(4096 * format.channels);
    std::size_t frames = source.Read(block);
    if (frames == 0) return Playback::Unplayable;  // nothing to hear: the default sound, rather
    // Too late is no device, whichever way the device took its time.
    if (SoundClock::now() >= deadline) return Playback::Unplayable;
    const std::unique_ptr<PcmSink> sink = device.Open(format, deadline, title);
    if (!sink || SoundClock::now() >= deadline) return Playback::Unplayable;
    task.Opened();
    for (; frames > 0; frames = source.Read(block))
        if (task.abandoned || !sink->Write(std::span(block).first(frames * format.channels))) return Playback::Cut;
    // What was read is heard to its end, even when the rest of the file could not be read.
    const bool finished = !task.abandoned && sink->Finish();
    return finished && !source.ReadFailed() ? Playback::Played : Playback::Cut;
}

class Player final : public SoundOutput {
public:
    Player(SoundDevice& device, std::size_t threads, std::chrono::milliseconds margin)
        : device_(device), maxThreads_(std::max<std::size_t>(threads, 1)), margin_(margin) {}

    // Ends the threads once what they play has ended; the device must let go of them first.
    ~Player() override {
        std::unique_lock lock(pool_->mutex);
        pool_->closing = true;
        pool_->changed.notify_all();
        pool_->changed.wait(lock, [&] { return pool_->threads == 0; });
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool PlayWaveOrDefault(const std::string& path) override {
        return Run([this, path](Task& task) {
            Playback result = Playback::Unplayable;
            if (const std::unique_ptr<SampleSource> file = device_.OpenFile(path))
                result = PlaySamples(device_, *file, FileName(path), task);
            if (result != Playback::Unplayable) return result;
            const std::unique_ptr<SampleSource> bell = device_.OpenDefault();
            return bell ? PlaySamples(device_, *bell, kDefaultSoundTitle, task) : Playback::Unplayable;
        }) == Playback::Played;
    }

    bool PlayTone(unsigned frequencyHz, unsigned durationMs) override {
        return Run([this, frequencyHz, durationMs](Task& task) {
            ToneSamples tone(frequencyHz, durationMs);
            return PlaySamples(device_, tone, ToneTitle(frequencyHz), task);
        }) == Playback::Played;
    }

    // Readying a device may itself wait on the sound service, so it is done on a thread too, and
    // nobody waits for it.
    void Prepare() override {
        if (prepared_) return;
        prepared_ = true;
        try {
            Start([this](Task&) {
                device_.Prepare();
                return Playback::Unplayable;
            });
        } catch (...) {  // not ready, then: the first sound loads what it needs itself
        }
    }

private:
    std::shared_ptr<Task> Start(std::function<Playback(Task&)> play) {
        auto task = std::make_shared<Task>();
        task->play = std::move(play);
        task->pool = pool_.get();
        task->margin = margin_;
        task->called = SoundClock::now();
        task->deadline = task->called + margin_;  // until the sound's device has opened
        const std::lock_guard lock(pool_->mutex);
        pool_->waiting.push_back(task);
        if (pool_->idle < pool_->waiting.size() && pool_->threads < maxThreads_) {
            try {
                std::thread(Serve, pool_).detach();
                ++pool_->threads;
            } catch (...) {
            }
        }
        pool_->changed.notify_all();
        return task;
    }

    Playback Run(std::function<Playback(Task&)> play) {
        std::shared_ptr<Task> task;
        try {
            task = Start(std::move(play));
        } catch (...) {
            return Playback::Unplayable;
        }
        std::unique_lock lock(pool_->mutex);
        while (!task->done && SoundClock::now() < task->deadline) pool_->changed.wait_until(lock, task->deadline);
        if (task->done) return task->result;
        task->abandoned = true;
        std::erase(pool_->waiting, task);
        return Playback::Cut;
    }

    SoundDevice& device_;
    std::size_t maxThreads_;
    std::chrono::milliseconds margin_;
    std::shared_ptr<Pool> pool_ = std::make_shared<Pool>();
    bool prepared_ = false;
};

// The backend's seams as the player's device.
class BackendDevice final : public SoundDevice {
public:
    std::unique_ptr<SampleSource> OpenFile(const std::string& path) override { return OpenSoundFile(path); }
    std::unique_ptr<SampleSource> OpenDefault() override { return OpenDefaultSound(); }
    std::unique_ptr<PcmSink> Open(PcmFormat format, SoundClock::time_point deadline, const std::string& title) override {
        return OpenPcmDevice(format, deadline, title);
    }
    void Prepare() override { PrepareSoundDevice(); }
};

}  // namespace

std::unique_ptr<SoundOutput> NewSoundPlayer(SoundDevice& device, std::size_t threads, std::chrono::milliseconds margin) {
    return std::make_unique<Player>(device, threads, margin);
}

SoundOutput& DeviceSoundOutput() {
    // Never destroyed: a thread still held by a stalled device may outlive main.
    static SoundOutput& output = *NewSoundPlayer(*new BackendDevice).release();
    return output;
}
