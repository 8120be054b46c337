// What a sound backend provides (platform/alsa with platform/pulse, platform/win32): the sound
// device that SoundPlayer.cpp's DeviceSoundOutput plays through, silent where there is none, and
// the decoding of the files it plays. The samples, the fallback and the threads are the shared part's (Sound.h).
// The backend is chosen at link time (platform/sources.cmake).
// Not for the program: only the layer and its tests include it.
//
// These run on the sound part's threads, one sound at a time on each, never on the user-interface
// thread. Every device step (the opening, each write, the wait for the end, the closing) returns
// by the deadline it is given, by one rule: a call of the player (the wave or its default sound;
// the tone) may hold the clock for the length of the sound it plays plus kSoundMargin, counted
// from the moment it is made. The margin is spent once, on the wait for a thread, the opening of
// the files and of the device, and the fallback from the wave to the default sound alike: a
// default sound tried after a wave that did not open gets what is left of it, not a margin anew,
// and until a device has opened the call is held for the margin alone. A device that opens once
// the deadline has come is none (the player checks, for every backend). A library call that has
// no bound of its own (a plugin that connects blocking, a system call that waits) may hold its
// thread past it; the caller has stopped waiting by then, and the thread must let the sound go
// once the call returns.
#pragma once

#include "Sound.h"

#include <memory>
#include <string>

std::unique_ptr<SampleSource> OpenSoundFile(const std::string& path);  // none: not a sound it decodes
std::unique_ptr<SampleSource> OpenDefaultSound();  // the system's default sound; none where there is none
// None: no device, it refuses the format, or it did not open by the deadline. `title` says what
// plays, where the device shows it (the desktop's list of sounds playing).
std::unique_ptr<PcmSink> OpenPcmDevice(PcmFormat format, SoundClock::time_point deadline, const std::string& title);
void PrepareSoundDevice();  // loads what playing needs, so that the first sound is not late; called once
