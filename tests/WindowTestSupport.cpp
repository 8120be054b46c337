#include "WindowTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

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

void WindowTest::SetUp() {
    clockGuard = std::make_unique<ScopedClock>(clock);
    soundGuard = std::make_unique<ScopedSoundOutput>(sound);
    form = std::make_unique<TForm1>();
    form->Timer1->SetEnabled(false);
    state = std::make_unique<AlarmStateProbe>(*form);
}

void WindowTest::TearDown() {
    state.reset();
    form.reset();
    soundGuard.reset();
    clockGuard.reset();
}

std::vector<std::string> WindowTest::Looks() const {
    const auto colour = [](TColor c) { return c == clSilver ? std::string("silver") : c == clWindow ? "window" : "other"; };
    return {form->Button1->Caption(), colour(form->Edit1->Color()), form->Edit1->Text(),
            form->Button2->Caption(), colour(form->Edit2->Color()), form->Edit2->Text(),
            form->Label4->Caption()};
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    Application->Initialize();
    Application->SetTitle("Трелькин");
    const int result = RUN_ALL_TESTS();
    Application->Shutdown();
    return result;
}
