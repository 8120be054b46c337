// The Win32 window backend's boxes: MessageBoxW as the error boxes, and the about box as a dialog
// of its own, built from a template in memory; each modal to every window of the program.
#include "Win32Native.h"
#include "platform/WindowBackend.h"

#include <algorithm>
#include <vector>

namespace {

HWND BoxOwner() { return Win32::session.mainWindow && IsWindowVisible(Win32::session.mainWindow) ? Win32::session.mainWindow : nullptr; }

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
    int widest = 0;  // the box's outer width at most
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

// Where the about box and its controls go: the box on the screen, the controls inside it.
struct AboutBoxPlaces {
    RECT box{}, text{}, button{};
    SIZE inside{};
};

// The text as wide as its longest line, wrapped at words only past the box's widest; the button
// centred below it; the box at the centre of the screen. Margins and the button in dialog units of
// the font; the frame is that of a window of `style` and `exStyle`.
AboutBoxPlaces PlaceAboutBox(const AboutBoxContent& content, DWORD style, DWORD exStyle) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, content.font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const int unitX = std::max(1, static_cast<int>(metrics.tmAveCharWidth)), unitY = metrics.tmHeight;
    const int marginX = 7 * unitX / 4, marginY = 7 * unitY / 8;
    const int buttonWidth = 50 * unitX / 4, buttonHeight = 14 * unitY / 8;

    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const int widestText = content.widest - (frame.right - frame.left) - 2 * marginX;
    const UINT format = DT_CALCRECT | DT_EXPANDTABS | DT_NOPREFIX;
    RECT measured{0, 0, 0, 0};
    DrawTextW(dc, content.text.c_str(), -1, &measured, format);
    if (measured.right > widestText) {
        measured = RECT{0, 0, widestText, 0};
        DrawTextW(dc, content.text.c_str(), -1, &measured, format | DT_WORDBREAK);
    }
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);

    const int textWidth = std::min(static_cast<int>(measured.right), widestText), textHeight = measured.bottom;
    const int insideWidth = std::max(textWidth, buttonWidth) + 2 * marginX;
    const int insideHeight = marginY + textHeight + marginY + buttonHeight + marginY;
    const int width = insideWidth + frame.right - frame.left, height = insideHeight + frame.bottom - frame.top;
    const int left = (screenWidth - width) / 2, top = (screenHeight - height) / 2;
    const int buttonLeft = (insideWidth - buttonWidth) / 2, buttonTop = 2 * marginY + textHeight;
    return {RECT{left, top, left + width, top + height}, RECT{marginX, marginY, marginX + textWidth, marginY + textHeight},
            RECT{buttonLeft, buttonTop, buttonLeft + buttonWidth, buttonTop + buttonHeight}, SIZE{insideWidth, insideHeight}};
}

const DWORD kAboutBoxStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | WS_VISIBLE;
const DWORD kAboutBoxExStyle = WS_EX_DLGMODALFRAME;  // as the dialog manager makes a DS_MODALFRAME box

// The box's inside in the template as large as laid out, in the dialog units of a box with no font
// of its own, so that the box is made at about its place and size: under wine a window manager
// that saw a box first at a template's empty size at times kept it at that size, a frame alone.
std::vector<WORD> AboutBoxTemplate(const std::wstring& title, const AboutBoxContent& content) {
    const SIZE inside = PlaceAboutBox(content, kAboutBoxStyle, kAboutBoxExStyle).inside;
    const LONG units = GetDialogBaseUnits();
    const int unitX = std::max(1, static_cast<int>(LOWORD(units))), unitY = std::max(1, static_cast<int>(HIWORD(units)));
    DLGTEMPLATE box{};
    box.style = kAboutBoxStyle;
    box.cdit = 2;
    box.cx = static_cast<short>(std::min<LONG>(0x7FFF, (inside.cx * 4 + unitX - 1) / unitX));
    box.cy = static_cast<short>(std::min<LONG>(0x7FFF, (inside.cy * 8 + unitY - 1) / unitY));
    std::vector<WORD> words;
    AppendToTemplate(words, &box, sizeof box);
    words.push_back(0);  // no menu
    words.push_back(0);  // the dialog class
    AppendToTemplate(words, title);
    AppendItem(words, SS_LEFT | SS_NOPREFIX, kTextId, 0x0082, L"");
    AppendItem(words, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, IDOK, 0x0080, L"OK");
    return words;
}

void SetPlace(HWND window, const RECT& place) {
    SetWindowPos(window, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void LayOutAboutBox(HWND box, const AboutBoxContent& content) {
    HWND text = GetDlgItem(box, kTextId), button = GetDlgItem(box, IDOK);
    SetWindowTextW(text, content.text.c_str());
    SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(content.font), FALSE);
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(content.font), FALSE);
    const AboutBoxPlaces places = PlaceAboutBox(content, static_cast<DWORD>(GetWindowLongW(box, GWL_STYLE)),
                                                static_cast<DWORD>(GetWindowLongW(box, GWL_EXSTYLE)));
    SetPlace(text, places.text);
    SetPlace(button, places.button);
    SetPlace(box, places.box);  // to the pixel
}

// With no owner for a dialog to disable, every window of the thread is, as for a task-modal box.
std::vector<HWND> DisableThreadWindows() {
    std::vector<HWND> disabled;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) CALLBACK -> BOOL {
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

void NativeErrorBox(const std::string& title, const std::string& text) { ShowBox(text, title, MB_ICONERROR); }

int ScreenWidth() { return GetSystemMetrics(SM_CXSCREEN); }

void NativeAboutBox(const std::string& title, const std::string& text, int widest) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    AboutBoxContent content{Widen(text), CreateFontIndirectW(&metrics.lfMessageFont), widest};
    const std::vector<WORD> box = AboutBoxTemplate(Widen(title), content);
    const HWND owner = BoxOwner();
    const std::vector<HWND> disabled = owner ? std::vector<HWND>{} : DisableThreadWindows();
    DialogBoxIndirectParamW(Win32::session.instance, reinterpret_cast<const DLGTEMPLATE*>(box.data()), owner, AboutBoxProc,
                            reinterpret_cast<LPARAM>(&content));
    for (HWND window : disabled) EnableWindow(window, TRUE);
    DeleteObject(content.font);
}

void ShowLastResortBox(const std::string& text) {
    if (Win32::session.desktop) MessageBoxW(nullptr, Widen(text).c_str(), L"Application Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}
