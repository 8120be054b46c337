// The sound device on Linux: files decoded by libsndfile, samples played through ALSA's "default"
// device (which reaches the desktop's sound server). Silent, at once and without a message, where
// there is no device or the libraries are not installed.
#include "platform/Backend.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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
    decltype(&::snd_pcm_recover) snd_pcm_recover = nullptr;
    decltype(&::snd_pcm_drain) snd_pcm_drain = nullptr;
    decltype(&::snd_pcm_close) snd_pcm_close = nullptr;
    decltype(&::sf_open_fd) sf_open_fd = nullptr;
    decltype(&::sf_readf_float) sf_readf_float = nullptr;
    decltype(&::sf_close) sf_close = nullptr;
};

template <class Function> bool Bind(void* library, const char* name, Function& function) {
    function = library ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
    return function != nullptr;
}

const SoundLibraries& Libraries() {
    static const SoundLibraries libraries = [] {
        SoundLibraries l;
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        l.alsa = Bind(alsa, "snd_lib_error_set_handler", l.snd_lib_error_set_handler) &&
                 Bind(alsa, "snd_pcm_open", l.snd_pcm_open) && Bind(alsa, "snd_pcm_set_params", l.snd_pcm_set_params) &&
                 Bind(alsa, "snd_pcm_writei", l.snd_pcm_writei) && Bind(alsa, "snd_pcm_recover", l.snd_pcm_recover) &&
                 Bind(alsa, "snd_pcm_drain", l.snd_pcm_drain) && Bind(alsa, "snd_pcm_close", l.snd_pcm_close);
        if (l.alsa) l.snd_lib_error_set_handler(IgnoreAlsaMessage);
        void* sndfile = l.alsa ? dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL) : nullptr;
        l.sndfile = Bind(sndfile, "sf_open_fd", l.sf_open_fd) && Bind(sndfile, "sf_readf_float", l.sf_readf_float) &&
                    Bind(sndfile, "sf_close", l.sf_close);
        return l;
    }();
    return libraries;
}

class AlsaPcm final : public PcmSink {
public:
    AlsaPcm(snd_pcm_t* pcm, std::uint32_t channels) : pcm_(pcm), channels_(channels) {}
    ~AlsaPcm() override {
        if (!failed_ && !drained_) Libraries().snd_pcm_drain(pcm_);
        Libraries().snd_pcm_close(pcm_);
    }
    AlsaPcm(const AlsaPcm&) = delete;
    AlsaPcm& operator=(const AlsaPcm&) = delete;

    // Recovers once from an underrun, gives up on any other error.
    bool Write(std::span<const std::int16_t> samples) override {
        snd_pcm_uframes_t frames = samples.size() / channels_;
        const std::int16_t* next = samples.data();
        while (!failed_ && frames > 0) {
            const snd_pcm_sframes_t written = Libraries().snd_pcm_writei(pcm_, next, frames);
            if (written < 0) {
                if (recovered_ || Libraries().snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) failed_ = true;
                recovered_ = true;
                continue;
            }
            next += static_cast<std::size_t>(written) * channels_;
            frames -= static_cast<snd_pcm_uframes_t>(written);
        }
        return !failed_;
    }

    bool Finish() override {
        if (!failed_ && Libraries().snd_pcm_drain(pcm_) < 0) failed_ = true;
        drained_ = true;
        return !failed_;
    }

private:
    snd_pcm_t* pcm_;
    std::uint32_t channels_;
    bool recovered_ = false;
    bool failed_ = false;
    bool drained_ = false;
};

// A file libsndfile decodes, read as floats on one full scale whatever the file holds:
// libsndfile reads floating-point samples as 16-bit ones without scaling them, which plays a
// float file as silence.
class SndfileSamples final : public SampleSource {
public:
    SndfileSamples(SNDFILE* file, const SF_INFO& info)
        : file_(file), channels_(static_cast<std::uint32_t>(info.channels)), rate_(static_cast<std::uint32_t>(info.samplerate)),
          decoded_(std::max<std::size_t>(16384 / channels_, 1) * channels_) {}
    ~SndfileSamples() override { Libraries().sf_close(file_); }
    SndfileSamples(const SndfileSamples&) = delete;
    SndfileSamples& operator=(const SndfileSamples&) = delete;

    PcmFormat Format() const override { return {PlayedChannels(channels_), rate_}; }

    std::size_t Read(std::span<std::int16_t> samples) override {
        const std::size_t room = std::max<std::size_t>(std::min(samples.size() / PlayedChannels(channels_), decoded_.size() / channels_), 1);
        const sf_count_t frames = Libraries().sf_readf_float(file_, decoded_.data(), static_cast<sf_count_t>(room));
        if (frames <= 0) return 0;
        ToPlayedSamples(std::span(decoded_).first(static_cast<std::size_t>(frames) * channels_), channels_, samples);
        return static_cast<std::size_t>(frames);
    }

private:
    SNDFILE* file_;
    std::uint32_t channels_, rate_;
    std::vector<float> decoded_;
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

std::unique_ptr<PcmSink> OpenPcmDevice(PcmFormat format) {
    const SoundLibraries& sound = Libraries();
    snd_pcm_t* pcm = nullptr;
    if (!sound.alsa || sound.snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
    if (sound.snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels, format.rate,
                                 1 /* resample */, 250'000 /* µs: rides out a busy machine */) < 0) {
        sound.snd_pcm_close(pcm);
        return nullptr;
    }
    return std::make_unique<AlsaPcm>(pcm, format.channels);
}

bool PlayDefaultSound() {
    const std::string path = DefaultSoundPath();
    const std::unique_ptr<SampleSource> bell = path.empty() ? nullptr : OpenSoundFile(path);
    return bell && PlaySamples(*bell) == Playback::Played;
}

void PrepareSoundDevice() { Libraries(); }
