// SPDX-License-Identifier: MIT
// Names as the setup reader compares and makes them: ASCII case folded (the names InstallShield
// matches are ASCII; other bytes stay as they are), the last component of a table's path, and
// the names of a cabinet set's parts.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace setupreader {

inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

inline std::string LowerAscii(std::string text) {
    for (char& c : text) c = LowerAscii(c);
    return text;
}

inline bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// "Disk1\\data1.cab" -> "data1.cab"; either separator.
inline std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A cabinet set's parts: its header "<prefix>1.hdr" and its volumes "<prefix><N>.cab", N from 1;
// "data" is the prefix setups use, and a set named in capitals keeps them.
inline std::string CabinetHeaderName(const std::string& prefix = "data", bool capitals = false) {
    return prefix + (capitals ? "1.HDR" : "1.hdr");
}
inline std::string CabinetVolumeName(unsigned number, const std::string& prefix = "data", bool capitals = false) {
    return prefix + std::to_string(number) + (capitals ? ".CAB" : ".cab");
}

// The highest volume number a set may use: InstallShield numbers them data1.cab to data999.cab.
constexpr unsigned kMaxCabinetVolumes = 999;

// Every cabinet header and volume begins with these four bytes, "ISc(".
inline bool HasCabinetSignature(const unsigned char* bytes) { return std::memcmp(bytes, "ISc(", 4) == 0; }

}  // namespace setupreader
