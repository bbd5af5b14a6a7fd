// SPDX-License-Identifier: MIT
// The fixture writer checked by an independent reader: Debian's unshield must list and extract
// the generated cabinets, in both header generations and with ANSI and UTF-16 names, to the bytes
// the writer meant.
#include "fixtures/CabinetWriter.h"
#include "fixtures/HostFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using fixtures::CabinetEntry;
using fixtures::CabinetOptions;

using hostfiles::kUnshield;
using hostfiles::ReadText;
using hostfiles::RunCommand;
using hostfiles::TempFolder;

// unshield puts a file under its group and directory, with spaces, <, >, [ and ] made _.
fs::path UnshieldPath(const fs::path& root, const CabinetEntry& entry) {
    // Backslashes in the directory become slashes, so group "Other Files" with directory
    // "Docs\Sub" gives "Other_Files/Docs/Sub". The file name itself is appended unchanged. With an
    // empty directory the string ends in "/", and the path join still yields root/group/name.
    std::string relative = entry.group + "/" + entry.directory;
    for (char& c : relative) {
        if (c == '\\') c = '/';
        if (c == ' ' || c == '<' || c == '>' || c == '[' || c == ']') c = '_';
    }
    return root / relative / entry.name;
}

// Pairs a header version with where the header is written: true puts it inside data1.cab, false
// writes a separate data1.hdr. label only names the case in failure traces.
struct Case {
    const char* label;
    unsigned major;
    bool headerInCabinet;
};

