// The alarm's sounds as streams of the desktop's sound server (PulseSound.h), through libpulse,
// opened when a sound is first expected so that the program starts without it. Each stream has a
// main loop of its own on the sound part's thread, run in steps that each end by the sound's
// deadline, so that a server that stops answering holds nothing past it; libpulse's own calls do
// not wait on the server. No autospawn: a server that is not running is none.
#include "PulseSound.h"
#include "platform/posix/LoadedSymbols.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// The stream's properties: the desktop shows the program by its desktop entry's name and icon, and
// keeps the stream's volume by its role. "event" is the role of the desktop's alert sounds, whose
// slider would silence the alarm with them; "alarm" is the role of an alarm clock, governed by no
// desktop slider but its own.
constexpr const char* kProgramName = "Трелькин";
constexpr const char* kRole = "alarm";
// How far ahead the stream is fed: rides out a busy machine, as ALSA's buffer does.
constexpr pa_usec_t kQueuedUs = 250'000;

struct PulseLibrary {
    bool loaded = false;
    decltype(&::pa_mainloop_new) pa_mainloop_new = nullptr;
    decltype(&::pa_mainloop_free) pa_mainloop_free = nullptr;
    decltype(&::pa_mainloop_get_api) pa_mainloop_get_api = nullptr;
    decltype(&::pa_mainloop_prepare) pa_mainloop_prepare = nullptr;
    decltype(&::pa_mainloop_poll) pa_mainloop_poll = nullptr;
    decltype(&::pa_mainloop_dispatch) pa_mainloop_dispatch = nullptr;
    decltype(&::pa_proplist_new) pa_proplist_new = nullptr;
    decltype(&::pa_proplist_sets) pa_proplist_sets = nullptr;
    decltype(&::pa_proplist_free) pa_proplist_free = nullptr;
    decltype(&::pa_context_new_with_proplist) pa_context_new_with_proplist = nullptr;
    decltype(&::pa_context_connect) pa_context_connect = nullptr;
    decltype(&::pa_context_get_state) pa_context_get_state = nullptr;
    decltype(&::pa_context_disconnect) pa_context_disconnect = nullptr;
    decltype(&::pa_context_unref) pa_context_unref = nullptr;
    decltype(&::pa_stream_new_with_proplist) pa_stream_new_with_proplist = nullptr;
    decltype(&::pa_stream_connect_playback) pa_stream_connect_playback = nullptr;
    decltype(&::pa_stream_get_state) pa_stream_get_state = nullptr;
    decltype(&::pa_stream_writable_size) pa_stream_writable_size = nullptr;
    decltype(&::pa_stream_write) pa_stream_write = nullptr;
    decltype(&::pa_stream_drain) pa_stream_drain = nullptr;
    decltype(&::pa_stream_update_timing_info) pa_stream_update_timing_info = nullptr;
    decltype(&::pa_stream_get_latency) pa_stream_get_latency = nullptr;
    decltype(&::pa_stream_disconnect) pa_stream_disconnect = nullptr;
    decltype(&::pa_stream_unref) pa_stream_unref = nullptr;
    decltype(&::pa_operation_get_state) pa_operation_get_state = nullptr;
    decltype(&::pa_operation_unref) pa_operation_unref = nullptr;
    decltype(&::pa_usec_to_bytes) pa_usec_to_bytes = nullptr;
};

