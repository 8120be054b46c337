/*
 * Runs a small alarm clock window that shows the current time and signals either at a repeating
 * period or at one set time. The constructor builds the controls and wires their events. From then
 * on each timer tick reads the clock, stores it in the Cur fields and compares it with the armed
 * alarm. The two arming handlers fill the alarm fields the tick compares and set AlarmMode, a
 * single value, so arming one kind replaces the other. When a tick matches, it updates the alarm
 * display first and plays the signal last.
 */
#include "Unit1a.h"

#include "platform/SystemCalls.h"

TForm1* Form1 = nullptr;

namespace {

const char* const kArmed = "Установлено";
const char* const kUnarmed = "Установить";
// Both the first text of Edit2 and what a fixed-time alarm puts back there once it has gone off.
const char* const kFixedTimePattern = "ччмм";

// The about box's contact lines and notice of rights.
const char* const kAboutText =
    "Трелькин - таймер, версия 1.1     https://trelkin.example.org\r\n"
    "\r\n"
    "Идея и разработка: команда Трелькина, trelkin@example.org\r\n"
    "\r\n"
    "                                         (c) 2026 команда Трелькина";

// Adds in unsigned arithmetic because signed overflow is undefined behaviour; here 2147483647 + 1
// wraps to -2147483648 instead.
std::int32_t WrappingAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// The minute of the next periodic alarm: `period` after `minute`, less 60 once if that passes the
// hour, in which case `hour` (shown with it, never compared) moves on by one.
std::int32_t NextAlarmMinute(std::int32_t minute, std::int32_t period, std::int32_t& hour) {
    std::int32_t next = WrappingAdd(minute, period);
    // One subtraction is enough for a minute of 0 to 59 and a period of at most 60: the largest
    // sum, 119, becomes 59. For example, 23:55 with period 7 gives 62, so minute 2, and hour 23
    // turns into 0.
    if (next > 59) {
        next -= 60;
        hour = hour + 1 > 23 ? hour + 1 - 24 : hour + 1;
    }
    return next;
}

}  // namespace

TForm1::TForm1() {
    SetCaption("Трелькин 1.1");
    SetBounds(384, 355, 501, 272);
    SetColor(clBtnFace);
    SetFont({"MS Sans Serif", -13, clWindowText});
    SetPixelsPerInch(120);
    SetTextHeight(16);

    // A negative height measures the characters themselves, without the extra leading of the line;
    // at 120 pixels per inch, 40 pixels are 24 points.
    const TFont timeFont{"MS Sans Serif", -40, clWindowText};
    const auto label = [this](int left, int top, int width, int height, const char* caption) {
        TLabel* control = Add<TLabel>();
        control->SetBounds(left, top, width, height);
        control->SetCaption(caption);
        return control;
    };
    const auto button = [this](int left, int top, int width, int height, const char* caption, int tabOrder,
                               void (TForm1::*handler)(TObject*)) {
        TButton* control = Add<TButton>();
        control->SetBounds(left, top, width, height);
        control->SetCaption(caption);
        control->SetTabOrder(tabOrder);
        // The member pointer needs an object to run on, so the lambda keeps the form along with
        // it.
        control->SetOnClick([this, handler](TObject* sender) { (this->*handler)(sender); });
        return control;
    };
    const auto edit = [this](int left, int top, int width, int height, const char* text, int tabOrder) {
        TEdit* control = Add<TEdit>();
        control->SetBounds(left, top, width, height);
        control->SetText(text);
        control->SetTabOrder(tabOrder);
        return control;
    };

    Label1 = label(64, 144, 97, 16, "Время сигнала");
    Label2 = label(64, 104, 143, 16, "Период  сигнала, мин.");
    Label3 = label(64, 40, 154, 46, "00:00:00");
    Label3->SetColor(clWhite);
    Label3->SetFont(timeFont);
    Label3->SetAlignment(taCenter);
    Label4 = label(280, 40, 154, 46, "00:00:00");
    Label4->SetColor(clWhite);
    Label4->SetFont(timeFont);
    Label4->SetAlignment(taCenter);
    Label4->SetLayout(tlCenter);
    Label5 = label(312, 16, 97, 16, "Время сигнала");
    Label6 = label(104, 16, 100, 16, "Текущее время");
    // Tab order 0 makes this the first control in the Tab round, and so the one focused when the
    // window first becomes active.
    Button6 = button(328, 192, 113, 25, "Выход", 0, &TForm1::Button6Click);
    Button1 = button(328, 104, 113, 25, kUnarmed, 1, &TForm1::Button1Click);
    Edit1 = edit(224, 104, 57, 24, "7", 2);
    Edit2 = edit(224, 144, 57, 24, kFixedTimePattern, 3);
    // Links to the entries can be made only now, since the labels were created before them.
    Label1->SetFocusControl(Edit2);
    Label2->SetFocusControl(Edit1);
    Button2 = button(328, 144, 113, 25, kUnarmed, 4, &TForm1::Button2Click);
    // Both arming buttons have one caption; a screen reader tells them apart by their rows'.
    Button1->SetAccessibleDescription(Label2->Caption());
    Button2->SetAccessibleDescription(Label1->Caption());
    Button3 = button(184, 192, 113, 25, "Инфо", 5, &TForm1::Button3Click);
    Button4 = button(64, 192, 81, 25, "звук выкл", 6, &TForm1::Button4Click);
    // Lies exactly over Button4. Just one of the two is visible at a time, and hiding this one
    // matches SoundOn starting at 0.
    Button5 = button(64, 192, 81, 25, "звук вкл", 7, &TForm1::Button5Click);
    Button5->SetVisible(false);
    Timer1 = Add<TTimer>();
    Timer1->SetOnTimer([this](TObject* sender) { Timer1Timer(sender); });

    FinishLayout();
}

