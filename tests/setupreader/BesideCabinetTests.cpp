// SPDX-License-Identifier: MIT
// Files that an InstallShield 5 cabinet lists but keeps beside itself (its data offset is its
// volume's size): read from DIRECTORY/NAME below the cabinet's folder in any case, through the
// same stored-bytes path as the cabinet's own files, checked by size and MD5. The expected bytes
// are the fixture writer's inputs; Debian's unshield 1.4, the outside reader, refuses these files.
#include "fixtures/HostFolders.h"
#include "fixtures/CabinetWriter.h"
#include "fixtures/LittleEndianPut.h"
#include "fixtures/MemoryFiles.h"
#include "setupreader/Setup.h"
#include "setupreader/Unicode.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using hostfiles::Quote;
using hostfiles::ReadText;
using hostfiles::RunCommand;

constexpr const char* kGroup = "Base";

// The listing's names differ in case from the files on disk; one file is longer on disk than its
// stored bytes, one is kept uncompressed, one spans several chunks and one is not there.
std::vector<fixtures::CabinetEntry> Entries() {
    std::vector<fixtures::CabinetEntry> entries;
    const auto add = [&](const char* name, const char* directory, std::uint64_t size, std::uint32_t seed,
                         const char* outside) -> fixtures::CabinetEntry& {
        entries.push_back(fixtures::MakeEntry(name, directory, kGroup, size, seed));
        entries.back().outside = outside;
        return entries.back();
    };
    add("setup.inx", "", 5000, 11, "");
    add("Readme.TXT", "Extras", 3000, 31, "EXTRAS/readme.txt");
    add("data.bin", "Sub\\Deep", 3 * 0x8000 + 5, 32, "sub/DEEP/DATA.BIN").outsideExtra = 1000;
    add("PLAIN.txt", "", 900, 33, "plain.TXT").compressed = false;
    add("notes.ini", "Extras", 400, 34, "EXTRAS/Notes.ini");
    add("tail.dat", "", 700, 35, "");
    return entries;
}

constexpr std::size_t kMissing = 4;  // notes.ini: written by the fixture, then taken away

std::string MissingWords() {
    return "file 4 (Extras\\notes.ini) lies outside the cabinet as Extras/notes.ini beside it, which is not there";
}

bool WriteFixture(fixtures::FixtureOutput& output, fixtures::CabinetReport* report = nullptr) {
    fixtures::CabinetOptions options;
    options.major = 5;
    return fixtures::WriteCabinet(options, Entries(), output, report);
}

std::unique_ptr<setupreader::Setup> OpenOnHeader(const fixtures::FileMap& files, fixtures::MapOpener& siblings) {
    std::unique_ptr<setupreader::Setup> setup;
    const setupreader::Status status = setupreader::OpenSetup(
        std::make_unique<fixtures::MemorySource>(files.at("data1.hdr")), &siblings, setup, "data1.hdr");
    EXPECT_TRUE(status.ok()) << status.message;
    return setup;
}

TEST(BesideCabinet, TheWriterKeepsTheFilesBesideTheCabinetAtTheVolumesEnd) {
    fixtures::MemoryOutput output;
    fixtures::CabinetReport report;
    ASSERT_TRUE(WriteFixture(output, &report));
    const std::vector<fixtures::CabinetEntry> entries = Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].outside.empty()) continue;
        SCOPED_TRACE(entries[i].name);
        EXPECT_EQ(report.entries[i].dataOffset, output.files.at(report.entries[i].volumeFile).size());
        EXPECT_EQ(output.files.at(entries[i].outside).size(), report.entries[i].stored + entries[i].outsideExtra);
    }
}

