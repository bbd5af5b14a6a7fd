/*
 * Reads the flash package's details straight from the setup: FindPackage names the part or parts
 * holding it, each part is opened as a byte source, and one part is read whole while two are read
 * as the halves of a split package.
 */
#include "setupreader/SetupPackageInfo.h"

namespace setupreader {

namespace {

// A cabinet part reports its inflated blocks to `count`; a launcher part opens without it.
Status OpenPart(Setup& setup, const PackagePart& part, InflateCount* count, std::unique_ptr<ByteSource>& out) {
    return part.cabinet ? setup.OpenFileSource(*part.cabinet, count, out)
                        : setup.OpenLauncherFileSource(*part.launcher, out);
}

}  // namespace

InfoResult ReadSetupPackageInfo(Setup& setup, PackageInfo& out, InflateCount* count) {
    // Cleared first, so a failure leaves no details from an earlier read.
    out = PackageInfo{};
    std::string half;
    const std::vector<PackagePart> parts = FindPackage(setup, &half);
    if (parts.empty()) return InfoResult::Fail(InfoFailure::kNoPackage, NoPackageMessage(half));
    std::vector<std::unique_ptr<ByteSource>> sources(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Status status = OpenPart(setup, parts[i], count, sources[i]);
        if (!status.ok())
            return InfoResult::Fail(InfoFailure::kDamaged, std::string(parts[i].name) + ": " + status.message);
    }
    if (parts.size() == 2) return ReadSplitPackageInfo(*sources[0], *sources[1], out);
    const InfoResult result = ReadPackageInfo(*sources[0], out);
    // Set only after a successful single-part read.
    if (result.ok()) out.foundIn = parts[0].name;
    return result;
}

}  // namespace setupreader
