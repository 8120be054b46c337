// The Win32 window backend (WindowBackend.h): a window of its own class as the form, STATIC, EDIT
// and BUTTON child windows as its controls; this file holds them, the application's event loop and
// its colours' changes, and its colours, fonts, places and scrolling, keys and focus, boxes and
// timers each a file beside it.
//   system colours   yes: the system's, followed on WM_SYSCOLORCHANGE
//   high contrast    yes: the system's setting, followed as it changes
//   screen density   yes: the screen's LOGPIXELSY
//   descriptions     yes: through the annotation service, where the system has it
//   announcements    no (CanAnnounce is false): a screen reader speaks a focused button's new caption
#include "Win32Native.h"
#include "platform/WindowBackend.h"

#include <initguid.h>  // defines, here, the identifiers oleacc.h declares
#include <oleacc.h>

#include <algorithm>
#include <memory>

Win32::Session Win32::session;

namespace {

const wchar_t kFormClass[] = L"TrelkinForm";

struct {
    bool initialized = false;
    bool finerTicks = false;
    bool com = false;
    IAccPropServices* annotations = nullptr;  // what screen readers read beside the standard controls'
} app;

COLORREF ToColorRef(RgbColor color) { return RGB(color.red, color.green, color.blue); }

void ReplaceBrush(HBRUSH& brush, COLORREF colour) {
    if (brush) DeleteObject(brush);
    brush = CreateSolidBrush(colour);
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    NativeForm* form = Win32::FormOf(hwnd);
    if (!form) return DefWindowProcW(hwnd, message, wParam, lParam);
    // Whatever this reaches of the program (a press) runs under the event guard already.
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && lParam) {
            NativeControl* control = Win32::ControlOf(reinterpret_cast<HWND>(lParam));
            if (control && control->control->Kind() == TControlKind::Button) static_cast<TButton*>(control->control)->Click();
            return 0;
        }
        break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
        if (NativeControl* control = Win32::ControlOf(reinterpret_cast<HWND>(lParam))) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, control->textColour);
            SetBkColor(dc, control->backColour);
            return reinterpret_cast<LRESULT>(control->brush);
        }
        break;
    case WM_ERASEBKGND: {
        RECT client{};
        GetClientRect(hwnd, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, form->brush);
        return 1;
    }
    case WM_SIZE:
        Win32::UpdateScrollBars(*form);
        break;
    case WM_SYSCOLORCHANGE:
        SystemColorsChanged();
        break;
    case WM_SETTINGCHANGE:
        if (wParam == SPI_SETHIGHCONTRAST) SystemColorsChanged();
        break;
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (!lParam) Win32::Scroll(*form, message == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wParam));
        return 0;
    case WM_MOUSEWHEEL:
        Win32::Scroll(*form, SB_VERT, GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? SB_LINEUP : SB_LINEDOWN);
        return 0;
    case WM_ACTIVATE:
        if (Win32::FormActivated(*form, wParam)) return 0;
        break;
    case WM_SETFOCUS:
        Win32::FormFocused(*form);
        return 0;
    case WM_CLOSE:
        // Closing the main window ends the application; the form itself goes with it.
        ShowWindow(hwnd, SW_HIDE);
        if (hwnd == Win32::session.mainWindow) PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void RegisterClasses() {
    if (app.initialized) return;
    Win32::session.instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.style = CS_HREDRAW | CS_VREDRAW;
    form.lpfnWndProc = FormProc;
    form.hInstance = Win32::session.instance;
    form.hIcon = LoadIconW(Win32::session.instance, L"MAINICON");
    form.hIconSm = static_cast<HICON>(LoadImageW(Win32::session.instance, L"MAINICON", IMAGE_ICON, 16, 16, 0));
    form.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    form.lpszClassName = kFormClass;
    if (!RegisterClassExW(&form)) throw EPlatformError(LastErrorText("cannot register the window class"));

    Win32::CreateTimerWindow(Win32::session.instance);
    app.initialized = true;
}

