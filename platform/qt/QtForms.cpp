// The Qt Widgets backend of the form library: a scroll area as the form's window, QLabel,
// QLineEdit and QPushButton as its controls, a precise single-shot QTimer, QMessageBox and QDialog
// as the boxes.
#include "QtNative.h"
#include "platform/Backend.h"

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

QColor ToQColor(TColor color, const QPalette& palette) {
    switch (color) {
    case clBtnFace: return palette.color(QPalette::Button);
    case clWindow: return palette.color(QPalette::Base);
    case clWindowText: return palette.color(QPalette::WindowText);
    default: return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    }
}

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

int SystemPixelsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

namespace {

// The window manager draws its frame only after the window is mapped; the outer size is the
// stored one, so the inside shrinks by the frame once its width is known.
class Frame final : public QScrollArea {
public:
    int outerLeft = 0, outerTop = 0, outerWidth = 0, outerHeight = 0;
    int frameChecksLeft = 0;
    QTimer frameCheck;

    Frame() {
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

template <class W> W* As(const TControl& control) { return static_cast<W*>(WidgetOf(control)); }

}  // namespace

// ---------------------------------------------------------------------------------------------

TControl::TControl(TForm& owner, TControlKind kind) : TComponent(owner) {
    // Created in the form's font at the screen's density, which FinishLayout gives the controls:
    // what a control measures as it is created, it measures in the font it keeps.
    QWidget* content = owner.native_->content;
    if (!content->testAttribute(Qt::WA_SetFont)) content->setFont(ToQFont(owner.FontAtScreenDensity()));
    native_.reset(new NativeControl{NewWidget(kind, content)});
    QWidget* widget = native_->widget;
    // Sized before it is shown, so that showing it does not measure it in a font it will not keep.
    widget->setFixedSize(0, 0);
    widget->show();
}

TControl::~TControl() = default;

int TControl::Left() const { return native_->widget->x(); }
int TControl::Top() const { return native_->widget->y(); }
int TControl::Width() const { return native_->widget->width(); }
int TControl::Height() const { return native_->widget->height(); }

// Every control has a fixed size: it sits at its place, in no layout, and a fixed-size widget whose
// text changes posts its parent no request to lay it out again (once a second, for the clock).
void TControl::SetBounds(int left, int top, int width, int height) {
    native_->widget->setFixedSize(std::max(0, width), std::max(0, height));
    native_->widget->move(left, top);
}

bool TControl::Visible() const { return !native_->widget->isHidden(); }
void TControl::SetVisible(bool visible) { native_->widget->setVisible(visible); }
bool TControl::Focused() const { return native_->widget->hasFocus(); }

void TControl::SetColor(TColor color) {
    color_ = color;
    QWidget* widget = native_->widget;
    QPalette palette = widget->palette();
    const QColor qcolor = ToQColor(color, QApplication::palette());
    palette.setColor(QPalette::Window, qcolor);
    palette.setColor(QPalette::Base, qcolor);
    widget->setPalette(palette);
}

TLabel::TLabel(TForm& owner) : TControl(owner, TControlKind::Label) {
    auto* label = As<QLabel>(*this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setAutoFillBackground(true);
    label->setFocusPolicy(Qt::NoFocus);
    SetColor(clBtnFace);
}

std::string TLabel::Caption() const { return FromQt(As<QLabel>(*this)->text()); }

void TLabel::SetCaption(const std::string& caption) {
    auto* label = As<QLabel>(*this);
    const QString text = ToQt(caption);
    if (label->text() == text) return;
    label->setText(text);
    if (LayoutFinished()) AdjustSize();
}

void TLabel::SetAlignment(TAlignment alignment) {
    auto* label = As<QLabel>(*this);
    const Qt::Alignment vertical = label->alignment() & Qt::AlignVertical_Mask;
    label->setAlignment(vertical | (alignment == taCenter ? Qt::AlignHCenter : Qt::AlignLeft));
}

void TLabel::SetLayout(TTextLayout layout) {
    auto* label = As<QLabel>(*this);
    const Qt::Alignment horizontal = label->alignment() & Qt::AlignHorizontal_Mask;
    label->setAlignment(horizontal | (layout == tlCenter ? Qt::AlignVCenter : Qt::AlignTop));
}

void TLabel::SetFocusControl(TControl* control) { As<QLabel>(*this)->setBuddy(control ? WidgetOf(*control) : nullptr); }

void TLabel::AdjustSize() {
    auto* label = As<QLabel>(*this);
    const QFontMetrics metrics = label->fontMetrics();
    label->setFixedSize(metrics.horizontalAdvance(label->text()), metrics.height());
}

TEdit::TEdit(TForm& owner) : TControl(owner, TControlKind::Edit) {
    WidgetOf(*this)->setFocusPolicy(Qt::StrongFocus);
    SetColor(clWindow);
}

std::string TEdit::Text() const { return FromQt(As<QLineEdit>(*this)->text()); }
void TEdit::SetText(const std::string& text) { As<QLineEdit>(*this)->setText(ToQt(text)); }

TButton::TButton(TForm& owner) : TControl(owner, TControlKind::Button) {
    auto* button = As<QPushButton>(*this);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoDefault(true);  // Enter presses the focused button; none is the window's default
    QObject::connect(button, &QPushButton::clicked, [this] { Click(); });
}

std::string TButton::Caption() const { return FromQt(As<QPushButton>(*this)->text()); }

void TButton::SetCaption(const std::string& caption) {
    auto* button = As<QPushButton>(*this);
    const QString text = ToQt(caption);
    if (button->text() != text) button->setText(text);
}

// ---------------------------------------------------------------------------------------------

TTimer::TTimer(TForm& owner) : TComponent(owner), native_(new NativeTimer) {
    native_->timer.setSingleShot(true);
    native_->timer.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire early and read a second twice
    QObject::connect(&native_->timer, &QTimer::timeout, [this] { Timeout(); });
}

TTimer::~TTimer() = default;

void TTimer::StartNative(int ms) { native_->timer.start(ms); }
void TTimer::StopNative() { native_->timer.stop(); }

// ---------------------------------------------------------------------------------------------

TForm::TForm() : native_(new NativeForm{new Frame, new QWidget}) {
    QWidget* content = native_->content;
    content->setAutoFillBackground(true);
    content->setFocusPolicy(Qt::NoFocus);
    native_->frame->setWidget(content);
    native_->frame->viewport()->setFocusPolicy(Qt::NoFocus);
    SetColor(clBtnFace);
}

TForm::~TForm() {
    components_.clear();  // the controls' widgets go before the window that holds them
}

std::string TForm::Caption() const { return FromQt(native_->frame->windowTitle()); }
void TForm::SetCaption(const std::string& caption) { native_->frame->setWindowTitle(ToQt(caption)); }

void TForm::SetBounds(int left, int top, int width, int height) {
    Frame& frame = FrameOf(*native_);
    frame.outerLeft = left, frame.outerTop = top, frame.outerWidth = width, frame.outerHeight = height;
    frame.resize(width, height);
    frame.move(left, top);
}

void TForm::SetColor(TColor color) {
    QPalette palette = native_->content->palette();
    palette.setColor(QPalette::Window, ToQColor(color, QApplication::palette()));
    native_->content->setPalette(palette);
}

int TForm::MeasureLineHeight(const TFont& font) const { return QFontMetrics(ToQFont(font)).height(); }

void TForm::ApplyFont(TControl& control) {
    const TFont& font = control.OwnFont() ? *control.OwnFont() : font_;
    QWidget* widget = WidgetOf(control);
    widget->setFont(ToQFont(font));
    QPalette palette = widget->palette();
    const QColor text = ToQColor(font.Color, QApplication::palette());
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    widget->setPalette(palette);
    control.AdjustSize();
}

void TForm::LinkTabOrder(const std::vector<TControl*>& order) {
    for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(WidgetOf(*order[i - 1]), WidgetOf(*order[i]));
    if (!order.empty()) WidgetOf(*order.front())->setFocus(Qt::OtherFocusReason);
}

void TForm::UpdateContentExtent() {
    QRect extent;
    for (QWidget* child : native_->content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        extent = extent.united(child->geometry());
    native_->content->setMinimumSize(extent.right() + 1, extent.bottom() + 1);
}

void TForm::Show() {
    native_->frame->show();
    FrameOf(*native_).StartFitting();
}

void TForm::Close() { native_->frame->close(); }
bool TForm::Visible() const { return native_->frame->isVisible(); }

// ---------------------------------------------------------------------------------------------

void TApplication::Initialize() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        throw EPlatformError("cannot connect to a display: neither DISPLAY nor WAYLAND_DISPLAY is set");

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
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Trelkin"));
    // From a pixmap: an icon named by its file would load the MIME database to choose its engine.
    // Read by the built-in reader of its format: left to find a reader, Qt loads every image
    // plug-in to ask it, even with the format named.
    QImageReader icon(QStringLiteral(":/MAINICON"), "xpm");
    icon.setAutoDetectImageFormat(false);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon.read())));
    QAccessible::installFactory(FormWindowAccessible);
    pendingStartupProblem.clear();
}

void TApplication::Run() {
    if (forms_.empty()) return;
    forms_.front()->Show();
    QApplication::exec();
}

void TApplication::Terminate() { QCoreApplication::quit(); }

void TApplication::ShowException(const Exception& error) {
    QMessageBox box(QMessageBox::Critical, ToQt(title_), ToQt(ErrorBoxText(error.Message())), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);  // an entry that looks like markup is shown as typed
    // Selectable text is laid out by a text document, which takes its direction from the first
    // strong character even inside an isolated entry; plain label text keeps to the sentence's.
    box.setTextInteractionFlags(Qt::NoTextInteraction);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void TApplication::Shutdown() {
    forms_.clear();
    delete qApp;
}

int MessageDlg(const std::string& text, TMsgDlgType, TMsgDlgBtn, int) {
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(ToQt(Application->Title()));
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
    return mrOk;
}

void ShowLastResortBox(const std::string& text) {
    if (qApp) QMessageBox::critical(nullptr, QStringLiteral("Application Error"), ToQt(text));
}
