// SPDX-License-Identifier: MIT
// The display scaling a window is drawn at, and the system calls that take it, found at run time
// so that the program still starts on Windows 7, which has none of them.
#pragma once

#include <windows.h>

namespace ui {

// Every layout figure of the program is written for this DPI (100 % scaling).
inline constexpr UINT kBaseDpi = 96;

// value, written for 96 DPI, at dpi: MulDiv rounds half away from zero.
inline int Scale(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), static_cast<int>(kBaseDpi)); }

// The DPI the system's stock objects (DEFAULT_GUI_FONT, the metrics of GetSystemMetrics) were
// made for: the screen's LOGPIXELSY.
UINT SystemDpi();

// GetDpiForWindow where the system has it (Windows 10 1607 on), the system DPI otherwise.
UINT DpiOfWindow(HWND window);

// GetSystemMetricsForDpi where the system has it; otherwise GetSystemMetrics, scaled from the
// system DPI.
int SystemMetricForDpi(int index, UINT dpi);

// The outer size of a window whose client area is width x height at dpi: AdjustWindowRectExForDpi
// where the system has it, AdjustWindowRectEx otherwise.
SIZE OuterSizeFor(int width, int height, DWORD style, DWORD exStyle, UINT dpi);

}  // namespace ui
