// The Win32 backend of the form library: a window of its own class as the form, STATIC, EDIT and
// BUTTON child windows as its controls, a re-armed one-shot SetTimer on a message-only window, and
// MessageBoxW as the boxes. The keys a dialog would handle (Tab, Enter) are handled in the loop.
#include "Win32Native.h"
#include "platform/Backend.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace {

const wchar_t kFormClass[] = L"TrelkinForm";
const wchar_t kTimerClass[] = L"TrelkinTimers";

struct {
    HINSTANCE instance = nullptr;
    bool initialized = false;
    bool finerTicks = false;
    bool desktop = false;  // a window could be opened: boxes can be shown
    HWND timerWindow = nullptr;
    HWND mainWindow = nullptr;
    UINT_PTR nextTimerId = 1;
    std::map<UINT_PTR, TTimer*> timers;
} app;

COLORREF ToColorRef(TColor color) {
    switch (color) {
    case clBtnFace: return GetSysColor(COLOR_BTNFACE);
    case clWindow: return GetSysColor(COLOR_WINDOW);
    case clWindowText: return GetSysColor(COLOR_WINDOWTEXT);
    default: return RGB(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    }
}

// The system's colours have brushes of the system's, which are never deleted.
HBRUSH BrushFor(TColor color, bool& owned) {
    owned = false;
    switch (color) {
    case clBtnFace: return GetSysColorBrush(COLOR_BTNFACE);
    case clWindow: return GetSysColorBrush(COLOR_WINDOW);
    case clWindowText: return GetSysColorBrush(COLOR_WINDOWTEXT);
    default: owned = true; return CreateSolidBrush(ToColorRef(color));
    }
}

void ReplaceBrush(HBRUSH& brush, bool& owned, TColor color) {
    if (owned && brush) DeleteObject(brush);
    brush = BrushFor(color, owned);
}

HFONT NewFontOfFace(const TFont& font, const std::wstring& face) {
    LOGFONTW spec{};
    spec.lfHeight = font.Height;
    spec.lfWeight = FW_NORMAL;
    // The Cyrillic character set: with the default one, Windows and wine may pick a bitmap face of
    // the same name that has no Cyrillic glyphs, and every caption shows as bars.
    spec.lfCharSet = RUSSIAN_CHARSET;
    spec.lfOutPrecision = OUT_DEFAULT_PRECIS;
    spec.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    spec.lfQuality = DEFAULT_QUALITY;
    spec.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
    const std::wstring name = face.substr(0, LF_FACESIZE - 1);
    std::copy(name.begin(), name.end(), spec.lfFaceName);
    return CreateFontIndirectW(&spec);
}

struct FaceInfo {
    std::wstring face;
    TEXTMETRICW metrics{};
};

FaceInfo FaceOf(HFONT font) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    FaceInfo info;
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    info.face = face;
    GetTextMetricsW(dc, &info.metrics);
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    return info;
}

int CALLBACK NoteNativeSize(const LOGFONTW* /*font*/, const TEXTMETRICW* metrics, DWORD type, LPARAM data) {
    auto* size = reinterpret_cast<std::pair<LONG, bool>*>(data);
    if (!(type & RASTER_FONTTYPE)) return 1;
    const LONG height = size->first < 0 ? metrics->tmHeight - metrics->tmInternalLeading : metrics->tmHeight;
    if (height == std::abs(size->first)) size->second = true;
    return 1;
}

// A bitmap face draws well only at a size it holds: asked for another, the font mapper hands it
// over at one it has (digits 12 px high for a 40 px clock) while its metrics claim the size asked.
bool HoldsSize(const std::wstring& face, LONG height) {
    LOGFONTW spec{};
    spec.lfCharSet = RUSSIAN_CHARSET;
    std::copy(face.begin(), face.end(), spec.lfFaceName);
    std::pair<LONG, bool> size{height, false};
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExW(dc, &spec, NoteNativeSize, reinterpret_cast<LPARAM>(&size), 0);
    ReleaseDC(nullptr, dc);
    return size.second;
}

