// SPDX-License-Identifier: MIT
#include "tool/Info.h"

#include "package/PackageInfo.h"
#include "tool/ExitCodes.h"
#include "tool/Print.h"
#include "tool/Platform.h"

namespace tool {

namespace {

// Prints each detail as a "key: value" line, one line per model and per cid. A missing memory-card
// name is still reported on stderr after the rest, but the result stays kExitOk unless flushing
// standard output fails.
int Print(const package::PackageInfo& info) {
    for (const std::string& model : info.models) WriteOut("model: " + model + "\n");
    for (const std::string& cid : info.cids) WriteOut("cid: " + cid + "\n");
    if (!info.version.empty()) WriteOut("version: " + info.version + "\n");
    if (!info.sdcardName.empty()) WriteOut("sdcard-name: " + info.sdcardName + "\n");
    for (const auto& [key, value] : info.others) WriteOut(key + ": " + value + "\n");
    if (info.sdcardName.empty()) ReportError("no memory-card name: " + info.noSdcardName);
    return FlushOut() ? kExitOk : kExitExtract;
}

// Reports the failure under the input's name and turns the result into its exit code.
int Failed(const std::string& input, const package::Result& result) {
    ReportError(input + ": " + result.reason);
    return ExitCode(result);
}

}  // namespace

// Reads the details from a setup that has already been opened.
int PrintSetupPackageInfo(const std::string& input, setupreader::Setup& setup) {
    package::PackageInfo info;
    const package::Result result = package::ReadSetupPackageInfo(setup, info);
    return result.ok() ? Print(info) : Failed(input, result);
}

int PrintZipPackageInfo(const std::string& input, const std::string& notSetup) {
    // Whatever stands before the zip (a signed package's header, a self-extractor's program) is
    // found from its central directory.
    std::unique_ptr<setupreader::ByteSource> source;
    const setupreader::Status opened = OpenInputFile(input, source);
    if (!opened.ok()) {
        ReportError(opened.message);
        return ExitCode(opened);
    }
    package::PackageInfo info;
    const package::Result result = package::ReadPackageInfo(*source, info);
    if (result.ok()) return Print(info);
    // A failure of kind kNotZip means the input is neither a setup nor a zip, so both reasons are
    // reported together and kExitInput is returned.
    if (result.failure == package::Failure::kNotZip) {
        ReportError(input + ": " + notSetup + "; nor is it a zip (" + result.reason + ")");
        return kExitInput;
    }
    // Any other failure keeps the exit code of its own result.
    return Failed(input, result);
}

}  // namespace tool
