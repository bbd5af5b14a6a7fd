// SPDX-License-Identifier: MIT
// android-info.txt's lines made into the package's details, and the memory-card name.
#include "package/PackageInfo.h"
#include "package/Package.h"
#include "setupreader/Names.h"
#include "setupreader/Unicode.h"

namespace package {

using setupreader::ByteSource;
using setupreader::LowerAscii;
using setupreader::Utf8SequenceLength;

namespace {

// Only space and tab count as blanks; any other whitespace left at a key's or value's ends is
// kept.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text, std::size_t begin, std::size_t end) {
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Valid UTF-8 passes; control characters and bytes that are no UTF-8 become '?', so that what
// the file holds can be shown in a window and printed on a terminal as it is.
std::string Displayable(const std::string& text) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    // ASCII advances one byte and multi-byte UTF-8 advances a whole sequence, so one bad byte
    // costs a single '?' and the scan goes on at the next byte.
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            // Tab is kept, while every other control below 0x20 and DEL becomes '?': "a\x01b"
            // shows as "a?b".
            out += (c < 0x20 && c != '\t') || c == 0x7F ? '?' : static_cast<char>(c);
            ++i;
            continue;
        }
        // A non-zero length is the full sequence, copied unchanged; zero turns only this one byte
        // into '?'.
        const std::size_t length = Utf8SequenceLength(p + i, size - i);
        if (length == 0) {
            out += '?';
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

bool IsAsciiLetterOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

Result ParseInfoText(const std::string& text, PackageInfo& out) {
    // Cleared first so nothing from an earlier parse survives into this one.
    out = PackageInfo{};
    std::size_t lines = 0;
    // Packages made with Windows editors start the file with a UTF-8 byte-order mark: it is no
    // part of the first key.
    const std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (std::size_t begin = start; begin < text.size();) {
        std::size_t end = text.find('\n', begin);
        // `next` comes from the unadjusted end, so trimming the CR below does not move where the
        // following line starts; text without a final newline ends its last line at the text's
        // end.
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        if (end > begin && text[end - 1] == '\r') --end;
        ++lines;
        if (lines > kMaxInfoLines)
            return Result::Fail(Failure::kBadText, std::string(kPackageInfoName) + " has more than " +
                                                       std::to_string(kMaxInfoLines) + " lines");
        // The length excludes the LF and the CR, so a 1024-byte line passes and a 1025-byte one
        // fails.
        if (end - begin > kMaxInfoLineBytes)
            return Result::Fail(Failure::kBadText, std::string(kPackageInfoName) + "'s line " + std::to_string(lines) +
                                                       " is longer than 1 KiB");
        // The search may find a colon on a later line; `colon < end` keeps only one on this line,
        // and npos fails that test too.
        const std::size_t colon = text.find(':', begin);
        if (colon < end) {
            const std::string key = Displayable(Trim(text, begin, colon));
            const std::string value = Displayable(Trim(text, colon + 1, end));
            const std::string lower = LowerAscii(key);
            // Keys are matched in ASCII lower case, so "ModelID" counts. An empty modelid or
            // cidnum, and every mainver after the first, fall through to `others`.
            if (lower == "modelid" && !value.empty())
                out.models.push_back(value);
            else if (lower == "cidnum" && !value.empty())
                out.cids.push_back(value);
            else if (lower == "mainver" && out.version.empty())
                out.version = value;
            else if (!key.empty())
                out.others.emplace_back(key, value);
        }
        begin = next;
    }
    // A package naming no model still parses successfully; only the memory-card name is empty, and
    // `noSdcardName` says why.
    if (out.models.empty())
        out.noSdcardName = std::string(kPackageInfoName) + " names no model";
    else
        out.sdcardName = SdcardName(out.models.front(), out.noSdcardName);
    return {};
}

std::string SdcardName(const std::string& model, std::string& why) {
    why.clear();
    // The length is checked first so the loop below never indexes past the string; "AB1" fails
    // here.
    if (model.size() < 4) {
        why = "the model id " + model + " is shorter than four characters";
        return {};
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (!IsAsciiLetterOrDigit(model[i])) {
            why = "the model id " + model + " does not start with four letters or digits";
            return {};
        }
    }
    // Only the first four characters are used and the rest of the id is ignored: "HT9A0000" gives
    // "HT9AIMG.zip".
    return model.substr(0, 4) + "IMG.zip";
}

Result ReadPackageInfo(ByteSource& zip, PackageInfo& out) {
    // Cleared so a failed read leaves no stale details in `out`.
    out = PackageInfo{};
    std::string text;
    Result result = ReadInfoText(zip, text);
    if (!result.ok()) return result;
    return ParseInfoText(text, out);
}

Result ReadSplitPackageInfo(ByteSource& first, ByteSource& second, PackageInfo& out) {
    // Each ReadPackageInfo clears `out`, so the second half's attempt starts from empty details.
    const Result firstResult = ReadPackageInfo(first, out);
    if (firstResult.ok()) {
        out.foundIn = kPackageHalves[0];
        return firstResult;
    }
    const Result secondResult = ReadPackageInfo(second, out);
    if (secondResult.ok()) {
        out.foundIn = kPackageHalves[1];
        return secondResult;
    }
    // If the first half is damaged, its reason is given; if it only lacked the entry, the second
    // half's reason is given, or "neither half holds" when both lacked it.
    if (firstResult.failure != Failure::kNoInfo)
        return Result::Fail(firstResult.failure, std::string(kPackageHalves[0]) + ": " + firstResult.reason);
    return Result::Fail(secondResult.failure, secondResult.failure == Failure::kNoInfo
                                                  ? std::string("neither half holds ") + kPackageInfoName
                                                  : std::string(kPackageHalves[1]) + ": " + secondResult.reason);
}

}  // namespace package
