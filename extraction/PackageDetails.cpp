// SPDX-License-Identifier: MIT
#include "extraction/PackageDetails.h"

#include "extraction/Extraction.h"
#include "extraction/DesktopTarget.h"
#include "platform/Files.h"

#include <algorithm>

namespace extraction {

namespace {

// How many CIDs the second line names before " 等". With five CIDs, the first three are listed and
// " 等" follows.
constexpr std::size_t kCidsShown = 3;

// The package's own text is UTF-8 at best: in the label's code page only its ASCII is certain,
// and a model id or CID is never anything else.
std::string Ascii(const std::string& text) {
    // A byte of 0x80 or above becomes one '?', and the continuation bytes (10xxxxxx) right after
    // it are skipped. So a two-byte UTF-8 character such as C3 A9 yields a single '?'.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += '?';
            while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

bool Placed(const std::vector<std::string>& placed, const char* name) {
    return std::find(placed.begin(), placed.end(), name) != placed.end();
}

}  // namespace

// Each line fits the label's 327 pixels in its 14-pixel font (about 23 Chinese characters), so
// that the three lines show whole; the names a user types stay in full.
std::string DetailsText(const package::PackageInfo& info, const std::vector<std::string>& placed) {
    std::string models = info.models.empty() ? "未写明" : Ascii(info.models.front());
    // With three models the line reads the first one followed by " 等3个".
    if (info.models.size() > 1) models += " 等" + std::to_string(info.models.size()) + "个";
    std::string text = "机型 " + models;
    if (!info.version.empty()) text += "  版本 " + Ascii(info.version);

    text += "\r\n";
    if (info.cids.empty()) {
        text += "未列出 CID";
    } else {
        text += "CID 共" + std::to_string(info.cids.size()) + "个: ";
        for (std::size_t i = 0; i < std::min(kCidsShown, info.cids.size()); ++i)
            text += (i > 0 ? ", " : "") + Ascii(info.cids[i]);
        if (info.cids.size() > kCidsShown) text += " 等";
    }

    text += "\r\n";
    const std::string name = Ascii(info.sdcardName);
    if (name.empty())
        text += "机型代号不足四位字母数字,无卡刷文件名";
    else if (Placed(placed, kPackageName))
        text += "卡刷: rom.zip 改名 " + name + " 放存储卡根目录";
    else
        text += "卡刷: 两半先后改名 " + name + " 放存储卡根目录";
    return text;
}

std::string NoDetailsText(package::Failure failure) {
    switch (failure) {
    case package::Failure::kNotZip:
    // Both failures share one text.
    case package::Failure::kEncrypted: return "包已加密或非标准zip,读不出机型;包本身没问题";
    case package::Failure::kNoInfo: return "无 android-info.txt,读不出机型;包本身没问题";
    default: return "卡刷包的机型信息读不出来;包本身没问题";
    }
}

void ShowPackageDetails(platform::Control& label, const std::vector<std::string>& placed) {
    const std::string desktop = platform::GetSpecialFolder(platform::SpecialFolder::Desktop);
    // With no desktop or nothing placed, the label is left as it was.
    if (desktop.empty() || placed.empty()) return;
    package::PackageInfo info;
    package::Result result = package::Result::Fail(package::Failure::kDamaged, "the package cannot be opened");
    const bool whole = Placed(placed, kPackageName);
    std::unique_ptr<setupreader::ByteSource> first =
        OpenFileForReading(desktop + (whole ? kPackageName : placed.front()));
    // A single placed half is read as a whole package. Two halves are read together, the first
    // name placed as the first half and the last as the second.
    if (whole || placed.size() == 1) {
        if (first) result = package::ReadPackageInfo(*first, info);
    } else {
        std::unique_ptr<setupreader::ByteSource> second = OpenFileForReading(desktop + placed.back());
        if (first && second) result = package::ReadSplitPackageInfo(*first, *second, info);
    }
    platform::SetControlProperty(label, platform::ControlProperty::Caption,
                                 result.ok() ? DetailsText(info, placed) : NoDetailsText(result.failure));
}

}  // namespace extraction
