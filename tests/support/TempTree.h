// SPDX-License-Identifier: MIT
// A large Temp tree for the drop's clean: many folders, stray package files among them.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Makes `top` folders in root with `inner` folders in each (top * (inner + 1) folders) and a
// stray "rom.zip" in one inner folder of each top folder; the strays' full paths. One a folder:
// a walk leaves a folder's listing at its first subfolder holding the name, so a clean removes
// every one of these.
std::vector<std::string> MakeStrayTree(const std::string& root, int top, int inner);

// How many of the files still exist.
int CountExisting(const std::vector<std::string>& paths);

}  // namespace testsupport
