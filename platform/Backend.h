// The contract between the shared part of the layer and a backend. The first half is every symbol
// a backend defines, once for each platform (platform/qt, posix, linux and alsa; platform/win32); the
// backend is chosen at link time. The second half is what the shared part gives the backends.
// Not for the program: only the layer and its tests include it. It names no OS call: the
// program's system-call names live in SystemCalls.h alone, built on the seams below.
#pragma once

#include "Colors.h"
#include "Forms.h"
#include "Sound.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One reading of the local wall clock.
struct WallTime {
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// ---- What each backend defines ----------------------------------------------------------------
// Native* structs are the backend's own (its one header, e.g. qt/QtNative.h). Text is UTF-8.

// The application
std::optional<std::string> DesktopUnreachable();  // why no window can be opened, where the system
                                   // tells before one is tried; none where it cannot tell
void NativeInitialize();           // connects to the display; EPlatformError where there is none
void NativeRun(TForm& mainForm);   // shows the main form as the system asks, runs the event loop
                                   // until NativeTerminate or the main form's closing
void NativeTerminate();            // ends the event loop once the current event is handled
void NativeShutdown();             // after the forms are gone: lets go of the display
int SystemPixelsPerInch();         // the screen's density
// The system's colours, read afresh at each call; the backend calls SystemColorsChanged when the
// system says they changed
RgbColor SystemColorRgb(TColor systemColor);
bool SystemHighContrast();         // the system asks every program to draw in its colours alone

// The boxes: modal to all of the program's windows; events (ticks) go on under them
void NativeErrorBox(const std::string& title, const std::string& text);  // error icon, one OK
void NativeAboutBox(const std::string& title, const std::string& text);  // no icon, one OK that
                                   // Enter, Escape and the close box press; centred, at most half
                                   // the screen wide
void ShowLastResortBox(const std::string& text);  // "Application Error", where a display is open

// TForm
NativeForm* NewNativeForm(TForm& form);  // a hidden window whose inside scrolls
void DestroyNativeForm(NativeForm* form);
void NativeSetFormCaption(NativeForm& form, const std::string& caption);
void NativeSetFormBounds(NativeForm& form, int left, int top, int width, int height);  // frame included
void NativeSetFormColor(NativeForm& form, RgbColor color);  // repaints
void NativeSetContentExtent(NativeForm& form, int width, int height);  // scroll bars beyond it
void NativeLinkTabOrder(NativeForm& form, const std::vector<TControl*>& order);  // Tab goes round
                                   // it; the first takes the focus when the window is first active
void NativeFocusForm(NativeForm& form);  // the window itself, when no control can take the focus
int NativeLineHeight(const TFont& font);  // the height of "0" in the font, on the screen
void NativeShowForm(NativeForm& form);
void NativeCloseForm(NativeForm& form);
bool NativeFormVisible(const NativeForm& form);

// TControl, TLabel, TEdit, TButton
NativeControl* NewNativeControl(TControl& control, const TFont& formFont);  // a child of its form's
                                   // window, of its kind, visible, at 0,0 and 0x0; a button's press
                                   // calls TButton::Click
void DestroyNativeControl(NativeControl* control);
void NativePlace(NativeControl& control, int left, int top, int width, int height);  // unscrolled
void NativeSetVisible(NativeControl& control, bool visible);
void NativeSetColors(NativeControl& control, RgbColor background, RgbColor text);  // repaints
void NativeSetFont(NativeControl& control, const TFont& font);  // face and size
void NativeSetDescription(NativeControl& control, const std::string& description);  // read by
                                   // a screen reader after the control's name and role
bool NativeHasFocus(const NativeControl& control);
void NativeFocus(NativeControl& control);
void NativeSetText(NativeControl& control, const std::string& text);  // a caption or an entry's text
std::string NativeText(const NativeControl& control);
void NativeTextExtent(const NativeControl& control, int& width, int& height);  // its text, one line
void NativeSetTextAlignment(NativeControl& label, TAlignment alignment, TTextLayout layout);
void NativeSetFocusControl(NativeControl& label, NativeControl& control);  // a screen reader names
                                   // the control by the label
void NativeAnnounce(NativeControl& control, const std::string& text);  // a screen reader speaks
                                   // the text once, politely; nothing where the system cannot ask

// TTimer
NativeTimer* NewNativeTimer(TTimer& timer);  // calls TTimer::Timeout when it runs out
void DestroyNativeTimer(NativeTimer* timer);
void NativeStartTimer(NativeTimer& timer, int ms);  // one-shot; EPlatformError "Not enough timers
                                   // available" when the system refuses it
void NativeStopTimer(NativeTimer& timer);

// The seams the program's system calls are built on (SystemCalls.cpp)
WallTime LocalWallTime();           // follows a change of the system's time zone
std::optional<std::string> CurrentDirectory();  // whole, whatever its length; none if unreadable
extern const char kPathDelimiter[];  // "/" or "\\"
// The sound device, which SoundPlayer.cpp's DeviceSoundOutput plays through; silent where there
// is none. These run on the sound part's threads, one sound at a time on each, never on the
// user-interface thread. Every device step (the opening, each write, the wait for the end, the
// closing) returns by the deadline it is given: the sound's length plus kSoundMargin. A library
// call that has no bound of its own (a plugin that connects blocking, a system call that waits)
// may hold its thread past it; the caller has stopped waiting by then, and the thread must let
// the sound go once the call returns.
std::unique_ptr<SampleSource> OpenSoundFile(const std::string& path);  // none: not a sound it decodes
std::unique_ptr<SampleSource> OpenDefaultSound();  // the system's default sound; none where there is none
std::unique_ptr<PcmSink> OpenPcmDevice(PcmFormat format, SoundClock::time_point deadline);  // none: no
                                   // device, it refuses the format, or it did not open by the deadline
void PrepareSoundDevice();          // loads what playing needs, so that the first sound is not late

// ---- What the shared part gives the backends ---------------------------------------------------

// Runs an event's handler under the guard: an error that escapes it goes to the error box and the
// event loop goes on.
void Dispatch(const TNotifyEvent& handler, TObject* sender);

// Every form and control takes the system's colours anew and repaints.
void SystemColorsChanged();

// Readies the sound output: called after every button press, since an alarm is armed only by one.
void PrepareSound();

// The wall clock as the timers see it (sped up in tests), and a wait on it in real milliseconds,
// rounded up so that it never ends early.
std::int64_t WallClockMs();
int RealWaitMs(std::int64_t ms);

// The screen density the layout is scaled to (the system's, unless a test pins it).
int ScreenPixelsPerInch();

// Rounds value * numerator / denominator to the nearest whole number, halves away from zero.
int MulDivRound(int value, int numerator, int denominator);
