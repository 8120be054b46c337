// The sound backend on Linux (SoundBackend.h): files decoded by libsndfile, samples played as a
// stream of the desktop's sound server where one answers (platform/pulse), else through ALSA's
// "default" device. Silent, at once and without a message, where there is no device or the
// libraries are not installed. The device is opened non-blocking and every wait on it ends by the
// sound's deadline.
//   sound server     yes: a stream of its own, named, with the role "alarm"; else ALSA's device
//   files            what libsndfile decodes (WAV, FLAC, Ogg Vorbis, ...)
//   default sound    "bell-window-system" of the freedesktop sound theme
//   unbounded waits  what ALSA's sound-server plugins wait for inside a call (connecting, corking,
//                    closing): left to the sound part's thread
#include "platform/SoundBackend.h"
#include "platform/posix/LoadedSymbols.h"
#include "platform/pulse/PulseSound.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA, libsndfile and the codecs libsndfile links are over a megabyte of the program's memory
// that a clock with no alarm armed never uses, so they are opened only when a sound is expected
// (Prepare) or played, not at start.
struct SoundLibraries {
    bool alsa = false;
    bool sndfile = false;
    decltype(&::snd_lib_error_set_handler) snd_lib_error_set_handler = nullptr;
    decltype(&::snd_pcm_open) snd_pcm_open = nullptr;
    decltype(&::snd_pcm_set_params) snd_pcm_set_params = nullptr;
    decltype(&::snd_pcm_writei) snd_pcm_writei = nullptr;
    decltype(&::snd_pcm_wait) snd_pcm_wait = nullptr;
    decltype(&::snd_pcm_recover) snd_pcm_recover = nullptr;
    decltype(&::snd_pcm_state) snd_pcm_state = nullptr;
    decltype(&::snd_pcm_start) snd_pcm_start = nullptr;
    decltype(&::snd_pcm_delay) snd_pcm_delay = nullptr;
    decltype(&::snd_pcm_close) snd_pcm_close = nullptr;
    decltype(&::sf_open_fd) sf_open_fd = nullptr;
    decltype(&::sf_readf_float) sf_readf_float = nullptr;
    decltype(&::sf_error) sf_error = nullptr;
    decltype(&::sf_close) sf_close = nullptr;
};

const SoundLibraries& Libraries() {
    static const SoundLibraries libraries = [] {
        SoundLibraries l;
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        l.alsa = Bind(alsa, "snd_lib_error_set_handler", l.snd_lib_error_set_handler) &&
                 Bind(alsa, "snd_pcm_open", l.snd_pcm_open) && Bind(alsa, "snd_pcm_set_params", l.snd_pcm_set_params) &&
                 Bind(alsa, "snd_pcm_writei", l.snd_pcm_writei) && Bind(alsa, "snd_pcm_wait", l.snd_pcm_wait) &&
                 Bind(alsa, "snd_pcm_recover", l.snd_pcm_recover) && Bind(alsa, "snd_pcm_state", l.snd_pcm_state) &&
                 Bind(alsa, "snd_pcm_start", l.snd_pcm_start) && Bind(alsa, "snd_pcm_delay", l.snd_pcm_delay) &&
                 Bind(alsa, "snd_pcm_close", l.snd_pcm_close);
        if (l.alsa) l.snd_lib_error_set_handler(IgnoreAlsaMessage);
        void* sndfile = l.alsa ? dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL) : nullptr;
        l.sndfile = Bind(sndfile, "sf_open_fd", l.sf_open_fd) && Bind(sndfile, "sf_readf_float", l.sf_readf_float) &&
                    Bind(sndfile, "sf_error", l.sf_error) && Bind(sndfile, "sf_close", l.sf_close);
        return l;
    }();
    return libraries;
}

// Milliseconds left until `deadline`, at most `most`; 0 once it has come.
int MsUntil(SoundClock::time_point deadline, int most) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SoundClock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, most));
}

