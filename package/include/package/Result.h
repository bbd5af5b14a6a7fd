// SPDX-License-Identifier: MIT
// How the package library's work ended: its own kinds of failure, and the setup reader's when that
// is what failed. The window words each kind for the user; the tool maps each to its exit code.
#pragma once

#include "setupreader/Status.h"

#include <string>
#include <utility>

namespace package {

enum class Failure {
    kNone,
    kNoPackage,    // the setup holds no flash package
    kSetup,        // the setup reader failed (a file failed its check or could not be placed)
    kNotZip,       // no zip structure at all (an encrypted package looks like this too)
    kEncrypted,    // the entry is encrypted
    kNoInfo,       // a zip without android-info.txt
    kDamaged,      // the zip's structure or the entry's data fail their checks
    kUnsupported,  // a compression method or size this reader does not take
    kBadText,      // android-info.txt's lines are too long or too many
};

struct Result {
    Failure failure = Failure::kNone;
    std::string reason;  // what was wrong and where; empty on success
    // With kSetup: how the reader failed, as its status told it.
    setupreader::Status::Kind setupKind = setupreader::Status::Kind::kNone;

    bool ok() const { return failure == Failure::kNone; }
    static Result Success() { return {}; }
    static Result Fail(Failure failure, std::string reason) { return {failure, std::move(reason)}; }
    // The reader's status carried over: success stays success.
    static Result FromSetup(const setupreader::Status& status) {
        if (status.ok()) return Success();
        return {Failure::kSetup, status.message, status.kind};
    }
};

}  // namespace package
