// The alarm clock's one window: its controls, its seven handlers, the alarm signal and the alarm
// state. It sees only the form library in platform/.
#pragma once

#include "platform/Forms.h"

#include <cstdint>

class TForm1 : public TForm {
public:
    TTimer* Timer1;
    TButton* Button6;
    TButton* Button1;
    TEdit* Edit1;
    TEdit* Edit2;
    TLabel* Label1;
    TButton* Button2;
    TLabel* Label2;
    TButton* Button3;
    TLabel* Label3;
    TLabel* Label4;
    TLabel* Label5;
    TButton* Button4;
    TButton* Button5;
    TLabel* Label6;

    void Timer1Timer(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Button6Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void Button3Click(TObject* Sender);
    void Button4Click(TObject* Sender);
    void Button5Click(TObject* Sender);

    TForm1();

private:
    friend class AlarmStateProbe;  // tests read and set the state directly

    std::int32_t AlarmHour = 0;
    std::int32_t AlarmMinute = 0;
    std::int32_t Period = 0;
    std::int32_t AlarmSecond = 0;
    std::int32_t AlarmMode = 0;  // 0 none, 1 periodic, 2 fixed time; never back to 0
    std::int32_t SoundOn = 0;
    std::int32_t NextMinute = 0;
    std::int32_t CurHour = 0;  // always the hour of the last tick
    std::int32_t CurMinute = 0;
    std::int32_t CurSecond = 0;

    void PlayAlarmSignal();
};

extern TForm1* Form1;
