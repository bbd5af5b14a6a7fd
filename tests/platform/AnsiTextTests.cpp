// SPDX-License-Identifier: MIT
// Byte-counting cuts and double-byte aware searches over GBK texts.
#include "platform/AnsiText.h"
#include "support/GbkText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using namespace std::string_literals;
using platform::FindLastText;
using platform::FindText;

namespace {

// The sources are compiled to GBK, so these literals hold code page 936 bytes.
// 昞 is 0x95 0x5C: its trail byte is the byte of "\".
const std::string kTrail5C = "昞";
// 丄 is 0x81 0x41: its trail byte is the byte of "A".
const std::string kTrailA = "丄";
// A path whose last folder separator is followed by a character that ends in 0x5C.
const std::string kGbkPath = "C:\\数据\\昞.exe";

// Pins the byte values every later case relies on, so a build that did not store the literals as
// GBK fails here first. The path is 14 bytes: C, colon and backslash (3), two two-byte characters
// (4), a backslash (1), 昞 (2) and .exe (4).
TEST(TextsTest, SourceLiteralsAreGbkBytes) {
    EXPECT_EQ(kTrail5C, "\x95\x5C"s);
    EXPECT_EQ(kTrailA, "\x81\x41"s);
    EXPECT_EQ("中文"s, "\xD6\xD0\xCE\xC4"s);
    // Code page 936 itself reads 0x95 0x5C as one character, not as a byte and a backslash.
    wchar_t wide[4] = {};
    // Only the two bytes are passed, so no terminating zero is converted and a single UTF-16 unit
    // must come back; with MB_ERR_INVALID_CHARS an invalid sequence would give 0 instead of a
    // replacement.
    int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, kTrail5C.data(), 2, wide, 4);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(wide[0], L'\u661E');
    EXPECT_EQ(kGbkPath.size(), 14u);
}

enum class Cut { Left, Right };

struct CutCase {
    const char* name;
    Cut cut;
    std::string text;
    int count;
    std::string expected;
};

std::string Apply(const CutCase& c) {
    switch (c.cut) {
    case Cut::Left: return platform::TextLeft(c.text, c.count);
    case Cut::Right: return platform::TextRight(c.text, c.count);
    }
    // Reached only if cut holds neither enumerator; this text matches no expected value, so such a
    // case fails.
    return "unreachable";
}

