// quillfen-extract --info: the flash package's details as "key: value" lines.
#pragma once

#include <string>

namespace tool {

enum class InfoOutcome {
    kPrinted,     // the details are on the standard output
    kUnreadable,  // the file is no setup, cabinet or zip this tool reads
    kNoPackage,   // a setup without a flash package
    kNoDetails,   // a package whose details cannot be read (encrypted, damaged, none there)
    kWriteFailed,
};

// Reads the details of the package in `input`, an RUU, a cabinet or a package zip, and prints
// them; every failure is told on the standard error, and so is a missing memory-card name.
InfoOutcome PrintPackageInfo(const std::string& input, unsigned inflateWorkers);

}  // namespace tool
