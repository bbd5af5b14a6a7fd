#include "tool/ExitCodes.h"

namespace tool {

int ExitCode(setupreader::Status::Kind kind) {
    using Kind = setupreader::Status::Kind;
    switch (kind) {
    case Kind::kNone: return kExitOk;
    case Kind::kUnreadable: return kExitInput;
    case Kind::kNoFolder: return kExitFolder;
    case Kind::kFailed: break;
    }
    return kExitExtract;
}

int ExitCode(const setupreader::Status& status) { return ExitCode(status.kind); }

int ExitCode(const package::Result& result) {
    switch (result.failure) {
    case package::Failure::kNone: return kExitOk;
    case package::Failure::kNoPackage: return kExitNoPackage;
    case package::Failure::kSetup: return ExitCode(result.setupKind);
    default: return kExitNoDetails;
    }
}

}  // namespace tool
