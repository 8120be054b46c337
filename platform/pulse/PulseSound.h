// The desktop's sound server as the Linux sound backend's device (alsa/AlsaSound.cpp), through
// PulseAudio's client protocol, which PulseAudio and PipeWire's PulseAudio server both speak: the
// stream shows the program's name, icon and what it plays, with an alarm's role. The backend plays
// through ALSA where no server answers.
#pragma once

#include "platform/Sound.h"

#include <memory>
#include <string>

struct ServerStream {
    std::unique_ptr<PcmSink> sink;  // none: no stream
    // False when no server answered (or its client library is not installed): ALSA's device, then.
    bool answered = false;
};

// A stream of `format` named `title` on the server, opened by the deadline, each of its steps
// returning by it.
ServerStream OpenServerStream(PcmFormat format, SoundClock::time_point deadline, const std::string& title);
void PrepareServerStreams();  // loads the client library
