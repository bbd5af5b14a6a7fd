// SPDX-License-Identifier: MIT
#include "platform/CodePages.h"

#include <windows.h>

namespace platform {

namespace {

constexpr UINT kGbkCodePage = 936;

}  // namespace

// Converts in two passes: the first call, with no output buffer, measures the wide length, and the
// second fills a string of exactly that size. The byte count is passed explicitly, so zero bytes
// inside the text are converted too and no terminator is added. With strict, an invalid byte
// sequence makes the measuring call fail, and the result is empty, the same as for empty input.
std::wstring WideFromCodePage(const std::string& text, unsigned codePage, bool strict) {
    if (text.empty()) return {};
    const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
    int size = static_cast<int>(text.size());
    int needed = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (needed <= 0) return {};
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), needed);
    return wide;
}

// Measures and then fills, like WideFromCodePage; with no flags, a character the code page lacks
// becomes its default character instead of failing the call.
std::string CodePageFromWide(const std::wstring& text, unsigned codePage) {
    if (text.empty()) return {};
    int size = static_cast<int>(text.size());
    int needed = WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string bytes(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), size, bytes.data(), needed, nullptr, nullptr);
    return bytes;
}

bool CodePageFromWideExactly(const std::wstring& text, unsigned codePage, std::string& bytes) {
    bytes.clear();
    if (text.empty()) return true;
    int size = static_cast<int>(text.size());
    // WC_NO_BEST_FIT_CHARS, or "ü" would come out as "u" and name another file; the UTF
    // code pages refuse both the flag and the used-default question.
    bool utf = codePage == CP_UTF8 || codePage == CP_UTF7;
    DWORD flags = utf ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL lost = FALSE;
    int needed = WideCharToMultiByte(codePage, flags, text.data(), size, nullptr, 0, nullptr, utf ? nullptr : &lost);
    // The measuring pass already reports whether any character would need the default character,
    // so an inexact text fails before any buffer is filled.
    if (needed <= 0 || lost) return false;
    bytes.assign(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), size, bytes.data(), needed, nullptr, utf ? nullptr : &lost);
    // The filling pass checks again, and it leaves bytes empty whenever it reports false.
    if (lost) bytes.clear();
    return !lost;
}

std::wstring WideFromGbk(const std::string& text) { return WideFromCodePage(text, kGbkCodePage); }

}  // namespace platform
