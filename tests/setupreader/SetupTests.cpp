// SPDX-License-Identifier: MIT
// The setup API: a generated cabinet read through every launcher layout and given directly, the
// package placed only whole and checked, everything extracted with safe paths.
#include "fixtures/CabinetWriter.h"
#include "fixtures/Generations.h"
#include "fixtures/LauncherWriter.h"
#include "fixtures/LittleEndianPut.h"
#include "fixtures/MemoryFiles.h"
#include "launcher/Launcher.h"
#include "setupreader/Setup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

namespace {

using fixtures::Bytes;
using fixtures::CabinetEntry;
using fixtures::CabinetOptions;
using fixtures::LauncherStyle;
using namespace setupreader;
using namespace setupreader::launcher;

using fixtures::FileMap;
using fixtures::MapOpener;
using fixtures::MemoryTarget;
using fixtures::RuuAround;
using fixtures::VectorSink;

using fixtures::Generation;
using fixtures::kGenerations;

// Writes the cabinet into memory and returns its volumes keyed by file name. A failed write is
// recorded as a non-fatal expectation carrying the writer's error text, and whatever files were
// produced are still returned, so the calling test carries on. The report is filled only when one
// is passed.
FileMap WriteFixture(const CabinetOptions& options, const std::vector<CabinetEntry>& entries,
                     fixtures::CabinetReport* report = nullptr) {
    fixtures::MemoryOutput output;
    std::string error;
    EXPECT_TRUE(fixtures::WriteCabinet(options, entries, output, report, &error)) << error;
    return output.files;
}

// Wraps the bytes in a MemorySource and opens them. With no siblings, nothing beside the input can
// be found. A failure is recorded with the status message and the returned pointer is whatever
// OpenSetup left, which is why callers follow with ASSERT_TRUE(setup).
std::unique_ptr<setupreader::Setup> OpenBytes(Bytes bytes, FileOpener* siblings = nullptr) {
    std::unique_ptr<setupreader::Setup> setup;
    Status status = OpenSetup(std::make_unique<fixtures::MemorySource>(std::move(bytes)), siblings, setup);
    EXPECT_TRUE(status.ok()) << status.message;
    return setup;
}

// Matches the listing against the entries by index, so the cabinet must list files in the order
// they were written. Each file's name, group and extracted bytes must equal PatternBytes(seed,
// size).
void ExpectEveryFileExtracts(setupreader::Setup& setup, const std::vector<CabinetEntry>& entries) {
    // A fatal count check returns before the loop, so the indexing below never runs past either
    // vector.
    ASSERT_EQ(setup.CabinetFiles().size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CabinetFile& file = setup.CabinetFiles()[i];
        // Tags every failure below with the file's path, so a mismatch names the file.
        SCOPED_TRACE(file.Path());
        EXPECT_EQ(file.name, entries[i].name);
        EXPECT_EQ(file.group, entries[i].group);
        VectorSink sink;
        const Status status = setup.Extract(file, sink);
        // Stops at the first failed extraction, because comparing its partial bytes would only add
        // noise.
        ASSERT_TRUE(status.ok()) << status.message;
        EXPECT_EQ(sink.bytes_, fixtures::PatternBytes(entries[i].seed, entries[i].size));
    }
}

// Every header generation in every launcher layout. The description must name a launcher and the
// generation's major version, and every file must extract.
TEST(SetupLayouts, EveryLauncherLayoutGivesTheBareCabinetsBytes) {
    const std::vector<CabinetEntry> entries = fixtures::StandardEntries(true);
    for (const Generation& generation : kGenerations) {
        CabinetOptions options;
        options.major = generation.major;
        options.headerInCabinet = generation.headerInCabinet;
        // Written once per generation and wrapped anew for each style, so all layouts carry
        // identical cabinet bytes.
        const FileMap cabinet = WriteFixture(options, entries);
        for (LauncherStyle style : fixtures::kAllLauncherStyles) {
            SCOPED_TRACE(std::string(generation.label) + " in " + fixtures::StyleName(style));
            auto setup = OpenBytes(RuuAround(cabinet, style));
            ASSERT_TRUE(setup);
            EXPECT_NE(setup->Description().find("launcher"), std::string::npos);
            EXPECT_NE(setup->Description().find("version " + std::to_string(generation.major)), std::string::npos)
                << setup->Description();
            ExpectEveryFileExtracts(*setup, entries);
        }
    }
}

// Opened with no launcher around it. The other volumes are reached only by name through the
// MapOpener over the same file map.
TEST(SetupLayouts, ACabinetGivenDirectlyFindsItsVolumesBeside) {
    const std::vector<CabinetEntry> entries = fixtures::StandardEntries(false);
    for (const Generation& generation : kGenerations) {
        SCOPED_TRACE(generation.label);
        CabinetOptions options;
        options.major = generation.major;
        options.headerInCabinet = generation.headerInCabinet;
        const FileMap cabinet = WriteFixture(options, entries);
        MapOpener siblings(cabinet);
        // The header file itself, and (with a separate header) data1.cab given in its place.
        auto setup = OpenBytes(cabinet.at(generation.headerInCabinet ? "data1.cab" : "data1.hdr"), &siblings);
        ASSERT_TRUE(setup);
        EXPECT_NE(setup->Description().find("given directly"), std::string::npos);
        ExpectEveryFileExtracts(*setup, entries);
        // With a separate header, opening data1.cab still has to find data1.hdr beside it and give
        // the same listing.
        if (!generation.headerInCabinet) {
            auto viaVolume = OpenBytes(cabinet.at("data1.cab"), &siblings);
            ASSERT_TRUE(viaVolume);
            ExpectEveryFileExtracts(*viaVolume, entries);
        }
    }
}

// Each case must fail, leave no setup behind, carry the quoted phrase in its message and be of
// kind kUnreadable.
TEST(SetupErrors, WhatIsNoReadableSetupSaysSo) {
    const FileMap cabinet = WriteFixture(CabinetOptions{}, fixtures::StandardEntries(false));
    Bytes cutRuu = RuuAround(cabinet, LauncherStyle::kPlain);
    // Dropping the last 5000 bytes ends the input inside the last appended volume while the
    // launcher's table still describes it whole.
    cutRuu.resize(cutRuu.size() - 5000);
    Bytes lostVolume = cabinet.at("data1.hdr");
    struct Case {
        const char* what;
        Bytes bytes;
        const char* says;
    };
    const Case cases[] = {
        {"a program without setup data", fixtures::ProgramImage(), "no setup data"},
        {"a launcher cut inside its last volume", cutRuu, "runs past the end of the setup data"},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, "neither"},
        {"nothing", Bytes{}, "too short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<setupreader::Setup> setup;
        // The source is built from a copy of the case's bytes, and no opener is given.
        Status status = OpenSetup(std::make_unique<fixtures::MemorySource>(c.bytes), nullptr, setup);
        EXPECT_FALSE(status.ok());
        EXPECT_FALSE(setup);
        EXPECT_NE(status.message.find(c.says), std::string::npos) << status.message;
        EXPECT_EQ(status.kind, Status::Kind::kUnreadable) << "the tool's exit code 2 comes from the kind";
    }
}

// A setup that carries only its own files (an .msi and its .ini files, say) is read in every
// layout: each file listed by its name with its content's size and brought out whole.
TEST(LauncherFiles, ASetupWithoutACabinetGivesItsOwnFilesInEveryLayout) {
    // Three files of varied size; the 200000 noise bytes give the .msi a size well past any small
    // buffer.
    const std::vector<fixtures::LauncherFile> files = {
        {"0x0409.ini", Bytes{'[', '0', 'x', '0', '4', '0', '9', ']'}},
        {"Game of Life.msi", fixtures::NoiseBytes(200000, 5)},
        {"Setup.ini", Bytes(3000, 'S')},
    };
    for (LauncherStyle style : fixtures::kAllLauncherStyles) {
        SCOPED_TRACE(fixtures::StyleName(style));
        auto setup = OpenBytes(fixtures::WrapInLauncher(fixtures::ProgramImage(), files, style));
        ASSERT_TRUE(setup);
        // With no data1 parts among the files, no cabinet files are listed and the description
        // says so.
        EXPECT_TRUE(setup->CabinetFiles().empty());
        EXPECT_NE(setup->Description().find("no cabinet"), std::string::npos) << setup->Description();
        ASSERT_EQ(setup->LauncherFiles().size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            const LauncherEntry& entry = setup->LauncherFiles()[i];
            EXPECT_EQ(entry.name, files[i].name);
            // -1 because none of these names is a data1.hdr or dataN.cab part.
            EXPECT_EQ(entry.cabinetPart, -1);
            std::uint64_t size = 0;
            // The size is the file's content size, as a caller sees it before extracting.
            ASSERT_TRUE(setup->LauncherFileSize(entry, size).ok());
            EXPECT_EQ(size, files[i].data.size()) << entry.name;
            VectorSink sink;
            const Status status = setup->ExtractLauncherFile(entry, sink);
            ASSERT_TRUE(status.ok()) << status.message;
            EXPECT_EQ(sink.bytes_, files[i].data) << entry.name;
        }
        MemoryTarget target;
        std::vector<std::string> placed;
        // ExtractAll places each launcher file under "_launcher_\" in listing order and appends
        // each placed path to the vector.
        ASSERT_TRUE(ExtractAll(*setup, target, {}, &placed).ok());
        EXPECT_EQ(placed, (std::vector<std::string>{"_launcher_\\0x0409.ini", "_launcher_\\Game of Life.msi",
                                                    "_launcher_\\Setup.ini"}));
        EXPECT_EQ(target.final["_launcher_\\Game of Life.msi"], files[1].data);
    }
}

// The RUU's bytes stop inside a launcher file's stored bytes after its table was read (a download
// still being written, a share that went away): the size still says the whole file is there, reads
// past the cut fail. In every layout the file fails, saying which, and is never given out short.
// In the stream layout a table that declares fewer stored bytes than the compressed stream takes
// cuts the stream short inside its own stored size.
TEST(LauncherFiles, AFileCutShortInsideItsStoredSizeFailsInEveryLayout) {
    // Reports the full size but fails any read that reaches past the cut; a read ending exactly at
    // the cut succeeds. With a cut of 100, a read at 90 of 10 bytes works and one of 11 fails.
    class CutSource : public ByteSource {
    public:
        CutSource(Bytes bytes, std::uint64_t cut) : bytes_(std::move(bytes)), cut_(cut) {}
        // The full size lets the launcher's table, which lies before the cut, read as intact at
        // open.
        std::uint64_t Size() const override { return bytes_.size(); }
        bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
            if (offset > cut_ || length > cut_ - offset) return false;
            std::memcpy(buffer, bytes_.data() + offset, length);
            return true;
        }

    private:
        Bytes bytes_;
        std::uint64_t cut_;
    };
    const Bytes rom = fixtures::NoiseBytes(50000, 21);
    const std::vector<fixtures::LauncherFile> files = {{"setup.ini", Bytes(300, 'S')}, {"rom.zip", rom}};
    for (LauncherStyle style : fixtures::kAllLauncherStyles) {
        SCOPED_TRACE(fixtures::StyleName(style));
        const Bytes exe = fixtures::WrapInLauncher(fixtures::ProgramImage(), files, style);
        // The cut: half-way through rom.zip's stored bytes, found by its bytes in the plain layouts
        // and by the table's own numbers in the others, whose stored bytes are transformed.
        fixtures::SharedBytesSource whole(exe);
        // Read from the uncut bytes to learn rom.zip's stored offset and size from the table
        // itself, whatever transform the layout applies.
        Launcher launcher;
        ASSERT_TRUE(ReadLauncher(whole, launcher).ok());
        ASSERT_EQ(launcher.files.size(), 2u);
        // Half-way into the stored bytes: an offset of 0x9000 with a stored size of 40000 puts the
        // cut at 0x9000 + 20000.
        const std::uint64_t cut = launcher.files[1].offset + launcher.files[1].storedSize / 2;
        std::unique_ptr<setupreader::Setup> setup;
        // Opening has to succeed, because only rom.zip's stored bytes lie past the cut.
        ASSERT_TRUE(OpenSetup(std::make_unique<CutSource>(exe, cut), nullptr, setup).ok());
        const LauncherEntry& entry = setup->LauncherFiles().at(1);
        VectorSink sink;
        const Status status = setup->ExtractLauncherFile(entry, sink);
        // kFailed rather than kUnreadable: the setup was read, and only this one file could not
        // be.
        EXPECT_EQ(status.kind, Status::Kind::kFailed) << status.message;
        EXPECT_NE(status.message.find("cannot read embedded file \"rom.zip\" at 0x"), std::string::npos)
            << status.message;
        // The sink may hold a prefix, but never the whole file.
        EXPECT_LT(sink.bytes_.size(), rom.size());
        std::unique_ptr<ByteSource> source;
        // The source opens, since that needs no stored bytes, but a read of the full content
        // fails.
        ASSERT_TRUE(setup->OpenLauncherFileSource(entry, source).ok());
        Bytes read(rom.size());
        EXPECT_FALSE(source->ReadAt(0, read.data(), read.size()));
        MemoryTarget target;
        // The whole extraction fails, and rom.zip never reaches the target's final files.
        EXPECT_FALSE(ExtractAll(*setup, target, {}, nullptr).ok());
        EXPECT_EQ(target.final.count("_launcher_\\rom.zip"), 0u);
    }
    // The stream layout: rom.zip alone, its stored size (the first entry's, 10 bytes into the
    // header's table) declared 100 bytes short of its compressed stream.
    const Bytes image = fixtures::ProgramImage();
    Bytes exe = fixtures::WrapInLauncher(image, {{"rom.zip", rom}}, LauncherStyle::kStream);
    const std::size_t sizeAt = image.size() + 46 + 10;
    // The top byte is widened before its shift by 24, so a byte of 0x80 or more cannot overflow a
    // promoted int.
    const std::uint32_t declared =
        exe[sizeAt] | exe[sizeAt + 1] << 8 | exe[sizeAt + 2] << 16 | std::uint32_t(exe[sizeAt + 3]) << 24;
    // Writes the shortened stored size back in place, leaving the compressed stream itself
    // untouched.
    fixtures::Put32(exe, sizeAt, declared - 100);
    auto setup = OpenBytes(exe);
    ASSERT_TRUE(setup);
    VectorSink sink;
    const Status status = setup->ExtractLauncherFile(setup->LauncherFiles().at(0), sink);
    // The message names the file and says its stream ended inside the declared stored size.
    EXPECT_NE(status.message.find("embedded file \"rom.zip\" stops before the end of its compressed stream"),
              std::string::npos)
        << status.message;
    EXPECT_LT(sink.bytes_.size(), rom.size());
    std::uint64_t size = 0;
    // The size query fails as well for this entry, so no size is given for a stream that cannot be
    // read to its end.
    EXPECT_FALSE(setup->LauncherFileSize(setup->LauncherFiles().at(0), size).ok());
}

