// The operating-system calls the program makes, each under the name the program knows it by.
// Built in SystemCalls.cpp on the seams of SystemBackend.h and the sound output of Sound.h; windows.h
// is never included here.
#pragma once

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
extern const char* const PathDelim;

// A tone of the given frequency and length; returns when it has ended, true if it was played.
bool Beep(unsigned frequencyHz, unsigned durationMs);

constexpr unsigned SND_SYNC = 0;
// Plays a wave file to its end, or the system's default sound when the file cannot be played.
// True if either was played.
bool sndPlaySoundA(const char* path, unsigned flags);

// Readies the output Beep and sndPlaySoundA play through; the layer calls it after every button
// press, since an alarm is armed only by one.
void PrepareSound();
