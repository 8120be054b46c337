// The form library the program is written against: an application object, a form that owns its
// components, labels, entries, buttons, a timer, colours and fonts, the message dialog and the error
// box. The classes keep their state and apply their rules in the files named in FormRules.h; a
// backend (qt/ or win32/) only does the native step, through the contract in WindowBackend.h. No
// toolkit type appears here.
#pragma once

#include "Colors.h"
#include "SysUtils.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct NativeControl;
struct NativeTimer;
struct NativeForm;

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = -13;  // negative: the characters' height in pixels
    TColor Color = clWindowText;
};

enum TAlignment { taLeftJustify, taCenter };
enum TTextLayout { tlTop, tlCenter };

class TForm;

class TComponent : public TObject {
public:
    explicit TComponent(TForm& owner) : owner_(owner) {}
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    TForm& Owner() const { return owner_; }
private:
    TForm& owner_;
};

enum class TControlKind { Label, Edit, Button };

class TControl : public TComponent {
public:
    TControl(TForm& owner, TControlKind kind);
    ~TControl() override;

    TControlKind Kind() const { return kind_; }
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetBounds(int left, int top, int width, int height);

    bool Visible() const { return visible_; }
    // A hidden control that had the keyboard focus passes it on (TForm::PassFocusOn).
    void SetVisible(bool visible);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    // What a screen reader says of the control after its name and role.
    void SetAccessibleDescription(const std::string& description);

    // A control without a font of its own follows the form's.
    void SetFont(const TFont& font);

    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int order) { tabOrder_ = order; }
    bool Focused() const;
    // Visible and in the tab order.
    bool CanFocus() const { return visible_ && tabOrder_ >= 0; }

    NativeControl& Native() const { return *native_; }  // for the backend and its tests

protected:
    virtual void AdjustSize() {}
    bool LayoutFinished() const;
    // Keeps a label's or a button's caption and shows it; false when it was already the one shown.
    bool ChangeCaption(std::string& kept, const std::string& caption);

private:
    friend class TForm;
    friend void SystemColorsChanged();
    // Draws the control's colours as the system's scheme of the moment allows (Colors.h).
    void ApplyColors();
    const TControlKind kind_;
    NativeControl* native_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    TColor color_ = clBtnFace;
    std::optional<TFont> ownFont_;
    int tabOrder_ = -1;  // -1: takes no keyboard focus
};

class TLabel : public TControl {
public:
    explicit TLabel(TForm& owner);
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    void SetAlignment(TAlignment alignment);
    void SetLayout(TTextLayout layout);
    // The control this label captions: a screen reader announces the control by the label's text.
    void SetFocusControl(TControl* control);
    // Asks a screen reader to speak the caption once, after what it is saying: for a change that
    // a press made elsewhere, where the focus is not.
    void AnnounceCaption();
protected:
    // A label's box is exactly as large as its text, keeping its left and top edges.
    void AdjustSize() override;
private:
    std::string caption_;
    TAlignment alignment_ = taLeftJustify;
    TTextLayout layout_ = tlTop;
};

class TEdit : public TControl {
public:
    explicit TEdit(TForm& owner);
    std::string Text() const;  // as the user left it
    void SetText(const std::string& text);
};

class TButton : public TControl {
public:
    explicit TButton(TForm& owner);
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    void SetOnClick(TNotifyEvent handler) { onClick_ = std::move(handler); }
    // The same path as a press by the user: the handler runs under the event guard.
    void Click();
private:
    std::string caption_;
    TNotifyEvent onClick_;
};

// Ticks on the wall clock's second: each one a few milliseconds after a second boundary, the
// first no earlier than the interval after the timer started, and none made up after a long handler.
class TTimer : public TComponent {
public:
    explicit TTimer(TForm& owner);
    ~TTimer() override;
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    void SetOnTimer(TNotifyEvent handler);
    // Runs the handler now under the event guard, as a tick would.
    void Fire();
    void Timeout();  // the backend's timer has run out

private:
    void Restart();
    void TickOrWait();
    void ScheduleNext();
    NativeTimer* native_;
    TNotifyEvent onTimer_;
    bool enabled_ = true;
    std::int64_t dueAtMs_ = 0;  // wall-clock time of the next tick
};

