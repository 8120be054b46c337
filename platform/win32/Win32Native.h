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

inline NativeForm* FormOf(HWND hwnd) { return reinterpret_cast<NativeForm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

inline NativeControl* ControlOf(HWND hwnd) {
    if (!hwnd) return nullptr;
    // Only the form's own children carry a NativeControl; a box's controls are the system's.
    NativeForm* form = FormOf(GetParent(hwnd));
    if (!form) return nullptr;
    for (NativeControl* control : form->controls)
        if (control->hwnd == hwnd) return control;
    return nullptr;
}

inline std::wstring WindowText(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

void UpdateScrollBars(NativeForm& form);
void Scroll(NativeForm& form, int bar, WORD request);  // a scroll bar's request

bool FormActivated(NativeForm& form, WPARAM wParam);  // WM_ACTIVATE; false: the system's to handle
void FormFocused(NativeForm& form);                   // WM_SETFOCUS

// The message-only window the timers run on, of a class of its own registered for `instance`.
void CreateTimerWindow(HINSTANCE instance);
void DestroyTimerWindow(HINSTANCE instance);

}  // namespace Win32
