// The form's layout and colours: the layout scaled from the density it was measured for to the
// screen's, the fonts loaded once at their final size, the tab order linked, and every form and
// control drawn anew when the system's colours change.
#include "FormRules.h"
#include "TestHooks.h"
#include "WindowBackend.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

// Zero or less means not pinned, and the system's density is used.
int pinnedScreenDensity = 0;
// Empty follows the system; a pinned false is different, as it forces high contrast off even where
// the system has it on.
std::optional<bool> pinnedHighContrast;

// Holds pointers without owning them: the form's constructor adds itself and its destructor takes
// itself out. Being a local static, the list is ready at its first use, whatever the order of
// static initialisation.
std::vector<TForm*>& LiveForms() {
    static std::vector<TForm*> forms;
    return forms;
}

}  // namespace

SystemScheme CurrentScheme() {
    return {SystemColorRgb, pinnedHighContrast ? *pinnedHighContrast : SystemHighContrast()};
}

// Rounds to nearest with halves away from zero, by rounding the magnitude and putting the sign
// back: -5 * 1 / 2 gives (5 + 1) / 2 = 3, so -3. The product is 64-bit and cannot overflow; the
// denominator must not be zero and the result must fit an int.
int MulDivRound(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = std::abs(static_cast<long long>(denominator)) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    const long long magnitude = (std::llabs(product) + half) / std::llabs(static_cast<long long>(denominator));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

int ScreenPixelsPerInch() { return pinnedScreenDensity > 0 ? pinnedScreenDensity : SystemPixelsPerInch(); }

// Scopes must end in reverse order, as each restores the value it found. Nothing is laid out again
// here: the density is read when a form finishes its layout.
ScopedScreenDensity::ScopedScreenDensity(int ppi) : previous_(pinnedScreenDensity) { pinnedScreenDensity = ppi; }
ScopedScreenDensity::~ScopedScreenDensity() { pinnedScreenDensity = previous_; }

ScopedHighContrast::ScopedHighContrast(bool on) : previous_(pinnedHighContrast) {
    pinnedHighContrast = on;
    SystemColorsChanged();
}

ScopedHighContrast::~ScopedHighContrast() {
    pinnedHighContrast = previous_;
    SystemColorsChanged();
}

void SystemColorsChanged() {
    for (TForm* form : LiveForms()) {
        form->ApplyColors();
        for (auto& component : form->components_)
            if (auto* control = dynamic_cast<TControl*>(component.get())) control->ApplyColors();
    }
}

TForm::TForm() : native_(NewNativeForm(*this)) {
    LiveForms().push_back(this);
    SetColor(clBtnFace);
}

TForm::~TForm() {
    // Off the list first, so that a colour change cannot reach a form whose controls are already
    // going.
    std::erase(LiveForms(), this);
    components_.clear();  // the controls' windows go before the window that holds them
    DestroyNativeForm(native_);
}

void TForm::SetCaption(const std::string& caption) {
    caption_ = caption;
    NativeSetFormCaption(*native_, caption);
}

void TForm::SetBounds(int left, int top, int width, int height) { NativeSetFormBounds(*native_, left, top, width, height); }
void TForm::SetColor(TColor color) {
    color_ = color;
    ApplyColors();
}

void TForm::ApplyColors() { NativeSetFormColor(*native_, ColorsToDraw(color_, font_.Color, CurrentScheme()).background); }

// Heights may be negative, and rounding is symmetric: -11 designed at 96 becomes -17 at 144.
TFont TForm::FontAtScreenDensity() const {
    TFont font = font_;
    const int screenPpi = ScreenPixelsPerInch();
    if (screenPpi != designPixelsPerInch_) font.Height = MulDivRound(font.Height, screenPpi, designPixelsPerInch_);
    return font;
}

void TForm::ApplyFont(TControl& control) {
    NativeSetFont(*control.native_, control.ownFont_ ? *control.ownFont_ : font_);
    control.ApplyColors();  // the text colour is the font's
    control.AdjustSize();
}

// Scales the font and the bounds in place, so it must run once, after the components and their
// design values are set; a second run could scale them again.
void TForm::FinishLayout() {
    font_ = FontAtScreenDensity();

    // Controls scale by the ratio of text heights, not of densities, so they follow the room the
    // loaded font really takes.
    const int lineHeight = NativeLineHeight(font_);
    const bool scaled = designTextHeight_ > 0 && lineHeight != designTextHeight_;
    tabOrder_.clear();
    int contentWidth = 0, contentHeight = 0;
    for (auto& component : components_) {
        auto* control = dynamic_cast<TControl*>(component.get());
        if (!control) continue;
        if (scaled) {
            const auto scale = [&](int value) { return MulDivRound(value, lineHeight, designTextHeight_); };
            // Edges are scaled and the size is their difference, so that touching controls still
            // touch. At 18 to 12, a control at 5 with width 5 gets edges 8 and 15, width 7;
            // scaling the width by itself would give 8 and overlap a neighbour starting at 10, now
            // 15.
            const int left = scale(control->Left()), top = scale(control->Top());
            const int right = scale(control->Left() + control->Width());
            const int bottom = scale(control->Top() + control->Height());
            control->SetBounds(left, top, right - left, bottom - top);
            if (control->ownFont_) control->ownFont_->Height = scale(control->ownFont_->Height);
        }
        // Comes after the scaling and before the extent is measured, because AdjustSize may change
        // the control's size.
        ApplyFont(*control);
        if (control->TabOrder() >= 0) tabOrder_.push_back(control);
        contentWidth = std::max(contentWidth, control->Left() + control->Width());
        contentHeight = std::max(contentHeight, control->Top() + control->Height());
    }

    // Stable, so controls with equal tab orders keep the order of components_.
    std::stable_sort(tabOrder_.begin(), tabOrder_.end(),
                     [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
    NativeLinkTabOrder(*native_, tabOrder_);
    NativeSetContentExtent(*native_, contentWidth, contentHeight);
    layoutFinished_ = true;
}

void TForm::Show() { NativeShowForm(*native_); }
void TForm::Close() { NativeCloseForm(*native_); }
bool TForm::Visible() const { return NativeFormVisible(*native_); }
