// What Linux says of its desktop before a window is tried (SystemBackend.h's DesktopUnreachable): a
// program reaches its display through the variables the session sets, X11's DISPLAY or Wayland's
// WAYLAND_DISPLAY.
#include "platform/SystemBackend.h"

#include <cstdlib>

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

std::optional<std::string> DesktopUnreachable() {
    // QT_QPA_PLATFORM names a display of the toolkit's own choosing (offscreen, in the tests).
    if (Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM")) return std::nullopt;
    return "cannot connect to a display: neither DISPLAY nor WAYLAND_DISPLAY is set";
}