// Only data1.hdr and its volumes make the cabinet: a Microsoft cabinet of the setup engine beside
// them (as InstallShield 10.5 setups carry Disk1\\engine32.cab) is one of the launcher's files.
TEST(LauncherFiles, AMicrosoftCabinetBesideTheCabinetIsALauncherFile) {
    const std::vector<CabinetEntry> entries = fixtures::StandardEntries(false);
    const FileMap cabinet = WriteFixture(CabinetOptions{}, entries);
    // An MSCF magic followed by four zero bytes, padded with 0x42 to 4000 bytes in all.
    Bytes engine = {'M', 'S', 'C', 'F', 0, 0, 0, 0};
    engine.resize(4000, 0x42);
    std::vector<fixtures::LauncherFile> files = {{"Disk1\\engine32.cab", engine}};
    for (const auto& [name, bytes] : cabinet) files.push_back({"Disk1\\" + name, bytes});
    for (LauncherStyle style : {LauncherStyle::kPlain, LauncherStyle::kObfuscatedBlocks, LauncherStyle::kStream}) {
        SCOPED_TRACE(fixtures::StyleName(style));
        auto setup = OpenBytes(fixtures::WrapInLauncher(fixtures::ProgramImage(), files, style));
        ASSERT_TRUE(setup);
        ExpectEveryFileExtracts(*setup, entries);
        ASSERT_EQ(setup->LauncherFiles().size(), files.size());
        // The engine comes first, unmarked as a cabinet part and extracted byte for byte.
        const LauncherEntry& first = setup->LauncherFiles()[0];
        EXPECT_EQ(first.name, "Disk1\\engine32.cab");
        EXPECT_EQ(first.cabinetPart, -1);
        EXPECT_EQ(setup->LauncherFiles()[1].cabinetPart, 1);  // data1.cab, the map's first
        VectorSink sink;
        ASSERT_TRUE(setup->ExtractLauncherFile(first, sink).ok());
        EXPECT_EQ(sink.bytes_, engine);
    }
}

