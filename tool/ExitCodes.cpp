// SPDX-License-Identifier: MIT
#include "tool/ExitCodes.h"

namespace tool {

// Both switches name every kind and have no default: a kind added to the reader or the package
// library is then a -Wswitch error here (the project builds this file with -Werror=switch) rather
// than a silent exit code.

int ExitCode(setupreader::Status::Kind kind) {
    using Kind = setupreader::Status::Kind;
    switch (kind) {
    case Kind::kNone: return kExitOk;
    case Kind::kUnreadable: return kExitInput;
    case Kind::kNoFolder: return kExitFolder;
    case Kind::kFailed: return kExitExtract;
    }
    return kExitExtract;  // a value outside the enumeration, which no reader returns
}

int ExitCode(const setupreader::Status& status) { return ExitCode(status.kind); }

int ExitCode(const package::Result& result) {
    using package::Failure;
    switch (result.failure) {
    case Failure::kNone: return kExitOk;
    case Failure::kNoPackage: return kExitNoPackage;
    case Failure::kSetup: return ExitCode(result.setupKind);
    case Failure::kNotZip:
    case Failure::kEncrypted:
    case Failure::kNoInfo:
    case Failure::kDamaged:
    case Failure::kUnsupported:
    case Failure::kBadText: return kExitNoDetails;
    }
    return kExitNoDetails;  // a value outside the enumeration, which no reader returns
}

}  // namespace tool
