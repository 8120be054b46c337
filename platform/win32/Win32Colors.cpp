// The Win32 window backend's system colours and high contrast, read afresh at each call.
#include "Win32Native.h"
#include "platform/WindowBackend.h"

// A system colour's value is Windows' own number of it under the top bit.
RgbColor SystemColorRgb(TColor systemColor) {
    const COLORREF colour = GetSysColor(static_cast<int>(systemColor & 0xFF));
    return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}

bool SystemHighContrast() {
    HIGHCONTRASTW setting{};
    setting.cbSize = sizeof setting;
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof setting, &setting, 0) && (setting.dwFlags & HCF_HIGHCONTRASTON);
}