// Through the Setup API and through the cabinet's random-access source: every file present comes
// out as the writer's bytes; the one not there fails both ways, naming where it was looked for.
TEST(BesideCabinet, SetupExtractsThemAndRandomAccessReadsThem) {
    fixtures::MemoryOutput output;
    ASSERT_TRUE(WriteFixture(output));
    output.files.erase(Entries()[kMissing].outside);
    fixtures::MapOpener siblings(output.files);
    std::unique_ptr<setupreader::Setup> setup = OpenOnHeader(output.files, siblings);
    ASSERT_TRUE(setup);
    const std::vector<fixtures::CabinetEntry> entries = Entries();
    ASSERT_EQ(setup->CabinetFiles().size(), entries.size());  // listed, the missing one too
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const setupreader::CabinetFile& file = setup->CabinetFiles()[i];
        SCOPED_TRACE(file.Path());
        EXPECT_EQ(file.name, entries[i].name);
        const Bytes expected = fixtures::PatternBytes(entries[i].seed, entries[i].size);
        fixtures::VectorSink sink;
        const setupreader::Status status = setup->Extract(file, sink);
        std::unique_ptr<setupreader::CabinetFileSource> source;
        ASSERT_TRUE(setup->OpenCabinetFileSource(file, nullptr, source).ok());
        Bytes read(expected.size());
        const bool readOk = source->ReadAt(0, read.data(), read.size());
        if (i == kMissing) {
            EXPECT_EQ(status.message, MissingWords());
            EXPECT_FALSE(readOk);
            EXPECT_EQ(source->Failure().message, MissingWords());
            continue;
        }
        EXPECT_TRUE(status.ok()) << status.message;
        EXPECT_TRUE(sink.bytes_ == expected);
        EXPECT_TRUE(readOk) << source->Failure().message;
        EXPECT_TRUE(read == expected);
        // The tail alone, the way --info reaches a zip's end.
        if (expected.size() > 10) {
            std::uint8_t tail[10];
            ASSERT_TRUE(source->ReadAt(expected.size() - 10, tail, 10));
            EXPECT_TRUE(std::equal(tail, tail + 10, expected.end() - 10));
        }
    }
}

// A file beside the cabinet is checked as the cabinet's own are (InstallShield 5 records no digest
// this reader checks: the size and the blocks' inflate stand), and its own length only as far as
// its stored bytes.
TEST(BesideCabinet, TheirBytesAreCheckedAsTheCabinetsOwn) {
    struct Damage {
        const char* what;
        std::size_t file;
        std::function<void(Bytes&)> apply;
        const char* words;
    };
    const Damage damages[] = {
        {"the first chunk's deflate data overwritten", 2, [](Bytes& b) { std::fill(b.begin(), b.begin() + 8, 0xFF); },
         "compressed block of file 2 (Sub\\Deep\\data.bin) at Sub/Deep/data.bin beside the cabinet at 0x0 is damaged"},
        {"the bytes past the stored ones changed", 2, [](Bytes& b) { b.back() ^= 0x20; }, ""},
        {"the file cut inside its stored bytes", 2, [](Bytes& b) { b.resize(b.size() / 2); }, "which holds "},
        {"the last chunk's flush mark overwritten", 1, [](Bytes& b) { b[b.size() - 2] = b[b.size() - 1] = 0x12; },
         "compressed block of file 1 (Extras\\Readme.TXT) at Extras/Readme.TXT beside the cabinet at 0x0 ends "
         "without a flush point (00 00 FF FF)"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        fixtures::MemoryOutput output;
        ASSERT_TRUE(WriteFixture(output));
        damage.apply(output.files.at(Entries()[damage.file].outside));
        fixtures::MapOpener siblings(output.files);
        std::unique_ptr<setupreader::Setup> setup = OpenOnHeader(output.files, siblings);
        ASSERT_TRUE(setup);
        fixtures::VectorSink sink;
        const setupreader::Status status = setup->Extract(setup->CabinetFiles()[damage.file], sink);
        if (std::string(damage.words).empty()) {
            EXPECT_TRUE(status.ok()) << status.message;
        } else {
            EXPECT_FALSE(status.ok());
            EXPECT_NE(status.message.find(damage.words), std::string::npos) << status.message;
        }
    }
}

// How many bytes zlib's own inflate gets out of a raw deflate stream before its bytes run out:
// the chunks beside a cabinet, each begun afresh and none final, read as one stream.
std::size_t ZlibInflatedLength(const Bytes& stream) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return 0;
    Bytes out(1u << 20);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    std::size_t total = 0;
    int result = Z_OK;
    while (result == Z_OK && z.avail_in > 0) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        result = inflate(&z, Z_NO_FLUSH);
        total += out.size() - z.avail_out;
    }
    inflateEnd(&z);
    return total;
}

