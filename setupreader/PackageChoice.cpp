// Which files of a setup are its flash package: the rule the extraction and the details share.
#include "setupreader/Setup.h"
#include "setupreader/Names.h"

namespace setupreader {

namespace {

// The cabinet file carrying `name`, the one in the package group when several do; null when none does.
const CabinetFile* FindPackageFile(const std::vector<CabinetFile>& files, const char* name) {
    const CabinetFile* found = nullptr;
    for (const CabinetFile& file : files) {
        if (!SameIgnoringAsciiCase(file.name, name)) continue;
        if (file.group == kPackageGroup) return &file;
        if (!found) found = &file;
    }
    return found;
}

// The first of the launcher's own files named `name` (in any folder of its table); null when none is.
const LauncherEntry* FindLauncherPackage(const std::vector<LauncherEntry>& files, const char* name) {
    for (const LauncherEntry& file : files)
        if (SameIgnoringAsciiCase(BaseName(file.name), name)) return &file;
    return nullptr;
}

}  // namespace

std::vector<PackagePart> FindPackage(const Setup& setup, std::string* loneHalf) {
    std::string half;
    std::vector<PackagePart> chosen;
    if (const CabinetFile* whole = FindPackageFile(setup.Files(), kPackageName)) {
        chosen.push_back({whole, nullptr, kPackageName});
        return chosen;
    }
    const CabinetFile* first = FindPackageFile(setup.Files(), kPackageHalves[0]);
    const CabinetFile* second = FindPackageFile(setup.Files(), kPackageHalves[1]);
    if (first && second) {
        chosen.push_back({first, nullptr, kPackageHalves[0]});
        chosen.push_back({second, nullptr, kPackageHalves[1]});
        return chosen;
    }
    if (first || second) half = first ? kPackageHalves[0] : kPackageHalves[1];

    if (const LauncherEntry* whole = FindLauncherPackage(setup.LauncherFiles(), kPackageName)) {
        chosen.push_back({nullptr, whole, kPackageName});
        return chosen;
    }
    const LauncherEntry* launcherFirst = FindLauncherPackage(setup.LauncherFiles(), kPackageHalves[0]);
    const LauncherEntry* launcherSecond = FindLauncherPackage(setup.LauncherFiles(), kPackageHalves[1]);
    if (launcherFirst && launcherSecond) {
        chosen.push_back({nullptr, launcherFirst, kPackageHalves[0]});
        chosen.push_back({nullptr, launcherSecond, kPackageHalves[1]});
        return chosen;
    }
    if (half.empty() && (launcherFirst || launcherSecond)) half = launcherFirst ? kPackageHalves[0] : kPackageHalves[1];
    if (loneHalf) *loneHalf = half;
    return chosen;
}

}  // namespace setupreader
