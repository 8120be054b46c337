// The Qt window backend's forms: a scroll area as the form's window, fitted to its stored outer
// size once the window manager has drawn its frame, and its background colour.
#include "QtNative.h"
#include "platform/WindowBackend.h"

#include <QPalette>
#include <QWindow>

Frame::Frame(TForm& owner) : form(owner) {
    setWindowFlag(Qt::Window);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    frameCheck.setInterval(25);
    QObject::connect(&frameCheck, &QTimer::timeout, [this] { FitOuterSize(); });
}

// Runs at each tick of frameCheck until the margins are known or the count runs out; in the latter
// case the window keeps the size NativeSetFormBounds gave it.
void Frame::FitOuterSize() {
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    // Null margins mean no frame is known yet; only such ticks use up the count.
    if (frame.isNull() && --frameChecksLeft > 0) return;
    frameCheck.stop();
    if (frame.isNull()) return;
    // An outer 400 by 300 with margins of 4 at the left, right and bottom and 30 at the top leaves
    // 392 by 266 inside.
    resize(outerWidth - frame.left() - frame.right(), outerHeight - frame.top() - frame.bottom());
    // For a window, move places the frame's corner, so the margins are not added here.
    move(outerLeft, outerTop);
}

void Frame::StartFitting() {
    frameChecksLeft = 80;  // two seconds at most
    frameCheck.start();
}

NativeForm* NewNativeForm(TForm& form) {
    auto* native = new NativeForm{new Frame(form), new QWidget};
    QWidget* content = native->content;
    content->setAutoFillBackground(true);
    content->setFocusPolicy(Qt::NoFocus);
    // The scroll area takes ownership of the content, so deleting the frame deletes both.
    native->frame->setWidget(content);
    native->frame->viewport()->setFocusPolicy(Qt::NoFocus);
    return native;
}

void DestroyNativeForm(NativeForm* form) { delete form; }

void NativeSetFormCaption(NativeForm& form, const std::string& caption) { form.frame->setWindowTitle(ToQt(caption)); }

void NativeSetFormBounds(NativeForm& form, int left, int top, int width, int height) {
    Frame& frame = FrameOf(form);
    // Kept for FitOuterSize, which takes the margins off after the form is shown.
    frame.outerLeft = left, frame.outerTop = top, frame.outerWidth = width, frame.outerHeight = height;
    frame.resize(width, height);
    frame.move(left, top);
}

void NativeSetFormColor(NativeForm& form, RgbColor color) {
    QPalette palette = form.content->palette();
    palette.setColor(QPalette::Window, ToQColor(color));
    form.content->setPalette(palette);
}

// The content grows with the viewport but not below this size; a smaller window scrolls.
void NativeSetContentExtent(NativeForm& form, int width, int height) { form.content->setMinimumSize(width, height); }

void NativeShowForm(NativeForm& form) {
    form.frame->show();
    FrameOf(form).StartFitting();
}

void NativeCloseForm(NativeForm& form) { form.frame->close(); }
bool NativeFormVisible(const NativeForm& form) { return form.frame->isVisible(); }
