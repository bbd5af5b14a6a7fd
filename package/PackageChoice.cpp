// SPDX-License-Identifier: MIT
// Which files of a setup are its flash package (the rule the extraction and the details share),
// and placing them.
#include "package/Package.h"
#include "setupreader/Names.h"

namespace package {

using setupreader::BaseName;
using setupreader::CabinetFile;
using setupreader::LauncherEntry;
using setupreader::SameIgnoringAsciiCase;
using setupreader::Setup;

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

// The package among one list of files, by `find` (a name to the file carrying it, or null), into
// `chosen` as the member `slot` of each part: rom.zip, else both halves. A half met alone is
// named in `loneHalf` unless an earlier list named one. True when a package was chosen.
template <typename File, typename Find>
bool ChooseAmong(Find find, const File* PackagePart::* slot, std::vector<PackagePart>& chosen, std::string& loneHalf) {
    auto add = [&](const File* file, const char* name) {
        PackagePart part;
        part.*slot = file;
        part.name = name;
        chosen.push_back(part);
    };
    if (const File* whole = find(kPackageName)) {
        add(whole, kPackageName);
        return true;
    }
    const File* first = find(kPackageHalves[0]);
    const File* second = find(kPackageHalves[1]);
    if (first && second) {
        add(first, kPackageHalves[0]);
        add(second, kPackageHalves[1]);
        return true;
    }
    if (loneHalf.empty() && (first || second)) loneHalf = first ? kPackageHalves[0] : kPackageHalves[1];
    return false;
}

}  // namespace

std::vector<PackagePart> FindPackage(const Setup& setup, std::string* loneHalf) {
    std::string half;
    std::vector<PackagePart> chosen;
    auto inCabinet = [&](const char* name) { return FindPackageFile(setup.CabinetFiles(), name); };
    auto inLauncher = [&](const char* name) { return FindLauncherPackage(setup.LauncherFiles(), name); };
    if (ChooseAmong(inCabinet, &PackagePart::cabinet, chosen, half) ||
        ChooseAmong(inLauncher, &PackagePart::launcher, chosen, half))
        return chosen;
    if (loneHalf) *loneHalf = half;
    return chosen;
}

std::string NoPackageMessage(const std::string& loneHalf) {
    std::string message = std::string(kNoPackageText) + " (" + kPackageName + ", or " + kPackageHalves[0] + " and " +
                          kPackageHalves[1] + ") in the setup";
    if (!loneHalf.empty()) message += ": only " + loneHalf + " is there";
    return message;
}

Result ExtractPackages(setupreader::Setup& setup, setupreader::FolderTarget& target,
                       const setupreader::Progress& progress, std::vector<std::string>* placed) {
    std::string half;
    std::vector<setupreader::Placement> files;
    for (const PackagePart& part : FindPackage(setup, &half)) files.push_back({part.cabinet, part.launcher, part.name});
    if (files.empty()) return Result::Fail(Failure::kNoPackage, NoPackageMessage(half));
    return Result::FromSetup(setupreader::PlaceTogether(setup, target, files, progress, placed));
}

}  // namespace package
