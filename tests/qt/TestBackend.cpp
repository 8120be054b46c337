// The Qt side of the window tests: modal boxes answered from a timer, waits on the event loop.
#include "tests/WindowTestSupport.h"
#include "platform/qt/QtNative.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

std::shared_ptr<ModalBox> AnswerNextModalBox() {
    auto box = std::make_shared<ModalBox>();
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, box] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        box->title = dialog->windowTitle().toStdString();
        if (auto* message = qobject_cast<QMessageBox*>(dialog)) box->text = message->text().toStdString();
        else if (auto* label = dialog->findChild<QLabel*>()) box->text = label->text().toStdString();
        box->seen = true;
        dialog->accept();
        poll->stop();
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