// The whole file through the random-access source; the failure it gives.
Bytes ReadThroughSource(setupreader::Setup& setup, const setupreader::CabinetFile& file, std::string& failure) {
    std::unique_ptr<setupreader::CabinetFileSource> source;
    EXPECT_TRUE(setup.OpenCabinetFileSource(file, nullptr, source).ok());
    Bytes bytes(file.expandedSize);
    if (!source || !source->ReadAt(0, bytes.data(), bytes.size())) bytes.clear();
    failure = source ? source->Failure().message : std::string();
    return bytes;
}

// A file beside the cabinet is read from the first of its bytes on disk up to its stored size: it
// is taken when those inflate whole to its expanded size, however they end; a cut inside the
// deflate data is refused, through both reads alike, naming both sizes and where inflating stopped.
TEST(BesideCabinet, AFileShorterOnDiskIsTakenWhenWhatIsThereInflatesWhole) {
    struct Length {
        const char* what;
        std::size_t file;
        std::function<std::size_t(std::size_t stored)> onDisk;
        bool taken;
    };
    const Length lengths[] = {
        {"exactly its stream", 1, [](std::size_t stored) { return stored; }, true},
        {"longer than its stream", 1, [](std::size_t stored) { return stored + 77; }, true},
        {"cut inside the flush mark", 1, [](std::size_t stored) { return stored - 2; }, true},
        {"cut inside the last of three chunks' flush mark", 2, [](std::size_t stored) { return stored - 3; }, true},
        {"cut right before the flush mark", 1, [](std::size_t stored) { return stored - 4; }, true},
        {"cut inside the deflate data", 1, [](std::size_t stored) { return stored - 40; }, false},
        {"cut inside the second chunk's deflate data", 2, [](std::size_t stored) { return stored / 2; }, false},
        {"nothing left", 1, [](std::size_t) { return 0; }, false},
    };
    for (const Length& length : lengths) {
        SCOPED_TRACE(length.what);
        fixtures::MemoryOutput output;
        fixtures::CabinetReport report;
        ASSERT_TRUE(WriteFixture(output, &report));
        const fixtures::CabinetEntry entry = Entries()[length.file];
        const std::size_t stored = static_cast<std::size_t>(report.entries[length.file].stored);
        Bytes& beside = output.files.at(entry.outside);
        const std::size_t onDisk = length.onDisk(stored);
        beside.resize(onDisk, 0x5A);  // a longer file's bytes past its stream are never read
        fixtures::MapOpener siblings(output.files);
        std::unique_ptr<setupreader::Setup> setup = OpenOnHeader(output.files, siblings);
        ASSERT_TRUE(setup);
        const setupreader::CabinetFile& file = setup->CabinetFiles()[length.file];
        fixtures::VectorSink sink;
        const setupreader::Status status = setup->Extract(file, sink);
        std::string sourceFailure;
        const Bytes read = ReadThroughSource(*setup, file, sourceFailure);
        const Bytes expected = fixtures::PatternBytes(entry.seed, entry.size);
        if (length.taken) {
            EXPECT_TRUE(status.ok()) << status.message;
            EXPECT_TRUE(sink.bytes_ == expected);
            EXPECT_EQ(sourceFailure, "");
            EXPECT_TRUE(read == expected);
            continue;
        }
        const std::string name = file.Path();
        std::string shown = name;
        std::replace(shown.begin(), shown.end(), '\\', '/');
        const std::string words = "file " + std::to_string(length.file) + " (" + name +
                                  ") lies outside the cabinet as " + shown + " beside it, which holds " +
                                  std::to_string(onDisk) + " bytes, fewer than its " + std::to_string(stored) +
                                  " stored bytes, and they inflate to " +
                                  std::to_string(ZlibInflatedLength(Bytes(beside.begin(), beside.end()))) + " of its " +
                                  std::to_string(entry.size) + " bytes: inflating stopped at " + shown +
                                  " beside the cabinet at " + setupreader::Hex(onDisk);
        EXPECT_EQ(status.message, words);
        EXPECT_EQ(sourceFailure, words);
        EXPECT_TRUE(read.empty());
    }
}

