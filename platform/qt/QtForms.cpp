// The Qt Widgets window backend: a scroll area as the form's window, QLabel, QLineEdit and
// QPushButton as its controls, a precise single-shot QTimer, QMessageBox and QDialog as the boxes.
// It does the native steps of WindowBackend.h; the state and the rules are Forms.cpp's. Left out:
// high contrast (SystemHighContrast is always false: no Linux desktop asks for it), and before
// Qt 6.8 the announcements (NativeAnnounce does nothing there).
#include "QtNative.h"
#include "platform/WindowBackend.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

QString ToQt(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string FromQt(const QString& text) { return text.toUtf8().toStdString(); }

QColor ToQColor(RgbColor color) { return QColor(color.red, color.green, color.blue); }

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

// Asked once per face: the font database answers by consulting the font configuration.
bool FaceInstalled(const std::string& face) {
    static std::map<std::string, bool> known;
    const auto [entry, added] = known.try_emplace(face, false);
    // Looked up among the installed families: hasFamily would first resolve the name as an alias
    // through the font configuration's substitution rules.
    if (added) entry->second = QFontDatabase::families().contains(ToQt(face), Qt::CaseInsensitive);
    return entry->second;
}

QFont ToQFont(const TFont& font) {
    QFont qfont;
    // The layout's face is rarely installed; of the free faces with Cyrillic, the condensed DejaVu
    // comes closest to its widths, so captions keep to their boxes. A face that is not installed is
    // left out: asking for it costs a search of the font configuration for each size.
    QStringList families{QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")};
    if (FaceInstalled(font.Name)) families.prepend(ToQt(font.Name));
    qfont.setFamilies(families);
    qfont.setPixelSize(std::max(1, std::abs(font.Height)));
    return qfont;
}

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

namespace {

// The window manager draws its frame only after the window is mapped; the outer size is the
// stored one, so the inside shrinks by the frame once its width is known.
class Frame final : public QScrollArea {
public:
    TForm& form;
    int outerLeft = 0, outerTop = 0, outerWidth = 0, outerHeight = 0;
    int frameChecksLeft = 0;
    QTimer frameCheck;

    explicit Frame(TForm& owner) : form(owner) {
        setWindowFlag(Qt::Window);
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);
        setWidgetResizable(true);
        frameCheck.setInterval(25);
        QObject::connect(&frameCheck, &QTimer::timeout, [this] { FitOuterSize(); });
    }

    void FitOuterSize() {
        const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
        if (frame.isNull() && --frameChecksLeft > 0) return;
        frameCheck.stop();
        if (frame.isNull()) return;
        resize(outerWidth - frame.left() - frame.right(), outerHeight - frame.top() - frame.bottom());
        move(outerLeft, outerTop);
    }

    void StartFitting() {
        frameChecksLeft = 80;  // two seconds at most
        frameCheck.start();
    }

    // Tab and Shift+Tab of every control reach here: they go where the form's walk of its tab
    // order says, as on Windows, rather than along the toolkit's own focus chain.
    bool focusNextPrevChild(bool next) override {
        const TControl* current = nullptr;
        for (const TControl* control : form.TabOrderList())
            if (WidgetOf(*control) == focusWidget()) current = control;
        if (const TControl* target = form.NextFocusable(current, !next)) {
            WidgetOf(*target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);  // an entry selects all
            ensureWidgetVisible(WidgetOf(*target));
        }
        return true;
    }
};

Frame& FrameOf(const NativeForm& form) { return static_cast<Frame&>(*form.frame); }

// Screen readers announce a window by its role and title; the scroll area alone would pass for a
// plain pane inside some other window.
QAccessibleInterface* FormWindowAccessible(const QString&, QObject* object) {
    auto* frame = dynamic_cast<Frame*>(object);
    return frame ? new QAccessibleWidget(frame, QAccessible::Window) : nullptr;
}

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

template <class W> W* As(const NativeControl& control) { return static_cast<W*>(control.widget); }

}  // namespace

// ---------------------------------------------------------------------------------------------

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

void NativeSetFont(NativeControl& control, const TFont& font) { control.widget->setFont(ToQFont(font)); }

void NativeSetDescription(NativeControl& control, const std::string& description) {
    control.widget->setAccessibleDescription(ToQt(description));
}

bool NativeHasFocus(const NativeControl& control) { return control.widget->hasFocus(); }
void NativeFocus(NativeControl& control) { control.widget->setFocus(Qt::OtherFocusReason); }

// Qt asks for an announcement from 6.8 on; before, a screen reader hears only the focused button's
// new caption.
void NativeAnnounce(NativeControl& control, const std::string& text) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(control.widget, ToQt(text));
    event.setPoliteness(QAccessible::AnnouncementPoliteness::Polite);
    QAccessible::updateAccessibility(&event);
#else
    (void)control;
    (void)text;
#endif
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
    As<QLabel>(label)->setAlignment((alignment == taCenter ? Qt::AlignHCenter : Qt::AlignLeft) |
                                    (layout == tlCenter ? Qt::AlignVCenter : Qt::AlignTop));
}

