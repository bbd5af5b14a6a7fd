// SPDX-License-Identifier: MIT
// Texts between a code page and UTF-16: the one place the window's code converts.
#pragma once

#include <string>

namespace platform {

// Code page 936 bytes as UTF-16: the program's own Chinese texts reach the screen through the
// wide calls, so they read correctly whatever the system's ANSI code page is.
std::wstring WideFromGbk(const std::string& text);

// The same between UTF-16 and any code page (CP_ACP for other programs' names and titles).
// Characters the code page lacks become its default character; empty when nothing converts.
// With `strict`, a byte sequence that is no character in the code page fails the whole text
// (MB_ERR_INVALID_CHARS; GetLastError tells why) rather than becoming the replacement character.
// UTF-16 to UTF-8 is setupreader::Utf16ToUtf8 (setupreader/Unicode.h), which builds natively too.
std::wstring WideFromCodePage(const std::string& text, unsigned codePage, bool strict = false);
std::string CodePageFromWide(const std::wstring& text, unsigned codePage);

// text in codePage only when every character has its own form there (no best-fit look-alike,
// no default character), as a name must to find the same file again. False otherwise.
bool CodePageFromWideExactly(const std::wstring& text, unsigned codePage, std::string& bytes);

}  // namespace platform
