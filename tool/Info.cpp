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

setupreader::Status::Kind PrintPackageInfo(const std::string& input, unsigned inflateWorkers) {
    std::string error;
    std::unique_ptr<setupreader::ByteSource> source = OpenFileSource(input, error);
    if (!source) {
        ReportError(error);
        return Kind::kUnreadable;
    }
    std::unique_ptr<setupreader::FileOpener> siblings = OpenSiblings(input);
    std::unique_ptr<setupreader::Setup> setup;
    const setupreader::Status opened = setupreader::OpenSetup(std::move(source), siblings.get(), setup);
    setupreader::PackageInfo info;
    if (opened.ok()) {
        setup->SetInflateWorkers(inflateWorkers);
        const setupreader::InfoResult result = setupreader::ReadSetupPackageInfo(*setup, info);
        return result.ok() ? Print(info) : Failed(input, result);
    }

    // Not a setup: the package zip itself, with whatever stands before it (a signed package's
    // header, a self-extractor's program).
    source = OpenFileSource(input, error);
    if (!source) {
        ReportError(error);
        return Kind::kUnreadable;
    }
    const setupreader::InfoResult result = setupreader::ReadPackageInfo(*source, info);
    if (result.ok()) return Print(info);
    if (result.failure == setupreader::InfoFailure::kNotZip) {
        ReportError(input + ": " + opened.message + "; nor is it a zip (" + result.reason + ")");
        return Kind::kUnreadable;
    }
    return Failed(input, result);
}

}  // namespace tool
