// Texts between UTF-8 (or a code page) and the UTF-16 of the wide Win32 calls: the one place the
// tool's Windows side converts. The window's code has platform/CodePages.h for this; the tool
// does not link qf_platform, whose libraries a static console tool has no use for.
#pragma once

#include <string>

namespace tool {

// `text` in `codePage` as UTF-16; empty when it does not convert. With `strict`, a byte sequence
// that is no character there fails it (MB_ERR_INVALID_CHARS; GetLastError tells why) rather than
// becoming the replacement character.
std::wstring WideFromCodePage(const std::string& text, unsigned codePage, bool strict);

// UTF-8 text (the arguments, the reader's messages) as UTF-16; a text that is no UTF-8 (a
// cabinet's name in the setup's ANSI code page) is read in the ANSI code page.
std::wstring Wide(const std::string& text);

// UTF-16 as UTF-8; empty when it does not convert.
std::string Utf8(const std::wstring& wide);

}  // namespace tool
