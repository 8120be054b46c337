// The Win32 window backend's places and scrolling: a form's child windows sit at their controls'
// places less the scroll, and the scroll bars show where the window is smaller than its content.
#include "Win32Native.h"
#include "platform/WindowBackend.h"

#include <algorithm>

namespace {

void PlaceChild(const NativeControl& native, int left, int top, int width, int height) {
    const NativeForm& form = *native.form;
    SetWindowPos(native.hwnd, nullptr, left - form.scrollX, top - form.scrollY, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Shows scroll bars where the window's inside is smaller than what its controls cover, and scrolls
// to the given place, kept within what there is to see.
void ScrollTo(NativeForm& form, int x, int y) {
    for (int bar : {SB_HORZ, SB_VERT}) {
        RECT client{};
        GetClientRect(form.hwnd, &client);
        SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
        info.nMax = std::max(0, (bar == SB_HORZ ? form.contentWidth : form.contentHeight) - 1);
        info.nPage = static_cast<UINT>(bar == SB_HORZ ? client.right : client.bottom);
        info.nPos = bar == SB_HORZ ? x : y;
        SetScrollInfo(form.hwnd, bar, &info, TRUE);  // may show or hide a bar, and so resize the inside
    }
    bool moved = false;
    for (int bar : {SB_HORZ, SB_VERT}) {
        SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, 0, 0};
        GetScrollInfo(form.hwnd, bar, &info);
        int& position = bar == SB_HORZ ? form.scrollX : form.scrollY;
        if (info.nPos != position) position = info.nPos, moved = true;
    }
    if (!moved) return;
    for (const NativeControl* native : form.controls) {
        const TControl& control = *native->control;
        PlaceChild(*native, control.Left(), control.Top(), control.Width(), control.Height());
    }
    InvalidateRect(form.hwnd, nullptr, TRUE);
}

}  // namespace

void Win32::UpdateScrollBars(NativeForm& form) { ScrollTo(form, form.scrollX, form.scrollY); }

void Win32::Scroll(NativeForm& form, int bar, WORD request) {
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(form.hwnd, bar, &info);
    const int line = 16;
    int position = info.nPos;
    switch (request) {
    case SB_LINEUP: position -= line; break;
    case SB_LINEDOWN: position += line; break;
    case SB_PAGEUP: position -= static_cast<int>(info.nPage); break;
    case SB_PAGEDOWN: position += static_cast<int>(info.nPage); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: position = info.nTrackPos; break;
    case SB_TOP: position = info.nMin; break;
    case SB_BOTTOM: position = info.nMax; break;
    default: return;
    }
    if (bar == SB_HORZ) ScrollTo(form, position, form.scrollY);
    else ScrollTo(form, form.scrollX, position);
}

void NativePlace(NativeControl& control, int left, int top, int width, int height) {
    PlaceChild(control, left, top, width, height);
}

void NativeSetContentExtent(NativeForm& form, int width, int height) {
    form.contentWidth = width, form.contentHeight = height;
    Win32::UpdateScrollBars(form);
}