// The face asked for where it has Cyrillic at this size (scalable, or a bitmap face that holds the
// size); else the first of its successors that is at hand, whose letters are as narrow, so that
// captions keep to their boxes (the font mapper's own choice may be much wider). Asked once per
// name and size.
std::wstring FaceFor(const std::string& name, LONG height) {
    static std::map<std::pair<std::string, LONG>, std::wstring> chosen;
    if (const auto known = chosen.find({name, height}); known != chosen.end()) return known->second;
    std::wstring face = Widen(name).substr(0, LF_FACESIZE - 1);
    for (const wchar_t* candidate : {face.c_str(), L"Microsoft Sans Serif", L"Tahoma", L"Arial"}) {
        HFONT font = NewFontOfFace(TFont{name, height, clWindowText}, candidate);
        const FaceInfo got = FaceOf(font);
        DeleteObject(font);
        const bool scalable = got.metrics.tmPitchAndFamily & (TMPF_VECTOR | TMPF_TRUETYPE);
        if (lstrcmpiW(got.face.c_str(), candidate) == 0 && (scalable || HoldsSize(candidate, height))) {
            face = candidate;
            break;
        }
    }
    chosen.emplace(std::make_pair(name, height), face);
    return face;
}

HFONT NewFont(const TFont& font) { return NewFontOfFace(font, FaceFor(font.Name, font.Height)); }

// The size of a line of `text` in `font`, as drawn on the screen. Measured on a memory DC of the
// screen's kind: the screen's own DC would cost a round trip to the window system for each label.
SIZE TextSize(HFONT font, const std::wstring& text) {
    static HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    if (text.empty()) {
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        size = {0, metrics.tmHeight};
    }
    SelectObject(dc, previous);
    return size;
}