void TForm1::Timer1Timer(TObject* /*Sender*/) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    const std::int32_t hour = now.wHour, minute = now.wMinute, second = now.wSecond;
    Label3->SetCaption(TimeText(hour, minute, second));
    // Stored on every tick, before the early return below, because Button1Click counts its period
    // from these fields and doesn't read the clock itself.
    CurHour = hour;
    CurSecond = second;
    CurMinute = minute;

    // Periodic mode needs no hour: with a period of at most 60 minutes, the next minute and second
    // identify the moment.
    const bool goesOff = (AlarmMode == 1 && minute == NextMinute && second == AlarmSecond) ||
                         (AlarmMode == 2 && hour == AlarmHour && minute == AlarmMinute && second == AlarmSecond);
    if (!goesOff) return;

    if (AlarmMode == 1) {
        // A copy, so that the rollover changes only the hour shown and CurHour keeps the hour of
        // the tick.
        std::int32_t shownHour = hour;
        NextMinute = NextAlarmMinute(minute, Period, shownHour);
        // CurSecond equals AlarmSecond here, as the match required it.
        Label4->SetCaption(TimeText(shownHour, NextMinute, CurSecond));
    } else {
        Edit2->SetText(kFixedTimePattern);
        Button2->SetCaption(kUnarmed);
        Edit2->SetColor(clWindow);
    }
    PlayAlarmSignal();
}

// Arms the periodic alarm, counted from the last tick. With 14:55:20 on the clock and period 7,
// NextMinute becomes 2, AlarmSecond 20, and the label shows 15:02:20.
void TForm1::Button1Click(TObject* /*Sender*/) {
    const std::int32_t value = StrToInt(Edit1->Text());
    // Thrown before any field changes, so a rejected period leaves the current alarm alone; the
    // event guard shows the message. The limit of 60 also keeps NextAlarmMinute's single
    // subtraction sufficient.
    if (value < 1 || value > 60) throw EConvertError("Период сигнала должен быть от 1 до 60 минут");

    Period = value;
    std::int32_t shownHour = CurHour;
    NextMinute = NextAlarmMinute(CurMinute, value, shownHour);
    AlarmSecond = CurSecond;
    Button1->SetCaption(kArmed);
    Edit1->SetColor(clSilver);
    Button2->SetCaption(kUnarmed);
    Edit2->SetColor(clWindow);
    Label4->SetCaption(TimeText(shownHour, NextMinute, AlarmSecond));
    // Announces the caption just set, so it has to follow SetCaption.
    Label4->AnnounceCaption();
    AlarmMode = 1;
}

void TForm1::Button2Click(TObject* /*Sender*/) {
    // Both pieces are converted and checked before anything changes, so a rejected entry leaves
    // the armed alarm as it was.
    const std::string entry = Edit2->Text();
    // The last two characters are the minute and the first two the hour: "0730" gives 7 and 30. A
    // three-character "730" gives hour 73 and is rejected below.
    const std::int32_t minute = StrToInt(RightStr(entry, 2));
    const std::int32_t hour = StrToInt(LeftStr(entry, 2));
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        throw EConvertError("Время сигнала должно быть в виде ччмм: часы от 00 до 23, минуты от 00 до 59");

    Button1->SetCaption(kUnarmed);
    Edit1->SetColor(clWindow);
    Button2->SetCaption(kArmed);
    Edit2->SetColor(clSilver);
    AlarmMode = 2;
    // The entry holds no seconds, so the alarm is due at the start of its minute.
    AlarmSecond = 0;
    AlarmMinute = minute;
    AlarmHour = hour;
    Label4->SetCaption(TimeText(AlarmHour, AlarmMinute, AlarmSecond));
    Label4->AnnounceCaption();
}

void TForm1::Button3Click(TObject* /*Sender*/) { MessageDlg(kAboutText, mtCustom, mbOK, 0); }

// Ends the event loop once this handler has returned; Run then returns and RunProgram does the
// teardown.
void TForm1::Button6Click(TObject* /*Sender*/) { Application->Terminate(); }

// Sets SoundOn and swaps in Button5, whose handler does the reverse; Button4 is therefore visible
// exactly while SoundOn is 0.
void TForm1::Button4Click(TObject* /*Sender*/) {
    SoundOn = 1;
    Button5->SetVisible(true);
    Button4->SetVisible(false);
}

void TForm1::Button5Click(TObject* /*Sender*/) {
    SoundOn = 0;
    Button4->SetVisible(true);
    Button5->SetVisible(false);
}

// Plays wake.wav from the current directory if SoundOn is 1, then beeps in either case.
void TForm1::PlayAlarmSignal() {
    if (SoundOn == 1) {
        char directory[MAX_PATH];
        // A directory that cannot be read names no file; the wave step is skipped.
        if (GetCurrentDirectoryA(MAX_PATH, directory) > 0) {
            const std::string path = std::string(directory) + PathDelim + "wake.wav";
            // SND_SYNC returns only when the wave has ended, so the beep follows it instead of
            // sounding over it.
            sndPlaySoundA(path.c_str(), SND_SYNC);
        }
    }
    // 300 Hz for 3000 ms.
    Beep(300, 3000);
}
