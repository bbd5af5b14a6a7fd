// SPDX-License-Identifier: MIT
// The tool's formatted output, through the platform's writers of tool/Platform.h.
#pragma once

#include <string>

namespace tool {

// printf-style text to the standard output or error, as it stands. False once a write has failed.
bool PrintOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool PrintToStderr(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tells the user what went wrong: one line "quillfen-extract: MESSAGE" on the standard error.
void ReportError(const std::string& message);

}  // namespace tool