// Only the name decides: data1.hdr in any case is part 0, and dataN.cab with N from 1 to 999
// without a leading zero is part N. A folder before it with either separator is allowed; any other
// name is -1.
TEST(LauncherFiles, CabinetPartsAreKnownByTheirNamesAlone) {
    const std::pair<const char*, int> cases[] = {
        {"data1.hdr", 0},      {"Disk1\\DATA1.HDR", 0}, {"data1.cab", 1},   {"Disk1/data12.cab", 12},
        {"data999.cab", 999},  {"data0.cab", -1},       {"data01.cab", -1}, {"data1000.cab", -1},
        {"engine32.cab", -1},  {"data2.hdr", -1},       {"data.cab", -1},   {"mydata1.cab", -1},
        {"data1.cab.bak", -1}, {"datax.cab", -1},
    };
    for (const auto& [name, part] : cases) EXPECT_EQ(CabinetPartNumber(name), part) << name;
}

// A cabinet entry of pattern bytes.
CabinetEntry Entry(const char* name, const char* group, std::uint64_t size, std::uint32_t seed) {
    // An entry with no directory, so it is placed directly in its group's folder.
    return fixtures::MakeEntry(name, "", group, size, seed);
}

// The group both entries of the unsafe-path test are written into.
const char* const kOther = "Program Executable Files";

