// SPDX-License-Identifier: MIT
// The tool's exit codes, documented in tool/usage.txt (--help and the manual page) and the README,
// and the one place that maps how the reader's and the package library's work ended onto them.
#pragma once

#include "package/Result.h"
#include "setupreader/Status.h"

namespace tool {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitInput = 2;      // the file cannot be read, or is no setup or cabinet we can read
constexpr int kExitNoPackage = 3;  // a readable setup without rom.zip (or both halves)
constexpr int kExitExtract = 4;    // a file failed its check (size, MD5, damaged data) or could not be written,
                                   // or two files would land on one path, or memory ran out
constexpr int kExitFolder = 5;     // DIR cannot be opened, or made (a file stands where it or a parent must go, or
                                   // its file system refuses it), even when it is made only for the first file
constexpr int kExitNoDetails = 6;  // --info: the package holds no details this tool can read
constexpr int kExitOutOfMemory = kExitExtract;  // the reader's buffers could not be had (std::bad_alloc)

int ExitCode(const setupreader::Status& status);
int ExitCode(setupreader::Status::Kind kind);
// A package that holds no details readable here (encrypted, damaged, none there) is kExitNoDetails.
int ExitCode(const package::Result& result);

}  // namespace tool
