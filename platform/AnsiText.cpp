// SPDX-License-Identifier: MIT
#include "platform/AnsiText.h"

#include <windows.h>

#include <algorithm>
#include <string_view>

namespace platform {

namespace {

// A text ends at its first zero byte, as the C strings that the Win32 A calls hand us do; a
// std::string that carries a zero inside (a fixed-size buffer taken whole) is cut there.
std::string_view Bytes(const std::string& text) { return std::string_view(text.c_str()); }

unsigned char ByteAt(std::string_view bytes, size_t index) { return static_cast<unsigned char>(bytes[index]); }

unsigned char FoldAsciiCase(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

bool MatchesAt(std::string_view text, size_t at, std::string_view word, bool caseInsensitive) {
    for (size_t i = 0; i < word.size(); ++i) {
        unsigned char t = ByteAt(text, at + i);
        unsigned char w = ByteAt(word, i);
        if (caseInsensitive) {
            t = FoldAsciiCase(t);
            w = FoldAsciiCase(w);
        }
        if (t != w) return false;
    }
    return true;
}

// Walks the candidate start positions one character at a time: a byte of 0x80 or above is the
// lead byte of a double-byte character, so the next candidate is two bytes on and a "\" that
// trails a GBK lead byte is never a start. A lead byte that is the last byte is still tried.
// Returns the first (or, with findLast, the last) 1-based position, or -1.
int Search(std::string_view text, std::string_view word, bool caseInsensitive, bool findLast) {
    if (word.empty()) return text.empty() ? -1 : 1;
    int found = -1;
    size_t at = 0;
    while (at < text.size()) {
        if (text.size() - at < word.size()) break;
        if (MatchesAt(text, at, word, caseInsensitive)) {
            found = static_cast<int>(at) + 1;
            if (!findLast) break;
        }
        at += ByteAt(text, at) >= 0x80 ? 2 : 1;
    }
    return found;
}

}  // namespace

std::string TextLeft(const std::string& text, int count) {
    std::string_view bytes = Bytes(text);
    if (count <= 0) return {};
    return std::string(bytes.substr(0, static_cast<size_t>(count)));
}

std::string TextRight(const std::string& text, int count) {
    std::string_view bytes = Bytes(text);
    if (count <= 0) return {};
    size_t take = std::min(static_cast<size_t>(count), bytes.size());
    return std::string(bytes.substr(bytes.size() - take));
}

int FindText(const std::string& text, const std::string& word, bool caseInsensitive) {
    return Search(Bytes(text), Bytes(word), caseInsensitive, false);
}

int FindLastText(const std::string& text, const std::string& word) {
    return Search(Bytes(text), Bytes(word), false, true);
}

}  // namespace platform