TEST(CabinetUnshield, ListsAndExtractsEveryGeneratedCabinetToTheSameBytes) {
    // A missing unshield binary fails the test outright rather than skipping it.
    ASSERT_TRUE(fs::exists(kUnshield)) << "unshield is part of the set-up";
    const Case cases[] = {
        {"v5 with data1.hdr", 5, false},
        {"v5 header in data1.cab", 5, true},
        {"v6 with data1.hdr", 6, false},
        {"v6 header in data1.cab", 6, true},
        {"v12 with data1.hdr", 12, false},
        {"v17 UTF-16 names with data1.hdr", 17, false},
        {"v24 UTF-16 names header in data1.cab", 24, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case writes into a fresh temporary folder, so no cabinet or output from an earlier
        // case is read.
        TempFolder folder;
        CabinetOptions options;
        options.major = c.major;
        options.headerInCabinet = c.headerInCabinet;
        // unshield checks the digest of every version 6 file; a file without one is the
        // reader's own case (CabinetTests).
        const std::vector<CabinetEntry> entries = fixtures::StandardEntries(false);
        fixtures::FolderOutput output(folder.path.string());
        std::string error;
        // No report is requested. A refusal from the writer is printed through error.
        ASSERT_TRUE(fixtures::WriteCabinet(options, entries, output, nullptr, &error)) << error;
        ASSERT_TRUE(output.Close());

        const fs::path cab = folder.path / "data1.cab";
        const fs::path listing = folder.path / "list.txt";
        // The listing goes to list.txt, and that same file is printed if unshield exits with a
        // non-zero code. The command always names data1.cab, whichever header placement the case
        // uses.
        ASSERT_EQ(RunCommand(std::string(kUnshield) + " l '" + cab.string() + "'", listing), 0) << ReadText(listing);
        const std::string listed = ReadText(listing);
        for (const CabinetEntry& entry : entries) {
            const std::string path =
                entry.group + "\\" + (entry.directory.empty() ? "" : entry.directory + "\\") + entry.name;
            std::ostringstream line;
            // Right-aligns the size in eight columns behind one space. Size 3000 has four digits,
            // so four spaces pad it: "     3000  Group\dir\name". Sizes of eight or more digits
            // get no padding. An empty directory drops its segment and its backslash.
            line << ' ' << std::string(8 - std::min<std::size_t>(8, std::to_string(entry.size).size()), ' ')
                 << entry.size << "  " << path << '\n';
            EXPECT_NE(listed.find(line.str()), std::string::npos) << line.str() << "\nnot in\n" << listed;
        }
        // unshield closes its listing with the count of files, which must equal the number of
        // entries written.
        EXPECT_NE(listed.find(std::to_string(entries.size()) + " files"), std::string::npos) << listed;

        const fs::path out = folder.path / "out";
        const fs::path log = folder.path / "x.txt";
        ASSERT_EQ(RunCommand(std::string(kUnshield) + " -d '" + out.string() + "' x '" + cab.string() + "'", log), 0)
            << ReadText(log);
        for (const CabinetEntry& entry : entries) {
            SCOPED_TRACE(entry.name);
            const fs::path extracted = UnshieldPath(out, entry);
            ASSERT_TRUE(fs::exists(extracted)) << extracted << "\n" << ReadText(log);
            const std::string bytes = ReadText(extracted);
            // The expected content is regenerated from each entry's seed and size rather than kept
            // from the write.
            const std::vector<std::uint8_t> expected = fixtures::PatternBytes(entry.seed, entry.size);
            // The size check runs first, so std::equal never reads past the end of the extracted
            // bytes. Bytes are compared as unsigned values.
            EXPECT_TRUE(bytes.size() == expected.size() &&
                        std::equal(expected.begin(), expected.end(), bytes.begin(),
                                   [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
        }
    }
}

TEST(CabinetUnshield, ExtractsAPackageSplitOverManyVolumes) {
    for (unsigned major : {5u, 6u}) {
        SCOPED_TRACE(major);
        TempFolder folder;
        CabinetOptions options;
        options.major = major;
        // The package is 3u << 20 bytes, that is 3145728.
        const std::vector<CabinetEntry> entries = fixtures::PackageEntries(3u << 20, "rom.zip", 300000);
        fixtures::FolderOutput output(folder.path.string());
        ASSERT_TRUE(fixtures::WriteCabinet(options, entries, output));
        ASSERT_TRUE(output.Close());
        // A data5.cab shows the package was spread over at least five volumes before unshield is
        // asked to join them.
        ASSERT_TRUE(fs::exists(folder.path / "data5.cab"));
        const fs::path out = folder.path / "out";
        const fs::path log = folder.path / "x.txt";
        ASSERT_EQ(RunCommand(std::string(kUnshield) + " -d '" + out.string() + "' x '" +
                                 (folder.path / "data1.cab").string() + "'",
                             log),
                  0)
            << ReadText(log);
        // The package is taken to be the third entry, with pattern seed 7.
        const std::string bytes = ReadText(UnshieldPath(out, entries[2]));
        const std::vector<std::uint8_t> expected = fixtures::PatternBytes(7, 3u << 20);
        EXPECT_TRUE(bytes.size() == expected.size() &&
                    std::memcmp(bytes.data(), expected.data(), expected.size()) == 0);
    }
}

// The independent reader also refuses what it must: a digest that does not match in a version 6
// cabinet, so the digests the writer records are the ones unshield computes.
TEST(CabinetUnshield, RejectsAFileWhoseRecordedDigestIsWrong) {
    TempFolder folder;
    CabinetOptions options;
    // The cabinet is built in memory so that one byte of the header can be altered before anything
    // reaches disk.
    fixtures::MemoryOutput memory;
    fixtures::CabinetReport report;
    std::vector<CabinetEntry> entries = fixtures::StandardEntries(false);
    ASSERT_TRUE(fixtures::WriteCabinet(options, entries, memory, &report));
    // Flips the lowest bit of the byte 0x1a into the first file's descriptor, which the test
    // expects to fall inside that file's recorded digest.
    memory.files["data1.hdr"][report.entries[0].descriptorAt + 0x1a] ^= 0x01;
    for (const auto& file : memory.files) {
        std::ofstream(folder.path / file.first, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.second.data()), static_cast<std::streamsize>(file.second.size()));
    }
    const fs::path log = folder.path / "t.txt";
    // Only a non-zero exit is required, together with unshield naming setup.inx, the file whose
    // digest was changed.
    EXPECT_NE(RunCommand(std::string(kUnshield) + " -d '" + (folder.path / "out").string() + "' x '" +
                             (folder.path / "data1.cab").string() + "'",
                         log),
              0);
    EXPECT_NE(ReadText(log).find("Failed to extract file 'setup.inx'"), std::string::npos) << ReadText(log);
}

}  // namespace
