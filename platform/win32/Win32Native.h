// The Win32 side of the layer's controls, for the Win32 backend and the tests that press the real
// windows. The controls' places are the layout's, unscrolled (TControl keeps them); the child
// windows sit at them less the scroll.
#pragma once

#include "Win32Api.h"
#include "platform/Forms.h"

#include <string>
#include <vector>

struct NativeForm;

struct NativeControl {
    TControl* control = nullptr;
    NativeForm* form = nullptr;
    HWND hwnd = nullptr;
    HFONT font = nullptr;
    COLORREF textColour = 0, backColour = 0;
    HBRUSH brush = nullptr;  // of backColour
    bool described = false;  // carries an accessible description
    ~NativeControl();
};

struct NativeTimer {
    UINT_PTR id = 0;
};

struct NativeForm {
    TForm* form = nullptr;
    HWND hwnd = nullptr;
    std::vector<NativeControl*> controls;  // in the order of creation
    HWND lastFocus = nullptr;  // given back when the window is active again
    int contentWidth = 0, contentHeight = 0;
    int scrollX = 0, scrollY = 0;
    HBRUSH brush = nullptr;
    ~NativeForm();
};

inline HWND WidgetOf(const TControl& control) { return control.Native().hwnd; }
inline HWND WindowOf(const TForm& form) { return form.Native().hwnd; }

// What the message loop does with one message: the form's keys (Tab, Enter) first, then the
// window's procedure. Tests that pump messages themselves go through it too.
void ProcessMessage(MSG& message);

// ---- Between the backend's files (Win32Forms.cpp and the files beside it) --------------------
namespace Win32 {

// The program's module, its main window (the boxes' owner while it shows), and whether a window
// could be opened at all (boxes can be shown).
struct Session {
    HINSTANCE instance = nullptr;
    HWND mainWindow = nullptr;
    bool desktop = false;
};
extern Session session;

NativeForm* FormOf(HWND hwnd);
NativeControl* ControlOf(HWND hwnd);  // none: not a control of a form
std::wstring WindowText(HWND hwnd);
std::string LastErrorText(const char* what);  // `what`, with the system's reason for the last error

void UpdateScrollBars(NativeForm& form);
void Scroll(NativeForm& form, int bar, WORD request);  // a scroll bar's request

bool FormActivated(NativeForm& form, WPARAM wParam);  // WM_ACTIVATE; false: the system's to handle
void FormFocused(NativeForm& form);                   // WM_SETFOCUS

void CreateTimerWindow();
void DestroyTimerWindow();

}  // namespace Win32