class AlsaPcm final : public PcmSink {
public:
    AlsaPcm(snd_pcm_t* pcm, PcmFormat format, SoundClock::time_point deadline)
        : pcm_(pcm), channels_(format.channels), rate_(format.rate), deadline_(deadline) {}
    // Closing drops whatever is still queued: a sound that ended early, or one given up on.
    ~AlsaPcm() override { Libraries().snd_pcm_close(pcm_); }
    AlsaPcm(const AlsaPcm&) = delete;
    AlsaPcm& operator=(const AlsaPcm&) = delete;

    // Waits for room until the deadline, and recovers from every underrun: on a busy machine a
    // long wave may run dry more than once.
    bool Write(std::span<const std::int16_t> samples) override {
        const SoundLibraries& alsa = Libraries();
        snd_pcm_uframes_t frames = samples.size() / channels_;
        const std::int16_t* next = samples.data();
        while (!failed_ && frames > 0) {
            const snd_pcm_sframes_t written = alsa.snd_pcm_writei(pcm_, next, frames);
            if (written >= 0) {
                next += static_cast<std::size_t>(written) * channels_;
                frames -= static_cast<snd_pcm_uframes_t>(written);
                continue;
            }
            const int waitMs = MsUntil(deadline_, 100);
            if (waitMs == 0) failed_ = true;
            else if (written == -EAGAIN) Wait(waitMs);
            else if (alsa.snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) failed_ = true;
        }
        return !failed_;
    }

    // Waits until what is queued has been heard, watching the device run dry rather than
    // draining it: a drain has no bound of its own. Once the buffer is empty, a sound server
    // still has its own latency to play, which the delay then tells.
    bool Finish() override {
        const SoundLibraries& alsa = Libraries();
        if (!failed_ && alsa.snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED && alsa.snd_pcm_start(pcm_) < 0) failed_ = true;
        while (!failed_) {
            snd_pcm_sframes_t delay = 0;
            const bool dry = alsa.snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING;
            if (alsa.snd_pcm_delay(pcm_, &delay) < 0) delay = 0;
            const int waitMs = MsUntil(deadline_, dry ? static_cast<int>(std::max<snd_pcm_sframes_t>(delay, 0) * 1000 / rate_ + 1) : 10);
            if (dry || delay <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
                break;
            }
            if (waitMs == 0) failed_ = true;
            else std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        }
        return !failed_;
    }

private:
    void Wait(int ms) {
        if (const int woken = Libraries().snd_pcm_wait(pcm_, ms); woken < 0 && Libraries().snd_pcm_recover(pcm_, woken, 1) < 0)
            failed_ = true;
    }

    snd_pcm_t* pcm_;
    std::uint32_t channels_, rate_;
    SoundClock::time_point deadline_;
    bool failed_ = false;
};

// A file libsndfile decodes, read as floats on one full scale whatever the file holds:
// libsndfile reads floating-point samples as 16-bit ones without scaling them, which plays a
// float file as silence.
class SndfileSamples final : public SampleSource {
public:
    SndfileSamples(SNDFILE* file, const SF_INFO& info)
        : file_(file), channels_(static_cast<std::uint32_t>(info.channels)), rate_(static_cast<std::uint32_t>(info.samplerate)),
          frames_(static_cast<std::uint64_t>(std::max<sf_count_t>(info.frames, 0))),
          decoded_(std::max<std::size_t>(16384 / channels_, 1) * channels_) {}
    ~SndfileSamples() override { Libraries().sf_close(file_); }
    SndfileSamples(const SndfileSamples&) = delete;
    SndfileSamples& operator=(const SndfileSamples&) = delete;

    PcmFormat Format() const override { return {PlayedChannels(channels_), rate_}; }
    std::uint64_t Frames() const override { return frames_; }

