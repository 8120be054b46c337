// The Qt side of the layer's controls, for the Qt backend and the tests that press real widgets.
#pragma once

#include "platform/Forms.h"

#include <QScrollArea>
#include <QTimer>
#include <QWidget>

struct NativeControl {
    QWidget* widget;
    ~NativeControl() { delete widget; }
};

struct NativeTimer {
    QTimer timer;
};

// The form's window is a scroll area, so that a window made smaller than its controls scrolls.
struct NativeForm {
    QScrollArea* frame;
    QWidget* content;
    ~NativeForm() { delete frame; }
};

inline QWidget* WidgetOf(const TControl& control) { return control.Native().widget; }
inline QScrollArea* WindowOf(const TForm& form) { return form.Native().frame; }
