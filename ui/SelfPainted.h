// SPDX-License-Identifier: MIT
// The messages both self-painting text controls (Label, Hyperlink) answer alike.
#pragma once

#include <windows.h>

namespace ui {

// They fill their whole client area in `paint` (so erasing first only flickers), print into the
// DC WM_PRINTCLIENT gives, and repaint when their text or font changes, erasing first when
// `eraseOnChange`. True when `message` is one of these, with `result` its answer; `font` keeps
// WM_SETFONT's font.
template <typename PaintFunction>
bool SelfPaintedMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, HFONT& font, BOOL eraseOnChange,
                        PaintFunction paint, LRESULT& result) {
    switch (message) {
    case WM_ERASEBKGND: result = 1; return true;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (dc) paint(dc);
        EndPaint(window, &ps);
        result = 0;
        return true;
    }
    case WM_PRINTCLIENT:
        paint(reinterpret_cast<HDC>(wParam));
        result = 0;
        return true;
    case WM_SETTEXT:
        // DefWindowProc only stores the text of a window without a caption bar.
        result = DefWindowProcW(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, eraseOnChange);
        return true;
    case WM_SETFONT:
        font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) InvalidateRect(window, nullptr, eraseOnChange);
        result = 0;
        return true;
    }
    return false;
}

}  // namespace ui