std::wstring WindowText(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

NativeForm* FormOf(HWND hwnd) { return reinterpret_cast<NativeForm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }
NativeControl* ControlOf(HWND hwnd) {
    if (!hwnd) return nullptr;
    // Only the form's own children carry a NativeControl; a box's controls are the system's.
    NativeForm* form = FormOf(GetParent(hwnd));
    if (!form) return nullptr;
    for (NativeControl* control : form->controls)
        if (control->hwnd == hwnd) return control;
    return nullptr;
}

void PlaceChild(const NativeControl& control) {
    const NativeForm& form = *control.form;
    SetWindowPos(control.hwnd, nullptr, control.left - form.scrollX, control.top - form.scrollY, control.width,
                 control.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Shows scroll bars where the window's inside is smaller than what its controls cover, and scrolls
// to the given place, kept within what there is to see.
void ScrollTo(NativeForm& form, int x, int y) {
    for (int bar : {SB_HORZ, SB_VERT}) {
        RECT client{};
        GetClientRect(form.hwnd, &client);
        SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
        info.nMax = std::max(0, (bar == SB_HORZ ? form.contentWidth : form.contentHeight) - 1);
        info.nPage = static_cast<UINT>(bar == SB_HORZ ? client.right : client.bottom);
        info.nPos = bar == SB_HORZ ? x : y;
        SetScrollInfo(form.hwnd, bar, &info, TRUE);  // may show or hide a bar, and so resize the inside
    }
    bool moved = false;
    for (int bar : {SB_HORZ, SB_VERT}) {
        SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, 0, 0};
        GetScrollInfo(form.hwnd, bar, &info);
        int& position = bar == SB_HORZ ? form.scrollX : form.scrollY;
        if (info.nPos != position) position = info.nPos, moved = true;
    }
    if (!moved) return;
    for (NativeControl* control : form.controls) PlaceChild(*control);
    InvalidateRect(form.hwnd, nullptr, TRUE);
}

void UpdateScrollBars(NativeForm& form) { ScrollTo(form, form.scrollX, form.scrollY); }

void Scroll(NativeForm& form, int bar, WORD request) {
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(form.hwnd, bar, &info);
    const int line = 16;
    int position = info.nPos;
    switch (request) {
    case SB_LINEUP: position -= line; break;
    case SB_LINEDOWN: position += line; break;
    case SB_PAGEUP: position -= static_cast<int>(info.nPage); break;
    case SB_PAGEDOWN: position += static_cast<int>(info.nPage); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: position = info.nTrackPos; break;
    case SB_TOP: position = info.nMin; break;
    case SB_BOTTOM: position = info.nMax; break;
    default: return;
    }
    if (bar == SB_HORZ) ScrollTo(form, position, form.scrollY);
    else ScrollTo(form, form.scrollX, position);
}

bool CanFocus(const TControl& control) {
    const HWND hwnd = WidgetOf(control);
    return (GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) && IsWindowEnabled(hwnd);
}

// The next control in tab order after the focused one (before it, backwards) that can take the
// focus; an entry reached so selects its whole text.
void MoveFocus(NativeForm& form, bool backwards) {
    const auto& order = form.tabOrder;
    if (order.empty()) return;
    const int count = static_cast<int>(order.size());
    const HWND focus = GetFocus();
    int current = -1;
    for (int i = 0; i < count; ++i)
        if (WidgetOf(*order[static_cast<std::size_t>(i)]) == focus) current = i;
    for (int step = 1; step <= count; ++step) {
        const int start = current < 0 ? (backwards ? count : -1) : current;
        const int index = ((start + (backwards ? -step : step)) % count + count) % count;
        TControl& next = *order[static_cast<std::size_t>(index)];
        if (!CanFocus(next)) continue;
        SetFocus(WidgetOf(next));
        if (next.Native().kind == TControlKind::Edit) SendMessageW(WidgetOf(next), EM_SETSEL, 0, -1);
        return;
    }
}

// Tab and Shift+Tab go round the tab order; Enter presses the focused button, since no button is
// the window's default. Space is the button's own. Returns whether the key was the form's.
bool HandleFormKey(const MSG& message) {
    if (message.message != WM_KEYDOWN && message.message != WM_CHAR) return false;
    NativeForm* form = FormOf(message.hwnd);
    NativeControl* control = nullptr;
    if (!form) {
        control = ControlOf(message.hwnd);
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
    if (control && control->kind == TControlKind::Button) static_cast<TButton*>(control->control)->Click();
    return true;
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    NativeForm* form = FormOf(hwnd);
    if (!form) return DefWindowProcW(hwnd, message, wParam, lParam);
    // Whatever this reaches of the program (a press) runs under the event guard already.
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && lParam) {
            NativeControl* control = ControlOf(reinterpret_cast<HWND>(lParam));
            if (control && control->kind == TControlKind::Button) static_cast<TButton*>(control->control)->Click();
            return 0;
        }
        break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
        if (NativeControl* control = ControlOf(reinterpret_cast<HWND>(lParam))) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, control->textColour);
            SetBkColor(dc, ToColorRef(control->control->Color()));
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
        UpdateScrollBars(*form);
        break;
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (!lParam) Scroll(*form, message == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wParam));
        return 0;
    case WM_MOUSEWHEEL:
        Scroll(*form, SB_VERT, GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? SB_LINEUP : SB_LINEDOWN);
        return 0;
    case WM_ACTIVATE:
        // Like a dialog: the control that had the focus gets it back, at first the first in tab order.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus && IsChild(hwnd, focus)) form->lastFocus = focus;
            return 0;
        }
        if (!HIWORD(wParam)) {  // not while minimised
            HWND target = form->lastFocus;
            if (!target || !IsWindow(target) || !(GetWindowLongW(target, GWL_STYLE) & WS_VISIBLE)) {
                target = nullptr;
                for (TControl* control : form->tabOrder)
                    if (CanFocus(*control)) { target = WidgetOf(*control); break; }
            }
            if (target) SetFocus(target);
            return 0;
        }
        break;
    case WM_SETFOCUS:
        if (form->lastFocus && IsWindow(form->lastFocus) && (GetWindowLongW(form->lastFocus, GWL_STYLE) & WS_VISIBLE))
            SetFocus(form->lastFocus);
        return 0;
    case WM_CLOSE:
        // Closing the main window ends the application; the form itself goes with it.
        ShowWindow(hwnd, SW_HIDE);
        if (hwnd == app.mainWindow) PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK TimerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_TIMER) return DefWindowProcW(hwnd, message, wParam, lParam);
    KillTimer(hwnd, wParam);  // one-shot: the schedule arms the next one
    const auto found = app.timers.find(wParam);
    if (found == app.timers.end()) return 0;
    // The tick runs under the event guard; re-arming the timer, which the system may refuse,
    // is reported the same way rather than thrown through the system's dispatch.
    TTimer* timer = found->second;
    Dispatch([timer](TObject*) { timer->Timeout(); }, timer);
    return 0;
}

std::string LastErrorText(const char* what) {
    const DWORD code = GetLastError();
    if (code == ERROR_SUCCESS) return what;  // refused without a reason
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = std::string(what) + (text ? ": " + Narrow(text) : "");
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) message.pop_back();
    return message;
}

