// SPDX-License-Identifier: MIT
// What the package on the desktop is for, put into words for the window's instruction label:
// its model ids, version, carrier IDs and the name it needs on the memory card.
#pragma once

#include "platform/Interaction.h"
#include "package/PackageInfo.h"

#include <string>
#include <vector>

namespace extraction {

// The label's three lines (code page 936) for details read from the package files `placed`.
std::string DetailsText(const package::PackageInfo& info, const std::vector<std::string>& placed);
// The one line (code page 936) for a package whose details cannot be read: why, and that the
// package itself is fine.
std::string NoDetailsText(package::Failure failure);

// Reads the details of the package files `placed` on the desktop ("rom.zip", or the halves:
// the first, then the second) and shows them, or why there are none, as the label's text. Runs
// on a worker: the label is written through the control bridge.
void ShowPackageDetails(platform::Control& label, const std::vector<std::string>& placed);

}  // namespace extraction
