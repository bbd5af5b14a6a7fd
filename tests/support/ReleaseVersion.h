// SPDX-License-Identifier: MIT
// The release's version as the source tree records it outside the program: the tests hold the
// version resource, the manifest and the tools' --version against these.
#pragma once

#include <string>

namespace testsupport {

// "1.1.3", the version of CHANGELOG's newest entry ("quillfen (1.1.3) unstable; ..."); "" when
// its first line names none.
std::string ChangelogVersion();
// "1.1.3.0", the version of the top CMakeLists.txt's "project(Quillfen VERSION ..." line; ""
// when there is none.
std::string ProjectVersion();

}  // namespace testsupport
