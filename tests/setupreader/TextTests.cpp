// SPDX-License-Identifier: MIT
// The one UTF-8 check behind the package details' text and the tool's note on names that are no
// UTF-8 (the package's use of it: tests/package/PackageInfoTests.cpp): the sequences of RFC 3629, its section 3 table and the forms it forbids.
#include "setupreader/Unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8Check, TakesEveryLengthAndRefusesTheFormsRfc3629Forbids) {
    const struct {
        const char* bytes;
        std::size_t length;  // of the first sequence; 0: no UTF-8
    } cases[] = {
        {"A", 1},
        {"\xC3\xA9", 2},          // é U+00E9
        {"\xD0\x9F", 2},          // П U+041F
        {"\xDF\xBF", 2},          // U+07FF, the last of two bytes
        {"\xE4\xB8\xAD", 3},      // 中 U+4E2D
        {"\xEF\xBF\xBD", 3},      // U+FFFD
        {"\xF0\x9F\x98\x80", 4},  // U+1F600
        {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF, the last code point
        {"\x80", 0},              // a continuation byte alone
        {"\xC0\x80", 0},          // overlong NUL
        {"\xC1\xBF", 0},          // overlong U+007F
        {"\xE0\x9F\xBF", 0},      // overlong U+07FF
        {"\xF0\x8F\xBF\xBF", 0},  // overlong U+FFFF
        {"\xED\xA0\x80", 0},      // surrogate U+D800
        {"\xED\xBF\xBF", 0},      // surrogate U+DFFF
        {"\xF4\x90\x80\x80", 0},  // U+110000
        {"\xF5\x80\x80\x80", 0},
        {"\xC3", 0},  // cut short
        {"\xE4\xB8", 0},
        {"\xF0\x9F\x98", 0},
        {"\xC3\x41", 0},  // a lead byte before ASCII
    };
    for (const auto& c : cases) {
        const std::string bytes = c.bytes;
        EXPECT_EQ(setupreader::Utf8SequenceLength(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
                  c.length)
            << testing::PrintToString(bytes);
    }
}

// The one conversion behind the launchers' UTF-16 names and the newer cabinets' names: pairs
// joined, and each lone surrogate (Unicode's U+FFFD rule) replaced.
TEST(Utf16Names, BecomeUtf8WithPairsJoinedAndLoneSurrogatesReplaced) {
    const struct {
        std::u16string units;
        const char* utf8;
    } cases[] = {
        {u"data1.cab", "data1.cab"},
        {u"\u4E2D\u6587", "\xE4\xB8\xAD\xE6\x96\x87"},
        {u"\u00E9", "\xC3\xA9"},
        {std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},  // U+1F600
        {std::u16string{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
        {std::u16string{0xD800, u'a'},
         "\xEF\xBF\xBD"
         "a"},                                                         // a high surrogate alone
        {std::u16string{u'a', 0xDC00}, "a\xEF\xBF\xBD"},               // a low surrogate alone
        {std::u16string{0xD800}, "\xEF\xBF\xBD"},                      // cut after a high surrogate
        {std::u16string{0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // a pair the wrong way round
    };
    for (const auto& c : cases) EXPECT_EQ(setupreader::Utf16ToUtf8(c.units), c.utf8) << c.utf8;
}

}  // namespace
