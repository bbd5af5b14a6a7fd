// SPDX-License-Identifier: MIT
// The frame the running system draws: a window's expected outer size comes from its styles and its
// client area, never from one system's numbers (Wine 10's caption is taller than Wine 8's).
#pragma once

#include <windows.h>

namespace testsupport {

// The outer size of `window` (any process's) around a client area of width x height at the
// system's DPI: AdjustWindowRectEx with the window's own styles.
SIZE OuterSizeAround(HWND window, int clientWidth, int clientHeight);

}  // namespace testsupport
