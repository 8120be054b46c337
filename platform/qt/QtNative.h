// The Qt side of the layer's controls and what the Qt backend's files share: the native structs,
// the form's window, and the conversions of text, colours and fonts. For the Qt backend and the
// tests that press real widgets.
#pragma once

#include "platform/Forms.h"

#include <QColor>
#include <QFont>
#include <QScrollArea>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <string>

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

inline QString ToQt(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string FromQt(const QString& text) { return text.toUtf8().toStdString(); }
inline QColor ToQColor(RgbColor color) { return QColor(color.red, color.green, color.blue); }

// The layout's font as the toolkit's (QtFonts.cpp).
QFont ToQFont(const TFont& font);

// The form's window. The window manager draws its frame only after the window is mapped; the outer
// size is the stored one, so the inside shrinks by the frame once its width is known (QtForms.cpp).
// Tab and Shift+Tab of every control reach focusNextPrevChild (QtFocus.cpp).
class Frame final : public QScrollArea {
public:
    TForm& form;
    int outerLeft = 0, outerTop = 0, outerWidth = 0, outerHeight = 0;
    int frameChecksLeft = 0;
    QTimer frameCheck;

    explicit Frame(TForm& owner);
    void FitOuterSize();
    void StartFitting();
    bool focusNextPrevChild(bool next) override;
};

inline Frame& FrameOf(const NativeForm& form) { return static_cast<Frame&>(*form.frame); }

// Screen readers announce the form's window by its role and title (QtAccessibility.cpp).
void InstallFormAccessibility();
