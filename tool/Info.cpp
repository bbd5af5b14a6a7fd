#include "tool/Info.h"

#include "setupreader/SetupPackageInfo.h"
#include "tool/Print.h"
#include "tool/ToolFiles.h"

namespace tool {

namespace {

using Kind = setupreader::Status::Kind;

Kind Print(const setupreader::PackageInfo& info) {
    for (const std::string& model : info.models) WriteOut("model: " + model + "\n");
    for (const std::string& cid : info.cids) WriteOut("cid: " + cid + "\n");
    if (!info.version.empty()) WriteOut("version: " + info.version + "\n");
    if (!info.sdcardName.empty()) WriteOut("sdcard-name: " + info.sdcardName + "\n");
    for (const auto& [key, value] : info.others) WriteOut(key + ": " + value + "\n");
    if (info.sdcardName.empty()) ReportError("no memory-card name: " + info.noSdcardName);
    return FlushOut() ? Kind::kNone : Kind::kFailed;
}

Kind Failed(const std::string& input, const setupreader::InfoResult& result) {
    ReportError(input + ": " + result.reason);
    return result.failure == setupreader::InfoFailure::kNoPackage ? Kind::kNoPackage : Kind::kNoDetails;
}

}  // namespace

setupreader::Status::Kind PrintSetupPackageInfo(const std::string& input, setupreader::Setup& setup) {
    setupreader::PackageInfo info;
    const setupreader::InfoResult result = setupreader::ReadSetupPackageInfo(setup, info);
    return result.ok() ? Print(info) : Failed(input, result);
}

setupreader::Status::Kind PrintZipPackageInfo(const std::string& input, const std::string& notSetup) {
    // Whatever stands before the zip (a signed package's header, a self-extractor's program) is
    // found from its central directory.
    std::string error;
    std::unique_ptr<setupreader::ByteSource> source = OpenFileSource(input, error);
    if (!source) {
        ReportError(error);
        return Kind::kUnreadable;
    }
    setupreader::PackageInfo info;
    const setupreader::InfoResult result = setupreader::ReadPackageInfo(*source, info);
    if (result.ok()) return Print(info);
    if (result.failure == setupreader::InfoFailure::kNotZip) {
        ReportError(input + ": " + notSetup + "; nor is it a zip (" + result.reason + ")");
        return Kind::kUnreadable;
    }
    return Failed(input, result);
}

}  // namespace tool