const PulseLibrary& Pulse() {
    static const PulseLibrary library = [] {
        PulseLibrary l;
        void* pulse = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        l.loaded = Bind(pulse, "pa_mainloop_new", l.pa_mainloop_new) && Bind(pulse, "pa_mainloop_free", l.pa_mainloop_free) &&
                   Bind(pulse, "pa_mainloop_get_api", l.pa_mainloop_get_api) &&
                   Bind(pulse, "pa_mainloop_prepare", l.pa_mainloop_prepare) && Bind(pulse, "pa_mainloop_poll", l.pa_mainloop_poll) &&
                   Bind(pulse, "pa_mainloop_dispatch", l.pa_mainloop_dispatch) && Bind(pulse, "pa_proplist_new", l.pa_proplist_new) &&
                   Bind(pulse, "pa_proplist_sets", l.pa_proplist_sets) && Bind(pulse, "pa_proplist_free", l.pa_proplist_free) &&
                   Bind(pulse, "pa_context_new_with_proplist", l.pa_context_new_with_proplist) &&
                   Bind(pulse, "pa_context_connect", l.pa_context_connect) &&
                   Bind(pulse, "pa_context_get_state", l.pa_context_get_state) &&
                   Bind(pulse, "pa_context_disconnect", l.pa_context_disconnect) && Bind(pulse, "pa_context_unref", l.pa_context_unref) &&
                   Bind(pulse, "pa_stream_new_with_proplist", l.pa_stream_new_with_proplist) &&
                   Bind(pulse, "pa_stream_connect_playback", l.pa_stream_connect_playback) &&
                   Bind(pulse, "pa_stream_get_state", l.pa_stream_get_state) &&
                   Bind(pulse, "pa_stream_writable_size", l.pa_stream_writable_size) &&
                   Bind(pulse, "pa_stream_write", l.pa_stream_write) && Bind(pulse, "pa_stream_drain", l.pa_stream_drain) &&
                   Bind(pulse, "pa_stream_update_timing_info", l.pa_stream_update_timing_info) &&
                   Bind(pulse, "pa_stream_get_latency", l.pa_stream_get_latency) &&
                   Bind(pulse, "pa_stream_disconnect", l.pa_stream_disconnect) && Bind(pulse, "pa_stream_unref", l.pa_stream_unref) &&
                   Bind(pulse, "pa_operation_get_state", l.pa_operation_get_state) &&
                   Bind(pulse, "pa_operation_unref", l.pa_operation_unref) && Bind(pulse, "pa_usec_to_bytes", l.pa_usec_to_bytes);
        return l;
    }();
    return library;
}

// Microseconds left until `deadline`, at most `mostUs`; 0 once it has come.
int UsUntil(SoundClock::time_point deadline, int mostUs) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - SoundClock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, mostUs));
}

// The main loop, the connection to the server and the stream of one sound, each step of it run
// until the deadline at most.
class Connection {
public:
    explicit Connection(SoundClock::time_point deadline) : deadline_(deadline) {}
    ~Connection() {
        const PulseLibrary& pa = Pulse();
        // Disconnecting drops whatever is still queued: a sound that ended early, or one given up on.
        if (stream_) {
            pa.pa_stream_disconnect(stream_);
            pa.pa_stream_unref(stream_);
        }
        if (context_) {
            pa.pa_context_disconnect(context_);
            pa.pa_context_unref(context_);
        }
        if (loop_) pa.pa_mainloop_free(loop_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects to the server; false if none answered (then `answered` is false) or not by the deadline.
    bool Connect(bool& answered) {
        const PulseLibrary& pa = Pulse();
        answered = false;
        if (!pa.loaded || !(loop_ = pa.pa_mainloop_new())) return false;
        pa_proplist* properties = pa.pa_proplist_new();
        if (!properties) return false;
        pa.pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, kProgramName);
        pa.pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, TRELKIN_ID);
        pa.pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, TRELKIN_ID);
        context_ = pa.pa_context_new_with_proplist(pa.pa_mainloop_get_api(loop_), kProgramName, properties);
        pa.pa_proplist_free(properties);
        if (!context_ || pa.pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        const auto state = [&] { return pa.pa_context_get_state(context_); };
        const bool ready = RunUntil([&] { return state() == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state()); });
        // A server that stood still before answering is there all the same: ALSA's plugins would
        // wait on it too.
        answered = PA_CONTEXT_IS_GOOD(state());
        return ready && state() == PA_CONTEXT_READY;
    }

    // Opens the stream; false if the server refused it or did not open it by the deadline.
    bool OpenStream(PcmFormat format, const std::string& title) {
        const PulseLibrary& pa = Pulse();
        spec_ = {PA_SAMPLE_S16NE, format.rate, static_cast<std::uint8_t>(format.channels)};
        pa_proplist* properties = pa.pa_proplist_new();
        if (!properties) return false;
        pa.pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, title.c_str());
        pa.pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, kRole);
        stream_ = pa.pa_stream_new_with_proplist(context_, title.c_str(), &spec_, nullptr, properties);
        pa.pa_proplist_free(properties);
        if (!stream_) return false;
        pa_buffer_attr queue{};
        queue.maxlength = queue.prebuf = queue.minreq = queue.fragsize = static_cast<std::uint32_t>(-1);
        queue.tlength = static_cast<std::uint32_t>(pa.pa_usec_to_bytes(kQueuedUs, &spec_));
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa.pa_stream_connect_playback(stream_, nullptr, &queue, flags, nullptr, nullptr) < 0) return false;
        return RunUntil([&] { return StreamState() == PA_STREAM_READY; });
    }

    // Queues `bytes` as room comes; false once the stream failed or the deadline came first.
    bool Write(const std::uint8_t* bytes, std::size_t size) {
        const PulseLibrary& pa = Pulse();
        while (size > 0) {
            std::size_t room = 0;
            if (!RunUntil([&] { return (room = pa.pa_stream_writable_size(stream_)) > 0; })) return false;
            if (room == static_cast<std::size_t>(-1)) return false;
            const std::size_t taken = std::min(room, size);
            if (pa.pa_stream_write(stream_, bytes, taken, nullptr, 0, PA_SEEK_RELATIVE) < 0) return false;
            bytes += taken;
            size -= taken;
        }
        return true;
    }

    // Returns when the server has played all that was queued: once it has drained the stream,
    // what its device still holds, which the stream's latency then tells.
    bool Finish() {
        const PulseLibrary& pa = Pulse();
        int drained = -1;
        if (!Await(pa.pa_stream_drain(stream_, SetSuccess, &drained), drained) || drained != 1) return false;
        int updated = -1;
        pa_usec_t latency = 0;
        int negative = 0;
        if (Await(pa.pa_stream_update_timing_info(stream_, SetSuccess, &updated), updated) && updated == 1 &&
            pa.pa_stream_get_latency(stream_, &latency, &negative) == 0 && !negative) {
            const int heldUs = static_cast<int>(std::min<pa_usec_t>(latency, 10'000'000));
            std::this_thread::sleep_for(std::chrono::microseconds(UsUntil(deadline_, heldUs)));
        }
        return SoundClock::now() < deadline_;
    }

