// SPDX-License-Identifier: MIT
// What a file dropped on the window sets off: clean-up, the overwrite question, the worker.
#pragma once

#include "platform/Interaction.h"

#include <string>

namespace ui {

// The most recent drop's text. Written and read on the user-interface thread only: each worker
// starts with its own copy, so releasing it at exit never pulls a path from under a worker.
extern std::string gDroppedPath;

// The controls the workers report through (the main window's status label and bar). Unbinds
// the details label.
void BindExtractionControls(platform::Control& status, platform::Control& bar);

// The label that shows the package's details after a success, in place of its own text (the
// instruction), which every drop brings back.
void BindDetailsLabel(platform::Control& label, std::string ownText);

// The drop target's file-received handler, on the user-interface thread.
void OnFileDropped(const std::string& text);

// The exit routine: releases gDroppedPath.
void OnProgramExit();

// The tests' and the benchmark's seam, read by nothing in the program: true from a drop (not
// refused as busy) until its run and its clean of the Temp tree have both finished, so that they
// know when a run is over without reading the status line.
bool ExtractionRunning();

}  // namespace ui
