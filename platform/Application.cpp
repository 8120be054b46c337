// The application and its boxes: start-up and the last-resort error, the event loop, the event
// guard that shows an escaped error in the error box, the about box's width, and the program's end
// within its bound.
#include "FormRules.h"
#include "SystemBackend.h"
#include "WindowBackend.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

// Left to no exit handler: the toolkit ends the process with exit(1) when its display goes away,
// and the forms' windows are not to be destroyed then, by a toolkit half gone. The program's own
// end destroys them first (RunProgram).
TApplication* Application = new TApplication;

namespace {

// The toolkit's teardown takes milliseconds, a few seconds under a memory checker.
constexpr std::chrono::milliseconds kShutdownBound{5000};

// The event guard and the last-resort error name an error alike, whatever its kind.
const char* ClassNameOf(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Exception*>(&error)) return own->ClassName();
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "EOutOfMemory";
    return "Exception";
}

std::string MessageOf(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Exception*>(&error)) return own->Message();
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "Out of memory";
    return error.what();
}

}  // namespace

void Dispatch(const TNotifyEvent& handler, TObject* sender) {
    if (!handler) return;
    try {
        handler(sender);
    } catch (const Exception& error) {
        Application->ShowException(error);
    } catch (const std::exception& error) {
        Application->ShowException(Exception(MessageOf(error)));
    }
}

int RunProgram(const std::function<void()>& startUp) {
    int exitCode = 0;
    try {
        startUp();
    } catch (const std::exception& error) {
        const std::string text = std::string(ClassNameOf(error)) + ": " + MessageOf(error);
        std::fprintf(stderr, "Application Error: %s\n", text.c_str());
        std::fflush(stderr);
        ShowLastResortBox(text);
        exitCode = 1;
    }
    // The window is gone and nothing is left to save, yet the toolkit's teardown can wait for ever
    // (Qt 6.8's Wayland client, once in a few dozen closes, on its own event thread): the program
    // still ends, and with its own code.
    EndWithin(kShutdownBound, [] { Application->Shutdown(); }, [exitCode] { std::_Exit(exitCode); });
    return exitCode;
}

void EndWithin(std::chrono::milliseconds bound, const std::function<void()>& teardown,
               const std::function<void()>& overrun) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watch;
    try {
        watch = std::thread([&] {
            std::unique_lock lock(mutex);
            if (!finished.wait_for(lock, bound, [&] { return done; })) overrun();
        });
    } catch (const std::system_error&) {
        // No thread to spare: the teardown runs unwatched, as it would anyway.
    }
    teardown();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    if (watch.joinable()) watch.join();
}

void TApplication::Initialize() {
    if (const auto why = DesktopUnreachable()) throw EPlatformError(*why);
    NativeInitialize();
}

void TApplication::Run() {
    if (!forms_.empty()) NativeRun(*forms_.front());
}

void TApplication::Terminate() {
    terminated_ = true;
    NativeTerminate();
}

void TApplication::ShowException(const Exception& error) { NativeErrorBox(title_, ErrorBoxText(error.Message())); }

void TApplication::Shutdown() {
    forms_.clear();
    NativeShutdown();
}

// However long its lines, the about box takes at most half the screen's width.
int MessageDlg(const std::string& text, TMsgDlgType, TMsgDlgBtn, int) {
    NativeAboutBox(Application->Title(), text, ScreenWidth() / 2);
    return mrOk;
}
