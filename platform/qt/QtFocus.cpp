// The Qt window backend's keyboard focus: Tab and Shift+Tab go where the form's walk of its tab
// order says, as on Windows, rather than along the toolkit's own focus chain.
#include "QtNative.h"
#include "platform/WindowBackend.h"

bool Frame::focusNextPrevChild(bool next) {
    const TControl* current = nullptr;
    for (const TControl* control : form.TabOrderList())
        if (WidgetOf(*control) == focusWidget()) current = control;
    if (const TControl* target = form.NextFocusable(current, !next)) {
        WidgetOf(*target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);  // an entry selects all
        ensureWidgetVisible(WidgetOf(*target));
    }
    return true;
}

// Tab itself goes by Frame::focusNextPrevChild; the toolkit's chain is linked in the same order
// for what else follows it.
void NativeLinkTabOrder(NativeForm&, const std::vector<TControl*>& order) {
    for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(WidgetOf(*order[i - 1]), WidgetOf(*order[i]));
    if (!order.empty()) WidgetOf(*order.front())->setFocus(Qt::OtherFocusReason);
}

void NativeFocusForm(NativeForm& form) { form.frame->setFocus(Qt::OtherFocusReason); }

bool NativeHasFocus(const NativeControl& control) { return control.widget->hasFocus(); }
void NativeFocus(NativeControl& control) { control.widget->setFocus(Qt::OtherFocusReason); }
