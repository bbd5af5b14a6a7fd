// SPDX-License-Identifier: MIT
// Windows' naming rules as its documentation gives them ("Naming Files, Paths, and Namespaces").
// Through a \\?\ path Windows applies none of them: a file named "CON" or "name." is then made,
// and most programs cannot open or delete it afterwards. So the tool checks them itself.
#include "tool/WindowsNames.h"

#include "setupreader/Names.h"

#include <cstdint>

namespace tool {

namespace {

// A component longer than this many UTF-16 units is refused by every Windows file system.
constexpr std::size_t kLongestComponent = 255;

// The device names that Windows opens instead of a file, whatever extension follows ("nul.txt"
// is NUL too). The superscript digits count as well: "COM\u00B9" is COM1.
bool ReservedDevice(const std::string& component) {
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();  // "CON .txt" is CON
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (setupreader::SameIgnoringAsciiCase(base, device)) return true;
    for (const char* prefix : {"COM", "LPT"}) {
        if (base.size() < 4 || !setupreader::SameIgnoringAsciiCase(base.substr(0, 3), prefix)) continue;
        const std::string digit = base.substr(3);
        if ((digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
            digit == "\xC2\xB3")
            return true;
    }
    return false;
}

// UTF-16 units of UTF-8 text: four-byte sequences take two.
std::size_t Utf16Length(const std::string& text) {
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++units;
        if (c >= 0xF0) ++units;
    }
    return units;
}

std::string ComponentProblem(const std::string& component) {
    if (component.empty()) return "an empty name";
    if (component == "." || component == "..")
        return "a \"" + component + "\" component, which climbs out of the folder";
    for (unsigned char c : component) {
        if (c < 0x20 || c == 0x7F) return "a control character";
        if (c == ':') return "a \":\" (a drive or an alternate data stream)";
        if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*' || c == '/')
            return std::string("the character '") + char(c) + "', which Windows forbids in names";
    }
    if (component.back() == '.' || component.back() == ' ')
        return "a name ending in a dot or a space, which Windows drops";
    if (ReservedDevice(component))
        return "a reserved device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9), with or without an extension";
    if (Utf16Length(component) > kLongestComponent) return "a name longer than 255 characters";
    return {};
}

}  // namespace

std::string WindowsPathProblem(const std::string& path) {
    if (path.empty()) return "an empty path";
    if (path[0] == '\\' || path[0] == '/') return "an absolute path";
    if (path.size() >= 2 && path[1] == ':') return "a path with a drive";
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('\\', start);
        const std::string problem = ComponentProblem(path.substr(start, end == std::string::npos ? end : end - start));
        if (!problem.empty()) return problem;
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

}  // namespace tool
