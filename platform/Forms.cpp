#include "Forms.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

TApplication* Application = [] {
    static TApplication application;
    return &application;
}();

namespace {

// A tick is due this long after the second boundary. The wake-up adds its own 1 to 3 ms, and a
// timer that fires early waits for the rest (TTimer::Timeout), so more would only delay the display
// and the alarm.
constexpr std::int64_t kTickOffsetMs = 1;

int pinnedScreenDensity = 0;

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
    if (added) entry->second = QFontDatabase::hasFamily(ToQt(face));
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

struct {
    int factor = 1;
    std::int64_t originUs = 0;
} timerSpeed;

std::int64_t RealClockUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// The wall clock as the timers see it.
std::int64_t WallClockMs() {
    return (timerSpeed.originUs + (RealClockUs() - timerSpeed.originUs) * timerSpeed.factor) / 1000;
}

// A wait on that clock, in real milliseconds, rounded up so that it never ends early.
int RealWaitMs(std::int64_t ms) { return static_cast<int>((ms + timerSpeed.factor - 1) / timerSpeed.factor); }

// Every event reaches its handler through here, so an escaping Exception lands in the error box
// and the event loop goes on.
void Dispatch(const TNotifyEvent& handler, TObject* sender) {
    if (!handler) return;
    try {
        handler(sender);
    } catch (const Exception& error) {
        Application->ShowException(error);
    } catch (const std::exception& error) {
        Application->ShowException(Exception(error.what()));
    }
}

std::string pendingStartupProblem;

void PrintLastResortError(const std::string& className, const std::string& message) {
    std::fprintf(stderr, "Application Error: %s: %s\n", className.c_str(), message.c_str());
    std::fflush(stderr);
}

// The product keeps the toolkit quiet; only a fatal toolkit error speaks, as a last-resort error.
void QuietMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        if (pendingStartupProblem.empty() && type != QtDebugMsg && type != QtInfoMsg)
            pendingStartupProblem = FromQt(message);
        return;
    }
    PrintLastResortError("EPlatformError",
                         pendingStartupProblem.empty() ? FromQt(message.section('\n', 0, 0)) : pendingStartupProblem);
    std::_Exit(1);
}

}  // namespace

