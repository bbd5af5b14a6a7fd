// SPDX-License-Identifier: MIT
// --encoding on Windows: a code page, by number ("936") or by one of the names iconv and the web
// give it ("GBK", "Shift_JIS", "windows-1252", "CP949"), read through MultiByteToWideChar (tool/WindowsText.h). Without
// the option the names are read in the ANSI code page, as the setup's own Windows read them.
#include "tool/Platform.h"
#include "tool/WindowsText.h"

#include "platform/CodePages.h"
#include "setupreader/Names.h"
#include "setupreader/Unicode.h"

#include <windows.h>

#include <cstdlib>

namespace tool {

namespace {

// A number made only of digits; 0 when `text` is not one.
UINT Number(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    return UINT(std::strtoul(text.c_str(), nullptr, 10));
}

// The code page of a name, 0 when none is known. Names as iconv and the IANA registry give them;
// a bare number, CPnnn, windows-nnn and IBMnnn name the code page of that number.
UINT CodePageOf(const std::string& given) {
    const std::string name = setupreader::LowerAscii(given);
    struct Alias {
        const char* name;
        UINT codePage;
    };
    static const Alias kAliases[] = {
        {"gbk", 936},       {"gb2312", 936},    {"euc-cn", 936},   {"ms936", 936},      {"gb18030", 54936},
        {"shift_jis", 932}, {"shift-jis", 932}, {"sjis", 932},     {"ms932", 932},      {"windows-31j", 932},
        {"big5", 950},      {"ms950", 950},     {"euc-kr", 949},   {"uhc", 949},        {"ks_c_5601-1987", 949},
        {"johab", 1361},    {"utf-8", 65001},   {"utf8", 65001},   {"us-ascii", 20127}, {"ascii", 20127},
        {"koi8-r", 20866},  {"koi8-u", 21866},  {"latin1", 28591}, {"tis-620", 874},
    };
    for (const Alias& alias : kAliases)
        if (name == alias.name) return alias.codePage;
    if (const UINT number = Number(name)) return number;
    for (const char* prefix : {"cp", "windows-", "ibm", "ms"})
        if (name.rfind(prefix, 0) == 0)
            if (const UINT number = Number(name.substr(std::char_traits<char>::length(prefix)))) return number;
    if (name.rfind("iso-8859-", 0) == 0 || name.rfind("iso8859-", 0) == 0)
        if (const UINT part = Number(name.substr(name.find('-', 4) + 1)); part >= 1 && part <= 16) return 28590 + part;
    return 0;
}

class CodePageDecoder : public NameDecoder {
public:
    // `strict`: a byte sequence that is no character in the code page fails the name; otherwise
    // Windows puts its replacement character in, as it did for the setup itself.
    CodePageDecoder(UINT codePage, bool strict) : codePage_(codePage), strict_(strict) {}

    bool Decode(const std::string& bytes, std::string& utf8) override {
        utf8.clear();
        if (bytes.empty()) return true;
        std::wstring wide = platform::WideFromCodePage(bytes, codePage_, strict_);
        // Some code pages (the ISO-2022 ones, GB18030 on older Windows) take no flags at all.
        if (wide.empty() && strict_ && GetLastError() == ERROR_INVALID_FLAGS)
            wide = platform::WideFromCodePage(bytes, codePage_, false);
        if (wide.empty()) return false;
        utf8 = setupreader::Utf16ToUtf8(wide);
        return !utf8.empty();
    }

private:
    UINT codePage_;
    bool strict_;
};

}  // namespace

setupreader::Status OpenNameDecoder(const std::string& name, std::unique_ptr<NameDecoder>& out) {
    out.reset();
    if (name.empty()) {
        out = std::make_unique<CodePageDecoder>(GetACP(), false);
        return setupreader::Status::Success();
    }
    const UINT codePage = CodePageOf(name);
    if (codePage == 0 || !IsValidCodePage(codePage))
        return setupreader::Status::Fail("unknown encoding " + name +
                                         " (give a code page's number, such as 936, or its name, such as GBK)");
    out = std::make_unique<CodePageDecoder>(codePage, true);
    return setupreader::Status::Success();
}

}  // namespace tool
