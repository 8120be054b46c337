// The window's real child windows pressed and typed into through the system's input queue: the
// keyboard's focus round, the entries' selection, Enter and Space, mouse clicks, and the scroll
// bars of a window made small.
#include "platform/WindowBackend.h"
#include "platform/win32/Win32Native.h"
#include "tests/WindowTestSupport.h"

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>
#include <utility>

namespace {

void Send(std::vector<INPUT> inputs) {
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

INPUT KeyInput(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

// Pumps the thread's messages until the release of `key` has been handled.
bool PumpUntilReleased(WORD key) {
    bool released = false;
    const ULONGLONG deadline = GetTickCount64() + 3000;
    while (!released && GetTickCount64() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            const bool last = message.message == WM_KEYUP && message.wParam == key;
            ProcessMessage(message);
            released = released || last;
        }
    }
    return released;
}

void Press(WORD key, bool shift = false) {
    std::vector<INPUT> inputs;
    if (shift) inputs.push_back(KeyInput(VK_SHIFT, false));
    inputs.push_back(KeyInput(key, false));
    inputs.push_back(KeyInput(key, true));
    if (shift) inputs.push_back(KeyInput(VK_SHIFT, true));
    Send(inputs);
    EXPECT_TRUE(PumpUntilReleased(shift ? VK_SHIFT : key));
}

// A left click at a point of a control, as the mouse gives it.
void Click(HWND hwnd, int x, int y) {
    POINT point{x, y};
    ClientToScreen(hwnd, &point);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT inputs[3] = {};
    for (INPUT& input : inputs) {
        input.type = INPUT_MOUSE;
        input.mi.dx = static_cast<LONG>((point.x * 65536LL + width / 2) / width);
        input.mi.dy = static_cast<LONG>((point.y * 65536LL + height / 2) / height);
        input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE;
    }
    inputs[0].mi.dwFlags |= MOUSEEVENTF_MOVE;
    inputs[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    inputs[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    SendInput(3, inputs, sizeof(INPUT));
    bool released = false;
    const ULONGLONG deadline = GetTickCount64() + 3000;
    while (!released && GetTickCount64() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            released = released || message.message == WM_LBUTTONUP;
            ProcessMessage(message);
        }
    }
    EXPECT_TRUE(released);
}

void ClickMiddle(const TControl& control) {
    RECT inside{};
    GetClientRect(WidgetOf(control), &inside);
    Click(WidgetOf(control), inside.right / 2, inside.bottom / 2);
}

class ShownWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        form->Show();
        SetForegroundWindow(WindowOf(*form));
        ASSERT_TRUE(WaitUntil([&] { return GetActiveWindow() == WindowOf(*form) && GetFocus() != nullptr; }));
    }
};

TEST_F(ShownWindowTest, KeyboardFocusStartsOnExitAndTabGoesRoundTheButtonsAndEntries) {
    EXPECT_TRUE(form->Button6->Focused());
    const auto focusRound = [&](bool backwards) { return FocusRound(*form, [&] { Press(VK_TAB, backwards); }); };
    EXPECT_EQ(focusRound(false), (std::vector<TControl*>{form->Button6, form->Button1, form->Edit1, form->Edit2,
                                                         form->Button2, form->Button3, form->Button4, form->Button6}));
    SetFocus(WidgetOf(*form->Button6));
    EXPECT_EQ(focusRound(true), (std::vector<TControl*>{form->Button6, form->Button4, form->Button3, form->Button2,
                                                        form->Edit2, form->Edit1, form->Button1, form->Button6}));
    form->Button4->Click();
    SetFocus(WidgetOf(*form->Button6));
    const auto round = focusRound(false);
    EXPECT_EQ(round[6], form->Button5);
    EXPECT_EQ(round[7], form->Button6);
}

TEST_F(ShownWindowTest, EntriesSelectAllWhenTabbedIntoButNotWhenClicked) {
    const auto selection = [](const TControl& edit) {
        DWORD start = 0, end = 0;
        SendMessageW(WidgetOf(edit), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        return std::pair<int, int>(static_cast<int>(start), static_cast<int>(end));
    };
    RECT inside{};
    GetClientRect(WidgetOf(*form->Edit2), &inside);
    Click(WidgetOf(*form->Edit2), 2, inside.bottom / 2);
    EXPECT_TRUE(form->Edit2->Focused());
    EXPECT_EQ(selection(*form->Edit2).first, selection(*form->Edit2).second);
    SetFocus(WidgetOf(*form->Button1));
    Press(VK_TAB);
    EXPECT_TRUE(form->Edit1->Focused());
    EXPECT_EQ(selection(*form->Edit1), (std::pair<int, int>(0, 1)));
}

TEST_F(ShownWindowTest, EnterAndSpacePressTheFocusedButton) {
    SetFocus(WidgetOf(*form->Button4));
    Press(VK_SPACE);
    EXPECT_EQ(state->SoundOn(), 1);
    EXPECT_TRUE(form->Button5->Focused());  // the hidden switch gave the focus on to its other half
    Press(VK_RETURN);
    EXPECT_EQ(state->SoundOn(), 0);
}

// The switch's two buttons share one place: the focus stays there, so Space only ever switches.
TEST_F(ShownWindowTest, SpacePressedAgainAndAgainOnTheSoundSwitchOnlyAlternatesIt) {
    SetFocus(WidgetOf(*form->Button4));
    for (int press = 1; press <= 5; ++press) {
        Press(VK_SPACE);
        EXPECT_EQ(state->SoundOn(), press % 2) << "press " << press;
        TButton* shown = press % 2 ? form->Button5 : form->Button4;
        EXPECT_TRUE(shown->Focused()) << "press " << press;
    }
    EXPECT_TRUE(form->Visible());
}

TEST_F(ShownWindowTest, EnterInAnEntryPressesNothing) {
    SetFocus(WidgetOf(*form->Edit1));
    Press(VK_RETURN);
    EXPECT_EQ(form->Button1->Caption(), "Установить");
    EXPECT_EQ(form->Edit1->Text(), "7");
}

TEST_F(ShownWindowTest, RealPressesReachTheHandlers) {
    ClickMiddle(*form->Button4);
    EXPECT_EQ(state->SoundOn(), 1);
    ClickMiddle(*form->Edit1);
    SendMessageW(WidgetOf(*form->Edit1), EM_SETSEL, 0, -1);
    Press('1');
    Press('5');
    EXPECT_EQ(form->Edit1->Text(), "15");
    ClickMiddle(*form->Button1);
    EXPECT_EQ(form->Label4->Caption(), "00:15:00");
}

TEST_F(WindowTest, ScrollBarsAppearWhenTheWindowIsSmallerThanItsControls) {
    form->Show();
    const HWND window = WindowOf(*form);
    const auto bars = [&] { return GetWindowLongW(window, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL); };
    EXPECT_EQ(bars(), 0);
    SetWindowPos(window, nullptr, 0, 0, form->Button6->Left() / 2, form->Button6->Top() / 2, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_TRUE(WaitUntil([&] { return bars() == (WS_HSCROLL | WS_VSCROLL); }));
    RECT before{}, after{};
    GetWindowRect(WidgetOf(*form->Button6), &before);
    SendMessageW(window, WM_HSCROLL, SB_RIGHT, 0);
    GetWindowRect(WidgetOf(*form->Button6), &after);
    EXPECT_LT(after.left, before.left);  // the control's window moves with the view
    EXPECT_EQ(form->Button6->Left(), MulDivRound(328, form->Label1->Height(), 16));  // its place in the layout does not
}

// The colours come from the controls' colour messages: white behind the time, silver behind an
// armed entry, the system's colours elsewhere.
TEST_F(WindowTest, ControlsAskTheirColoursOfTheForm) {
    const auto background = [&](const TControl& control, UINT message) {
        HDC dc = GetDC(WidgetOf(control));
        SendMessageW(WindowOf(*form), message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(WidgetOf(control)));
        const COLORREF colour = GetBkColor(dc);
        ReleaseDC(WidgetOf(control), dc);
        return colour;
    };
    EXPECT_EQ(background(*form->Label3, WM_CTLCOLORSTATIC), RGB(255, 255, 255));
    EXPECT_EQ(background(*form->Label1, WM_CTLCOLORSTATIC), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(background(*form->Edit1, WM_CTLCOLOREDIT), GetSysColor(COLOR_WINDOW));
    form->Button1->Click();
    EXPECT_EQ(background(*form->Edit1, WM_CTLCOLOREDIT), RGB(192, 192, 192));
}

// What a box looks like while it is open, read from a thread timer its loop dispatches.
struct BoxLooks {
    bool seen = false;
    RECT rect{};
    int buttons = 0, icons = 0;
    bool okIsDefault = false;
    bool formEnabled = true;
    RECT button{};  // the last visible button, on the screen
    int textHeight = 0, lineHeight = 0;
    int drawnHeight = 0;  // of the text as its control draws it, wrapped at the control's width
    RgbColor before, during;  // its commonest colour, then under a dark scheme, when switchSchemeInBox
    RECT made{};  // its place and size as it was made
};

// The box's text control (0xFFFF, as in a message box) measured in its own font.
void LookAtText(HWND box, BoxLooks& looks) {
    HWND text = GetDlgItem(box, 0xFFFF);
    if (!text) return;
    RECT inside{};
    GetClientRect(text, &inside);
    looks.textHeight = inside.bottom;
    std::wstring shown(static_cast<std::size_t>(GetWindowTextLengthW(text)) + 1, L'\0');
    shown.resize(static_cast<std::size_t>(GetWindowTextW(text, shown.data(), static_cast<int>(shown.size()))));
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(text, WM_GETFONT, 0, 0));
    HDC dc = GetDC(text);
    HGDIOBJ previous = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    looks.lineHeight = metrics.tmHeight;
    RECT drawn{0, 0, inside.right, 0};
    DrawTextW(dc, shown.c_str(), -1, &drawn, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    looks.drawnHeight = drawn.bottom;
    SelectObject(dc, previous);
    ReleaseDC(text, dc);
}

BoxLooks* looking = nullptr;
HWND lookedAtForm = nullptr;
bool switchSchemeInBox = false;

}  // namespace

ControlImage WindowImage(HWND window);  // as drawn on the screen (TestBackend.cpp)

namespace {

RgbColor CommonestColourOf(HWND window) {
    const ControlImage image = WindowImage(window);
    std::map<std::tuple<int, int, int>, int> counts;
    for (const RgbColor& pixel : image.pixels) ++counts[{pixel.red, pixel.green, pixel.blue}];
    if (counts.empty()) return {};
    const auto [red, green, blue] = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
    })->first;
    return {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(blue)};
}

void CALLBACK LookAtBox(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) CALLBACK -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(hwnd, name, 16);
            if (std::wstring(name) != L"#32770" || !IsWindowVisible(hwnd)) return TRUE;
            *reinterpret_cast<HWND*>(out) = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&box));
    if (!box) return;
    KillTimer(nullptr, timer);
    BoxLooks& looks = *looking;
    looks.seen = true;
    GetWindowRect(box, &looks.rect);
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[16] = {};
        GetClassNameW(child, name, 16);
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        if (!(style & WS_VISIBLE)) continue;
        if (std::wstring(name) == L"Button") {
            ++looks.buttons;
            looks.okIsDefault = GetDlgCtrlID(child) == IDOK && (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
            GetWindowRect(child, &looks.button);
        }
        if (std::wstring(name) == L"Static" && (style & SS_TYPEMASK) == SS_ICON && SendMessageW(child, STM_GETICON, 0, 0))
            ++looks.icons;
    }
    LookAtText(box, looks);
    looks.formEnabled = IsWindowEnabled(lookedAtForm) != FALSE;
    if (switchSchemeInBox) {
        looks.before = CommonestColourOf(box);
        ScopedDarkScheme dark;
        looks.during = CommonestColourOf(box);
    }
    PostMessageW(box, WM_CLOSE, 0, 0);  // the close box's path
}

