// The choice between the layout's colours and the system's, made once for every backend.
#include "Colors.h"

#include <cmath>

namespace {

bool IsSystemColor(TColor color) { return (color & 0x80000000u) != 0; }

RgbColor FixedRgb(TColor color) {
    return {static_cast<std::uint8_t>(color & 0xFF), static_cast<std::uint8_t>((color >> 8) & 0xFF),
            static_cast<std::uint8_t>((color >> 16) & 0xFF)};
}

double Linear(std::uint8_t channel) {
    const double value = channel / 255.0;
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double Luminance(RgbColor color) {
    return 0.2126 * Linear(color.red) + 0.7152 * Linear(color.green) + 0.0722 * Linear(color.blue);
}

RgbColor Mix(RgbColor from, RgbColor to, double share) {
    const auto channel = [share](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::lround(a + (b - a) * share));
    };
    return {channel(from.red, to.red), channel(from.green, to.green), channel(from.blue, to.blue)};
}

// The text colour the system gives each of its backgrounds.
TColor TextColorOn(TColor systemBackground) {
    switch (systemBackground) {
    case clBtnFace: return clBtnText;
    case clHighlight: return clHighlightText;
    default: return clWindowText;
    }
}

// A shade of the window colour counts as marked while it stands this far from the window colour;
// silver stands 1.8:1 from white.
constexpr double kVisibleContrast = 1.3;
constexpr double kShadeStep = 1.0 / 64;

}  // namespace

double ContrastRatio(RgbColor a, RgbColor b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

DrawnColors ColorsToDraw(TColor background, TColor text, const SystemScheme& scheme) {
    const auto rgb = [&](TColor color) { return IsSystemColor(color) ? scheme.rgb(color) : FixedRgb(color); };
    if (IsSystemColor(background))
        return {scheme.rgb(background), rgb(scheme.highContrast ? TextColorOn(background) : text)};

    const RgbColor fixed = FixedRgb(background), textRgb = rgb(text);
    if (!scheme.highContrast && ContrastRatio(fixed, textRgb) >= kReadableContrast) return {fixed, textRgb};

    // The window's own colours in its place, the window colour shaded toward its text as far as the
    // fixed colour is from white: none for white, a quarter for silver, so that a marked control
    // stays marked. A shade is no system colour, so under high contrast the system's own marking.
    const RgbColor window = scheme.rgb(clWindow), windowText = scheme.rgb(clWindowText);
    const double share = 1 - (fixed.red + fixed.green + fixed.blue) / (3.0 * 255);
    if (share < kShadeStep) return {window, windowText};
    if (!scheme.highContrast)
        for (double step = share; step >= kShadeStep; step -= kShadeStep) {
            const RgbColor shade = Mix(window, windowText, step);
            if (ContrastRatio(shade, window) < kVisibleContrast) break;
            if (ContrastRatio(shade, windowText) >= kReadableContrast) return {shade, windowText};
        }
    return {scheme.rgb(clHighlight), scheme.rgb(clHighlightText)};
}