void RegisterClasses() {
    if (app.initialized) return;
    app.instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.style = CS_HREDRAW | CS_VREDRAW;
    form.lpfnWndProc = FormProc;
    form.hInstance = app.instance;
    form.hIcon = LoadIconW(app.instance, L"MAINICON");
    form.hIconSm = static_cast<HICON>(LoadImageW(app.instance, L"MAINICON", IMAGE_ICON, 16, 16, 0));
    form.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    form.lpszClassName = kFormClass;
    if (!RegisterClassExW(&form)) throw EPlatformError(LastErrorText("cannot register the window class"));

    WNDCLASSEXW timers{};
    timers.cbSize = sizeof timers;
    timers.lpfnWndProc = TimerProc;
    timers.hInstance = app.instance;
    timers.lpszClassName = kTimerClass;
    if (!RegisterClassExW(&timers)) throw EPlatformError(LastErrorText("cannot register the timer class"));
    app.timerWindow = CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, app.instance, nullptr);
    if (!app.timerWindow) throw EPlatformError(LastErrorText("cannot create the timer window"));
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

HWND BoxOwner() { return app.mainWindow && IsWindowVisible(app.mainWindow) ? app.mainWindow : nullptr; }

// Modal to every window of the program: the owner is disabled, or with none every window of the thread.
int ShowBox(const std::string& text, const std::string& title, UINT kind) {
    const HWND owner = BoxOwner();
    return MessageBoxW(owner, Widen(text).c_str(), Widen(title).c_str(), kind | MB_OK | (owner ? MB_APPLMODAL : MB_TASKMODAL));
}

}  // namespace

int SystemPixelsPerInch() {
    HDC dc = GetDC(nullptr);
    if (!dc) return 96;
    const int ppi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return ppi > 0 ? ppi : 96;
}

