// SPDX-License-Identifier: MIT
// The user-interface thread's message loop, with the window's Esc key.
#pragma once

#include <windows.h>

namespace ui {

// Turns Esc into WM_CLOSE for window: a WM_KEYDOWN of VK_ESCAPE while window is the active
// window, unless the control it is aimed at asks for the key (WM_GETDLGCODE with
// DLGC_WANTALLKEYS or DLGC_WANTMESSAGE). True when the message has been used up.
bool TranslateEscapeKey(HWND window, const MSG& message);

// The user-interface thread's message loop for window, until WM_QUIT; the code it carries.
int RunMessageLoop(HWND window);

}  // namespace ui