// A chunk beside the cabinet may be as long as a cabinet block's 16-bit length allows, 65,535
// bytes: its flush mark then ends at the last byte looked at. zlib at level 0 stores 65,525 bytes
// as one stored block (5 bytes of header) and the sync flush adds 5 more: chunks of exactly that
// length, checked here in the file before it is read, one followed by another chunk and one last.
TEST(BesideCabinet, AChunkOfTheLongestLengthEndsAtItsFlushMark) {
    constexpr std::size_t kLongest = 0xFFFF;
    constexpr std::size_t kInput = kLongest - 10;
    std::vector<fixtures::CabinetEntry> entries = {fixtures::MakeEntry("two.bin", "", kGroup, kInput + 3000, 51),
                                                   fixtures::MakeEntry("one.bin", "", kGroup, kInput, 52)};
    entries[0].outside = "TWO.BIN";
    entries[1].outside = "ONE.BIN";
    fixtures::CabinetOptions options;
    options.major = 5;
    options.level = 0;
    options.blockSize = kInput;
    fixtures::MemoryOutput output;
    fixtures::CabinetReport report;
    ASSERT_TRUE(fixtures::WriteCabinet(options, entries, output, &report));
    const Bytes mark = {0x00, 0x00, 0xFF, 0xFF};
    for (const char* name : {"TWO.BIN", "ONE.BIN"}) {
        const Bytes& bytes = output.files.at(name);
        ASSERT_GE(bytes.size(), kLongest);
        EXPECT_TRUE(std::equal(mark.begin(), mark.end(), bytes.begin() + kLongest - 4)) << name;
        EXPECT_EQ(std::search(bytes.begin(), bytes.begin() + kLongest, mark.begin(), mark.end()),
                  bytes.begin() + kLongest - 4)
            << name << ": no earlier mark";
    }
    EXPECT_GT(output.files.at("TWO.BIN").size(), kLongest);
    EXPECT_EQ(output.files.at("ONE.BIN").size(), kLongest);
    fixtures::MapOpener siblings(output.files);
    std::unique_ptr<setupreader::Setup> setup = OpenOnHeader(output.files, siblings);
    ASSERT_TRUE(setup);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        const setupreader::CabinetFile& file = setup->CabinetFiles()[i];
        fixtures::VectorSink sink;
        const setupreader::Status status = setup->Extract(file, sink);
        EXPECT_TRUE(status.ok()) << status.message;
        const Bytes expected = fixtures::PatternBytes(entries[i].seed, entries[i].size);
        EXPECT_TRUE(sink.bytes_ == expected);
        std::string failure;
        EXPECT_TRUE(ReadThroughSource(*setup, file, failure) == expected);
        EXPECT_EQ(failure, "");
    }
}

