// SPDX-License-Identifier: MIT
// Byte-counting text cutting and searching for ANSI (double-byte aware) strings; the code page
// conversions come along with it.
#pragma once

#include "platform/CodePages.h"

#include <windows.h>

#include <string>

// commdlg.h, pulled in by <windows.h>, defines FindText as a macro for the Find dialog's
// FindTextA/FindTextW, which would silently rename the search below in some sources and not in
// others. <windows.h> is included first so its guard keeps the macro from coming back.
#undef FindText

namespace platform {

// Lengths and positions count bytes; positions are 1-based; a failed search gives -1.
// The searches step over double-byte characters (a byte >= 0x80 followed by a non-zero
// byte), so a "\" that is the trail byte of a GBK character is never matched.
std::string TextLeft(const std::string& text, int count);
std::string TextRight(const std::string& text, int count);
int FindText(const std::string& text, const std::string& word, bool caseInsensitive);
int FindLastText(const std::string& text, const std::string& word);

}  // namespace platform
