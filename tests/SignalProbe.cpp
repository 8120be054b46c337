// Sounds one alarm through the window and the real sound output, as the tick does with wave
// sound on: a fixed-time alarm armed, the fake clock at its time, one tick. It waits for a line on
// stdin before the tick, so that a test can change the surroundings while it runs, then prints
// "signal <ms>" and ends. Run it under the offscreen platform.
#include "Unit1a.h"
#include "platform/TestHooks.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

class AlarmTime final : public ClockSource {
public:
    WallTime LocalTime() override { return {7, 30, 0, 5}; }
};

}  // namespace

int main() {
    AlarmTime clock;
    ScopedClock clockGuard(clock);
    Application->Initialize();
    {
        TForm1 form;
        form.Timer1->SetEnabled(false);
        form.Edit2->SetText("0730");
        form.Button2->Click();
        form.Button4->Click();
        std::string line;
        std::getline(std::cin, line);

        const auto start = std::chrono::steady_clock::now();
        form.Timer1->Fire();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::printf("signal %lld\n", static_cast<long long>(ms.count()));
    }
    Application->Shutdown();
}
