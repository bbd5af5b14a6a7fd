// SPDX-License-Identifier: MIT
#include "package/Package.h"
#include "package/PackageInfo.h"

namespace package {

using setupreader::ByteSource;
using setupreader::CabinetReadLog;
using setupreader::Setup;
using setupreader::Status;

namespace {

Status OpenPart(Setup& setup, const PackagePart& part, CabinetReadLog* count, std::unique_ptr<ByteSource>& out) {
    // A part without a cabinet file is one of the launcher's own files. The cabinet source is
    // moved into the base pointer whatever status the open returned.
    if (!part.cabinet) return setup.OpenLauncherFileSource(*part.launcher, out);
    std::unique_ptr<setupreader::CabinetFileSource> source;
    const Status status = setup.OpenCabinetFileSource(*part.cabinet, count, source);
    out = std::move(source);
    return status;
}

}  // namespace

Result ReadSetupPackageInfo(Setup& setup, PackageInfo& out, CabinetReadLog* count) {
    out = PackageInfo{};
    std::string half;
    const std::vector<PackagePart> parts = FindPackage(setup, &half);
    if (parts.empty()) return Result::Fail(Failure::kNoPackage, NoPackageMessage(half));
    // Every part is opened before any is read, so a half that cannot be opened fails the whole
    // call as kDamaged, prefixed with its name.
    std::vector<std::unique_ptr<ByteSource>> sources(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Status status = OpenPart(setup, parts[i], count, sources[i]);
        if (!status.ok()) return Result::Fail(Failure::kDamaged, std::string(parts[i].name) + ": " + status.message);
    }
    // Two parts are the halves, and ReadSplitPackageInfo sets `foundIn` itself; a single part is
    // rom.zip.
    if (parts.size() == 2) return ReadSplitPackageInfo(*sources[0], *sources[1], out);
    const Result result = ReadPackageInfo(*sources[0], out);
    if (result.ok()) out.foundIn = parts[0].name;
    return result;
}

}  // namespace package