    std::size_t Read(std::span<std::int16_t> samples) override {
        const std::size_t room = std::max<std::size_t>(std::min(samples.size() / PlayedChannels(channels_), decoded_.size() / channels_), 1);
        const sf_count_t frames = Libraries().sf_readf_float(file_, decoded_.data(), static_cast<sf_count_t>(room));
        if (frames <= 0) {
            failed_ = Libraries().sf_error(file_) != SF_ERR_NO_ERROR;
            return 0;
        }
        ToPlayedSamples(std::span(decoded_).first(static_cast<std::size_t>(frames) * channels_), channels_, samples);
        return static_cast<std::size_t>(frames);
    }

    bool ReadFailed() const override { return failed_; }

private:
    SNDFILE* file_;
    std::uint32_t channels_, rate_;
    std::uint64_t frames_;
    std::vector<float> decoded_;
    bool failed_ = false;
};

// The system's default sound: "bell-window-system" looked up in the freedesktop sound theme.
std::string DefaultSoundPath() {
    std::vector<std::string> dataDirs;
    if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home) dataDirs.emplace_back(home);
    else if (const char* user = std::getenv("HOME"); user && *user) dataDirs.push_back(std::string(user) + "/.local/share");
    std::string systemDirs = std::getenv("XDG_DATA_DIRS") && *std::getenv("XDG_DATA_DIRS")
                                 ? std::getenv("XDG_DATA_DIRS") : "/usr/local/share:/usr/share";
    for (std::size_t start = 0; start <= systemDirs.size();) {
        const std::size_t end = std::min(systemDirs.find(':', start), systemDirs.size());
        if (end > start) dataDirs.push_back(systemDirs.substr(start, end - start));
        start = end + 1;
    }

    for (std::string name = "bell-window-system";;) {
        for (const std::string& dir : dataDirs)
            for (const char* profile : {"/stereo/", "/"})
                for (const char* extension : {".oga", ".ogg", ".wav"}) {
                    const std::string path = dir + "/sounds/freedesktop" + profile + name + extension;
                    if (access(path.c_str(), R_OK) == 0) return path;
                }
        const std::size_t dash = name.rfind('-');
        if (dash == std::string::npos) return {};
        name.resize(dash);
    }
}

}  // namespace

std::unique_ptr<SampleSource> OpenSoundFile(const std::string& path) {
    const SoundLibraries& sound = Libraries();
    if (!sound.sndfile) return nullptr;
    // Non-blocking open: a FIFO or device named like the wave file must not hold the program.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info{};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    SF_INFO format{};
    SNDFILE* file = sound.sf_open_fd(fd, SFM_READ, &format, SF_TRUE);
    if (!file) return nullptr;  // libsndfile closed the descriptor
    if (format.channels < 1 || format.samplerate < 1) {
        sound.sf_close(file);
        return nullptr;
    }
    return std::make_unique<SndfileSamples>(file, format);
}

std::unique_ptr<PcmSink> OpenPcmDevice(PcmFormat format, SoundClock::time_point deadline, const std::string& title) {
    // The server's own stream shows the sound as the program's, and tells its end truly.
    ServerStream stream = OpenServerStream(format, deadline, title);
    if (stream.sink || stream.answered) return std::move(stream.sink);
    const SoundLibraries& sound = Libraries();
    snd_pcm_t* pcm = nullptr;
    // Non-blocking: a device that another program holds is refused at once rather than waited for.
    if (!sound.alsa || sound.snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
    if (sound.snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels, format.rate,
                                 1 /* resample */, 250'000 /* µs: rides out a busy machine */) < 0) {
        sound.snd_pcm_close(pcm);
        return nullptr;
    }
    return std::make_unique<AlsaPcm>(pcm, format, deadline);
}

std::unique_ptr<SampleSource> OpenDefaultSound() {
    const std::string path = DefaultSoundPath();
    return path.empty() ? nullptr : OpenSoundFile(path);
}

void PrepareSoundDevice() {
    PrepareServerStreams();
    Libraries();
}