// InstallShield 5 records a file kept beside the cabinet with its volume's size as its data
// offset, exactly. An offset past that is damage: refused as data past the volume's end, never
// looked for beside the cabinet, even with the file there.
TEST(BesideCabinet, OnlyAnOffsetEqualToTheVolumesSizeSendsTheReadBesideTheCabinet) {
    for (const std::uint32_t past : {0u, 1u, 0x1000u}) {
        SCOPED_TRACE(past);
        fixtures::MemoryOutput output;
        fixtures::CabinetReport report;
        ASSERT_TRUE(WriteFixture(output, &report));
        const fixtures::WrittenFile& readme = report.entries[1];
        const std::uint64_t volumeSize = output.files.at(readme.volumeFile).size();
        ASSERT_EQ(readme.dataOffset, volumeSize);
        fixtures::Put32(output.files.at("data1.hdr"), readme.descriptorAt + 0x26,
                        static_cast<std::uint32_t>(volumeSize + past));
        fixtures::MapOpener siblings(output.files);
        std::unique_ptr<setupreader::Setup> setup = OpenOnHeader(output.files, siblings);
        ASSERT_TRUE(setup);
        fixtures::VectorSink sink;
        const setupreader::Status status = setup->Extract(setup->CabinetFiles()[1], sink);
        if (past == 0) {
            EXPECT_TRUE(status.ok()) << status.message;
            EXPECT_TRUE(sink.bytes_ == fixtures::PatternBytes(Entries()[1].seed, Entries()[1].size));
            continue;
        }
        EXPECT_EQ(status.message, "data of file 1 (Extras\\Readme.TXT) at " + setupreader::Hex(volumeSize + past) +
                                      " (" + std::to_string(readme.stored) + " bytes) runs past the end of data1.cab");
        EXPECT_TRUE(sink.bytes_.empty());
    }
}

// Small text files, as a CD-era set keeps them beside its cabinet.
fixtures::CabinetEntry TextEntry(const char* name, const char* directory, const std::string& text,
                                 const char* outside) {
    fixtures::CabinetEntry entry = fixtures::MakeEntry(name, directory, kGroup, text.size(), 0);
    entry.fill = [text](std::uint64_t offset, std::uint8_t* out, std::size_t length) {
        std::copy(text.begin() + static_cast<std::ptrdiff_t>(offset),
                  text.begin() + static_cast<std::ptrdiff_t>(offset + length), out);
    };
    entry.outside = outside;
    entry.outsideAtExpandedSize = true;
    return entry;
}

Bytes Contents(const fixtures::CabinetEntry& entry) {
    Bytes bytes(entry.size);
    if (entry.fill)
        entry.fill(0, bytes.data(), bytes.size());
    else
        bytes = fixtures::PatternBytes(entry.seed, entry.size);
    return bytes;
}

// A set shaped like a CD-era one: every file beside its cabinet exactly as long as its expanded
// size, the deflate stream first. A small text that deflate made larger is cut there (before its
// flush mark, or inside it); a stream as long as its file fills it; a shorter one is followed by
// other bytes. --all takes every file whole.
TEST(BesideCabinet, ASetCutAtTheExpandedSizesComesOutWhole) {
    std::vector<fixtures::CabinetEntry> entries = {
        fixtures::MakeEntry("setup.inx", "", kGroup, 5000, 41),
        TextEntry("USERS.INI", "", "[Users]\r\nCount=1\r\nUser1=Admin\r\n", "USERS.INI"),
        TextEntry("GROUP.INI", "Config", "[Group]\r\nGroup=Users\r\n", "CONFIG/GROUP.INI"),
        TextEntry("SETUP.INI", "Config", "[Users]\r\nCount=2\r\nUser1=Admin\r\nUser2=Guest\r\n", "CONFIG/setup.ini"),
        TextEntry("ADMIN.INI", "", "[Users]\r\nUser1=Admin\r\nUser2=Admin\r\n", "ADMIN.INI"),
        fixtures::MakeEntry("PROGRAM.EXE", "Program", kGroup, 3 * 0x8000 + 5, 42),
        fixtures::MakeEntry("README.TXT", "", kGroup, 900, 43),
    };
    entries[5].outside = "PROGRAM/PROGRAM.EXE";
    entries[5].outsideAtExpandedSize = true;
    entries[6].outside = "README.TXT";
    entries[6].outsideAtExpandedSize = true;
    entries[6].compressed = false;
    hostfiles::TempFolder temp;
    const fs::path cab = temp.path / "cd";
    fs::create_directories(cab);
    fixtures::FolderOutput output(cab.string());
    fixtures::CabinetOptions options;
    options.major = 5;
    fixtures::CabinetReport report;
    ASSERT_TRUE(fixtures::WriteCabinet(options, entries, output, &report));
    ASSERT_TRUE(output.Close());

    // The set is what it says: each file on disk as long as its expanded size, the streams of the
    // texts longer (by the flush mark, by part of it), as long, and shorter.
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_EQ(fs::file_size(cab / entries[i].outside), entries[i].size) << entries[i].name;
    EXPECT_EQ(report.entries[1].stored, entries[1].size + 4);
    EXPECT_GT(report.entries[2].stored, entries[2].size);
    EXPECT_LT(report.entries[2].stored, entries[2].size + 4);
    EXPECT_EQ(report.entries[3].stored, entries[3].size);
    EXPECT_LT(report.entries[4].stored, entries[4].size);
    EXPECT_LT(report.entries[5].stored, entries[5].size);

    const fs::path out = temp.path / "out.txt", err = temp.path / "err.txt", all = temp.path / "all";
    ASSERT_EQ(RunCommand(std::string(QF_TOOL_PATH) + " --all " + Quote(cab / "data1.hdr") + " " + Quote(all), out, err),
              0)
        << ReadText(err);
    for (const fixtures::CabinetEntry& e : entries) {
        std::string path = (all / kGroup).string() + "/";
        for (char c : e.directory) path += c == '\\' ? '/' : c;
        path += (e.directory.empty() ? "" : "/") + e.name;
        const std::string bytes = ReadText(path);
        EXPECT_TRUE(Bytes(bytes.begin(), bytes.end()) == Contents(e)) << path;
    }
}

