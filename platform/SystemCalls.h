// The operating-system calls the program makes, each under the name the program knows it by, and
// the two seams tests replace: where the wall clock is read and where sound goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct SYSTEMTIME {
    int wHour = 0;
    int wMinute = 0;
    int wSecond = 0;
    int wMilliseconds = 0;
};

// The local wall-clock time of day, from one reading.
void GetLocalTime(SYSTEMTIME* time);

// Fills `buffer` with the current directory and a terminating zero. Returns its length, or 0 when
// the directory cannot be read or does not fit (the buffer then holds an empty text).
unsigned GetCurrentDirectoryA(unsigned bufferLength, char* buffer);

// The longest current directory the program reads, with room for its zero.
constexpr unsigned MAX_PATH = 4096;

// What separates a directory from the name of a file in it: "/" or "\\".
extern const char PathDelim[];

// A tone of the given frequency and length; returns when it has ended.
bool Beep(unsigned frequencyHz, unsigned durationMs);

constexpr unsigned SND_SYNC = 0;
// Plays a wave file to its end, or the system's default sound when the file cannot be played.
bool sndPlaySoundA(const char* path, unsigned flags);

class ClockSource {
public:
    virtual ~ClockSource() = default;
    virtual SYSTEMTIME LocalTime() = 0;
};

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // Both return when the sound has ended, or at once when nothing can be played.
    virtual void PlayWaveOrDefault(const std::string& path) = 0;
    virtual void PlayTone(unsigned frequencyHz, unsigned durationMs) = 0;
    // Gets ready to play soon, so that the first sound is not late: loads what playing needs.
    virtual void Prepare() {}
};

// Installs a clock or sound output for its lifetime, then puts back the one before.
class ScopedClock {
public:
    explicit ScopedClock(ClockSource& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
private:
    ClockSource* previous_;
};

class ScopedSoundOutput {
public:
    explicit ScopedSoundOutput(SoundOutput& output);
    ~ScopedSoundOutput();
    ScopedSoundOutput(const ScopedSoundOutput&) = delete;
    ScopedSoundOutput& operator=(const ScopedSoundOutput&) = delete;
private:
    SoundOutput* previous_;
};

// The backend's sound output: the system's default playback device.
SoundOutput& DeviceSoundOutput();
