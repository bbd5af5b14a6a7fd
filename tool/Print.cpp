// SPDX-License-Identifier: MIT
// printf-style output through the platform's writers.
#include "tool/Print.h"

#include "tool/Platform.h"

#include <cstdarg>
#include <cstdio>

namespace tool {

namespace {

// vsnprintf uses up the va_list it reads, so the length is measured on a copy. The buffer holds
// one more byte for the terminating null, which pop_back then drops. A failed format (negative
// length) gives an empty text, as does an empty result.
std::string Format(const char* format, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return {};
    std::string text(std::size_t(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.pop_back();
    return text;
}

}  // namespace

// Formats on this side, then hands the text to WriteOut, so its false (a failed write) is what
// returns here.
bool PrintOut(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = Format(format, arguments);
    va_end(arguments);
    return WriteOut(text);
}

bool PrintToStderr(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = Format(format, arguments);
    va_end(arguments);
    return WriteError(text);
}

// Each message gets the program's name before it and a line end after it.
void ReportError(const std::string& message) { WriteError("quillfen-extract: " + message + "\n"); }

}  // namespace tool
