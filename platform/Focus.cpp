// The keyboard focus: where Tab and Shift+Tab go along the tab order, and where the focus of a
// control being hidden goes.
#include "FormRules.h"
#include "WindowBackend.h"

#include <algorithm>

bool TControl::Focused() const { return NativeHasFocus(*native_); }

void TControl::SetVisible(bool visible) {
    if (visible == visible_) return;
    const bool hadFocus = !visible && Focused();
    visible_ = visible;
    NativeSetVisible(*native_, visible);
    if (hadFocus) Owner().PassFocusOn(*this);
}

// The sound switch is two buttons at one place, one of them shown: the focus stays at that place,
// so that Space pressed again and again only switches it.
void TForm::PassFocusOn(const TControl& from) {
    for (TControl* control : tabOrder_)
        if (control != &from && control->CanFocus() && control->Left() == from.Left() && control->Top() == from.Top()) {
            NativeFocus(control->Native());
            return;
        }
    if (TControl* next = NextFocusable(&from)) NativeFocus(next->Native());
    else NativeFocusForm(*native_);
}

TControl* TForm::NextFocusable(const TControl* from, bool backwards) const {
    const std::size_t count = tabOrder_.size();
    const auto at = std::find(tabOrder_.begin(), tabOrder_.end(), from);
    for (std::size_t step = 1; step <= count; ++step) {
        std::size_t index = backwards ? count - step : step - 1;
        if (at != tabOrder_.end()) {
            const auto position = static_cast<std::size_t>(at - tabOrder_.begin());
            index = (position + (backwards ? count - step : step)) % count;
        }
        TControl* next = tabOrder_[index];
        if (next != from && next->CanFocus()) return next;
    }
    return nullptr;
}
