// The controls' state and rules: a setter keeps the state, applies the rule, then asks the backend
// for the native step. A label keeps to the size of its text once the layout is finished; a press
// runs under the event guard and readies the sound.
#include "FormRules.h"
#include "SystemCalls.h"
#include "WindowBackend.h"

#include <algorithm>

TControl::TControl(TForm& owner, TControlKind kind)
    : TComponent(owner), kind_(kind), native_(NewNativeControl(*this, owner.FontAtScreenDensity())) {}

TControl::~TControl() { DestroyNativeControl(native_); }

bool TControl::LayoutFinished() const { return Owner().layoutFinished_; }

void TControl::SetBounds(int left, int top, int width, int height) {
    width = std::max(0, width), height = std::max(0, height);
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    left_ = left, top_ = top, width_ = width, height_ = height;
    NativePlace(*native_, left, top, width, height);
}

void TControl::SetColor(TColor color) {
    color_ = color;
    ApplyColors();
}

void TControl::ApplyColors() {
    const TColor text = ownFont_ ? ownFont_->Color : Owner().font_.Color;
    const DrawnColors drawn = ColorsToDraw(color_, text, CurrentScheme());
    NativeSetColors(*native_, drawn.background, drawn.text);
}

void TControl::SetAccessibleDescription(const std::string& description) { NativeSetDescription(*native_, description); }

void TControl::SetFont(const TFont& font) {
    ownFont_ = font;
    if (LayoutFinished()) Owner().ApplyFont(*this);
}

// The clock's label is given its caption every second, mostly the same one: only a change reaches
// the toolkit.
bool TControl::ChangeCaption(std::string& kept, const std::string& caption) {
    if (caption == kept) return false;
    kept = caption;
    NativeSetText(*native_, caption);
    return true;
}

TLabel::TLabel(TForm& owner) : TControl(owner, TControlKind::Label) { SetColor(clBtnFace); }

void TLabel::SetCaption(const std::string& caption) {
    if (ChangeCaption(caption_, caption) && LayoutFinished()) AdjustSize();
}

void TLabel::AnnounceCaption() { NativeAnnounce(Native(), caption_); }

void TLabel::SetAlignment(TAlignment alignment) {
    alignment_ = alignment;
    NativeSetTextAlignment(Native(), alignment_, layout_);
}

void TLabel::SetLayout(TTextLayout layout) {
    layout_ = layout;
    NativeSetTextAlignment(Native(), alignment_, layout_);
}

void TLabel::SetFocusControl(TControl* control) {
    if (control) NativeSetFocusControl(Native(), control->Native());
}

void TLabel::AdjustSize() {
    int width = 0, height = 0;
    NativeTextExtent(Native(), width, height);
    SetBounds(Left(), Top(), width, height);
}

TEdit::TEdit(TForm& owner) : TControl(owner, TControlKind::Edit) { SetColor(clWindow); }

std::string TEdit::Text() const { return NativeText(Native()); }
void TEdit::SetText(const std::string& text) { NativeSetText(Native(), text); }

TButton::TButton(TForm& owner) : TControl(owner, TControlKind::Button) {}

void TButton::SetCaption(const std::string& caption) { ChangeCaption(caption_, caption); }

void TButton::Click() {
    Dispatch(onClick_, this);
    // Any alarm is armed by a press and goes off at a later tick; loading the sound path now, and
    // not at start, keeps its memory out of a clock with no alarm and the loading out of the alarm.
    // A press that ended the program has no later tick, and a sound library still loading on its
    // thread as the process ends can bring it down (seen under wine: the end of Выход's press).
    if (!Application || !Application->Terminated()) PrepareSound();
}