// Counts are in bytes, not characters. Since 中文 is D6 D0 CE C4, a left cut of 1 gives the lead
// byte D6 and a right cut of 1 gives the trail byte C4. Zero or negative counts give an empty
// text, and counts past the end give the whole text. An embedded zero ends the text, so "ab\0cd"
// is cut as "ab".
TEST(TextsTest, CutsCountBytes) {
    const CutCase cases[] = {
        {"left none", Cut::Left, "abc", 0, ""},
        {"left negative", Cut::Left, "abc", -1, ""},
        {"left part", Cut::Left, "abc", 2, "ab"},
        {"left more than all", Cut::Left, "abc", 5, "abc"},
        {"left of empty", Cut::Left, "", 3, ""},
        {"left splits a double-byte character", Cut::Left, "中文", 1, "\xD6"},
        {"left stops at zero", Cut::Left, "ab\0cd"s, 5, "ab"},
        {"right none", Cut::Right, "abc", 0, ""},
        {"right negative", Cut::Right, "abc", -3, ""},
        {"right extension", Cut::Right, "RUU_x.exe", 3, "exe"},
        {"right of a two-byte text for 3", Cut::Right, "中", 3, "中"},
        {"right splits a double-byte character", Cut::Right, "中文", 1, "\xC4"},
        {"right stops at zero", Cut::Right, "ab\0cd"s, 1, "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Apply(c), c.expected);
    }
}

struct FindCase {
    const char* name;
    std::string text;
    std::string word;
    bool caseInsensitive;
    int expected;
};

// Positions are 1-based and -1 means not found: in "ROM Update Utility" the U of "Update" is the
// fifth byte, giving 5. An empty word gives 1 in a non-empty text and -1 in an empty one. A match
// counts only where it starts on a character: in 95 5C 5C the first 5C is the trail of 昞, so a
// backslash is found at 3, and the trail 41 of 丄 is never an "A". Case folding touches only A to
// Z, and a zero byte ends either the text or the word.
TEST(TextsTest, FindTextGivesTheFirstPositionOnACharacterStart) {
    const FindCase cases[] = {
        {"word in a title", "ROM Update Utility", "Update", true, 5},
        {"lower-case word, exact", "ROM Update Utility", "update", false, -1},
        {"lower-case word, any case", "ROM Update Utility", "update", true, 5},
        {"upper-case word, any case", "ROM Update Utility", "UPDATE", true, 5},
        {"exact match", "ROM Update Utility", "Update", false, 5},
        {"first of two", "RUU Update RUU", "RUU", false, 1},
        {"at the last byte", "ab", "b", false, 2},
        {"not there", "ROM Update Utility", "RUU", true, -1},
        {"word in the empty text", "", "Update", true, -1},
        {"empty word in the empty text", "", "", false, -1},
        {"empty word", "abc", "", false, 1},
        {"empty word, any case", "abc", "", true, 1},
        {"word longer than the text", "abc", "abcd", false, -1},
        {"fewer bytes remain at the end", "xxab", "abc", false, -1},
        {"double-byte word", "测试中文", "中文", false, 5},
        {"backslash after a 0x5C trail byte", kTrail5C + "\\", "\\", false, 3},
        {"0x5C trail byte alone", kTrail5C, "\\", false, -1},
        {"first real separator", kGbkPath, "\\", false, 3},
        {"lead byte of a pair is found", "a" + kTrail5C, "\x95", false, 2},
        {"lead byte that is the last byte", "a\x95", "\x95", false, 2},
        {"lone lead byte", "\x95", "\x95", false, 1},
        {"trail byte after a lone lead", "\x95\\\\", "\\", false, 3},
        {"trail 'A' is no letter, any case", "x" + kTrailA, "a", true, -1},
        {"trail 'A' is no letter, exact", "x" + kTrailA, "A", false, -1},
        {"only A to Z fold: [ is not {", "a[b", "{", true, -1},
        {"only A to Z fold: @ is not `", "a@b", "`", true, -1},
        {"only A to Z fold: 0xC9 is not 0xE9", "a\xC9", "\xE9", true, -1},
        {"text ends at zero", "ab\0cd"s, "cd", false, -1},
        {"word ends at zero", "abcd", "c\0x"s, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindText(c.text, c.word, c.caseInsensitive), c.expected);
    }
}

// Always case-exact and 1-based. In kGbkPath, 昞 takes bytes 9 and 10, so the 5C at 10 is a trail
// byte and the last separator is the one at 8. "a中中" is 61 D6 D0 D6 D0, so D0 D6 sits at 3 but
// straddles two characters and is not found. Overlapping matches count: "aa" in "aaa" gives 2.
TEST(TextsTest, FindLastTextGivesTheLastExactPosition) {
    const FindCase cases[] = {
        {"last separator", "C:\\a\\b.exe", "\\", false, 5},
        {"last dot", "C:\\a\\b.exe", ".", false, 7},
        {"0x5C trail byte is no separator", kGbkPath, "\\", false, 8},
        {"only a 0x5C trail byte", "C" + kTrail5C, "\\", false, -1},
        {"last of two", "abcabc", "abc", false, 4},
        {"overlapping", "aaa", "aa", false, 2},
        {"fewer bytes remain at the end", "abcab", "abc", false, 1},
        {"exact case only", "ABC", "abc", false, -1},
        {"not there", "abc", "x", false, -1},
        {"empty text", "", "\\", false, -1},
        {"empty word", "abc", "", false, 1},
        {"empty word in the empty text", "", "", false, -1},
        {"lead byte that is the last byte", kTrail5C + "\x95", "\x95", false, 3},
        {"double-byte word", "中文中文", "中", false, 5},
        {"misaligned double-byte word", "a中中", "\xD0\xD6", false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindLastText(c.text, c.word), c.expected);
    }
}

// Each pair must convert both ways, the empty text included; the path case checks that the 5C
// trail byte of 昞 becomes U+661E and not a separator.
TEST(TextsTest, GbkAndUtf16ConvertBothWays) {
    struct Case {
        std::string gbk;
        std::wstring wide;
    };
    const Case cases[] = {
        {"", L""},
        {"abc", L"abc"},
        {"中文", L"\u4E2D\u6587"},
        {kGbkPath, L"C:\\\u6570\u636E\\\u661E.exe"},
        {"信息：", L"\u4FE1\u606F\uFF1A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gbk);
        EXPECT_EQ(platform::WideFromGbk(c.gbk), c.wide);
        EXPECT_EQ(platform::CodePageFromWide(c.wide, testsupport::kGbkCodePage), c.gbk);
    }
}

}  // namespace
