// SPDX-License-Identifier: MIT
// The files that --group, --component and the patterns choose, for --list, --all and --test.
#pragma once

#include "setupreader/Setup.h"
#include "tool/CommandLine.h"

#include <string>
#include <vector>

namespace tool {

// The reader's selection for `options` (every file when nothing chooses), and --flat. A file is
// taken when it is in one of the groups named (the launcher's own files are in kLauncherGroup),
// in a group of one of the components named, and matches one of the patterns, for each kind of
// choice given. A group or component the setup lacks, and a pattern that matches none of the
// files the others leave, is a wrong argument: each is told in `problems`, and nothing is taken.
setupreader::Selection ChooseFiles(const setupreader::Setup& setup, const Options& options,
                                   std::vector<std::string>& problems);

}  // namespace tool