LRESULT CALLBACK NoteTheBoxAsMade(int code, WPARAM wParam, LPARAM lParam) {
    const CWPSTRUCT& call = *reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call.message == WM_CREATE && looking) {
        wchar_t name[16] = {};
        GetClassNameW(call.hwnd, name, 16);
        const CREATESTRUCTW& made = *reinterpret_cast<const CREATESTRUCTW*>(call.lParam);
        if (std::wstring(name) == L"#32770") looking->made = RECT{made.x, made.y, made.x + made.cx, made.y + made.cy};
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Opens a box by `opens` and reads how the box looks while it is open.
BoxLooks LooksOfTheBoxOpenedBy(const TForm& form, const std::function<void()>& opens) {
    BoxLooks looks;
    looking = &looks;
    lookedAtForm = WindowOf(form);
    HHOOK noting = SetWindowsHookExW(WH_CALLWNDPROC, NoteTheBoxAsMade, nullptr, GetCurrentThreadId());
    const UINT_PTR timer = SetTimer(nullptr, 0, 5, LookAtBox);
    opens();
    KillTimer(nullptr, timer);  // where no box opened
    UnhookWindowsHookEx(noting);
    looking = nullptr;
    return looks;
}

// The boxes draw in the system's colours of the moment, a change of them while open too.
TEST_F(WindowTest, OpenBoxesFollowAChangeOfTheSystemsColours) {
    form->Show();
    switchSchemeInBox = true;
    form->Edit1->SetText("q");
    const BoxLooks error = LooksOfTheBoxOpenedBy(*form, [&] { form->Button1->Click(); });
    const BoxLooks about = LooksOfTheBoxOpenedBy(*form, [&] { form->Button3->Click(); });
    switchSchemeInBox = false;
    for (const BoxLooks* looks : {&error, &about}) {
        ASSERT_TRUE(looks->seen);
        EXPECT_EQ(looks->before, SystemColorRgb(clBtnFace));
        EXPECT_EQ(looks->during, (RgbColor{0, 0, 0})) << "the dark scheme's button face";
    }
}

// The box is made about where it shows, at about its size: a window manager under wine that saw
// it first at its template's empty size (a frame alone) at times kept it so.
TEST_F(WindowTest, AboutBoxIsCentredAtMostHalfTheScreenWideWithOneDefaultOkAndNoIcon) {
    form->Show();
    const BoxLooks looks = LooksOfTheBoxOpenedBy(*form, [&] { form->Button3->Click(); });
    ASSERT_TRUE(looks.seen);
    for (const auto& [made, shown] : {std::pair{looks.made.left, looks.rect.left}, {looks.made.top, looks.rect.top},
                                      {looks.made.right, looks.rect.right}, {looks.made.bottom, looks.rect.bottom}})
        EXPECT_NEAR(made, shown, 3) << "the box's edges as made, against as shown";  // made in dialog units
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_LE(looks.rect.right - looks.rect.left, screenWidth / 2);
    EXPECT_NEAR((looks.rect.left + looks.rect.right) / 2, screenWidth / 2, 2);
    EXPECT_NEAR((looks.rect.top + looks.rect.bottom) / 2, screenHeight / 2, 40);  // the work area leaves room for a panel
    EXPECT_EQ(looks.buttons, 1);
    EXPECT_TRUE(looks.okIsDefault);
    EXPECT_EQ(looks.icons, 0);
    EXPECT_FALSE(looks.formEnabled);
    EXPECT_TRUE(IsWindowEnabled(WindowOf(*form)));
}

// The about text's five lines (two of them empty) fit in half the screen: none is wrapped, and the
// button stands centred below them.
TEST_F(WindowTest, AboutBoxShowsItsFiveLinesEachOnALineOfItsOwn) {
    form->Show();
    const BoxLooks looks = LooksOfTheBoxOpenedBy(*form, [&] { form->Button3->Click(); });
    ASSERT_TRUE(looks.seen);
    ASSERT_GT(looks.lineHeight, 0);
    EXPECT_EQ(looks.textHeight, 5 * looks.lineHeight);
    EXPECT_EQ(looks.drawnHeight, 5 * looks.lineHeight);
    EXPECT_NEAR((looks.button.left + looks.button.right) / 2, (looks.rect.left + looks.rect.right) / 2, 1);
    EXPECT_LT(looks.button.bottom, looks.rect.bottom);
}

// Past half the screen a text wraps at words, and all of it is shown.
TEST_F(WindowTest, AboutBoxOfALongerTextWrapsAtHalfTheScreen) {
    const BoxLooks looks = LooksOfTheBoxOpenedBy(*form, [&] {
        std::string text;
        for (int word = 0; word < 200; ++word) text += "слово ";
        MessageDlg(text, mtCustom, mbOK, 0);
    });
    ASSERT_TRUE(looks.seen);
    EXPECT_LE(looks.rect.right - looks.rect.left, GetSystemMetrics(SM_CXSCREEN) / 2);
    EXPECT_GT(looks.textHeight, looks.lineHeight);
    EXPECT_EQ(looks.drawnHeight, looks.textHeight);
}

TEST_F(WindowTest, ErrorBoxHasTheErrorIconAndOneOk) {
    form->Show();
    const BoxLooks looks = LooksOfTheBoxOpenedBy(*form, [&] {
        form->Edit1->SetText("12a");
        form->Button1->Click();
    });
    ASSERT_TRUE(looks.seen);
    EXPECT_EQ(looks.icons, 1);
    EXPECT_EQ(looks.buttons, 1);
    EXPECT_TRUE(looks.okIsDefault);
    EXPECT_FALSE(looks.formEnabled);
}

// A pasted entry of 32,768 characters: its box and the box's OK still on the screen.
TEST_F(WindowTest, ErrorBoxOfAVeryLongEntryFitsOnTheScreenWithItsButton) {
    form->Show();
    const BoxLooks looks = LooksOfTheBoxOpenedBy(*form, [&] {
        form->Edit1->SetText(std::string(32768, 'q'));
        form->Button1->Click();
    });
    ASSERT_TRUE(looks.seen);
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    for (const RECT& rect : {looks.rect, looks.button}) {
        EXPECT_GE(rect.left, screen.left);
        EXPECT_GE(rect.top, screen.top);
        EXPECT_LE(rect.right, screen.right);
        EXPECT_LE(rect.bottom, screen.bottom);
    }
    EXPECT_EQ(looks.buttons, 1);
}

}  // namespace