TEST(ExtractEverything, KeepsTheCabinetsGroupsAndDirectoriesAndTheLaunchersFilesApart) {
    const std::vector<CabinetEntry> entries = fixtures::StandardEntries(false);
    const FileMap cabinet = WriteFixture(CabinetOptions{}, entries);
    // The plain Unicode layout, so the launcher's file names are read from that layout.
    auto setup = OpenBytes(RuuAround(cabinet, LauncherStyle::kPlainUnicode));
    ASSERT_TRUE(setup);
    MemoryTarget target;
    std::vector<std::string> placed;
    Status status = ExtractAll(*setup, target, {}, &placed);
    ASSERT_TRUE(status.ok()) << status.message;
    // One setup.ini, one launcher file for each cabinet volume, and one file for each cabinet
    // entry.
    ASSERT_EQ(placed.size(), 1 + cabinet.size() + entries.size());
    // The group folders as unshield names them: spaces, <, >, [ and ] made _.
    const std::map<std::string, std::string> folders = {
        {"Program Executable Files", "Program_Executable_Files"},
        {fixtures::kSupportGroup, "_Support_Language_Independent_OS_Independent_Files"},
        {"Tail Files", "Tail_Files"},
    };
    // Each entry lands at its group's folder, then its directory if any, then its name, all joined
    // with backslashes.
    for (const CabinetEntry& entry : entries) {
        const std::string path = folders.at(entry.group) + "\\" +
                                 (entry.directory.empty() ? entry.name : entry.directory + "\\" + entry.name);
        ASSERT_EQ(target.final.count(path), 1u) << path;
        EXPECT_EQ(target.final[path], fixtures::PatternBytes(entry.seed, entry.size));
    }
    // The cabinet's volumes are also kept as launcher files, byte for byte.
    for (const auto& [name, bytes] : cabinet) EXPECT_EQ(target.final["_launcher_\\" + name], bytes) << name;
    EXPECT_EQ(target.final["_launcher_\\setup.ini"], (Bytes{'[', 'S', 'e', 't', 'u', 'p', ']'}));
}