void NativeSetFocusControl(NativeControl& label, NativeControl& control) { As<QLabel>(label)->setBuddy(control.widget); }

// ---------------------------------------------------------------------------------------------

NativeTimer* NewNativeTimer(TTimer& owner) {
    auto* native = new NativeTimer;
    native->timer.setSingleShot(true);
    native->timer.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire early and read a second twice
    QObject::connect(&native->timer, &QTimer::timeout, [&owner] { owner.Timeout(); });
    return native;
}

void DestroyNativeTimer(NativeTimer* timer) { delete timer; }
void NativeStartTimer(NativeTimer& timer, int ms) { timer.timer.start(ms); }
void NativeStopTimer(NativeTimer& timer) { timer.timer.stop(); }

// ---------------------------------------------------------------------------------------------

NativeForm* NewNativeForm(TForm& form) {
    auto* native = new NativeForm{new Frame(form), new QWidget};
    QWidget* content = native->content;
    content->setAutoFillBackground(true);
    content->setFocusPolicy(Qt::NoFocus);
    native->frame->setWidget(content);
    native->frame->viewport()->setFocusPolicy(Qt::NoFocus);
    return native;
}

void DestroyNativeForm(NativeForm* form) { delete form; }

void NativeSetFormCaption(NativeForm& form, const std::string& caption) { form.frame->setWindowTitle(ToQt(caption)); }

void NativeSetFormBounds(NativeForm& form, int left, int top, int width, int height) {
    Frame& frame = FrameOf(form);
    frame.outerLeft = left, frame.outerTop = top, frame.outerWidth = width, frame.outerHeight = height;
    frame.resize(width, height);
    frame.move(left, top);
}

void NativeSetFormColor(NativeForm& form, RgbColor color) {
    QPalette palette = form.content->palette();
    palette.setColor(QPalette::Window, ToQColor(color));
    form.content->setPalette(palette);
}

void NativeSetContentExtent(NativeForm& form, int width, int height) { form.content->setMinimumSize(width, height); }

// Tab itself goes by Frame::focusNextPrevChild; the toolkit's chain is linked in the same order
// for what else follows it.
void NativeLinkTabOrder(NativeForm&, const std::vector<TControl*>& order) {
    for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(WidgetOf(*order[i - 1]), WidgetOf(*order[i]));
    if (!order.empty()) WidgetOf(*order.front())->setFocus(Qt::OtherFocusReason);
}

void NativeFocusForm(NativeForm& form) { form.frame->setFocus(Qt::OtherFocusReason); }

int NativeLineHeight(const TFont& font) { return QFontMetrics(ToQFont(font)).height(); }

void NativeShowForm(NativeForm& form) {
    form.frame->show();
    FrameOf(form).StartFitting();
}

void NativeCloseForm(NativeForm& form) { form.frame->close(); }
bool NativeFormVisible(const NativeForm& form) { return form.frame->isVisible(); }

// ---------------------------------------------------------------------------------------------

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
    QAccessible::installFactory(FormWindowAccessible);
    qApp->installEventFilter(new PaletteWatch(qApp));
    pendingStartupProblem.clear();
}

void NativeRun(TForm& mainForm) {
    mainForm.Show();
    QApplication::exec();
}

void NativeTerminate() { QCoreApplication::quit(); }

void NativeShutdown() { delete qApp; }

void NativeErrorBox(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Critical, ToQt(title), ToQt(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);  // an entry that looks like markup is shown as typed
    // Selectable text is laid out by a text document, which takes its direction from the first
    // strong character even inside an isolated entry; plain label text keeps to the sentence's.
    box.setTextInteractionFlags(Qt::NoTextInteraction);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void NativeAboutBox(const std::string& title, const std::string& text) {
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(ToQt(title));
    dialog.setWindowModality(Qt::ApplicationModal);
    // A fixed dialog frame: a title and a close box, nothing to minimise or maximise.
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* message = new QLabel(ToQt(text));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    const QScreen* screen = dialog.screen();
    const int halfScreen = screen ? screen->availableGeometry().width() / 2 : 640;
    int widest = 0;
    for (const QString& line : message->text().split('\n'))
        widest = std::max(widest, message->fontMetrics().horizontalAdvance(line));
    auto* layout = new QVBoxLayout(&dialog);
    message->setFixedWidth(std::min(widest + 1, halfScreen - layout->contentsMargins().left() - layout->contentsMargins().right()));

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
    if (screen) dialog.move(screen->geometry().center() - dialog.rect().center());
    ok->setFocus();
    dialog.exec();
}

void ShowLastResortBox(const std::string& text) {
    if (qApp) QMessageBox::critical(nullptr, QStringLiteral("Application Error"), ToQt(text));
}
