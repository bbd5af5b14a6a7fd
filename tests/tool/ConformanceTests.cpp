// SPDX-License-Identifier: MIT
// quillfen-extract against Debian's unshield on real installers that nobody here made and on the
// cabinet features no sample shows: the same files listed with the same sizes, and --all writing
// every file of a cabinet at a path of its own with the bytes unshield gives. Where unshield
// reads nothing (a setup without a cabinet), the launcher's own table and the files' known
// signatures are the reference.
#include "fixtures/CabinetWriter.h"
#include "fixtures/HostFolders.h"
#include "ToolComparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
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
using namespace comparison;

// The tool's tree without the launcher's own files: the cabinet's part of it.
std::map<std::string, std::string> CabinetPart(std::map<std::string, std::string> tree) {
    for (auto it = tree.begin(); it != tree.end();)
        it = it->first.rfind("_launcher_/", 0) == 0 ? tree.erase(it) : std::next(it);
    return tree;
}

const fs::path kSamples = QF_SAMPLES_DIR;

#define REQUIRE_SAMPLE(path) \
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
    const std::vector<std::string> names = {"data1.cab", "data1.hdr", "data2.cab", "ISSetup.dll", "layout.bin",
                                            "setup.exe", "setup.ini", "setup.inx", "setup.iss",   "_Setup.dll"};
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
    EXPECT_TRUE(CabinetPart(ours) == theirs)
        << CabinetPart(ours).size() << " files against unshield's " << theirs.size();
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
    EXPECT_EQ(RunCommand(std::string(QF_TOOL_PATH) + " " + Quote(exe) + " " + Quote(temp.path), temp.path / "p.out",
                         temp.path / "p.err"),
              3)
        << ReadText(temp.path / "p.err");
}

// InstallShield 5 cabinet sets named data, _sys and _user, each with its header inside its first
// volume and no .hdr: header word 0x01000004 with invalid entries (flag 8, sizes and offsets 0, a
// name offset far past the header) and 0x2A-byte descriptors, and 0x01005100 with 0x2A-byte
// descriptors. Each set is given by the name of its volume.
TEST(RealInstallers, InstallShield5SetsListAndExtractAsUnshieldDoes) {
    struct Set {
        const char* folder;
        const char* cabinet;
        std::size_t files;  // the distinct files both list
        bool groupsAgree;
    };
    // unshield reads a group's range 0x12 bytes after its name, where only headers of version 5
    // proper and later keep it; on word 0x01000004 it finds files 0 to 65536 there for every
    // group and lists (and extracts) each file under every group. The tool reads the range where
    // version 5 keeps it and lists each file once, under its group: on that word the files are
    // compared by size and name, and by bytes, apart from their group folders.
    const Set kSets[] = {
        {"is5-goom", "data1.cab", 1, false},        {"is5-goom", "_sys1.cab", 3, false},
        {"is5-goom", "_user1.cab", 2, false},       {"is5-licitamatic", "_sys1.cab", 4, true},
        {"is5-licitamatic", "_user1.cab", 4, true},
    };
    for (const Set& set : kSets) {
        SCOPED_TRACE(std::string(set.folder) + "/" + set.cabinet);
        const fs::path cabinet = kSamples / set.folder / set.cabinet;
        REQUIRE_SAMPLE(cabinet);
        TempFolder temp;
        const Listed listed = ToolList(cabinet, temp.path);
        const std::multiset<std::string> expected = UnshieldList(cabinet, temp.path);
        EXPECT_EQ(listed.cabinet.size(), set.files);
        EXPECT_EQ(WithoutGroups(listed.cabinet).size(), set.files);
        EXPECT_EQ(WithoutGroups(listed.cabinet), WithoutGroups(expected));
        if (set.groupsAgree) EXPECT_EQ(listed.cabinet, expected);
        const auto ours = ToolAll(cabinet, temp.path / "ours", temp.path);
        const auto theirs = UnshieldAll(cabinet, temp.path / "theirs", temp.path);
        EXPECT_EQ(ours.size(), set.files);
        if (set.groupsAgree)
            EXPECT_TRUE(ours == theirs) << ours.size() << " files against unshield's " << theirs.size();
        EXPECT_TRUE(ByNameBelowGroups(ours) == ByNameBelowGroups(theirs));
    }
}

