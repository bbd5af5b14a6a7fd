// SPDX-License-Identifier: MIT
// What a flash package says about itself: android-info.txt read out of the package zip and
// parsed into the phone models, carrier IDs and version it is for, and the name the bootloader
// looks for on the memory card. Portable: reads through a byte source, no windows.h.
#pragma once

#include "package/Result.h"
#include "setupreader/ByteSource.h"
#include "setupreader/Setup.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace package {

inline constexpr const char* kPackageInfoName = "android-info.txt";
// Ceilings on what the reader takes: android-info.txt is a few hundred bytes in every package.
inline constexpr std::uint64_t kMaxInfoBytes = 64u << 10;
inline constexpr std::size_t kMaxInfoLineBytes = 1024;
inline constexpr std::size_t kMaxInfoLines = 1000;

struct PackageInfo {
    std::vector<std::string> models;  // every modelid, in the file's order
    std::vector<std::string> cids;    // every cidnum
    std::string version;              // the first mainver
    // Every other key with its value, as the file gives them (UTF-8; control characters and
    // bytes that are no UTF-8 shown as '?').
    std::vector<std::pair<std::string, std::string>> others;
    std::string sdcardName;    // "PG58IMG.zip"; empty when there is none
    std::string noSdcardName;  // why there is none
    std::string foundIn;       // the package file the details came from ("rom_02.zip")
};

// Reads android-info.txt out of a zip: the end record found from the end (behind a comment of up
// to 65,535 bytes, ZIP64 followed), the central directory, the entry's one local header and its
// data, stored or deflated, checked against its CRC-32 and sizes. Bytes before the zip (a
// signature header, a self-extractor) are allowed for: the shift comes from where the central
// directory lies against the offset its end record gives. Reads only the tail and the entry. A
// source that learns its size only by inflating to its end (KnownSize) is first walked from its
// start, local header by local header, up to the entry.
Result ReadInfoText(setupreader::ByteSource& zip, std::string& text);

// Parses android-info.txt: "key: value" lines, keys in any case, spaces around the colon, LF or
// CR LF line ends; lines without a colon are passed over.
Result ParseInfoText(const std::string& text, PackageInfo& out);

// Both of the above, and the memory-card name.
Result ReadPackageInfo(setupreader::ByteSource& zip, PackageInfo& out);

// A split package: rom_01.zip first, then rom_02.zip when the first gives no details. When
// neither does, the first half's reason is told, unless it only lacked the entry.
Result ReadSplitPackageInfo(setupreader::ByteSource& first, setupreader::ByteSource& second, PackageInfo& out);

// The memory-card name of a model id ("PG5813000" -> "PG58IMG.zip"); empty, with `why` set,
// when its first four characters are not all ASCII letters or digits.
std::string SdcardName(const std::string& model, std::string& why);

// Finds the package as ExtractPackages does and reads its details: in a cabinet only the blocks
// that hold the zip's tail and the one entry are inflated; a package among the launcher's own
// files stored as one compressed stream is inflated up to the entry. `count` (may be null) is
// told of every cabinet block inflated. Fails with kNoPackage when the setup holds none.
Result ReadSetupPackageInfo(setupreader::Setup& setup, PackageInfo& out, setupreader::CabinetReadLog* count = nullptr);

}  // namespace package