// Spaces, angle and square brackets, tabs and characters illegal in Windows names become _, and so
// does a trailing dot. Parentheses stay, and an empty group stays empty.
TEST(ExtractEverything, GroupFolderNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"<Support>English Files", "_Support_English_Files"},
        {"Chinese (Simplified) [x]", "Chinese_(Simplified)__x_"},
        {"a:b*c?d\"e|f/g\\h", "a_b_c_d_e_f_g_h"},
        {"..", "__"},
        {"Files.", "Files_"},
        {"tab\there", "tab_here"},
        {"", ""},
    };
    for (const auto& [group, folder] : cases) EXPECT_EQ(FolderNameOfGroup(group), folder) << group;
}

// The unsafe directory sits on the second entry, so zero creates shows the first, harmless file
// was not written either; every path is checked before any write.
TEST(ExtractEverything, UnsafePathsAreRefusedBeforeAnythingIsWritten) {
    for (const char* directory : {"..", "Docs\\..\\..", "\\abs", "C:\\Windows", "a\\.\\b"}) {
        SCOPED_TRACE(directory);
        std::vector<CabinetEntry> entries = {Entry("first.txt", kOther, 10, 1), Entry("evil.txt", kOther, 10, 2)};
        entries[1].directory = directory;
        auto setup = OpenBytes(RuuAround(WriteFixture(CabinetOptions{}, entries), LauncherStyle::kPlain));
        ASSERT_TRUE(setup);
        MemoryTarget target;
        Status status = ExtractAll(*setup, target, {}, nullptr);
        EXPECT_FALSE(status.ok());
        EXPECT_NE(status.message.find("unsafe path"), std::string::npos) << status.message;
        EXPECT_EQ(target.creates, 0);
    }
}

// Forward slashes become backslashes and repeated separators collapse. Any ".", "..", rooted or
// drive path, colon, trailing dot or space, or control character yields an empty string, and so
// does empty input.
TEST(ExtractEverything, SafeRelativePathTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"rom.zip", "rom.zip"},  {"Disk1\\setup.ini", "Disk1\\setup.ini"},
        {"a/b\\\\c", "a\\b\\c"}, {"..", ""},
        {"a\\..\\b", ""},        {"\\root", ""},
        {"/root", ""},           {"C:x", ""},
        {"file.txt:stream", ""}, {"a\\.\\b", ""},
        {"dots...", ""},         {"space \\x", ""},
        {"tab\tname", ""},       {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(SafeRelativePath(in), out) << in;
}

}  // namespace
