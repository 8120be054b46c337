// The Qt window backend's fonts: the layout's face where it is installed, else the condensed DejaVu
// that comes closest to its widths, at the layout's pixel height.
#include "QtNative.h"
#include "platform/WindowBackend.h"

#include <QFontDatabase>
#include <QFontMetrics>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace {

// Asked once per face: the font database answers by consulting the font configuration.
bool FaceInstalled(const std::string& face) {
    static std::map<std::string, bool> known;
    const auto [entry, added] = known.try_emplace(face, false);
    // Looked up among the installed families: hasFamily would first resolve the name as an alias
    // through the font configuration's substitution rules.
    if (added) entry->second = QFontDatabase::families().contains(ToQt(face), Qt::CaseInsensitive);
    return entry->second;
}

}  // namespace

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

int NativeLineHeight(const TFont& font) { return QFontMetrics(ToQFont(font)).height(); }

void NativeSetFont(NativeControl& control, const TFont& font) { control.widget->setFont(ToQFont(font)); }
