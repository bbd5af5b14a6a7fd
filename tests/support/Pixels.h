// SPDX-License-Identifier: MIT
// Reading back what a window painted, as pixels, for the GUI tests.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

namespace testsupport {

// A width x height 32-bit bitmap selected into dc, filled by draw(dc, screenDc); its pixels.
std::vector<COLORREF> Capture(int width, int height, const std::function<void(HDC dc, HDC screen)>& draw);

// The pixels a window paints into its client area (WM_PRINTCLIENT into a bitmap).
std::vector<COLORREF> RenderClient(HWND window);

long CountColour(const std::vector<COLORREF>& pixels, COLORREF colour);

}  // namespace testsupport
