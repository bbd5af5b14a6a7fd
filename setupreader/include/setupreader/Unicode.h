// SPDX-License-Identifier: MIT
// UTF-8 out of the UTF-16 that Unicode headers, launchers and the wide Win32 calls carry, and
// the check that a name is UTF-8: the project's one UTF-16 to UTF-8 conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace setupreader {

// One code point (lone surrogates already replaced by the caller) as UTF-8.
inline void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | code >> 6);
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | code >> 12);
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | code >> 18);
        out += char(0x80 | (code >> 12 & 0x3F));
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// `count` UTF-16 code units, unit(i) giving the i-th, as UTF-8: a surrogate pair becomes its code
// point, a lone surrogate U+FFFD.
template <typename Unit>
std::string Utf16ToUtf8(std::size_t count, Unit unit) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t code = unit(i);
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < count) {
            const std::uint32_t low = unit(i + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (code >= 0xD800 && code < 0xE000) code = 0xFFFD;
        AppendUtf8(out, code);
    }
    return out;
}

// UTF-16 held in a string of 16-bit units: std::u16string, and std::wstring on Windows (the wide
// Win32 calls' texts).
template <typename Char, typename = std::enable_if_t<sizeof(Char) == 2>>
std::string Utf16ToUtf8(const std::basic_string<Char>& text) {
    return Utf16ToUtf8(text.size(), [&text](std::size_t i) { return std::uint16_t(text[i]); });
}

// The length of the UTF-8 sequence at `p`, of which `left` bytes remain; 0 when the bytes there
// are no UTF-8: a stray continuation byte, a cut sequence, an overlong form, a surrogate or a code
// point past U+10FFFF (RFC 3629).
inline std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t left) {
    if (left == 0) return 0;
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        lowest = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        lowest = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (left < length) return 0;
    std::uint32_t code = c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (p[k] & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace setupreader
