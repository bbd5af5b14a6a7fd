// SPDX-License-Identifier: MIT
// The tool's reading of a UTF-8 argument or message as UTF-16 for the wide Win32 calls. The
// conversions themselves have one home each: code pages to UTF-16 in platform/CodePages.h (the
// tool links qf_platform on Windows, for its handle owners and these), UTF-16 to UTF-8 in
// setupreader/Unicode.h.
#pragma once

#include <string>

namespace tool {

// UTF-8 text (the arguments, the reader's messages) as UTF-16; a text that is no UTF-8 (a
// cabinet's name in the setup's ANSI code page) is read in the ANSI code page.
std::wstring Wide(const std::string& text);

}  // namespace tool