// The show command the program was started with: 3 maximised, 7 minimised, else normal.
int StartupShowCommand() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    if (!(startup.dwFlags & STARTF_USESHOWWINDOW)) return SW_SHOWNORMAL;
    switch (startup.wShowWindow) {
    case SW_SHOWMAXIMIZED: return SW_SHOWMAXIMIZED;
    case SW_SHOWMINNOACTIVE: return SW_SHOWMINNOACTIVE;
    default: return SW_SHOWNORMAL;
    }
}

}  // namespace

NativeControl::~NativeControl() {
    if (described && app.annotations)
        app.annotations->ClearHwndProps(hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &PROPID_ACC_DESCRIPTION, 1);
    if (form) form->controls.erase(std::remove(form->controls.begin(), form->controls.end(), this), form->controls.end());
    if (hwnd) DestroyWindow(hwnd);
    if (font) DeleteObject(font);
    if (brush) DeleteObject(brush);
}

NativeForm::~NativeForm() {
    if (hwnd == Win32::session.mainWindow) Win32::session.mainWindow = nullptr;
    if (hwnd) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        DestroyWindow(hwnd);
    }
    if (brush) DeleteObject(brush);
}

// ---------------------------------------------------------------------------------------------

NativeControl* NewNativeControl(TControl& control, const TFont&) {
    auto native = std::make_unique<NativeControl>();
    native->control = &control;
    native->form = &control.Owner().Native();
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, exStyle = 0;
    const wchar_t* windowClass = L"STATIC";
    switch (control.Kind()) {
    case TControlKind::Label: style |= SS_LEFT | SS_NOPREFIX; break;
    case TControlKind::Edit:
        windowClass = L"EDIT";
        style |= WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
        exStyle = WS_EX_CLIENTEDGE;
        break;
    case TControlKind::Button:
        windowClass = L"BUTTON";
        style |= WS_TABSTOP | BS_PUSHBUTTON;
        break;
    }
    native->hwnd = CreateWindowExW(exStyle, windowClass, L"", style, 0, 0, 0, 0, native->form->hwnd, nullptr,
                                   Win32::session.instance, nullptr);
    if (!native->hwnd) throw EPlatformError(LastErrorText("cannot create a control"));
    if (control.Kind() == TControlKind::Edit) SendMessageW(native->hwnd, EM_SETLIMITTEXT, 0, 0);  // no limit of its own
    native->form->controls.push_back(native.get());
    return native.release();
}

void DestroyNativeControl(NativeControl* control) { delete control; }

void NativeSetVisible(NativeControl& control, bool visible) { ShowWindow(control.hwnd, visible ? SW_SHOWNA : SW_HIDE); }

void NativeSetColors(NativeControl& control, RgbColor background, RgbColor text) {
    control.backColour = ToColorRef(background), control.textColour = ToColorRef(text);
    ReplaceBrush(control.brush, control.backColour);
    InvalidateRect(control.hwnd, nullptr, TRUE);
}

// An annotation of the standard control's accessible object, the way Windows gives for a window
// of a system class; where the annotation service is missing, the control is read without it.
void NativeSetDescription(NativeControl& control, const std::string& description) {
    if (!app.annotations) return;
    control.described = SUCCEEDED(app.annotations->SetHwndPropStr(control.hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                                                     PROPID_ACC_DESCRIPTION, Widen(description).c_str()));
}

// Windows screen readers speak the focused button's caption as it changes («Установлено»), and
// read the label's time when asked; nothing more is asked of them.
void NativeAnnounce(NativeControl& /*control*/, const std::string& /*text*/) {}
bool CanAnnounce() { return false; }

void NativeSetText(NativeControl& control, const std::string& text) { SetWindowTextW(control.hwnd, Widen(text).c_str()); }
std::string NativeText(const NativeControl& control) { return Narrow(Win32::WindowText(control.hwnd)); }

