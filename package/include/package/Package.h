// SPDX-License-Identifier: MIT
// The HTC flash package inside an RUU: its names, which of a setup's files it is, and placing it.
// HTC's rules on top of the InstallShield reader; nothing here knows the setup's formats.
#pragma once

#include "package/Result.h"
#include "setupreader/Setup.h"

#include <string>
#include <vector>

namespace package {

// The package names and the file group RUUs keep them in.
inline constexpr const char* kPackageName = "rom.zip";
inline constexpr const char* kPackageHalves[2] = {"rom_01.zip", "rom_02.zip"};
inline constexpr const char* kPackageGroup = "<Support>Language Independent OS Independent Files";

// One file of the flash package: a cabinet file or one of the launcher's own, and its name.
struct PackagePart {
    const setupreader::CabinetFile* cabinet = nullptr;
    const setupreader::LauncherEntry* launcher = nullptr;
    const char* name = kPackageName;
};

// The flash package by the rule ExtractPackages places it by (below): "rom.zip", or both halves,
// among the cabinet's files, else among the launcher's. Empty when neither holds one; `loneHalf`
// (may be null) then names a half met alone.
std::vector<PackagePart> FindPackage(const setupreader::Setup& setup, std::string* loneHalf);

// Why a setup in which FindPackage found nothing has no package, naming the half met alone
// (empty: none); it begins with kNoPackageText.
inline constexpr const char* kNoPackageText = "no flash package";
std::string NoPackageMessage(const std::string& loneHalf);

// Places the flash package in the target: "rom.zip", or else both "rom_01.zip" and "rom_02.zip"
// (one half alone is no package), found by name in any directory of the cabinet, preferring the
// copy in kPackageGroup when several carry the name; when the cabinet has no package (or there is
// no cabinet), among the launcher's own files by the same rule. The parts are placed together
// (setupreader::PlaceTogether): on any failure nothing of ours remains under a package name.
// `placed` (may be null) receives the names placed. A setup without a package fails with
// NoPackageMessage's words.
Result ExtractPackages(setupreader::Setup& setup, setupreader::FolderTarget& target,
                       const setupreader::Progress& progress, std::vector<std::string>* placed);

}  // namespace package
