// SPDX-License-Identifier: MIT
// The program's private window messages, all from WM_APP up.
#pragma once

#include <windows.h>

namespace platform {

// A worker's control access, carried to the user-interface thread (lParam: the call).
constexpr UINT kWmControlCall = WM_APP + 1;
// A worker's queued control change (lParam: the change, freed by the receiver).
constexpr UINT kWmQueuedControlCall = WM_APP + 2;
// The file the program was started with, taken by the main window once its loop runs.
constexpr UINT kWmOpenGivenFile = WM_APP + 3;

}  // namespace platform
