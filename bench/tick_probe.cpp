// Records the wall-clock reading of every tick, to measure how each tick lands after its second's
// boundary: `tick_probe window|coarse|precise SECONDS OUT [PHASE_MS]`.
//   window   the clock's own window and timer; each reading is taken through the clock seam
//   coarse   a plain 1000 ms QTimer (Qt::CoarseTimer) setting a label, as a straightforward clock would
//   precise  the same with Qt::PreciseTimer
// PHASE_MS starts a plain timer that many ms after a second boundary instead of at once.
// OUT gets one line per reading: nanoseconds since the epoch.
#include "Unit1a.h"
#include "platform/TestHooks.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<long long> readings;

WallTime ReadWallClock() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    readings.push_back(now.tv_sec * 1'000'000'000LL + now.tv_nsec);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1'000'000)};
}

// The real clock, read exactly as the program's own, with every reading kept.
class RecordingClock final : public ClockSource {
public:
    WallTime LocalTime() override { return ReadWallClock(); }
};

void WaitForPhase(int phaseMs) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long long waitNs = (1'000'000'000LL - now.tv_nsec + phaseMs * 1'000'000LL) % 1'000'000'000LL;
    std::this_thread::sleep_for(std::chrono::nanoseconds(waitNs));
}

int RunWindow(int seconds) {
    RecordingClock clock;
    ScopedClock guard(clock);
    return RunProgram([seconds] {
        Application->Initialize();
        Application->SetTitle("Трелькин");
        Application->CreateForm(Form1);
        QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, [] { Application->Terminate(); });
        Application->Run();
    });
}

int RunPlain(Qt::TimerType type, int seconds, int phaseMs) {
    int argc = 1;
    char name[] = "tick_probe";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("00:00:00"));
    label.setWindowTitle(QStringLiteral("plain timer"));
    QFont font = label.font();
    font.setPixelSize(40);
    label.setFont(font);
    label.show();
    if (phaseMs >= 0) WaitForPhase(phaseMs);
    QTimer timer;
    timer.setTimerType(type);
    timer.setInterval(1000);
    QObject::connect(&timer, &QTimer::timeout, [&label] {
        const WallTime t = ReadWallClock();
        label.setText(QString::asprintf("%.2d:%.2d:%.2d", t.hour, t.minute, t.second));
    });
    timer.start();
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, &QCoreApplication::quit);
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: tick_probe window|coarse|precise SECONDS OUT [PHASE_MS]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int seconds = std::atoi(argv[2]);
    const int phaseMs = argc > 4 ? std::atoi(argv[4]) : -1;
    readings.reserve(static_cast<std::size_t>(seconds) + 16);
    int result = 2;
    if (mode == "window") result = RunWindow(seconds);
    else if (mode == "coarse") result = RunPlain(Qt::CoarseTimer, seconds, phaseMs);
    else if (mode == "precise") result = RunPlain(Qt::PreciseTimer, seconds, phaseMs);
    else return 2;
    FILE* out = std::fopen(argv[3], "w");
    if (!out) return 1;
    for (long long ns : readings) std::fprintf(out, "%lld\n", ns);
    std::fclose(out);
    return result;
}
