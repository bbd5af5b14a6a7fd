// SPDX-License-Identifier: MIT
// RUUs made for the tests: the stand-in RUU's own image with a generated cabinet appended, as a
// setup launcher carries its setup. Started, such a file is still the stand-in and would unpack
// its scenario's "QF-PACKAGE" files, so a test can tell which way a package came.
#pragma once

#include "fixtures/CabinetWriter.h"
#include "fixtures/LauncherWriter.h"

#include <string>
#include <vector>

namespace testsupport {

// The stand-in's image with a cabinet of the entries (header generation `major`) appended in
// the launcher style. A cabinet that cannot be written fails the calling test.
fixtures::Bytes StandInWithSetup(const std::vector<fixtures::CabinetEntry>& entries, unsigned major,
                                 fixtures::LauncherStyle style);

// The stand-in's image carrying the files themselves in the launcher style, no cabinet among them.
fixtures::Bytes StandInWithFiles(const std::vector<fixtures::LauncherFile>& files, fixtures::LauncherStyle style);

// Writes the bytes over the file at the path; false when they were not all written.
bool WriteFileBytes(const std::string& path, const fixtures::Bytes& bytes);

}  // namespace testsupport
