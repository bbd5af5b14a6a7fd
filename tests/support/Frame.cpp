// SPDX-License-Identifier: MIT
#include "support/Frame.h"

namespace testsupport {

// AdjustWindowRectEx grows the client rectangle outward by the frame, caption and, when the window
// has one, the menu bar, so left and top turn negative.
SIZE OuterSizeAround(HWND window, int clientWidth, int clientHeight) {
    RECT rect = {0, 0, clientWidth, clientHeight};
    const auto style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE));
    AdjustWindowRectEx(&rect, style, GetMenu(window) != nullptr, exStyle);
    // For example, a 300 x 200 client area with an 8-pixel border becomes left -8 and right 308,
    // giving a width of 316.
    return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace testsupport