class TForm : public TObject {
public:
    TForm();
    ~TForm() override;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    // Components are created with the form and destroyed with it.
    template <class T> T* Add() {
        auto component = std::make_unique<T>(*this);
        T* raw = component.get();
        components_.push_back(std::move(component));
        return raw;
    }

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    // The outer place and size on the screen, frame included.
    void SetBounds(int left, int top, int width, int height);
    void SetColor(TColor color);
    void SetFont(const TFont& font) { font_ = font; }
    const TFont& Font() const { return font_; }
    // What the layout was measured for: the screen density and the height of a line of the font.
    void SetPixelsPerInch(int ppi) { designPixelsPerInch_ = ppi; }
    void SetTextHeight(int height) { designTextHeight_ = height; }
    // The form's font with its height scaled from the layout's density to the screen's.
    TFont FontAtScreenDensity() const;

    // Ends the layout: scales it to the screen, sizes the labels and links the tab order.
    void FinishLayout();
    const std::vector<TControl*>& TabOrderList() const { return tabOrder_; }
    // Gives the focus of a control being hidden to the control that now stands in its place, else
    // to the next one in tab order that can take it, else to the window itself.
    void PassFocusOn(const TControl& from);
    // The control that Tab (Shift+Tab: backwards) gives the focus to after `from`, or from the
    // start where `from` is none of the tab order's; the one rule of which can take it is
    // TControl::CanFocus. None where no other can.
    TControl* NextFocusable(const TControl* from, bool backwards = false) const;

    void Show();
    void Close();
    bool Visible() const;
    NativeForm& Native() const { return *native_; }  // for the backend and its tests

private:
    friend class TControl;
    friend void SystemColorsChanged();
    void ApplyFont(TControl& control);
    void ApplyColors();

    NativeForm* native_;
    TColor color_ = clBtnFace;
    std::vector<std::unique_ptr<TComponent>> components_;
    std::vector<TControl*> tabOrder_;
    std::string caption_;
    TFont font_;
    int designPixelsPerInch_ = 96;
    int designTextHeight_ = 0;
    // Before FinishLayout fonts and label sizes are only stored, so each font is loaded once, at its
    // final size.
    bool layoutFinished_ = false;
};

class TApplication : public TObject {
public:
    // Opens the connection to the display; raises EPlatformError when there is none.
    void Initialize();
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title) { title_ = title; }

    // The first form created is the main form; the application owns it.
    template <class T> void CreateForm(T*& reference) {
        auto form = std::make_unique<T>();
        reference = form.get();
        forms_.push_back(std::move(form));
    }

    // Shows the main form and dispatches events until Terminate or the main form is closed.
    void Run();
    void Terminate();
    // Whether Terminate was called: the program is ending.
    bool Terminated() const { return terminated_; }
    void ShowException(const Exception& error);
    // Destroys the forms and the connection to the display.
    void Shutdown();

private:
    std::string title_;
    std::vector<std::unique_ptr<TForm>> forms_;
    bool terminated_ = false;
};

extern TApplication* Application;

enum TMsgDlgType { mtCustom };
enum TMsgDlgBtn { mbOK };
constexpr int mrOk = 1;

// A modal box under the application's title with one OK button, centred on the screen, at most
// half the screen wide; events (ticks among them) go on meanwhile.
int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgBtn buttons, int helpContext);

// Runs the program's start-up. An error that escapes it is the last-resort error: a line on
// stderr (and a box where a display is open), then exit code 1. Normal end: 0.
int RunProgram(const std::function<void()>& startUp);
