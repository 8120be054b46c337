// The Win32 side of the layer's controls, for the Win32 backend and the tests that press the real
// windows. The controls' places are the layout's, unscrolled (TControl keeps them); the child
// windows sit at them less the scroll.
#pragma once

#include "Win32Api.h"
#include "platform/Forms.h"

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