// A cabinet carried inside an RUU has nothing beside it: such a file fails the same clear way.
TEST(BesideCabinet, InsideALauncherTheyFailClearly) {
    fixtures::MemoryOutput output;
    ASSERT_TRUE(WriteFixture(output));
    fixtures::FileMap cabinet;
    for (const char* name : {"data1.hdr", "data1.cab"}) cabinet[name] = output.files.at(name);
    std::unique_ptr<setupreader::Setup> setup;
    ASSERT_TRUE(setupreader::OpenSetup(std::make_unique<fixtures::MemorySource>(
                                           fixtures::RuuAround(cabinet, fixtures::LauncherStyle::kPlain)),
                                       nullptr, setup)
                    .ok());
    fixtures::VectorSink sink;
    const setupreader::Status status = setup->Extract(setup->CabinetFiles()[1], sink);
    EXPECT_EQ(
        status.message,
        "file 1 (Extras\\Readme.TXT) lies outside the cabinet as Extras/Readme.TXT beside it, which is not there");
    EXPECT_TRUE(setup->Extract(setup->CabinetFiles()[0], sink).ok());
}

fs::path FindIgnoringCase(const fs::path& root, const std::string& name) {
    std::string wanted = name;
    std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string found = entry.path().filename().string();
        std::transform(found.begin(), found.end(), found.begin(), [](unsigned char c) { return std::tolower(c); });
        if (found == wanted && entry.is_regular_file()) return entry.path();
    }
    return {};
}