void NativeSetTextAlignment(NativeControl& label, TAlignment alignment, TTextLayout layout) {
    const LONG style = GetWindowLongW(label.hwnd, GWL_STYLE) & ~(SS_TYPEMASK | SS_CENTERIMAGE);
    SetWindowLongW(label.hwnd, GWL_STYLE,
                   style | (alignment == taCenter ? SS_CENTER : SS_LEFT) | (layout == tlCenter ? SS_CENTERIMAGE : 0));
    InvalidateRect(label.hwnd, nullptr, TRUE);
}

// Screen readers name an entry by the label before it in the window's order of children.
void NativeSetFocusControl(NativeControl& label, NativeControl& control) {
    SetWindowPos(label.hwnd, GetWindow(control.hwnd, GW_HWNDPREV), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// ---------------------------------------------------------------------------------------------

NativeForm* NewNativeForm(TForm& form) {
    RegisterClasses();
    auto native = std::make_unique<NativeForm>();
    native->form = &form;
    native->hwnd = CreateWindowExW(WS_EX_APPWINDOW | WS_EX_CONTROLPARENT, kFormClass, L"",
                                   WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL | WS_CLIPCHILDREN, 0, 0, 0, 0, nullptr,
                                   nullptr, Win32::session.instance, nullptr);
    if (!native->hwnd) throw EPlatformError(LastErrorText("cannot create a window"));
    SetWindowLongPtrW(native->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(native.get()));
    return native.release();
}

void DestroyNativeForm(NativeForm* form) { delete form; }

void NativeSetFormCaption(NativeForm& form, const std::string& caption) { SetWindowTextW(form.hwnd, Widen(caption).c_str()); }

void NativeSetFormBounds(NativeForm& form, int left, int top, int width, int height) {
    SetWindowPos(form.hwnd, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void NativeSetFormColor(NativeForm& form, RgbColor color) {
    ReplaceBrush(form.brush, ToColorRef(color));
    InvalidateRect(form.hwnd, nullptr, TRUE);
}

void NativeShowForm(NativeForm& form) {
    ShowWindow(form.hwnd, SW_SHOW);
    UpdateWindow(form.hwnd);
}

void NativeCloseForm(NativeForm& form) { SendMessageW(form.hwnd, WM_CLOSE, 0, 0); }
bool NativeFormVisible(const NativeForm& form) { return IsWindowVisible(form.hwnd) != FALSE; }

// ---------------------------------------------------------------------------------------------

void NativeInitialize() {
    RegisterClasses();
    // Without a desktop (wine with no display) every window is refused: find out before any form.
    HWND probe = CreateWindowExW(0, kFormClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr, nullptr,
                                 Win32::session.instance, nullptr);
    if (!probe) throw EPlatformError(LastErrorText("cannot open a window on the desktop"));
    DestroyWindow(probe);
    Win32::session.desktop = true;
    app.com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    if (app.com && !app.annotations)
        CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                         reinterpret_cast<void**>(&app.annotations));
    // The timers follow the system's tick; at 1 ms a tick comes within a millisecond of its second.
    if (!app.finerTicks) app.finerTicks = timeBeginPeriod(1) == TIMERR_NOERROR;
}

void NativeRun(TForm& mainForm) {
    const HWND main = WindowOf(mainForm);
    Win32::session.mainWindow = main;
    ShowWindow(main, StartupShowCommand());
    UpdateWindow(main);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) ProcessMessage(message);
}

void NativeTerminate() { PostQuitMessage(0); }

void NativeShutdown() {
    if (app.annotations) app.annotations->Release();
    app.annotations = nullptr;
    if (app.com) CoUninitialize();
    app.com = false;
    if (app.finerTicks) timeEndPeriod(1);
    app.finerTicks = false;
    Win32::session.desktop = false;
    if (app.initialized) {
        Win32::DestroyTimerWindow(Win32::session.instance);
        UnregisterClassW(kFormClass, Win32::session.instance);
        app.initialized = false;
    }
}

