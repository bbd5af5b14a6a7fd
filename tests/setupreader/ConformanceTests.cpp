// quillfen-extract against Debian's unshield on real installers that nobody here made and on the
// cabinet features no sample shows: the same files listed with the same sizes, and --all writing
// every file of a cabinet at a path of its own with the bytes unshield gives. Where unshield
// reads nothing (a setup without a cabinet), the launcher's own table and the files' known
// signatures are the reference.
#include "fixtures/CabinetWriter.h"
#include "HostFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using fixtures::CabinetEntry;
using fixtures::CabinetOptions;

using hostfiles::kUnshield;
using hostfiles::Quote;
using hostfiles::ReadText;
using hostfiles::RunCommand;
using hostfiles::TempFolder;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every file below `root` by its path relative to it, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = ReadText(entry.path());
    return files;
}

struct Listed {
    std::multiset<std::string> cabinet;   // "size group\dir\name", as unshield l prints them
    std::map<std::string, unsigned long long> launcher;  // name -> size
};

// The tool's --list: launcher rows (group <launcher>) apart, cabinet rows as unshield words them.
Listed ToolList(const fs::path& input, const fs::path& work, int* exitCode = nullptr) {
    const int code = RunCommand(std::string(QF_TOOL_PATH) + " --list " + Quote(input), work / "list.out", work / "list.err");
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
std::multiset<std::string> UnshieldList(const fs::path& cabinet, const fs::path& work) {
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

std::map<std::string, std::string> ToolAll(const fs::path& input, const fs::path& out, const fs::path& work) {
    fs::create_directories(out);
    EXPECT_EQ(RunCommand(std::string(QF_TOOL_PATH) + " --all " + Quote(input) + " " + Quote(out), work / "all.out", work / "all.err"), 0)
        << ReadText(work / "all.err");
    return Tree(out);
}

std::map<std::string, std::string> UnshieldAll(const fs::path& cabinet, const fs::path& out, const fs::path& work) {
    EXPECT_EQ(RunCommand(std::string(kUnshield) + " -d " + Quote(out) + " x " + Quote(cabinet), work / "ux.out", work / "ux.err"), 0)
        << ReadText(work / "ux.err");
    return Tree(out);
}

// The tool's tree without the launcher's own files: the cabinet's part of it.
std::map<std::string, std::string> CabinetPart(std::map<std::string, std::string> tree) {
    for (auto it = tree.begin(); it != tree.end();) it = it->first.rfind("_launcher_/", 0) == 0 ? tree.erase(it) : std::next(it);
    return tree;
}

const fs::path kSamples = QF_SAMPLES_DIR;

#define REQUIRE_SAMPLE(path)                                                     \
    if (!fs::exists(path)) GTEST_SKIP() << "the real installers are not beside the project: " << (path)

// A folder of data1.hdr and its volumes, as a Disk1 of a setup on a CD.
TEST(RealInstallers, ADisk1FolderListsAndExtractsAsUnshieldDoes) {
    const fs::path hdr = kSamples / "simedit-disk1" / "data1.hdr";
    REQUIRE_SAMPLE(hdr);
    TempFolder temp;
    const Listed listed = ToolList(hdr, temp.path);
    EXPECT_TRUE(listed.launcher.empty());
    const std::multiset<std::string> expected = UnshieldList(hdr, temp.path);
    EXPECT_EQ(expected.size(), 75u);
    EXPECT_EQ(listed.cabinet, expected);
    const auto ours = ToolAll(hdr, temp.path / "ours", temp.path);
    const auto theirs = UnshieldAll(hdr, temp.path / "theirs", temp.path);
    EXPECT_EQ(theirs.size(), 75u);
    EXPECT_TRUE(ours == theirs) << ours.size() << " files against unshield's " << theirs.size();
}

// A plain single-file setup whose cabinet holds one name in many groups (three different
// ser2pl.sys, a _IsRes.dll per language): every file at a path of its own, as unshield puts it.
TEST(RealInstallers, APlainSetupKeepsEveryFileOfItsCabinet) {
    const fs::path exe = kSamples / "pl2303-v1.12.0" / "PL2303_Prolific_DriverInstaller_v1.12.0.exe";
    REQUIRE_SAMPLE(exe);
    TempFolder temp;
    const Listed listed = ToolList(exe, temp.path);
    const std::vector<std::string> names = {"data1.cab", "data1.hdr",  "data2.cab", "ISSetup.dll", "layout.bin",
                                            "setup.exe", "setup.ini", "setup.inx", "setup.iss", "_Setup.dll"};
    ASSERT_EQ(listed.launcher.size(), names.size());
    for (const std::string& name : names) EXPECT_EQ(listed.launcher.count("Disk1\\" + name), 1u) << name;

    const auto ours = ToolAll(exe, temp.path / "ours", temp.path);
    // The launcher's files as written are what unshield reads: the listing's sizes are theirs.
    for (const auto& [name, size] : listed.launcher) {
        std::string path = "_launcher_/" + name;
        std::replace(path.begin(), path.end(), '\\', '/');
        ASSERT_EQ(ours.count(path), 1u) << path;
        EXPECT_EQ(ours.at(path).size(), size) << path;
    }
    const fs::path hdr = temp.path / "ours" / "_launcher_" / "Disk1" / "data1.hdr";
    const std::multiset<std::string> expected = UnshieldList(hdr, temp.path);
    EXPECT_EQ(expected.size(), 40u);
    EXPECT_EQ(listed.cabinet, expected);
    const auto theirs = UnshieldAll(hdr, temp.path / "theirs", temp.path);
    EXPECT_EQ(theirs.size(), 40u);
    EXPECT_TRUE(CabinetPart(ours) == theirs) << CabinetPart(ours).size() << " files against unshield's " << theirs.size();
    EXPECT_NE(theirs.at("Vista_Backup/ser2pl.sys"), theirs.at("Win2K_XP_TempFile/ser2pl.sys"));
}

// An "ISSetupStream" setup that carries an .msi and its .ini files and no cabinet: unshield
// reads nothing there; the sizes and signatures the files are known by are the reference.
TEST(RealInstallers, AStreamSetupWithoutACabinetGivesItsMsi) {
    const fs::path exe = kSamples / "gols" / "setup.exe";
    REQUIRE_SAMPLE(exe);
    TempFolder temp;
    const Listed listed = ToolList(exe, temp.path);
    EXPECT_TRUE(listed.cabinet.empty());
    ASSERT_EQ(listed.launcher.size(), 3u);
    EXPECT_EQ(listed.launcher.at("Game of Life Simulator.msi"), 984576u);
    EXPECT_NE(ReadText(temp.path / "list.err").find("no cabinet"), std::string::npos);

    const auto ours = ToolAll(exe, temp.path / "ours", temp.path);
    ASSERT_EQ(ours.size(), 3u);
    const std::string msi = ours.at("_launcher_/Game of Life Simulator.msi");
    EXPECT_EQ(msi.size(), 984576u);
    EXPECT_EQ(msi.substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) << "a compound file";
    for (const char* ini : {"_launcher_/0x0409.ini", "_launcher_/Setup.ini"}) {
        // UTF-16 text with its byte-order mark, opening a section.
        EXPECT_EQ(ours.at(ini).substr(0, 4), std::string("\xFF\xFE[\0", 4)) << ini;
        EXPECT_EQ(ours.at(ini).size(), listed.launcher.at(std::string(ini).substr(11))) << ini;
    }
    // No package there, and the tool says so by its exit code.
    EXPECT_EQ(RunCommand(std::string(QF_TOOL_PATH) + " " + Quote(exe) + " " + Quote(temp.path), temp.path / "p.out", temp.path / "p.err"), 3)
        << ReadText(temp.path / "p.err");
}

// Cabinet features no sample has, written by the fixture writer and read by both tools.
struct FixtureCase {
    const char* what;
    CabinetOptions options;
    std::vector<CabinetEntry> entries;
    std::size_t listed;  // files unshield and the tool list
};

TEST(GeneratedCabinets, ListAndExtractAsUnshieldDoes) {
    std::vector<FixtureCase> cases;
    {
        // Entries that share another's data: listed with their own (equal) size, out with its bytes.
        FixtureCase c{"linked entries", {}, {}, 4};
        c.entries.push_back(fixtures::MakeEntry("frame.hbf", "Themes\\Blue", "Themes", 70000, 31));
        c.entries.push_back(fixtures::MakeEntry("frame.hbf", "Themes\\Green", "Themes", 70000, 31));
        c.entries.back().linkTo = 0;
        c.entries.push_back(fixtures::MakeEntry("plain.txt", "", "Other Files", 900, 32));
        c.entries.back().compressed = false;
        c.entries.push_back(fixtures::MakeEntry("plain copy.txt", "", "Other Files", 900, 32));
        c.entries.back().linkTo = 2;
        cases.push_back(c);
    }
    {
        // An entry flagged invalid is neither listed nor extracted.
        FixtureCase c{"an invalid entry", {}, fixtures::StandardEntries(false), 7};
        c.entries[3].invalid = true;
        cases.push_back(c);
    }
    {
        // The InstallShield 10.5 header version word.
        FixtureCase c{"version word 0x01009500", {}, fixtures::StandardEntries(false), 8};
        c.options.major = 9;
        c.options.versionWord = 0x01009500;
        cases.push_back(c);
    }
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        fs::create_directory(temp.path / "cab");
        fixtures::FolderOutput output((temp.path / "cab").string());
        std::string error;
        ASSERT_TRUE(fixtures::WriteCabinet(c.options, c.entries, output, nullptr, &error)) << error;
        ASSERT_TRUE(output.Close());
        const fs::path hdr = temp.path / "cab" / "data1.hdr";
        const Listed listed = ToolList(hdr, temp.path);
        const std::multiset<std::string> expected = UnshieldList(hdr, temp.path);
        EXPECT_EQ(expected.size(), c.listed);
        EXPECT_EQ(listed.cabinet, expected);
        const auto ours = ToolAll(hdr, temp.path / "ours", temp.path);
        const auto theirs = UnshieldAll(hdr, temp.path / "theirs", temp.path);
        EXPECT_EQ(theirs.size(), c.listed);
        EXPECT_TRUE(ours == theirs) << ours.size() << " files against unshield's " << theirs.size();
    }
}

}  // namespace
