// SPDX-License-Identifier: MIT
// The message loop: Esc closes the window from wherever the keyboard focus is in it.
#include "ui/MessageLoop.h"

namespace ui {

bool TranslateEscapeKey(HWND window, const MSG& message) {
    if (message.message != WM_KEYDOWN || message.wParam != VK_ESCAPE) return false;
    if (!window || GetActiveWindow() != window) return false;
    // Keyboard messages go to the focus window: ask it whether it wants Esc for itself, as
    // IsDialogMessage would.
    if (message.hwnd && message.hwnd != window) {
        auto wants = SendMessageW(message.hwnd, WM_GETDLGCODE, message.wParam,
                                  reinterpret_cast<LPARAM>(const_cast<MSG*>(&message)));
        if (wants & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return false;
    }
    SendMessageW(window, WM_CLOSE, 0, 0);
    return true;
}

int RunMessageLoop(HWND window) {
    MSG message = {};
    BOOL got;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (got == -1) return -1;
        if (TranslateEscapeKey(window, message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace ui