void ProcessMessage(MSG& message) {
    if (HandleFormKey(message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

NativeControl::~NativeControl() {
    if (form) form->controls.erase(std::remove(form->controls.begin(), form->controls.end(), this), form->controls.end());
    if (hwnd) DestroyWindow(hwnd);
    if (font) DeleteObject(font);
    if (ownsBrush && brush) DeleteObject(brush);
}

NativeForm::~NativeForm() {
    if (hwnd == app.mainWindow) app.mainWindow = nullptr;
    if (hwnd) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        DestroyWindow(hwnd);
    }
    if (ownsBrush && brush) DeleteObject(brush);
}

// ---------------------------------------------------------------------------------------------

TControl::TControl(TForm& owner, TControlKind kind) : TComponent(owner), native_(new NativeControl) {
    NativeControl& native = *native_;
    native.control = this;
    native.kind = kind;
    native.form = &owner.Native();
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, exStyle = 0;
    const wchar_t* windowClass = L"STATIC";
    switch (kind) {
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
    native.hwnd = CreateWindowExW(exStyle, windowClass, L"", style, 0, 0, 0, 0, native.form->hwnd, nullptr, app.instance, nullptr);
    if (!native.hwnd) throw EPlatformError(LastErrorText("cannot create a control"));
    if (kind == TControlKind::Edit) SendMessageW(native.hwnd, EM_SETLIMITTEXT, 0, 0);  // no limit of its own
    native.form->controls.push_back(&native);
    native.brush = BrushFor(color_, native.ownsBrush);
    native.textColour = ToColorRef(clWindowText);
}

TControl::~TControl() = default;

int TControl::Left() const { return native_->left; }
int TControl::Top() const { return native_->top; }
int TControl::Width() const { return native_->width; }
int TControl::Height() const { return native_->height; }

void TControl::SetBounds(int left, int top, int width, int height) {
    NativeControl& native = *native_;
    width = std::max(0, width), height = std::max(0, height);
    if (native.left == left && native.top == top && native.width == width && native.height == height) return;
    native.left = left, native.top = top, native.width = width, native.height = height;
    PlaceChild(native);
}

bool TControl::Visible() const { return (GetWindowLongW(native_->hwnd, GWL_STYLE) & WS_VISIBLE) != 0; }

void TControl::SetVisible(bool visible) {
    const HWND hwnd = native_->hwnd;
    const bool hadFocus = GetFocus() == hwnd;
    ShowWindow(hwnd, visible ? SW_SHOWNA : SW_HIDE);
    // A hidden control gives the focus on to the next one, as Tab would, but selects nothing.
    if (!visible && hadFocus) {
        NativeForm& form = *native_->form;
        const auto& order = form.tabOrder;
        const auto at = std::find(order.begin(), order.end(), this);
        for (std::size_t step = 1; at != order.end() && step < order.size(); ++step) {
            TControl* next = order[static_cast<std::size_t>(at - order.begin() + step) % order.size()];
            if (CanFocus(*next)) { SetFocus(WidgetOf(*next)); return; }
        }
        SetFocus(form.hwnd);
    }
}

bool TControl::Focused() const { return GetFocus() == native_->hwnd; }

void TControl::SetColor(TColor color) {
    color_ = color;
    ReplaceBrush(native_->brush, native_->ownsBrush, color);
    InvalidateRect(native_->hwnd, nullptr, TRUE);
}

TLabel::TLabel(TForm& owner) : TControl(owner, TControlKind::Label) {}

std::string TLabel::Caption() const { return Narrow(WindowText(WidgetOf(*this))); }

void TLabel::SetCaption(const std::string& caption) {
    const std::wstring text = Widen(caption);
    if (WindowText(WidgetOf(*this)) == text) return;
    SetWindowTextW(WidgetOf(*this), text.c_str());
    if (LayoutFinished()) AdjustSize();
}

namespace {
void SetStyleBits(HWND hwnd, LONG mask, LONG bits) {
    SetWindowLongW(hwnd, GWL_STYLE, (GetWindowLongW(hwnd, GWL_STYLE) & ~mask) | bits);
    InvalidateRect(hwnd, nullptr, TRUE);
}
}  // namespace

void TLabel::SetAlignment(TAlignment alignment) {
    SetStyleBits(WidgetOf(*this), SS_TYPEMASK, alignment == taCenter ? SS_CENTER : SS_LEFT);
}

void TLabel::SetLayout(TTextLayout layout) {
    SetStyleBits(WidgetOf(*this), SS_CENTERIMAGE, layout == tlCenter ? SS_CENTERIMAGE : 0);
}

// Screen readers name an entry by the label before it in the window's order of children.
void TLabel::SetFocusControl(TControl* control) {
    if (control) SetWindowPos(WidgetOf(*this), GetWindow(WidgetOf(*control), GW_HWNDPREV), 0, 0, 0, 0,
                              SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TLabel::AdjustSize() {
    NativeControl& native = Native();
    const SIZE size = TextSize(native.font, WindowText(native.hwnd));
    SetBounds(native.left, native.top, size.cx, size.cy);
}

TEdit::TEdit(TForm& owner) : TControl(owner, TControlKind::Edit) { SetColor(clWindow); }

std::string TEdit::Text() const { return Narrow(WindowText(WidgetOf(*this))); }
void TEdit::SetText(const std::string& text) { SetWindowTextW(WidgetOf(*this), Widen(text).c_str()); }

TButton::TButton(TForm& owner) : TControl(owner, TControlKind::Button) {}

std::string TButton::Caption() const { return Narrow(WindowText(WidgetOf(*this))); }

void TButton::SetCaption(const std::string& caption) {
    const std::wstring text = Widen(caption);
    if (WindowText(WidgetOf(*this)) != text) SetWindowTextW(WidgetOf(*this), text.c_str());
}

// ---------------------------------------------------------------------------------------------

TTimer::TTimer(TForm& owner) : TComponent(owner), native_(new NativeTimer) {
    native_->id = app.nextTimerId++;
    app.timers[native_->id] = this;
}

TTimer::~TTimer() {
    StopNative();
    app.timers.erase(native_->id);
}

// WM_TIMER is dispatched by the modal loops of the boxes too, so the clock ticks on beneath them.
void TTimer::StartNative(int ms) {
    if (!app.timerWindow || !SetTimer(app.timerWindow, native_->id, static_cast<UINT>(std::max(0, ms)), nullptr))
        throw EPlatformError("Not enough timers available");
}

void TTimer::StopNative() {
    if (app.timerWindow) KillTimer(app.timerWindow, native_->id);
}

// ---------------------------------------------------------------------------------------------

TForm::TForm() : native_(new NativeForm) {
    RegisterClasses();
    NativeForm& native = *native_;
    native.form = this;
    native.hwnd = CreateWindowExW(WS_EX_APPWINDOW | WS_EX_CONTROLPARENT, kFormClass, L"",
                                  WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL | WS_CLIPCHILDREN, 0, 0, 0, 0, nullptr,
                                  nullptr, app.instance, nullptr);
    if (!native.hwnd) throw EPlatformError(LastErrorText("cannot create a window"));
    SetWindowLongPtrW(native.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&native));
    SetColor(clBtnFace);
}

TForm::~TForm() {
    components_.clear();  // the controls' windows go before the window that holds them
}

std::string TForm::Caption() const { return Narrow(WindowText(native_->hwnd)); }
void TForm::SetCaption(const std::string& caption) { SetWindowTextW(native_->hwnd, Widen(caption).c_str()); }

void TForm::SetBounds(int left, int top, int width, int height) {
    SetWindowPos(native_->hwnd, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::SetColor(TColor color) {
    ReplaceBrush(native_->brush, native_->ownsBrush, color);
    InvalidateRect(native_->hwnd, nullptr, TRUE);
}

int TForm::MeasureLineHeight(const TFont& font) const {
    HFONT measured = NewFont(font);
    const int height = TextSize(measured, L"0").cy;
    DeleteObject(measured);
    return height;
}

void TForm::ApplyFont(TControl& control) {
    const TFont& font = control.OwnFont() ? *control.OwnFont() : font_;
    NativeControl& native = control.Native();
    HFONT previous = native.font;
    native.font = NewFont(font);
    native.textColour = ToColorRef(font.Color);
    SendMessageW(native.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(native.font), TRUE);
    if (previous) DeleteObject(previous);
    control.AdjustSize();
}

void TForm::LinkTabOrder(const std::vector<TControl*>& order) { native_->tabOrder = order; }

void TForm::UpdateContentExtent() {
    NativeForm& native = *native_;
    native.contentWidth = native.contentHeight = 0;
    for (const NativeControl* control : native.controls) {
        native.contentWidth = std::max(native.contentWidth, control->left + control->width);
        native.contentHeight = std::max(native.contentHeight, control->top + control->height);
    }
    UpdateScrollBars(native);
}

void TForm::Show() {
    ShowWindow(native_->hwnd, SW_SHOW);
    UpdateWindow(native_->hwnd);
}

void TForm::Close() { SendMessageW(native_->hwnd, WM_CLOSE, 0, 0); }
bool TForm::Visible() const { return IsWindowVisible(native_->hwnd) != FALSE; }

// ---------------------------------------------------------------------------------------------

void TApplication::Initialize() {
    RegisterClasses();
    // Without a desktop (wine with no display) every window is refused: find out before any form.
    HWND probe = CreateWindowExW(0, kFormClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr, nullptr, app.instance, nullptr);
    if (!probe) throw EPlatformError(LastErrorText("cannot open a window on the desktop"));
    DestroyWindow(probe);
    app.desktop = true;
    // The timers follow the system's tick; at 1 ms a tick comes within a millisecond of its second.
    if (!app.finerTicks) app.finerTicks = timeBeginPeriod(1) == TIMERR_NOERROR;
}

void TApplication::Run() {
    if (forms_.empty()) return;
    const HWND main = WindowOf(*forms_.front());
    app.mainWindow = main;
    ShowWindow(main, StartupShowCommand());
    UpdateWindow(main);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) ProcessMessage(message);
}

void TApplication::Terminate() { PostQuitMessage(0); }

void TApplication::ShowException(const Exception& error) { ShowBox(ErrorBoxText(error.Message()), title_, MB_ICONERROR); }

void TApplication::Shutdown() {
    forms_.clear();
    if (app.finerTicks) timeEndPeriod(1);
    app.finerTicks = false;
    app.desktop = false;
    if (app.initialized) {
        DestroyWindow(app.timerWindow);
        app.timerWindow = nullptr;
        UnregisterClassW(kFormClass, app.instance);
        UnregisterClassW(kTimerClass, app.instance);
        app.initialized = false;
    }
}

// A message box under the application's title with no icon and its one OK, the default button,
// which Enter, Escape and the close box press; it opens at the centre of the screen.
int MessageDlg(const std::string& text, TMsgDlgType, TMsgDlgBtn, int) {
    ShowBox(text, Application->Title(), 0);
    return mrOk;
}

void ShowLastResortBox(const std::string& text) {
    if (app.desktop) MessageBoxW(nullptr, Widen(text).c_str(), L"Application Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}