// The native tool on a folder: --list lists every file, --all places each under its group and
// directory, and stops on the one not there with its words.
TEST(BesideCabinet, TheToolListsAndExtractsThem) {
    hostfiles::TempFolder temp;
    const fs::path cab = temp.path / "cd";
    fs::create_directories(cab);
    fixtures::FolderOutput output(cab.string());
    ASSERT_TRUE(WriteFixture(output));
    ASSERT_TRUE(output.Close());
    const std::vector<fixtures::CabinetEntry> entries = Entries();

    const fs::path out = temp.path / "out.txt", err = temp.path / "err.txt";
    ASSERT_EQ(RunCommand(std::string(QF_TOOL_PATH) + " --list " + Quote(cab / "data1.hdr"), out, err), 0)
        << ReadText(err);
    const std::string listing = ReadText(out);
    for (const fixtures::CabinetEntry& e : entries) EXPECT_NE(listing.find(e.name), std::string::npos) << e.name;

    const fs::path all = temp.path / "all";
    ASSERT_EQ(RunCommand(std::string(QF_TOOL_PATH) + " --all " + Quote(cab / "data1.hdr") + " " + Quote(all), out, err),
              0)
        << ReadText(err);
    for (const fixtures::CabinetEntry& e : entries) {
        std::string path = (all / kGroup).string() + "/";
        for (char c : e.directory) path += c == '\\' ? '/' : c;
        path += (e.directory.empty() ? "" : "/") + e.name;
        const std::string bytes = ReadText(path);
        EXPECT_TRUE(Bytes(bytes.begin(), bytes.end()) == fixtures::PatternBytes(e.seed, e.size)) << path;
    }

    fs::remove(cab / entries[kMissing].outside);
    const fs::path again = temp.path / "again";
    EXPECT_EQ(
        RunCommand(std::string(QF_TOOL_PATH) + " --all " + Quote(cab / "data1.hdr") + " " + Quote(again), out, err), 4);
    EXPECT_NE(ReadText(err).find(MissingWords()), std::string::npos) << ReadText(err);
    ASSERT_EQ(RunCommand(std::string(QF_TOOL_PATH) + " --list " + Quote(cab / "data1.hdr"), out, err), 0);
    EXPECT_NE(ReadText(out).find("notes.ini"), std::string::npos);
}

// The tool finds a file beside the cabinet by its exact name in any case, never by a longer name
// that starts the same: a notes.ini renamed Notes.ini.bak is not there.
TEST(BesideCabinet, TheToolTakesNoLongerNameForTheOneItLooksFor) {
    hostfiles::TempFolder temp;
    const fs::path cab = temp.path / "cd";
    fs::create_directories(cab);
    fixtures::FolderOutput output(cab.string());
    ASSERT_TRUE(WriteFixture(output));
    ASSERT_TRUE(output.Close());
    const fs::path notes = cab / Entries()[kMissing].outside;
    fs::rename(notes, notes.string() + ".bak");
    const fs::path out = temp.path / "out.txt", err = temp.path / "err.txt", all = temp.path / "all";
    EXPECT_EQ(RunCommand(std::string(QF_TOOL_PATH) + " --all " + Quote(cab / "data1.hdr") + " " + Quote(all), out, err),
              4);
    EXPECT_NE(ReadText(err).find(MissingWords()), std::string::npos) << ReadText(err);
}

// Debian's unshield 1.4 extracts the cabinet's own files and refuses those beside it.
TEST(BesideCabinet, UnshieldRefusesThem) {
    ASSERT_TRUE(fs::exists(hostfiles::kUnshield)) << "unshield is part of the set-up";
    hostfiles::TempFolder temp;
    const fs::path cab = temp.path / "cd";
    fs::create_directories(cab);
    fixtures::FolderOutput output(cab.string());
    ASSERT_TRUE(WriteFixture(output));
    ASSERT_TRUE(output.Close());
    const fs::path out = temp.path / "out", log = temp.path / "log.txt";
    // -D 1 has it say why a file failed.
    RunCommand(std::string(hostfiles::kUnshield) + " -D 1 -d " + Quote(out) + " x " + Quote(cab / "data1.cab"), log);
    const std::string said = ReadText(log);
    for (const fixtures::CabinetEntry& e : Entries()) {
        SCOPED_TRACE(e.name);
        const fs::path placed = fs::exists(out) ? FindIgnoringCase(out, e.name) : fs::path();
        if (e.outside.empty()) {
            ASSERT_FALSE(placed.empty()) << said;
            const std::string bytes = ReadText(placed);
            EXPECT_TRUE(Bytes(bytes.begin(), bytes.end()) == fixtures::PatternBytes(e.seed, e.size));
        } else {
            const std::string bytes = placed.empty() ? std::string() : ReadText(placed);
            EXPECT_TRUE(placed.empty() || Bytes(bytes.begin(), bytes.end()) != fixtures::PatternBytes(e.seed, e.size))
                << said;
        }
    }
    for (int index : {1, 2, 3, 4})
        EXPECT_NE(said.find("File " + std::to_string(index) + " is not inside the cabinet"), std::string::npos) << said;
}

}  // namespace
