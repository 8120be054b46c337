// The Win32 window backend's keys and focus: the message loop handles Tab and Enter as a dialog
// would, Tab going where TForm::NextFocusable says, and a form made active gives the focus back to
// the control that had it.
#include "Win32Native.h"
#include "platform/WindowBackend.h"

namespace {

// Tab goes to the next control in tab order that can take the focus; an entry reached so selects
// its whole text.
void MoveFocus(NativeForm& form, bool backwards) {
    const HWND focus = GetFocus();
    const TControl* current = nullptr;
    for (const NativeControl* control : form.controls)
        if (control->hwnd == focus) current = control->control;
    TControl* next = form.form->NextFocusable(current, backwards);
    if (!next) return;
    SetFocus(WidgetOf(*next));
    if (next->Kind() == TControlKind::Edit) SendMessageW(WidgetOf(*next), EM_SETSEL, 0, -1);
}

// Tab and Shift+Tab go round the tab order; Enter presses the focused button, since no button is
// the window's default. Space is the button's own. Returns whether the key was the form's.
bool HandleFormKey(const MSG& message) {
    if (message.message != WM_KEYDOWN && message.message != WM_CHAR) return false;
    NativeForm* form = Win32::FormOf(message.hwnd);
    NativeControl* control = nullptr;
    if (!form) {
        control = Win32::ControlOf(message.hwnd);
        if (!control) return false;
        form = control->form;
    }
    const bool tab = message.wParam == VK_TAB, enter = message.wParam == VK_RETURN;
    if (!tab && !enter) return false;
    if (message.message == WM_CHAR) return true;  // the key's character: already handled
    if (tab) {
        if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
        MoveFocus(*form, GetKeyState(VK_SHIFT) < 0);
        return true;
    }
    if (control && control->control->Kind() == TControlKind::Button) static_cast<TButton*>(control->control)->Click();
    return true;
}

}  // namespace

void ProcessMessage(MSG& message) {
    if (HandleFormKey(message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

// Like a dialog: the control that had the focus gets it back, at first the first in tab order.
bool Win32::FormActivated(NativeForm& form, WPARAM wParam) {
    if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus && IsChild(form.hwnd, focus)) form.lastFocus = focus;
        return true;
    }
    if (HIWORD(wParam)) return false;  // minimised
    HWND target = form.lastFocus;
    if (!target || !IsWindow(target) || !(GetWindowLongW(target, GWL_STYLE) & WS_VISIBLE)) {
        const TControl* first = form.form->NextFocusable(nullptr);
        target = first ? WidgetOf(*first) : nullptr;
    }
    if (target) SetFocus(target);
    return true;
}

void Win32::FormFocused(NativeForm& form) {
    if (form.lastFocus && IsWindow(form.lastFocus) && (GetWindowLongW(form.lastFocus, GWL_STYLE) & WS_VISIBLE))
        SetFocus(form.lastFocus);
}

bool NativeHasFocus(const NativeControl& control) { return GetFocus() == control.hwnd; }
void NativeFocus(NativeControl& control) { SetFocus(control.hwnd); }

void NativeLinkTabOrder(NativeForm&, const std::vector<TControl*>&) {}  // MoveFocus goes by the form's list

void NativeFocusForm(NativeForm& form) { SetFocus(form.hwnd); }
