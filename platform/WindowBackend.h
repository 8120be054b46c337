// What a window backend provides (platform/qt, platform/win32): the application's event loop, the
// boxes, the forms, their controls and the timers, and the system's colours and density. The
// backend does the native step; the state and the rules are the shared part's (FormRules.h), which
// calls these and nothing else of the backend. The backend is chosen at link time (platform/sources.cmake).
// Not for the program: only the layer and its tests include it.
#pragma once

#include "Forms.h"

#include <string>
#include <vector>

// ---- What a window backend defines -------------------------------------------------------------
// Native* structs are the backend's own (its one header, e.g. qt/QtNative.h). Text is UTF-8.

// The application
void NativeInitialize();           // connects to the display; EPlatformError where there is none
void NativeRun(TForm& mainForm);   // shows the main form as the system asks, runs the event loop
                                   // until NativeTerminate or the main form's closing
void NativeTerminate();            // ends the event loop once the current event is handled
void NativeShutdown();             // after the forms are gone: lets go of the display
int SystemPixelsPerInch();         // the screen's density
int ScreenWidth();                 // the width of the screen the boxes open on
// The system's colours, read afresh at each call; the backend calls SystemColorsChanged when the
// system says they changed
RgbColor SystemColorRgb(TColor systemColor);
bool SystemHighContrast();         // the system asks every program to draw in its colours alone;
                                   // false where the system has no such setting

// The boxes: modal to all of the program's windows; events (ticks) go on under them
void NativeErrorBox(const std::string& title, const std::string& text);  // error icon, one OK
void NativeAboutBox(const std::string& title, const std::string& text, int widest);  // no icon,
                                   // one OK that Enter, Escape and the close box press; centred,
                                   // no wider than `widest`, its text wrapped at words to keep so
void ShowLastResortBox(const std::string& text);  // "Application Error", where a display is open

// TForm
NativeForm* NewNativeForm(TForm& form);  // a hidden window whose inside scrolls
void DestroyNativeForm(NativeForm* form);
void NativeSetFormCaption(NativeForm& form, const std::string& caption);
void NativeSetFormBounds(NativeForm& form, int left, int top, int width, int height);  // frame included
void NativeSetFormColor(NativeForm& form, RgbColor color);  // repaints
void NativeSetContentExtent(NativeForm& form, int width, int height);  // scroll bars beyond it
void NativeLinkTabOrder(NativeForm& form, const std::vector<TControl*>& order);  // the first takes
                                   // the focus when the window is first active; Tab and Shift+Tab
                                   // go where TForm::NextFocusable says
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
bool CanAnnounce();                // whether NativeAnnounce reaches a screen reader

// TTimer
NativeTimer* NewNativeTimer(TTimer& timer);  // calls TTimer::Timeout when it runs out
void DestroyNativeTimer(NativeTimer* timer);
void NativeStartTimer(NativeTimer& timer, int ms);  // one-shot; EPlatformError "Not enough timers
                                   // available" when the system refuses it
void NativeStopTimer(NativeTimer& timer);

// ---- What the shared part gives the window backends ---------------------------------------------

// Every form and control takes the system's colours anew and repaints.
void SystemColorsChanged();
