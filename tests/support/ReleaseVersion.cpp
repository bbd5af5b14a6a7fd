// SPDX-License-Identifier: MIT
#include "support/ReleaseVersion.h"

#include "support/TempFolder.h"

namespace testsupport {

namespace {

// A file of the source tree, read through Wine's Z: drive (the host's root).
std::string SourceFile(const char* name) { return ReadFileBytes(std::string("Z:") + QF_SOURCE_DIR + "/" + name); }

}  // namespace

// For "quillfen (1.1.3) unstable; ..." the opening is 10 characters and ')' sits at 15, so
// substr(10, 5) gives "1.1.3"; a first line not starting with the opening, or without ')', gives
// "".
std::string ChangelogVersion() {
    const std::string text = SourceFile("CHANGELOG");
    const std::string first = text.substr(0, text.find('\n'));
    const std::string opening = "quillfen (";
    const size_t end = first.find(')');
    if (first.rfind(opening, 0) != 0 || end == std::string::npos) return "";
    return first.substr(opening.size(), end - opening.size());
}

std::string ProjectVersion() {
    const std::string text = SourceFile("CMakeLists.txt");
    // The leading newline makes the match start a line, so a project( line at the file's very
    // first byte is not found.
    const std::string line = "\nproject(Quillfen VERSION ";
    const size_t at = text.find(line);
    if (at == std::string::npos) return "";
    const size_t start = at + line.size();
    return text.substr(start, text.find_first_not_of("0123456789.", start) - start);
}

}  // namespace testsupport
