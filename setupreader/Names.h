// Names as the setup reader compares them: ASCII case folded (the names InstallShield matches
// are ASCII; other bytes stay as they are) and the last component of a table's path.
#pragma once

#include <string>

namespace setupreader {

inline std::string LowerAscii(std::string text) {
    for (char& c : text)
        c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return text;
}

// "Disk1\\data1.cab" -> "data1.cab"; either separator.
inline std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace setupreader
