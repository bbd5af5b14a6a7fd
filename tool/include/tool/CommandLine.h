// SPDX-License-Identifier: MIT
// quillfen-extract's command line read into what the run does, by getopt_long's GNU rules.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tool {

enum class Mode { kPackage, kList, kAll, kInfo, kTest, kGroups, kComponents };

struct Options {
    Mode mode = Mode::kPackage;
    unsigned workers = 0;  // 0: one per core
    std::string encoding;
    std::string file;
    std::string directory = ".";          // -d DIR, or the DIR operand
    std::vector<std::string> groups;      // --group, in the order given
    std::vector<std::string> components;  // --component
    std::vector<std::string> patterns;    // --include and the PATTERN operands
    bool flat = false;
    bool quiet = false;
};

// Reads the arguments after the program's name (UTF-8) into `options`. The exit code when the run
// ends there: --help and --version (their text on stdout), or a wrong argument (told on stderr,
// with the usage line where the option itself is wrong).
std::optional<int> ReadCommandLine(const std::vector<std::string>& arguments, Options& options);

// Whether `path` (a cabinet's DIRECTORY\NAME) matches the shell pattern: * any characters, ? one,
// [...] one of a set ([!...] or [^...] none of it, a-z a range); ASCII letters match in either
// case and / stands for \, as Windows reads names. * crosses the backslash, as in unzip.
bool MatchesPattern(const std::string& pattern, const std::string& path);

}  // namespace tool
