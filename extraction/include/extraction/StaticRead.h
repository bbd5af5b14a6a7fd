// SPDX-License-Identifier: MIT
// The package read straight out of the RUU file: nothing is started, nothing waited for.
#pragma once

#include "extraction/Extraction.h"

#include <string>
#include <vector>

namespace extraction {

// Reads the flash package out of the setup file onto the desktop, telling the user through the
// controls what a run would (started, extracting with the bar moving 10 to 99 as bytes are
// written, finished). True when every package file reached the desktop checked. False when the
// file is no setup the reader knows, holds no package, or anything failed its check: then nothing
// of the attempt stays on the desktop and the caller runs the RUU instead. `inflateWorkers`: the
// threads inflating the package's blocks, 0 for one per core (the benchmark compares counts).
// `placed` (may be null) receives the names of the package files placed.
bool ReadPackageWithoutRunning(const std::string& path, const RunControls& controls, unsigned inflateWorkers = 0,
                               std::vector<std::string>* placed = nullptr);

}  // namespace extraction
