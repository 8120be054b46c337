// The Qt window backend's side for screen readers: the form's window read as a window, a control's
// description, a label naming its control, and the announcements Qt asks for from 6.8 on.
#include "QtNative.h"
#include "platform/WindowBackend.h"

#include <QAccessibleWidget>
#include <QLabel>

namespace {

// Screen readers announce a window by its role and title; the scroll area alone would pass for a
// plain pane inside some other window.
QAccessibleInterface* FormWindowAccessible(const QString&, QObject* object) {
    auto* frame = dynamic_cast<Frame*>(object);
    return frame ? new QAccessibleWidget(frame, QAccessible::Window) : nullptr;
}

}  // namespace

void InstallFormAccessibility() { QAccessible::installFactory(FormWindowAccessible); }

void NativeSetDescription(NativeControl& control, const std::string& description) {
    control.widget->setAccessibleDescription(ToQt(description));
}

void NativeSetFocusControl(NativeControl& label, NativeControl& control) {
    static_cast<QLabel*>(label.widget)->setBuddy(control.widget);
}

bool CanAnnounce() { return QT_VERSION >= QT_VERSION_CHECK(6, 8, 0); }

// Before 6.8 a screen reader hears only the focused button's new caption.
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
