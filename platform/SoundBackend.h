// What a sound backend provides (platform/alsa, platform/win32): the sound device that
// SoundPlayer.cpp's DeviceSoundOutput plays through, silent where there is none, and the decoding
// of the files it plays. The samples, the fallback and the threads are the shared part's (Sound.h).
// The backend is chosen at link time (platform/sources.cmake).
// Not for the program: only the layer and its tests include it.
//
// These run on the sound part's threads, one sound at a time on each, never on the user-interface
// thread. Every device step (the opening, each write, the wait for the end, the closing) returns
// by the deadline it is given: the sound's length plus kSoundMargin. A library call that has no
// bound of its own (a plugin that connects blocking, a system call that waits) may hold its thread
// past it; the caller has stopped waiting by then, and the thread must let the sound go once the
// call returns.
#pragma once

#include "Sound.h"

#include <memory>
#include <string>

std::unique_ptr<SampleSource> OpenSoundFile(const std::string& path);  // none: not a sound it decodes
std::unique_ptr<SampleSource> OpenDefaultSound();  // the system's default sound; none where there is none
std::unique_ptr<PcmSink> OpenPcmDevice(PcmFormat format, SoundClock::time_point deadline);  // none: no
                                   // device, it refuses the format, or it did not open by the deadline
void PrepareSoundDevice();          // loads what playing needs, so that the first sound is not late