private:
    static void SetSuccess(pa_stream*, int success, void* result) { *static_cast<int*>(result) = success ? 1 : 0; }

    pa_stream_state_t StreamState() const { return Pulse().pa_stream_get_state(stream_); }

    // Runs the loop until `done`, the deadline, or the connection or stream failing.
    template <class Done> bool RunUntil(Done done) {
        const PulseLibrary& pa = Pulse();
        for (;;) {
            if (done()) return true;
            if (!PA_CONTEXT_IS_GOOD(pa.pa_context_get_state(context_)) || (stream_ && !PA_STREAM_IS_GOOD(StreamState()))) return false;
            const int waitUs = UsUntil(deadline_, 100'000);
            if (waitUs == 0 || pa.pa_mainloop_prepare(loop_, waitUs) < 0 || pa.pa_mainloop_poll(loop_) < 0 ||
                pa.pa_mainloop_dispatch(loop_) < 0)
                return false;
        }
    }

    // Waits for `operation` to set `result`; false if it could not start or did not end in time.
    bool Await(pa_operation* operation, const int& result) {
        if (!operation) return false;
        const bool ended = RunUntil([&] { return result != -1; });
        Pulse().pa_operation_unref(operation);
        return ended;
    }

    SoundClock::time_point deadline_;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_sample_spec spec_{};
};

class ServerSink final : public PcmSink {
public:
    explicit ServerSink(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
    bool Write(std::span<const std::int16_t> samples) override {
        failed_ = failed_ || !connection_->Write(reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size_bytes());
        return !failed_;
    }
    bool Finish() override { return !failed_ && connection_->Finish(); }

private:
    std::unique_ptr<Connection> connection_;
    bool failed_ = false;
};

}  // namespace

ServerStream OpenServerStream(PcmFormat format, SoundClock::time_point deadline, const std::string& title) {
    ServerStream result;
    auto connection = std::make_unique<Connection>(deadline);
    if (connection->Connect(result.answered) && connection->OpenStream(format, title))
        result.sink = std::make_unique<ServerSink>(std::move(connection));
    return result;
}

void PrepareServerStreams() { Pulse(); }
