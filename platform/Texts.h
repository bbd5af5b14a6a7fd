// Byte-counting text cutting and searching for ANSI (double-byte aware) strings.
#pragma once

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

// Code page 936 bytes as UTF-16: the program's own Chinese texts reach the screen through the
// wide calls, so they read correctly whatever the system's ANSI code page is.
std::wstring WideFromGbk(const std::string& text);
std::string GbkFromWide(const std::wstring& text);

// The same between UTF-16 and any code page (CP_ACP for other programs' names and titles).
std::wstring WideFromCodePage(const std::string& text, unsigned codePage);
std::string CodePageFromWide(const std::wstring& text, unsigned codePage);

}  // namespace platform
