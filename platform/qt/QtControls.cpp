// The Qt window backend's controls: QLabel, QLineEdit and QPushButton, each at a fixed place and
// size inside its form, in its colours and text.
#include "QtNative.h"
#include "platform/WindowBackend.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

namespace {

// Created inside the form, in its font, so that measuring a new control loads no other face.
QWidget* NewWidget(TControlKind kind, QWidget* parent) {
    switch (kind) {
    case TControlKind::Label: return new QLabel(parent);
    case TControlKind::Edit: {
        // An entry lays out its empty text as it is created, in the application's font, before it
        // takes its own: for that moment the application's font is the form's.
        const QFont application = QApplication::font();
        QApplication::setFont(parent->font());
        auto* edit = new QLineEdit(parent);
        QApplication::setFont(application);
        return edit;
    }
    case TControlKind::Button: return new QPushButton(parent);
    }
    return nullptr;
}

}  // namespace

NativeControl* NewNativeControl(TControl& control, const TFont& formFont) {
    // Created in the form's font at the screen's density, which FinishLayout gives the controls:
    // what a control measures as it is created, it measures in the font it keeps.
    QWidget* content = control.Owner().Native().content;
    if (!content->testAttribute(Qt::WA_SetFont)) content->setFont(ToQFont(formFont));
    QWidget* widget = NewWidget(control.Kind(), content);
    auto* native = new NativeControl{widget};
    switch (control.Kind()) {
    case TControlKind::Label: {
        auto* label = static_cast<QLabel*>(widget);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setAutoFillBackground(true);
        label->setFocusPolicy(Qt::NoFocus);
        break;
    }
    case TControlKind::Edit: widget->setFocusPolicy(Qt::StrongFocus); break;
    case TControlKind::Button: {
        auto* button = static_cast<QPushButton*>(widget);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setAutoDefault(true);  // Enter presses the focused button; none is the window's default
        auto& pressed = static_cast<TButton&>(control);
        QObject::connect(button, &QPushButton::clicked, [&pressed] { pressed.Click(); });
        break;
    }
    }
    // Sized before it is shown, so that showing it does not measure it in a font it will not keep.
    widget->setFixedSize(0, 0);
    widget->show();
    return native;
}

void DestroyNativeControl(NativeControl* control) { delete control; }

// Every control has a fixed size: it sits at its place, in no layout, and a fixed-size widget whose
// text changes posts its parent no request to lay it out again (once a second, for the clock).
void NativePlace(NativeControl& control, int left, int top, int width, int height) {
    control.widget->setFixedSize(width, height);
    control.widget->move(left, top);
}

void NativeSetVisible(NativeControl& control, bool visible) { control.widget->setVisible(visible); }

void NativeSetColors(NativeControl& control, RgbColor background, RgbColor text) {
    QPalette palette = control.widget->palette();
    palette.setColor(QPalette::Window, ToQColor(background));
    palette.setColor(QPalette::Base, ToQColor(background));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, ToQColor(text));
    control.widget->setPalette(palette);
}

void NativeSetText(NativeControl& control, const std::string& text) {
    if (auto* label = qobject_cast<QLabel*>(control.widget)) label->setText(ToQt(text));
    else if (auto* edit = qobject_cast<QLineEdit*>(control.widget)) edit->setText(ToQt(text));
    else if (auto* button = qobject_cast<QPushButton*>(control.widget)) button->setText(ToQt(text));
}

std::string NativeText(const NativeControl& control) {
    if (auto* label = qobject_cast<QLabel*>(control.widget)) return FromQt(label->text());
    if (auto* edit = qobject_cast<QLineEdit*>(control.widget)) return FromQt(edit->text());
    if (auto* button = qobject_cast<QPushButton*>(control.widget)) return FromQt(button->text());
    return {};
}

void NativeTextExtent(const NativeControl& control, int& width, int& height) {
    const QFontMetrics metrics = control.widget->fontMetrics();
    width = metrics.horizontalAdvance(ToQt(NativeText(control)));
    height = metrics.height();
}

void NativeSetTextAlignment(NativeControl& label, TAlignment alignment, TTextLayout layout) {
    static_cast<QLabel*>(label.widget)->setAlignment((alignment == taCenter ? Qt::AlignHCenter : Qt::AlignLeft) |
                                                     (layout == tlCenter ? Qt::AlignVCenter : Qt::AlignTop));
}