int MulDivRound(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = std::abs(static_cast<long long>(denominator)) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    const long long magnitude = (std::llabs(product) + half) / std::llabs(static_cast<long long>(denominator));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

int ScreenPixelsPerInch() {
    if (pinnedScreenDensity > 0) return pinnedScreenDensity;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

ScopedScreenDensity::ScopedScreenDensity(int ppi) : previous_(pinnedScreenDensity) { pinnedScreenDensity = ppi; }
ScopedScreenDensity::~ScopedScreenDensity() { pinnedScreenDensity = previous_; }

// ---------------------------------------------------------------------------------------------
// The form's window: a scroll area, so that a window made smaller than its controls scrolls.

struct TFormWindow {
    class Frame final : public QScrollArea {
    public:
        TForm* form = nullptr;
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

        // The window manager draws its frame only after the window is mapped; the outer size is
        // the stored one, so the inside shrinks by the frame once its width is known.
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

    Frame* frame = new Frame;
    QWidget* content = new QWidget;

    TFormWindow() {
        content->setAutoFillBackground(true);
        content->setFocusPolicy(Qt::NoFocus);
        frame->setWidget(content);
        frame->viewport()->setFocusPolicy(Qt::NoFocus);
    }
    ~TFormWindow() { delete frame; }
};

namespace {

// Screen readers announce a window by its role and title; the scroll area alone would pass for a
// plain pane inside some other window.
QAccessibleInterface* FormWindowAccessible(const QString&, QObject* object) {
    auto* frame = dynamic_cast<TFormWindow::Frame*>(object);
    return frame ? new QAccessibleWidget(frame, QAccessible::Window) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TControl::TControl(TForm& owner, QWidget* widget) : TComponent(owner), widget_(widget) {
    widget_->setParent(owner.Content());
    // Sized before it is shown, so that showing it does not measure it in a font it will not keep.
    widget_->resize(0, 0);
    widget_->show();
}

TControl::~TControl() { delete widget_; }

int TControl::Left() const { return widget_->x(); }
int TControl::Top() const { return widget_->y(); }
int TControl::Width() const { return widget_->width(); }
int TControl::Height() const { return widget_->height(); }

void TControl::SetBounds(int left, int top, int width, int height) {
    widget_->setGeometry(left, top, std::max(0, width), std::max(0, height));
}

bool TControl::Visible() const { return !widget_->isHidden(); }
void TControl::SetVisible(bool visible) { widget_->setVisible(visible); }
bool TControl::Focused() const { return widget_->hasFocus(); }

void TControl::SetColor(TColor color) {
    color_ = color;
    QPalette palette = widget_->palette();
    const QColor qcolor = ToQColor(color, QApplication::palette());
    palette.setColor(QPalette::Window, qcolor);
    palette.setColor(QPalette::Base, qcolor);
    widget_->setPalette(palette);
}

void TControl::SetFont(const TFont& font) {
    ownFont_ = font;
    if (LayoutFinished()) Owner().ApplyFont(*this);
}

bool TControl::LayoutFinished() const { return Owner().layoutFinished_; }

TLabel::TLabel(TForm& owner) : TControl(owner, new QLabel) {
    auto* label = static_cast<QLabel*>(Widget());
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setAutoFillBackground(true);
    label->setFocusPolicy(Qt::NoFocus);
    SetColor(clBtnFace);
}

std::string TLabel::Caption() const { return FromQt(static_cast<QLabel*>(Widget())->text()); }

void TLabel::SetCaption(const std::string& caption) {
    auto* label = static_cast<QLabel*>(Widget());
    const QString text = ToQt(caption);
    if (label->text() == text) return;
    label->setText(text);
    if (LayoutFinished()) AdjustSize();
}

void TLabel::SetAlignment(TAlignment alignment) {
    auto* label = static_cast<QLabel*>(Widget());
    const Qt::Alignment vertical = label->alignment() & Qt::AlignVertical_Mask;
    label->setAlignment(vertical | (alignment == taCenter ? Qt::AlignHCenter : Qt::AlignLeft));
}

void TLabel::SetLayout(TTextLayout layout) {
    auto* label = static_cast<QLabel*>(Widget());
    const Qt::Alignment horizontal = label->alignment() & Qt::AlignHorizontal_Mask;
    label->setAlignment(horizontal | (layout == tlCenter ? Qt::AlignVCenter : Qt::AlignTop));
}

void TLabel::SetFocusControl(TControl* control) {
    static_cast<QLabel*>(Widget())->setBuddy(control ? control->Widget() : nullptr);
}

void TLabel::AdjustSize() {
    auto* label = static_cast<QLabel*>(Widget());
    const QFontMetrics metrics = label->fontMetrics();
    label->resize(metrics.horizontalAdvance(label->text()), metrics.height());
}

TEdit::TEdit(TForm& owner) : TControl(owner, new QLineEdit) {
    Widget()->setFocusPolicy(Qt::StrongFocus);
    SetColor(clWindow);
}

std::string TEdit::Text() const { return FromQt(static_cast<QLineEdit*>(Widget())->text()); }
void TEdit::SetText(const std::string& text) { static_cast<QLineEdit*>(Widget())->setText(ToQt(text)); }

TButton::TButton(TForm& owner) : TControl(owner, new QPushButton) {
    auto* button = static_cast<QPushButton*>(Widget());
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoDefault(true);  // Enter presses the focused button; none is the window's default
    QObject::connect(button, &QPushButton::clicked, [this] { Click(); });
}

std::string TButton::Caption() const { return FromQt(static_cast<QPushButton*>(Widget())->text()); }

void TButton::SetCaption(const std::string& caption) {
    auto* button = static_cast<QPushButton*>(Widget());
    const QString text = ToQt(caption);
    if (button->text() != text) button->setText(text);
}

void TButton::Click() { Dispatch(onClick_, this); }

// ---------------------------------------------------------------------------------------------

ScopedTimerSpeed::ScopedTimerSpeed(int factor) { timerSpeed = {factor, RealClockUs()}; }
ScopedTimerSpeed::~ScopedTimerSpeed() { timerSpeed = {}; }
std::int64_t TimerClockMs() { return WallClockMs(); }

TTimer::TTimer(TForm& owner) : TComponent(owner), timer_(new QTimer) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire early and read a second twice
    QObject::connect(timer_, &QTimer::timeout, [this] { Timeout(); });
}

TTimer::~TTimer() { delete timer_; }

void TTimer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Restart();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
    onTimer_ = std::move(handler);
    Restart();
}

void TTimer::Fire() { Dispatch(onTimer_, this); }

void TTimer::Restart() {
    timer_->stop();
    if (!enabled_ || !onTimer_) return;
    const std::int64_t earliest = WallClockMs() + 1000;
    dueAtMs_ = (earliest - kTickOffsetMs + 999) / 1000 * 1000 + kTickOffsetMs;
    timer_->start(RealWaitMs(dueAtMs_ - WallClockMs()));
}

void TTimer::ScheduleNext() {
    const std::int64_t now = WallClockMs();
    dueAtMs_ = (now - kTickOffsetMs) / 1000 * 1000 + 1000 + kTickOffsetMs;
    timer_->start(RealWaitMs(std::max<std::int64_t>(0, dueAtMs_ - now)));
}

void TTimer::Timeout() {
    const std::int64_t early = dueAtMs_ - WallClockMs();
    // Fired before its boundary: wait the rest rather than read the old second a second time. A
    // wall clock set back by more than a second is no reason to wait; tick and follow it.
    if (early > 0 && early <= 1000) {
        timer_->start(RealWaitMs(early));
        return;
    }
    Fire();
    if (enabled_ && onTimer_) ScheduleNext();
}

// ---------------------------------------------------------------------------------------------

TForm::TForm() : window_(std::make_unique<TFormWindow>()) {
    window_->frame->form = this;
    SetColor(clBtnFace);
}

TForm::~TForm() {
    components_.clear();  // the controls' widgets go before the window that holds them
}

QWidget* TForm::Content() const { return window_->content; }
QWidget* TForm::Window() const { return window_->frame; }

std::string TForm::Caption() const { return FromQt(window_->frame->windowTitle()); }
void TForm::SetCaption(const std::string& caption) { window_->frame->setWindowTitle(ToQt(caption)); }

void TForm::SetBounds(int left, int top, int width, int height) {
    auto& frame = *window_->frame;
    frame.outerLeft = left, frame.outerTop = top, frame.outerWidth = width, frame.outerHeight = height;
    frame.resize(width, height);
    frame.move(left, top);
}

void TForm::SetColor(TColor color) {
    QPalette palette = window_->content->palette();
    palette.setColor(QPalette::Window, ToQColor(color, QApplication::palette()));
    window_->content->setPalette(palette);
}

void TForm::SetFont(const TFont& font) { font_ = font; }

void TForm::ApplyFont(TControl& control) {
    const TFont& font = control.OwnFont() ? *control.OwnFont() : font_;
    control.Widget()->setFont(ToQFont(font));
    QPalette palette = control.Widget()->palette();
    const QColor text = ToQColor(font.Color, QApplication::palette());
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    control.Widget()->setPalette(palette);
    control.AdjustSize();
}

void TForm::FinishLayout() {
    const int screenPpi = ScreenPixelsPerInch();
    if (screenPpi != designPixelsPerInch_) font_.Height = MulDivRound(font_.Height, screenPpi, designPixelsPerInch_);

    const int lineHeight = QFontMetrics(ToQFont(font_)).height();
    const bool scaled = designTextHeight_ > 0 && lineHeight != designTextHeight_;
    std::vector<TControl*> tabOrder;
    for (auto& component : components_) {
        auto* control = dynamic_cast<TControl*>(component.get());
        if (!control) continue;
        if (scaled) {
            const auto scale = [&](int value) { return MulDivRound(value, lineHeight, designTextHeight_); };
            const int left = scale(control->Left()), top = scale(control->Top());
            const int right = scale(control->Left() + control->Width());
            const int bottom = scale(control->Top() + control->Height());
            control->SetBounds(left, top, right - left, bottom - top);
            if (control->ownFont_) control->ownFont_->Height = scale(control->ownFont_->Height);
        }
        ApplyFont(*control);
        if (control->TabOrder() >= 0) tabOrder.push_back(control);
    }

    std::stable_sort(tabOrder.begin(), tabOrder.end(),
                     [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (std::size_t i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1]->Widget(), tabOrder[i]->Widget());
    if (!tabOrder.empty()) tabOrder.front()->Widget()->setFocus(Qt::OtherFocusReason);
    UpdateContentExtent();
    layoutFinished_ = true;
}

void TForm::UpdateContentExtent() {
    QRect extent;
    for (QWidget* child : window_->content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        extent = extent.united(child->geometry());
    window_->content->setMinimumSize(extent.right() + 1, extent.bottom() + 1);
}

void TForm::Show() {
    window_->frame->show();
    window_->frame->StartFitting();
}

void TForm::Close() { window_->frame->close(); }
bool TForm::Visible() const { return window_->frame->isVisible(); }

// ---------------------------------------------------------------------------------------------

void TApplication::Initialize() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        throw EPlatformError("cannot connect to a display: neither DISPLAY nor WAYLAND_DISPLAY is set");

    qInstallMessageHandler(QuietMessageHandler);
    // The window keeps its stored size in screen pixels; the layout scales itself instead.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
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
    QApplication::setWindowIcon(QIcon(QPixmap(QStringLiteral(":/MAINICON"))));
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

int RunProgram(const std::function<void()>& startUp) {
    int exitCode = 0;
    try {
        startUp();
    } catch (const Exception& error) {
        PrintLastResortError(error.ClassName(), error.Message());
        if (qApp) QMessageBox::critical(nullptr, QStringLiteral("Application Error"),
                                        ToQt(std::string(error.ClassName()) + ": " + error.Message()));
        exitCode = 1;
    }
    Application->Shutdown();
    return exitCode;
}
