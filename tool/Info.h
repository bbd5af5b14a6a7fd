// quillfen-extract --info: the flash package's details as "key: value" lines.
#pragma once

#include "setupreader/ByteSource.h"

#include <string>

namespace tool {

// Reads the details of the package in `input`, an RUU, a cabinet or a package zip, and prints
// them; every failure is told on the standard error, and so is a missing memory-card name.
// kNone when the details are on the standard output; kUnreadable (no setup, cabinet or zip this
// tool reads), kNoPackage (a setup without a flash package), kNoDetails (a package whose details
// cannot be read) or kFailed (the standard output could not be written) otherwise.
setupreader::Status::Kind PrintPackageInfo(const std::string& input, unsigned inflateWorkers);

}  // namespace tool
