// The real sound output: wave files decoded by libsndfile and a generated tone, both played
// through ALSA's "default" device (which reaches the desktop's sound server). Silent, at once and
// without a message, where there is no device or the libraries are not installed.
#include "platform/Backend.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <numbers>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned kToneRate = 48000;
constexpr int kMaxChannels = 8;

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

class PcmDevice {
public:
    PcmDevice(unsigned channels, unsigned rate) {
        const SoundLibraries& sound = Libraries();
        if (!sound.alsa || sound.snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) {
            pcm_ = nullptr;
            return;
        }
        if (sound.snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate,
                                     1 /* resample */, 250'000 /* µs: rides out a busy machine */) < 0) {
            sound.snd_pcm_close(pcm_);
            pcm_ = nullptr;
        }
        channels_ = channels;
    }
    ~PcmDevice() {
        if (!pcm_) return;
        if (!failed_) Libraries().snd_pcm_drain(pcm_);
        Libraries().snd_pcm_close(pcm_);
    }
    PcmDevice(const PcmDevice&) = delete;
    PcmDevice& operator=(const PcmDevice&) = delete;

    bool Open() const { return pcm_ && !failed_; }

    // Writes interleaved frames; recovers once from an underrun, gives up on any other error.
    void Write(const short* samples, snd_pcm_uframes_t frames) {
        while (Open() && frames > 0) {
            snd_pcm_sframes_t written = Libraries().snd_pcm_writei(pcm_, samples, frames);
            if (written < 0) {
                if (recovered_ || Libraries().snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) {
                    failed_ = true;
                    return;
                }
                recovered_ = true;
                continue;
            }
            samples += static_cast<std::size_t>(written) * channels_;
            frames -= static_cast<snd_pcm_uframes_t>(written);
        }
    }

private:
    snd_pcm_t* pcm_ = nullptr;
    unsigned channels_ = 1;
    bool recovered_ = false;
    bool failed_ = false;
};

// Full scale is 1.0; louder samples are clipped, and a NaN in a damaged file plays as silence.
short ToSample16(float value) {
    if (std::isnan(value)) return 0;
    return static_cast<short>(std::lrint(std::clamp(value * 32768.0f, -32768.0f, 32767.0f)));
}

enum class Playback { Undecodable, Played, NoDevice };

// Plays a sound file to its end, unless it is not a regular file that libsndfile can decode.
Playback PlayFile(const std::string& path) {
    const SoundLibraries& sound = Libraries();
    if (!sound.sndfile) return Playback::Undecodable;
    // Non-blocking open: a FIFO or device named like the wave file must not hold the program.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Playback::Undecodable;
    struct stat info{};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return Playback::Undecodable;
    }
    SF_INFO format{};
    SNDFILE* file = sound.sf_open_fd(fd, SFM_READ, &format, SF_TRUE);
    if (!file) return Playback::Undecodable;  // libsndfile closed the descriptor
    if (format.channels < 1 || format.channels > kMaxChannels || format.samplerate < 1) {
        sound.sf_close(file);
        return Playback::Undecodable;
    }

    PcmDevice device(static_cast<unsigned>(format.channels), static_cast<unsigned>(format.samplerate));
    // Read as floats on one full scale whatever the file holds: libsndfile reads floating-point
    // samples as 16-bit ones without scaling them, which plays a float file as silence.
    const std::size_t samplesPerRead = 4096 * static_cast<std::size_t>(format.channels);
    std::vector<float> decoded(samplesPerRead);
    std::vector<short> buffer(samplesPerRead);
    while (device.Open()) {
        const sf_count_t frames = sound.sf_readf_float(file, decoded.data(), 4096);
        if (frames <= 0) break;
        const std::size_t count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(format.channels);
        std::transform(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(count), buffer.begin(), ToSample16);
        device.Write(buffer.data(), static_cast<snd_pcm_uframes_t>(frames));
    }
    sound.sf_close(file);
    return device.Open() ? Playback::Played : Playback::NoDevice;
}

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

class AlsaSoundOutput final : public SoundOutput {
public:
    void Prepare() override { Libraries(); }

    bool PlayWaveOrDefault(const std::string& path) override {
        Playback result = PlayFile(path);
        if (result == Playback::Undecodable) {
            if (const std::string fallback = DefaultSoundPath(); !fallback.empty()) result = PlayFile(fallback);
        }
        return result == Playback::Played;
    }

    bool PlayTone(unsigned frequencyHz, unsigned durationMs) override {
        const std::size_t frames = static_cast<std::size_t>(kToneRate) * durationMs / 1000;
        std::vector<short> samples(frames);
        for (std::size_t i = 0; i < frames; ++i)
            samples[i] = static_cast<short>(12000.0 * std::sin(2.0 * std::numbers::pi * frequencyHz * static_cast<double>(i) / kToneRate));
        PcmDevice device(1, kToneRate);
        device.Write(samples.data(), frames);
        return device.Open();
    }
};

}  // namespace

SoundOutput& DeviceSoundOutput() {
    static AlsaSoundOutput output;
    return output;
}
