// The Qt Widgets window backend (WindowBackend.h): a scroll area as the form's window, QLabel,
// QLineEdit and QPushButton as its controls, a precise single-shot QTimer, QMessageBox and QDialog as
// the boxes; this file holds its start-up, the event loop, the system's palette and density, and
// its fonts, forms, focus, screen-reader side, controls, timers and boxes each a file beside it.
//   system colours   yes: the palette, followed as the desktop changes it
//   high contrast    no: SystemHighContrast is false, no Linux desktop asks for it
//   screen density   yes: the primary screen's logical density
//   descriptions     yes: read by a screen reader after a control's name and role
//   announcements    from Qt 6.8 on (CanAnnounce); none before
#include "QtNative.h"
#include "platform/WindowBackend.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPalette>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

namespace {

// The role of the application's palette that holds each of the system's colours.
QPalette::ColorRole RoleOf(TColor systemColor) {
    switch (systemColor) {
    case clWindow: return QPalette::Base;
    case clWindowText: return QPalette::WindowText;
    case clHighlight: return QPalette::Highlight;
    case clHighlightText: return QPalette::HighlightedText;
    case clBtnFace: return QPalette::Button;
    case clBtnText: return QPalette::ButtonText;
    default: return QPalette::Window;
    }
}

// The application's palette changes with the desktop's scheme (or a test's); the controls' own
// palettes hold colours chosen from the old one, so each is chosen again.
class PaletteWatch final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) SystemColorsChanged();
        return false;
    }
};

std::string pendingStartupProblem;

// The product keeps the toolkit quiet; only a fatal toolkit error speaks, as a last-resort error.
void QuietMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        if (pendingStartupProblem.empty() && type != QtDebugMsg && type != QtInfoMsg)
            pendingStartupProblem = FromQt(message);
        return;
    }
    const std::string problem = pendingStartupProblem.empty() ? FromQt(message.section('\n', 0, 0)) : pendingStartupProblem;
    std::fprintf(stderr, "Application Error: EPlatformError: %s\n", problem.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

RgbColor SystemColorRgb(TColor systemColor) {
    const QColor color = QApplication::palette().color(RoleOf(systemColor));
    return {static_cast<std::uint8_t>(color.red()), static_cast<std::uint8_t>(color.green()),
            static_cast<std::uint8_t>(color.blue())};
}

// No Linux desktop tells a program that it wants high contrast; its scheme itself is the contrast.
bool SystemHighContrast() { return false; }

int SystemPixelsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

// The part of the screen that windows may take, without the desktop's panels.
int ScreenWidth() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().width() : 1280;
}

void NativeInitialize() {
    qInstallMessageHandler(QuietMessageHandler);
    // The window keeps its stored place and size in screen pixels; the layout scales itself by
    // its font instead, so neither the toolkit's automatic scaling nor a user's factor applies.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    // Drawing through shared memory makes the X server answer every drawing with an event, which
    // wakes the program twice more each second; the window is small enough to send as it is.
    qputenv("QT_XCB_NO_MITSHM", "1");
    static int argc = 1;
    static char name[] = "trelkin";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // the command line is not the toolkit's to read either
    QApplication::setApplicationName(QStringLiteral("trelkin"));
    // One id for the window and the installed desktop entry, so a desktop matches them up.
    QGuiApplication::setDesktopFileName(QStringLiteral(TRELKIN_ID));
    // From a pixmap: an icon named by its file would load the MIME database to choose its engine.
    // Read by the built-in reader of its format: left to find a reader, Qt loads every image
    // plug-in to ask it, even with the format named.
    QImageReader icon(QStringLiteral(":/MAINICON"), "xpm");
    icon.setAutoDetectImageFormat(false);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon.read())));
    InstallFormAccessibility();
    qApp->installEventFilter(new PaletteWatch(qApp));
    pendingStartupProblem.clear();
}

void NativeRun(TForm& mainForm) {
    mainForm.Show();
    QApplication::exec();
}

void NativeTerminate() { QCoreApplication::quit(); }

void NativeShutdown() { delete qApp; }