// Cabinet features no sample has, written by the fixture writer and read by both tools.
struct FixtureCase {
    const char* what;
    CabinetOptions options;
    std::vector<CabinetEntry> entries;
    std::size_t listed;  // files unshield and the tool list
    // The set's name and the file given: "data" and data1.hdr (or data1.cab with the header in
    // it) unless said. A set of another name has a "data" set of other files beside it.
    std::string prefix = "data";
    bool capitals = false;  // every part named in capitals (DATA1.CAB)
    std::string input{};
};

// The set's files renamed as `c` names them ("data2.cab" -> "_user2.cab", "DATA2.CAB").
std::string PartName(const FixtureCase& c, const std::string& written) {
    std::string name = c.prefix + written.substr(4);
    if (c.capitals)
        for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return name;
}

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
    {
        // Links chained 300 deep: each file shares the data of the one before it.
        FixtureCase c{"a chain of 300 links", {}, {}, 301};
        for (unsigned i = 0; i <= 300; ++i) {
            c.entries.push_back(
                fixtures::MakeEntry("theme" + std::to_string(i) + ".bmp", "Themes", "Themes", 40000, 41));
            if (i > 0) c.entries.back().linkTo = int(i) - 1;
        }
        cases.push_back(c);
    }
    {
        // InstallShield 5.1: 0x2A-byte descriptors, the header inside the first volume declaring
        // the cabinet descriptor alone, the set named _user.
        FixtureCase c{"header word 0x01005100 in _user1.cab", {}, fixtures::StandardEntries(false), 8};
        c.options.major = 5;
        c.options.versionWord = 0x01005100;
        c.options.headerInCabinet = true;
        c.options.descriptorOnlyDeclared = true;
        c.entries[2].invalid = true;
        c.entries[2].garbage = 77;
        c.listed = 7;
        c.prefix = "_user";
        c.input = "_user1.cab";
        cases.push_back(c);
    }
    {
        // A set named _sys with its header beside it, given by its header and by its volume.
        FixtureCase c{"a set named _sys given by its header", {}, fixtures::StandardEntries(false), 8};
        c.prefix = "_sys";
        c.input = "_sys1.hdr";
        cases.push_back(c);
        c.what = "a set named _sys given by its first volume";
        c.input = "_sys1.cab";
        cases.push_back(c);
    }
    {
        // Every part named in capitals, a file split over three volumes among them.
        FixtureCase c{"DATA1.CAB with the header inside", {}, fixtures::StandardEntries(false), 8};
        c.options.major = 5;
        c.options.headerInCabinet = true;
        c.capitals = true;
        c.input = "DATA1.CAB";
        cases.push_back(c);
    }
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        fs::create_directory(temp.path / "cab");
        fixtures::MemoryOutput output;
        std::string error;
        ASSERT_TRUE(fixtures::WriteCabinet(c.options, c.entries, output, nullptr, &error)) << error;
        for (const auto& [name, bytes] : output.files)
            std::ofstream(temp.path / "cab" / PartName(c, name), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (c.prefix != "data") {
            fixtures::FolderOutput decoy((temp.path / "cab").string());
            ASSERT_TRUE(fixtures::WriteCabinet({}, fixtures::PackageEntries(5000), decoy));
            ASSERT_TRUE(decoy.Close());
        }
        const fs::path hdr = temp.path / "cab" / (c.input.empty() ? "data1.hdr" : c.input);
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

// Files split over several volumes with the records InstallShield 5 leaves: splits not flagged in
// the descriptors, a volume that one file fills recording it as its first file only (its
// last-file record empty, or holding an offset without sizes), the cabinet's last file split.
// unshield fails on some of these ("bytes_to_read can't be zero", or a read past the piece); the
// tool gives every file whole, checked against its descriptor's size (and digest from version 6
// on): the reference is the writer's contents, which the volume records describe.
TEST(GeneratedCabinets, FilesSplitOverSeveralVolumesComeOutWholeWhereUnshieldFails) {
    struct Case {
        const char* what;
        unsigned major;
        CabinetOptions::FillerRecord filler;
    };
    const Case kCases[] = {
        {"version 5, filler volumes' last record empty", 5, CabinetOptions::FillerRecord::kFirstOnly},
        {"version 5, filler volumes' last record without sizes", 5, CabinetOptions::FillerRecord::kLastWithoutSizes},
        {"version 6, filler volumes' last record without sizes", 6, CabinetOptions::FillerRecord::kLastWithoutSizes},
    };
    unsigned unshieldFailed = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        CabinetOptions options;
        options.major = c.major;
        options.unflaggedSplits = true;
        options.fillerRecord = c.filler;
        options.blockSize = 0x1000;
        std::vector<CabinetEntry> entries = {
            fixtures::MakeEntry("first.bin", "", "Files", 30000, 61),
            fixtures::MakeEntry("long.bin", "", "Files", 120000, 62),
            fixtures::MakeEntry("last.bin", "", "Files", 90000, 63),
        };
        entries[1].cuts = {5000, 20000, 35000};  // over four volumes, two it fills alone
        entries[2].cuts = {9000, 30000};         // the cabinet's last file, over two more
        TempFolder temp;
        fs::create_directory(temp.path / "cab");
        fixtures::FolderOutput output((temp.path / "cab").string());
        std::string error;
        ASSERT_TRUE(fixtures::WriteCabinet(options, entries, output, nullptr, &error)) << error;
        ASSERT_TRUE(output.Close());
        ASSERT_TRUE(fs::exists(temp.path / "cab" / "data6.cab"));
        const fs::path hdr = temp.path / "cab" / "data1.hdr";
        EXPECT_EQ(ToolList(hdr, temp.path).cabinet, UnshieldList(hdr, temp.path));
        const auto ours = ToolAll(hdr, temp.path / "ours", temp.path);
        ASSERT_EQ(ours.size(), entries.size());
        for (const CabinetEntry& e : entries) {
            const std::vector<std::uint8_t> truth = fixtures::PatternBytes(e.seed, e.size);
            EXPECT_EQ(ours.at("Files/" + e.name), std::string(truth.begin(), truth.end())) << e.name;
        }
        fs::create_directories(temp.path / "theirs");
        RunCommand(std::string(kUnshield) + " -d " + Quote(temp.path / "theirs") + " x " + Quote(hdr),
                   temp.path / "ux.out", temp.path / "ux.err");
        const auto theirs = Tree(temp.path / "theirs");
        for (const CabinetEntry& e : entries) {
            const auto found = theirs.find("Files/" + e.name);
            if (found == theirs.end() || found->second != ours.at("Files/" + e.name)) ++unshieldFailed;
        }
    }
    // The cases are the ones unshield cannot read whole; were it to read them, they would show
    // nothing beyond it.
    EXPECT_GT(unshieldFailed, 0u);
}

