// The Win32 window backend's fonts and scaling: the face a font of the layout is drawn in (one
// with Cyrillic at the size asked), text measured as the screen draws it, and the screen's density.
#include "Win32Native.h"
#include "platform/WindowBackend.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace {

HFONT NewFontOfFace(const TFont& font, const std::wstring& face) {
    LOGFONTW request{};
    request.lfHeight = font.Height;
    request.lfWeight = FW_NORMAL;
    // The Cyrillic character set: with the default one, Windows and wine may pick a bitmap face of
    // the same name that has no Cyrillic glyphs, and every caption shows as bars.
    request.lfCharSet = RUSSIAN_CHARSET;
    request.lfOutPrecision = OUT_DEFAULT_PRECIS;
    request.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    request.lfQuality = DEFAULT_QUALITY;
    request.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
    const std::wstring name = face.substr(0, LF_FACESIZE - 1);
    std::copy(name.begin(), name.end(), request.lfFaceName);
    return CreateFontIndirectW(&request);
}

struct FaceInfo {
    std::wstring face;
    TEXTMETRICW metrics{};
};

FaceInfo FaceOf(HFONT font) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    FaceInfo info;
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    info.face = face;
    GetTextMetricsW(dc, &info.metrics);
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    return info;
}

int CALLBACK NoteNativeSize(const LOGFONTW* /*font*/, const TEXTMETRICW* metrics, DWORD type, LPARAM data) {
    auto* size = reinterpret_cast<std::pair<LONG, bool>*>(data);
    if (!(type & RASTER_FONTTYPE)) return 1;
    const LONG height = size->first < 0 ? metrics->tmHeight - metrics->tmInternalLeading : metrics->tmHeight;
    if (height == std::abs(size->first)) size->second = true;
    return 1;
}

// A bitmap face draws well only at a size it holds: asked for another, the font mapper hands it
// over at one it has (digits 12 px high for a 40 px clock) while its metrics claim the size asked.
bool HoldsSize(const std::wstring& face, LONG height) {
    LOGFONTW request{};
    request.lfCharSet = RUSSIAN_CHARSET;
    std::copy(face.begin(), face.end(), request.lfFaceName);
    std::pair<LONG, bool> size{height, false};
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExW(dc, &request, NoteNativeSize, reinterpret_cast<LPARAM>(&size), 0);
    ReleaseDC(nullptr, dc);
    return size.second;
}

// The face asked for where it has Cyrillic at this size (scalable, or a bitmap face that holds the
// size); else the first of its successors that is at hand, whose letters are as narrow, so that
// captions keep to their boxes (the font mapper's own choice may be much wider). Asked once per
// name and size.
std::wstring FaceFor(const std::string& name, LONG height) {
    static std::map<std::pair<std::string, LONG>, std::wstring> chosen;
    if (const auto known = chosen.find({name, height}); known != chosen.end()) return known->second;
    std::wstring face = Widen(name).substr(0, LF_FACESIZE - 1);
    for (const wchar_t* candidate : {face.c_str(), L"Microsoft Sans Serif", L"Tahoma", L"Arial"}) {
        HFONT font = NewFontOfFace(TFont{name, height, clWindowText}, candidate);
        const FaceInfo got = FaceOf(font);
        DeleteObject(font);
        const bool scalable = got.metrics.tmPitchAndFamily & (TMPF_VECTOR | TMPF_TRUETYPE);
        if (lstrcmpiW(got.face.c_str(), candidate) == 0 && (scalable || HoldsSize(candidate, height))) {
            face = candidate;
            break;
        }
    }
    chosen.emplace(std::make_pair(name, height), face);
    return face;
}

HFONT NewFont(const TFont& font) { return NewFontOfFace(font, FaceFor(font.Name, font.Height)); }

// The size of a line of `text` in `font`, as drawn on the screen. Measured on a memory DC of the
// screen's kind: the screen's own DC would cost a round trip to the window system for each label.
SIZE TextSize(HFONT font, const std::wstring& text) {
    static HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    if (text.empty()) {
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        size = {0, metrics.tmHeight};
    }
    SelectObject(dc, previous);
    return size;
}

}  // namespace

int SystemPixelsPerInch() {
    HDC dc = GetDC(nullptr);
    if (!dc) return 96;
    const int ppi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return ppi > 0 ? ppi : 96;
}

void NativeSetFont(NativeControl& control, const TFont& font) {
    HFONT previous = control.font;
    control.font = NewFont(font);
    SendMessageW(control.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(control.font), TRUE);
    if (previous) DeleteObject(previous);
}

void NativeTextExtent(const NativeControl& control, int& width, int& height) {
    const SIZE size = TextSize(control.font, Win32::WindowText(control.hwnd));
    width = size.cx, height = size.cy;
}

int NativeLineHeight(const TFont& font) {
    HFONT measured = NewFont(font);
    const int height = TextSize(measured, L"0").cy;
    DeleteObject(measured);
    return height;
}
