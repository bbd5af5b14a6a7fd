// Files that an InstallShield 5 cabinet lists but keeps beside itself (its data offset is its
// volume's size): read from DIRECTORY/NAME below the cabinet's folder in any case, through the
// same stored-bytes path as the cabinet's own files, checked by size and MD5. The expected bytes
// are the fixture writer's inputs; Debian's unshield 1.4, the outside reader, refuses these files.
#include "fixtures/HostFolders.h"
#include "fixtures/CabinetWriter.h"
#include "fixtures/MemoryFiles.h"
#include "setupreader/Setup.h"

#include <gtest/gtest.h>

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
        setupreader::CabinetReadLog count;
        std::unique_ptr<setupreader::ByteSource> source;
        ASSERT_TRUE(setup->OpenCabinetFileSource(file, &count, source).ok());
        Bytes read(expected.size());
        const bool readOk = source->ReadAt(0, read.data(), read.size());
        if (i == kMissing) {
            EXPECT_EQ(status.message, MissingWords());
            EXPECT_FALSE(readOk);
            EXPECT_EQ(count.failure, MissingWords());
            continue;
        }
        EXPECT_TRUE(status.ok()) << status.message;
        EXPECT_TRUE(sink.bytes_ == expected);
        EXPECT_TRUE(readOk) << count.failure;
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
