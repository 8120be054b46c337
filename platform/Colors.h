// The colours a control is drawn in. The layout asks for a background and a text colour; where
// the text would not read on a fixed colour of the layout under the system's scheme of the day, or
// where the system asks for its own colours alone (high contrast), the system's own pairing takes
// the fixed colour's place. On a light scheme everything is drawn as the layout asks.
#pragma once

#include <cstdint>
#include <functional>

// Plain colours are 0xBBGGRR. The system's colours carry the top bit over the number Windows gives
// that colour (COLOR_WINDOW is 5); they follow the desktop's scheme and are looked up afresh
// whenever the system's colours change. A fixed colour whose text would not read on the scheme of
// the day gives way to the system's own (ColorsToDraw).
enum TColor : std::uint32_t {
    clWhite = 0xFFFFFF,
    clSilver = 0xC0C0C0,
    clWindow = 0x80000005,
    clWindowText = 0x80000008,
    clHighlight = 0x8000000D,
    clHighlightText = 0x8000000E,
    clBtnFace = 0x8000000F,
    clBtnText = 0x80000012,
};

struct RgbColor {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const RgbColor&, const RgbColor&) = default;
};

// WCAG 2's contrast ratio: 1 for the same colour, 21 for black and white.
double ContrastRatio(RgbColor a, RgbColor b);

// WCAG's level AA for text of normal size.
constexpr double kReadableContrast = 4.5;

struct SystemScheme {
    std::function<RgbColor(TColor)> rgb;  // a system colour as the scheme has it now
    bool highContrast = false;            // the system asks for its colours alone
};

struct DrawnColors {
    RgbColor background, text;
};

DrawnColors ColorsToDraw(TColor background, TColor text, const SystemScheme& scheme);
