// The flash package's details read out of an opened setup, touching only what they need.
#pragma once

#include "setupreader/Cabinet.h"
#include "setupreader/PackageInfo.h"
#include "setupreader/Setup.h"

namespace setupreader {

// Finds the package as ExtractPackages does and reads its details: in a cabinet only the blocks
// that hold the zip's tail and the one entry are inflated; a package among the launcher's own
// files stored as one compressed stream is inflated up to the entry. `count` (may be null) is
// told of every cabinet block inflated. Fails with kNoPackage when the setup holds none.
InfoResult ReadSetupPackageInfo(Setup& setup, PackageInfo& out, InflateCount* count = nullptr);

}  // namespace setupreader
