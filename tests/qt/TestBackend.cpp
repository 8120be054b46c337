// The Qt side of the window tests: modal boxes answered from a timer, waits on the event loop.
#include "tests/WindowTestSupport.h"
#include "platform/qt/QtNative.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QTest>

// Reads and answers modal boxes from timers, because a box opened by a click runs its own event
// loop and returns to the test only once it closes. A test must therefore arm the answer before it
// opens the box, and reads the shared record afterwards. The other helpers wait on the event loop,
// read a control's font or pixels, and swap the application's palette for one scope.
std::shared_ptr<ModalBox> AnswerNextModalBox() {
    auto box = std::make_shared<ModalBox>();
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, box] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        box->title = dialog->windowTitle().toStdString();
        // A message box is a dialog too, so it is tried first. For another dialog the first label
        // found supplies the text.
        if (auto* message = qobject_cast<QMessageBox*>(dialog)) box->text = message->text().toStdString();
        else if (auto* label = dialog->findChild<QLabel*>()) box->text = label->text().toStdString();
        box->seen = true;
        dialog->accept();
        poll->stop();
        // Deferred, since this lambda runs inside the timer's own signal and belongs to its
        // connection.
        poll->deleteLater();
    });
    poll->start();
    return box;
}

void RejectModalBoxAfter(int ms) {
    QTimer::singleShot(ms, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) { return QTest::qWaitFor(condition, timeoutMs); }

int FontPixelHeight(const TControl& control) { return WidgetOf(control)->font().pixelSize(); }

ControlImage DrawnImage(const TControl& control) {
    const QImage image = WidgetOf(control)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ControlImage drawn{image.width(), image.height(), {}};
    // Row by row from the top: at a width of 10, pixel (3, 2) lands at index 2 * 10 + 3 = 23.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            drawn.pixels.push_back({static_cast<std::uint8_t>(qRed(pixel)), static_cast<std::uint8_t>(qGreen(pixel)),
                                    static_cast<std::uint8_t>(qBlue(pixel))});
        }
    return drawn;
}

// A dark desktop scheme's palette, as Qt reads it from the desktop's colours.
struct ScopedDarkScheme::Saved {
    QPalette palette;
};

// The old palette is copied before the dark one is set, so that the destructor can put it back.
ScopedDarkScheme::ScopedDarkScheme() : saved_(new Saved{QApplication::palette()}) {
    QPalette dark;
    const QColor text(252, 252, 252), window(49, 54, 59), view(35, 38, 41);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::Base, view);
    dark.setColor(QPalette::AlternateBase, window);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        dark.setColor(role, text);
    dark.setColor(QPalette::Highlight, QColor(61, 174, 233));
    QApplication::setPalette(dark);
}

ScopedDarkScheme::~ScopedDarkScheme() { QApplication::setPalette(saved_->palette); }
