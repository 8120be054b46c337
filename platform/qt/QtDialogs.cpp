// The Qt window backend's boxes: QMessageBox as the error boxes, a QDialog of its own as the about
// box; each modal to every window of the program.
#include "QtNative.h"
#include "platform/WindowBackend.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

void NativeErrorBox(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Critical, ToQt(title), ToQt(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);  // an entry that looks like markup is shown as typed
    // Selectable text is laid out by a text document, which takes its direction from the first
    // strong character even inside an isolated entry; plain label text keeps to the sentence's.
    box.setTextInteractionFlags(Qt::NoTextInteraction);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void NativeAboutBox(const std::string& title, const std::string& text, int widest) {
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(ToQt(title));
    dialog.setWindowModality(Qt::ApplicationModal);
    // A fixed dialog frame: a title and a close box, nothing to minimise or maximise.
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* message = new QLabel(ToQt(text));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    int widestLine = 0;
    for (const QString& line : message->text().split('\n'))
        widestLine = std::max(widestLine, message->fontMetrics().horizontalAdvance(line));
    auto* layout = new QVBoxLayout(&dialog);
    message->setFixedWidth(std::min(widestLine + 1, widest - layout->contentsMargins().left() - layout->contentsMargins().right()));

    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);  // Escape and the close box reject
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(ok);
    buttonRow->addStretch();
    layout->addWidget(message);
    layout->addLayout(buttonRow);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    dialog.adjustSize();
    if (const QScreen* screen = dialog.screen()) dialog.move(screen->geometry().center() - dialog.rect().center());
    ok->setFocus();
    dialog.exec();
}

void ShowLastResortBox(const std::string& text) {
    if (qApp) QMessageBox::critical(nullptr, QStringLiteral("Application Error"), ToQt(text));
}