// A set's messages name its own files: those of a set named _user, given by its header, with a
// volume gone and then with its header cut short.
TEST(GeneratedCabinets, MessagesNameTheFilesOfTheSetRead) {
    TempFolder temp;
    fs::create_directory(temp.path / "cab");
    fixtures::MemoryOutput output;
    ASSERT_TRUE(fixtures::WriteCabinet({}, fixtures::StandardEntries(false), output));
    for (const auto& [name, bytes] : output.files)
        if (name != "data3.cab")
            std::ofstream(temp.path / "cab" / ("_user" + name.substr(4)), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const fs::path hdr = temp.path / "cab" / "_user1.hdr";
    EXPECT_EQ(RunCommand(std::string(QF_TOOL_PATH) + " --all " + Quote(hdr) + " " + Quote(temp.path / "out"),
                         temp.path / "o", temp.path / "e"),
              4);
    const std::string missing = ReadText(temp.path / "e");
    EXPECT_NE(missing.find("_user3.cab is missing"), std::string::npos) << missing;
    EXPECT_EQ(missing.find("data"), std::string::npos) << missing;

    fs::resize_file(hdr, 0x300);
    EXPECT_EQ(RunCommand(std::string(QF_TOOL_PATH) + " --list " + Quote(hdr), temp.path / "o", temp.path / "e"), 2);
    const std::string cut = ReadText(temp.path / "e");
    EXPECT_NE(cut.find("past the end of _user1.hdr"), std::string::npos) << cut;
}

}  // namespace
