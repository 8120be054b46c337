// The Win32 backend of the form library: a window of its own class as the form, STATIC, EDIT and
// BUTTON child windows as its controls, a re-armed one-shot SetTimer on a message-only window, and
// MessageBoxW as the error boxes, a dialog of its own as the about box. The keys a dialog would
// handle (Tab, Enter) are handled in the loop. It does the native steps of WindowBackend.h; the state and
// the rules are Forms.cpp's.
#include "Win32Native.h"
#include "platform/WindowBackend.h"

#include <initguid.h>  // defines, here, the identifiers oleacc.h declares
#include <oleacc.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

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
    bool com = false;
    IAccPropServices* annotations = nullptr;  // what screen readers read beside the standard controls'
} app;

COLORREF ToColorRef(RgbColor color) { return RGB(color.red, color.green, color.blue); }

void ReplaceBrush(HBRUSH& brush, COLORREF colour) {
    if (brush) DeleteObject(brush);
    brush = CreateSolidBrush(colour);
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

void PlaceChild(const NativeControl& native) {
    const NativeForm& form = *native.form;
    const TControl& control = *native.control;
    SetWindowPos(native.hwnd, nullptr, control.Left() - form.scrollX, control.Top() - form.scrollY, control.Width(),
                 control.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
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
    if (control && control->control->Kind() == TControlKind::Button) static_cast<TButton*>(control->control)->Click();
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
            if (control && control->control->Kind() == TControlKind::Button) static_cast<TButton*>(control->control)->Click();
            return 0;
        }
        break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
        if (NativeControl* control = ControlOf(reinterpret_cast<HWND>(lParam))) {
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
        UpdateScrollBars(*form);
        break;
    case WM_SYSCOLORCHANGE:
        SystemColorsChanged();
        break;
    case WM_SETTINGCHANGE:
        if (wParam == SPI_SETHIGHCONTRAST) SystemColorsChanged();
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
                const TControl* first = form->form->NextFocusable(nullptr);
                target = first ? WidgetOf(*first) : nullptr;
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
    found->second->Timeout();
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

// The about box is a dialog of its own: wine's message box wraps its text at its template's width
// (176 dialog units), parting lines that would fit in half the screen.
struct AboutBoxContent {
    std::wstring text;
    HFONT font = nullptr;
};

const WORD kTextId = 0xFFFF;  // as in a message box, where tests read the text

void AppendToTemplate(std::vector<WORD>& words, const void* data, std::size_t bytes) {
    const WORD* begin = static_cast<const WORD*>(data);
    words.insert(words.end(), begin, begin + bytes / sizeof(WORD));
}

void AppendToTemplate(std::vector<WORD>& words, const std::wstring& text) {
    words.insert(words.end(), text.begin(), text.end());
    words.push_back(0);
}

// One item of the predefined class `atom`; its place is set once the text is measured.
void AppendItem(std::vector<WORD>& words, DWORD style, WORD id, WORD atom, const std::wstring& text) {
    if (words.size() % 2) words.push_back(0);  // items start on a DWORD
    DLGITEMTEMPLATE item{};
    item.style = style | WS_CHILD | WS_VISIBLE;
    item.id = id;
    AppendToTemplate(words, &item, sizeof item);
    words.push_back(0xFFFF);
    words.push_back(atom);
    AppendToTemplate(words, text);
    words.push_back(0);  // no creation data
}

std::vector<WORD> AboutBoxTemplate(const std::wstring& title) {
    std::vector<WORD> words;
    DLGTEMPLATE box{};
    box.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
    box.cdit = 2;
    AppendToTemplate(words, &box, sizeof box);
    words.push_back(0);  // no menu
    words.push_back(0);  // the dialog class
    AppendToTemplate(words, title);
    AppendItem(words, SS_LEFT | SS_NOPREFIX, kTextId, 0x0082, L"");
    AppendItem(words, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, IDOK, 0x0080, L"OK");
    return words;
}

// The text as wide as its longest line, wrapped at words only past half the screen; the button
// centred below it; the box at the centre of the screen. Margins and the button in dialog units of
// the font.
void LayOutAboutBox(HWND box, const AboutBoxContent& content) {
    HWND text = GetDlgItem(box, kTextId), button = GetDlgItem(box, IDOK);
    SetWindowTextW(text, content.text.c_str());
    SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(content.font), FALSE);
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(content.font), FALSE);

    HDC dc = GetDC(box);
    HGDIOBJ previous = SelectObject(dc, content.font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const int unitX = std::max(1, static_cast<int>(metrics.tmAveCharWidth)), unitY = metrics.tmHeight;
    const int marginX = 7 * unitX / 4, marginY = 7 * unitY / 8;
    const int buttonWidth = 50 * unitX / 4, buttonHeight = 14 * unitY / 8;

    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(box, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(box, GWL_EXSTYLE)));
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const int widest = screenWidth / 2 - (frame.right - frame.left) - 2 * marginX;
    const UINT format = DT_CALCRECT | DT_EXPANDTABS | DT_NOPREFIX;
    RECT measured{0, 0, 0, 0};
    DrawTextW(dc, content.text.c_str(), -1, &measured, format);
    if (measured.right > widest) {
        measured = RECT{0, 0, widest, 0};
        DrawTextW(dc, content.text.c_str(), -1, &measured, format | DT_WORDBREAK);
    }
    SelectObject(dc, previous);
    ReleaseDC(box, dc);

    const int textWidth = std::min(static_cast<int>(measured.right), widest), textHeight = measured.bottom;
    const int insideWidth = std::max(textWidth, buttonWidth) + 2 * marginX;
    const int insideHeight = marginY + textHeight + marginY + buttonHeight + marginY;
    SetWindowPos(text, nullptr, marginX, marginY, textWidth, textHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(button, nullptr, (insideWidth - buttonWidth) / 2, 2 * marginY + textHeight, buttonWidth, buttonHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    const int width = insideWidth + frame.right - frame.left, height = insideHeight + frame.bottom - frame.top;
    SetWindowPos(box, nullptr, (screenWidth - width) / 2, (screenHeight - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// With no owner for a dialog to disable, every window of the thread is, as for a task-modal box.
std::vector<HWND> DisableThreadWindows() {
    std::vector<HWND> disabled;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            if (IsWindowEnabled(hwnd) && !EnableWindow(hwnd, FALSE)) reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&disabled));
    return disabled;
}

// Enter and Escape reach here as IDOK and IDCANCEL through the dialog's own loop, the close box as
// IDCANCEL; ticks go on in that loop.
INT_PTR CALLBACK AboutBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        LayOutAboutBox(box, *reinterpret_cast<const AboutBoxContent*>(lParam));
        return TRUE;  // the focus on OK, the first that takes it
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(box, IDOK);
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace

// A system colour's value is Windows' own number of it under the top bit.
RgbColor SystemColorRgb(TColor systemColor) {
    const COLORREF colour = GetSysColor(static_cast<int>(systemColor & 0xFF));
    return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}

bool SystemHighContrast() {
    HIGHCONTRASTW setting{};
    setting.cbSize = sizeof setting;
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof setting, &setting, 0) && (setting.dwFlags & HCF_HIGHCONTRASTON);
}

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
    if (described && app.annotations)
        app.annotations->ClearHwndProps(hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &PROPID_ACC_DESCRIPTION, 1);
    if (form) form->controls.erase(std::remove(form->controls.begin(), form->controls.end(), this), form->controls.end());
    if (hwnd) DestroyWindow(hwnd);
    if (font) DeleteObject(font);
    if (brush) DeleteObject(brush);
}

NativeForm::~NativeForm() {
    if (hwnd == app.mainWindow) app.mainWindow = nullptr;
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
    native->hwnd = CreateWindowExW(exStyle, windowClass, L"", style, 0, 0, 0, 0, native->form->hwnd, nullptr, app.instance, nullptr);
    if (!native->hwnd) throw EPlatformError(LastErrorText("cannot create a control"));
    if (control.Kind() == TControlKind::Edit) SendMessageW(native->hwnd, EM_SETLIMITTEXT, 0, 0);  // no limit of its own
    native->form->controls.push_back(native.get());
    return native.release();
}

void DestroyNativeControl(NativeControl* control) { delete control; }

void NativePlace(NativeControl& control, int, int, int, int) { PlaceChild(control); }

void NativeSetVisible(NativeControl& control, bool visible) { ShowWindow(control.hwnd, visible ? SW_SHOWNA : SW_HIDE); }

void NativeSetColors(NativeControl& control, RgbColor background, RgbColor text) {
    control.backColour = ToColorRef(background), control.textColour = ToColorRef(text);
    ReplaceBrush(control.brush, control.backColour);
    InvalidateRect(control.hwnd, nullptr, TRUE);
}

void NativeSetFont(NativeControl& control, const TFont& font) {
    HFONT previous = control.font;
    control.font = NewFont(font);
    SendMessageW(control.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(control.font), TRUE);
    if (previous) DeleteObject(previous);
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

bool NativeHasFocus(const NativeControl& control) { return GetFocus() == control.hwnd; }
void NativeFocus(NativeControl& control) { SetFocus(control.hwnd); }

void NativeSetText(NativeControl& control, const std::string& text) { SetWindowTextW(control.hwnd, Widen(text).c_str()); }
std::string NativeText(const NativeControl& control) { return Narrow(WindowText(control.hwnd)); }

void NativeTextExtent(const NativeControl& control, int& width, int& height) {
    const SIZE size = TextSize(control.font, WindowText(control.hwnd));
    width = size.cx, height = size.cy;
}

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

NativeTimer* NewNativeTimer(TTimer& timer) {
    auto* native = new NativeTimer{app.nextTimerId++};
    app.timers[native->id] = &timer;
    return native;
}

void DestroyNativeTimer(NativeTimer* timer) {
    app.timers.erase(timer->id);
    delete timer;
}

// WM_TIMER is dispatched by the modal loops of the boxes too, so the clock ticks on beneath them.
void NativeStartTimer(NativeTimer& timer, int ms) {
    if (!app.timerWindow || !SetTimer(app.timerWindow, timer.id, static_cast<UINT>(std::max(0, ms)), nullptr))
        throw EPlatformError("Not enough timers available");
}

void NativeStopTimer(NativeTimer& timer) {
    if (app.timerWindow) KillTimer(app.timerWindow, timer.id);
}

// ---------------------------------------------------------------------------------------------

NativeForm* NewNativeForm(TForm& form) {
    RegisterClasses();
    auto native = std::make_unique<NativeForm>();
    native->form = &form;
    native->hwnd = CreateWindowExW(WS_EX_APPWINDOW | WS_EX_CONTROLPARENT, kFormClass, L"",
                                   WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL | WS_CLIPCHILDREN, 0, 0, 0, 0, nullptr,
                                   nullptr, app.instance, nullptr);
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

void NativeSetContentExtent(NativeForm& form, int width, int height) {
    form.contentWidth = width, form.contentHeight = height;
    UpdateScrollBars(form);
}

void NativeLinkTabOrder(NativeForm&, const std::vector<TControl*>&) {}  // MoveFocus goes by the form's list

void NativeFocusForm(NativeForm& form) { SetFocus(form.hwnd); }

int NativeLineHeight(const TFont& font) {
    HFONT measured = NewFont(font);
    const int height = TextSize(measured, L"0").cy;
    DeleteObject(measured);
    return height;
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
    HWND probe = CreateWindowExW(0, kFormClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr, nullptr, app.instance, nullptr);
    if (!probe) throw EPlatformError(LastErrorText("cannot open a window on the desktop"));
    DestroyWindow(probe);
    app.desktop = true;
    app.com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    if (app.com && !app.annotations)
        CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                         reinterpret_cast<void**>(&app.annotations));
    // The timers follow the system's tick; at 1 ms a tick comes within a millisecond of its second.
    if (!app.finerTicks) app.finerTicks = timeBeginPeriod(1) == TIMERR_NOERROR;
}

void NativeRun(TForm& mainForm) {
    const HWND main = WindowOf(mainForm);
    app.mainWindow = main;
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
    app.desktop = false;
    if (app.initialized) {
        DestroyWindow(app.timerWindow);
        app.timerWindow = nullptr;
        UnregisterClassW(kFormClass, app.instance);
        UnregisterClassW(kTimerClass, app.instance);
        app.initialized = false;
    }
}

void NativeErrorBox(const std::string& title, const std::string& text) { ShowBox(text, title, MB_ICONERROR); }

void NativeAboutBox(const std::string& title, const std::string& text) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    AboutBoxContent content{Widen(text), CreateFontIndirectW(&metrics.lfMessageFont)};
    const std::vector<WORD> box = AboutBoxTemplate(Widen(title));
    const HWND owner = BoxOwner();
    const std::vector<HWND> disabled = owner ? std::vector<HWND>{} : DisableThreadWindows();
    DialogBoxIndirectParamW(app.instance, reinterpret_cast<const DLGTEMPLATE*>(box.data()), owner, AboutBoxProc,
                            reinterpret_cast<LPARAM>(&content));
    for (HWND window : disabled) EnableWindow(window, TRUE);
    DeleteObject(content.font);
}

void ShowLastResortBox(const std::string& text) {
    if (app.desktop) MessageBoxW(nullptr, Widen(text).c_str(), L"Application Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}
