// SPDX-License-Identifier: MIT
// quillfen-extract --info: the flash package's details as "key: value" lines.
#pragma once

#include "setupreader/ByteSource.h"
#include "setupreader/Setup.h"

#include <string>

namespace tool {

// Reads the details of the package in `setup`, opened from `input` as every mode opens it (by its
// own name, with the names read in the encoding asked for), and prints them; every failure is told
// on the standard error, and so is a missing memory-card name. The exit code: kExitOk when the
// details are on the standard output; kExitNoPackage (a setup without a flash package),
// kExitNoDetails (a package whose details cannot be read) or kExitExtract (the standard output
// could not be written) otherwise.
int PrintSetupPackageInfo(const std::string& input, setupreader::Setup& setup);

// The same for an `input` that is no setup, read as the package zip itself; `notSetup` says why
// it is no setup, for the message when it is no zip either (kExitInput then).
int PrintZipPackageInfo(const std::string& input, const std::string& notSetup);

}  // namespace tool
