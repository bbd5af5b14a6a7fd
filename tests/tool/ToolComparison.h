// SPDX-License-Identifier: MIT
// The native tests' comparison of quillfen-extract with Debian's unshield: both tools' listings
// in one form ("size group\dir\name"), their --all and x trees read back, and the views in
// which the two are compared where unshield lists a file under several groups.
#pragma once

#include "fixtures/HostFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace comparison {

namespace fs = std::filesystem;
using hostfiles::kUnshield;
using hostfiles::Quote;
using hostfiles::ReadText;
using hostfiles::RunCommand;

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every file below `root` by its path relative to it, with its bytes.
inline std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = ReadText(entry.path());
    return files;
}

struct Listed {
    std::multiset<std::string> cabinet;                  // "size group\dir\name", as unshield l prints them
    std::map<std::string, unsigned long long> launcher;  // name -> size
};

// The tool's --list: launcher rows (group <launcher>) apart, cabinet rows as unshield words them.
inline Listed ToolList(const fs::path& input, const fs::path& work, int* exitCode = nullptr) {
    const int code =
        RunCommand(std::string(QF_TOOL_PATH) + " --list " + Quote(input), work / "list.out", work / "list.err");
    if (exitCode) *exitCode = code;
    EXPECT_EQ(code, 0) << ReadText(work / "list.err");
    Listed listed;
    for (const std::string& line : Lines(ReadText(work / "list.out"))) {
        const std::size_t tab1 = line.find('\t'), tab2 = line.rfind('\t');
        EXPECT_TRUE(tab1 != std::string::npos && tab2 > tab1) << line;
        if (tab1 == std::string::npos || tab2 <= tab1) continue;
        const std::string size = line.substr(0, tab1), path = line.substr(tab1 + 1, tab2 - tab1 - 1),
                          group = line.substr(tab2 + 1);
        if (group == "<launcher>")
            listed.launcher[path] = std::stoull(size);
        else
            listed.cabinet.insert(size + " " + group + "\\" + path);
    }
    return listed;
}

// unshield l: "  <size>  <group>\<directory>\<name>" between its "Cabinet:" line and its rule.
inline std::multiset<std::string> UnshieldList(const fs::path& cabinet, const fs::path& work) {
    EXPECT_EQ(RunCommand(std::string(kUnshield) + " l " + Quote(cabinet), work / "ul.out", work / "ul.err"), 0)
        << ReadText(work / "ul.err");
    std::multiset<std::string> listed;
    for (const std::string& line : Lines(ReadText(work / "ul.out"))) {
        if (line.rfind("Cabinet:", 0) == 0 || line.find("--------") != std::string::npos) continue;
        std::istringstream fields(line);
        std::string size;
        if (!(fields >> size) || size.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string rest;
        std::getline(fields, rest);
        rest.erase(0, rest.find_first_not_of(' '));
        if (rest == "files") continue;  // its closing count
        listed.insert(size + " " + rest);
    }
    return listed;
}

inline std::map<std::string, std::string> ToolAll(const fs::path& input, const fs::path& out, const fs::path& work) {
    fs::create_directories(out);
    EXPECT_EQ(RunCommand(std::string(QF_TOOL_PATH) + " --all " + Quote(input) + " " + Quote(out), work / "all.out",
                         work / "all.err"),
              0)
        << ReadText(work / "all.err");
    return Tree(out);
}

inline std::map<std::string, std::string> UnshieldAll(const fs::path& cabinet, const fs::path& out,
                                                      const fs::path& work) {
    EXPECT_EQ(RunCommand(std::string(kUnshield) + " -d " + Quote(out) + " x " + Quote(cabinet), work / "ux.out",
                         work / "ux.err"),
              0)
        << ReadText(work / "ux.err");
    return Tree(out);
}

// "size group\dir\name" rows as (size, dir\name): the group left out.
inline std::set<std::string> WithoutGroups(const std::multiset<std::string>& rows) {
    std::set<std::string> pairs;
    for (const std::string& row : rows) {
        const std::size_t space = row.find(' '), slash = row.find('\\', space);
        pairs.insert(row.substr(0, space) + " " +
                     (slash == std::string::npos ? row.substr(space + 1) : row.substr(slash + 1)));
    }
    return pairs;
}

// Every file of a tree by its name below its group folder ("dir/name"), with its bytes; a name
// under several group folders must hold the same bytes in each.
inline std::map<std::string, std::string> ByNameBelowGroups(const std::map<std::string, std::string>& tree) {
    std::map<std::string, std::string> files;
    for (const auto& [path, bytes] : tree) {
        const std::string below = path.substr(path.find('/') + 1);
        const auto [at, added] = files.emplace(below, bytes);
        EXPECT_TRUE(added || at->second == bytes) << path;
    }
    return files;
}

}  // namespace comparison
