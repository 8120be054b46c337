// The Win32 side of the window tests: modal boxes found among the thread's windows and answered
// from a thread timer (the boxes' own loops dispatch it), waits that pump the thread's messages.
#include "platform/win32/Win32Native.h"
#include "tests/WindowTestSupport.h"

#include <cstdlib>
#include <deque>
#include <vector>

namespace {

// The message box or dialog of this thread that is open and takes input now.
HWND OpenBox() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) CALLBACK -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(hwnd, name, 16);
            if (std::wstring(name) != L"#32770" || !IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd)) return TRUE;
            *reinterpret_cast<HWND*>(out) = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::string TextOf(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return Narrow(text);
}

// A message box shows its text in the static control 0xFFFF.
std::string BoxText(HWND box) {
    if (HWND text = GetDlgItem(box, 0xFFFF)) return TextOf(text);
    return {};
}

std::deque<std::shared_ptr<ModalBox>> waiting;

void CALLBACK AnswerWaiting(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = OpenBox();
    if (!box || waiting.empty()) return;
    auto answered = waiting.front();
    waiting.pop_front();
    answered->title = TextOf(box);
    answered->text = BoxText(box);
    answered->seen = true;
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    if (waiting.empty()) KillTimer(nullptr, timer);
}

void CALLBACK RejectOpenBox(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    HWND box = OpenBox();
    if (!box) return;
    // Escape, as the box's loop would see it from the keyboard.
    HWND focus = GetFocus();
    PostMessageW(focus && IsChild(box, focus) ? focus : box, WM_KEYDOWN, VK_ESCAPE, 1);
}

}  // namespace

std::shared_ptr<ModalBox> AnswerNextModalBox() {
    auto box = std::make_shared<ModalBox>();
    waiting.push_back(box);
    SetTimer(nullptr, 0, 5, AnswerWaiting);
    return box;
}

void RejectModalBoxAfter(int ms) { SetTimer(nullptr, 0, static_cast<UINT>(ms), RejectOpenBox); }

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    for (;;) {
        if (condition()) return true;
        if (GetTickCount64() >= deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ProcessMessage(message);
    }
}

int FontPixelHeight(const TControl& control) {
    const auto font = reinterpret_cast<HFONT>(SendMessageW(WidgetOf(control), WM_GETFONT, 0, 0));
    LOGFONTW spec{};
    if (!font || !GetObjectW(font, sizeof spec, &spec)) return 0;
    return std::abs(spec.lfHeight);
}

ControlImage WindowImage(HWND hwnd);
ControlImage DrawnImage(const TControl& control) { return WindowImage(WidgetOf(control)); }

// Read from the window's own surface once it has painted what it owes.
ControlImage WindowImage(HWND hwnd) {
    UpdateWindow(hwnd);
    RECT client{};
    GetClientRect(hwnd, &client);
    ControlImage drawn{client.right, client.bottom, {}};
    HDC source = GetDC(hwnd);
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), drawn.width, -drawn.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, drawn.width, drawn.height, source, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* pixels = static_cast<const std::uint8_t*>(bits);
    for (int i = 0; bits && i < drawn.width * drawn.height; ++i)
        drawn.pixels.push_back({pixels[4 * i + 2], pixels[4 * i + 1], pixels[4 * i]});
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(hwnd, source);
    return drawn;
}

// The colours Windows' high-contrast black theme sets, as it sets them: through SetSysColors,
// which tells every window with WM_SYSCOLORCHANGE.
struct ScopedDarkScheme::Saved {
    std::vector<int> indexes;
    std::vector<COLORREF> colours;
};

namespace {

const std::vector<std::pair<int, COLORREF>> kHighContrastBlack = {
    {COLOR_WINDOW, RGB(0, 0, 0)},        {COLOR_WINDOWTEXT, RGB(255, 255, 255)}, {COLOR_BTNFACE, RGB(0, 0, 0)},
    {COLOR_BTNTEXT, RGB(255, 255, 255)}, {COLOR_HIGHLIGHT, RGB(26, 235, 255)},   {COLOR_HIGHLIGHTTEXT, RGB(0, 0, 0)}};

void SetColours(const std::vector<int>& indexes, const std::vector<COLORREF>& colours) {
    SetSysColors(static_cast<int>(indexes.size()), indexes.data(), colours.data());
    WaitUntil([] { return false; }, 50);  // the change's messages handled
}

}  // namespace

ScopedDarkScheme::ScopedDarkScheme() : saved_(new Saved) {
    std::vector<COLORREF> colours;
    for (const auto& [index, colour] : kHighContrastBlack) {
        saved_->indexes.push_back(index);
        saved_->colours.push_back(GetSysColor(index));
        colours.push_back(colour);
    }
    SetColours(saved_->indexes, colours);
}

ScopedDarkScheme::~ScopedDarkScheme() { SetColours(saved_->indexes, saved_->colours); }
