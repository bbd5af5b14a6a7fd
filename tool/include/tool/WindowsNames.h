// SPDX-License-Identifier: MIT
// The names Windows cannot hold, or holds with another meaning: checked on UTF-8 text, so that
// the Windows tool refuses them before writing and the native tests can check the same table.
#pragma once

#include <string>

namespace tool {

// Why Windows cannot take `path` (UTF-8, backslash-separated, below the target folder) as the
// place of a file; empty when it can. Said in a few words for the message that carries the name.
std::string WindowsPathProblem(const std::string& path);

}  // namespace tool
