// SPDX-License-Identifier: MIT
// quillfen-extract --info end to end on zips Python writes, given directly, inside cabinets and
// inside RUUs; and what the details cost: on a big RUU only a few of the package's blocks are
// inflated.
#include "fixtures/MemoryFiles.h"
#include "fixtures/ZipWriter.h"
#include "package/PackageInfo.h"

#include "fixtures/HostFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

using fixtures::Bytes;
using fixtures::CabinetEntry;
using fixtures::LauncherStyle;

// A setup held in memory, opened as the tool opens a file.
std::unique_ptr<setupreader::Setup> OpenInMemory(const Bytes& image) {
    std::unique_ptr<setupreader::Setup> setup;
    const setupreader::Status status =
        setupreader::OpenSetup(std::make_unique<fixtures::SharedBytesSource>(image), nullptr, setup);
    EXPECT_TRUE(status.ok()) << status.message;
    return setup;
}

const std::string kInfo =
    "modelid: PG5813000\r\ncidnum: HTC__001\r\ncidnum: HTC__E11\r\nmainver: 1.47.401.4\r\nhbootpreupdate:12\r\n";
// What --info prints for kInfo, worked out by hand from its lines.
const std::string kPrinted =
    "model: PG5813000\ncid: HTC__001\ncid: HTC__E11\nversion: 1.47.401.4\nsdcard-name: PG58IMG.zip\nhbootpreupdate: 12\n";

class InfoTool : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(folder_.path / "info.txt", std::ios::binary) << kInfo;
        std::ofstream(folder_.path / "writer.py") << R"PY(
import os, sys, zipfile
out = sys.argv[1]
info = open(os.path.join(out, 'info.txt'), 'rb').read()
def make(name, entries):
    with zipfile.ZipFile(os.path.join(out, name), 'w', zipfile.ZIP_DEFLATED) as z:
        for entry_name, data in entries:
            z.writestr(entry_name, data)
filler = ('boot.img', bytes(range(256)) * 200)
make('rom.zip', [('android-info.txt', info), filler])
make('late.zip', [filler, ('android-info.txt', info)])
make('none.zip', [filler])
open(os.path.join(out, 'prefixed.zip'), 'wb').write(b'\x5a' * 4096 + open(os.path.join(out, 'rom.zip'), 'rb').read())
)PY";
        ASSERT_EQ(hostfiles::RunCommand(
                      "python3 " + hostfiles::Quote(folder_.path / "writer.py") + " " + hostfiles::Quote(folder_.path),
                      folder_.path / "writer.log"),
                  0)
            << hostfiles::ReadText(folder_.path / "writer.log");
    }

    Bytes Zip(const std::string& name) {
        const std::string text = hostfiles::ReadText(folder_.path / name);
        return Bytes(text.begin(), text.end());
    }

    // A cabinet entry in the package group whose contents are `bytes`.
    static CabinetEntry PackageEntry(const std::string& name, const Bytes& bytes) {
        CabinetEntry entry = fixtures::MakeEntry(name, "", fixtures::kSupportGroup, bytes.size(), 9);
        entry.fill = [bytes](std::uint64_t offset, std::uint8_t* out, std::size_t length) {
            std::memcpy(out, bytes.data() + offset, length);
        };
        return entry;
    }

    static fixtures::FileMap Cabinet(const std::vector<CabinetEntry>& package) {
        std::vector<CabinetEntry> entries = {fixtures::MakeEntry("setup.inx", "", "Program Executable Files", 3000, 3)};
        entries.insert(entries.end(), package.begin(), package.end());
        fixtures::MemoryOutput output;
        std::string error;
        EXPECT_TRUE(fixtures::WriteCabinet({}, entries, output, nullptr, &error)) << error;
        return output.files;
    }

    void Write(const std::string& name, const Bytes& bytes) {
        std::ofstream(folder_.path / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    struct Run {
        int code;
        std::string out;
        std::string err;
    };
    Run Info(const std::string& name, const std::string& options = "") {
        const int code = hostfiles::RunCommand(
            std::string(QF_TOOL_PATH) + " --info " + options + hostfiles::Quote(folder_.path / name),
            folder_.path / "out", folder_.path / "err");
        return {code, hostfiles::ReadText(folder_.path / "out"), hostfiles::ReadText(folder_.path / "err")};
    }

    hostfiles::TempFolder folder_;
};

TEST_F(InfoTool, PrintsTheDetailsOfAZipACabinetAndAnRuu) {
    Write("direct.zip", Zip("rom.zip"));
    Write("prefixed-direct.zip", Zip("prefixed.zip"));
    const fixtures::FileMap cabinet = Cabinet({PackageEntry("rom.zip", Zip("late.zip"))});
    for (const auto& [name, bytes] : cabinet) Write(name, Bytes(bytes.begin(), bytes.end()));
    Write("plain.exe", fixtures::RuuAround(cabinet, LauncherStyle::kPlain));
    Write("split.exe", fixtures::RuuAround(Cabinet({PackageEntry("rom_01.zip", Zip("none.zip")),
                                                    PackageEntry("rom_02.zip", Zip("rom.zip"))}),
                                           LauncherStyle::kObfuscatedBlocks));
    // The package among the launcher's own files, one compressed stream: walked up to the entry.
    Write("stream.exe",
          fixtures::WrapInLauncher(fixtures::ProgramImage(), {{"setup.ini", Bytes{'['}}, {"rom.zip", Zip("rom.zip")}},
                                   LauncherStyle::kStream));
    Write("stream-late.exe",
          fixtures::WrapInLauncher(fixtures::ProgramImage(), {{"rom.zip", Zip("late.zip")}}, LauncherStyle::kStream));
    for (const char* name : {"direct.zip", "prefixed-direct.zip", "data1.hdr", "plain.exe", "split.exe", "stream.exe",
                             "stream-late.exe"}) {
        const Run run = Info(name);
        EXPECT_EQ(run.code, 0) << name << ": " << run.err;
        EXPECT_EQ(run.out, kPrinted) << name;
        EXPECT_EQ(run.err, "") << name;
    }
}

// --info opens FILE as --list and the extraction do: a cabinet set by its own name, and the
// --encoding asked for, which must be one the tool knows even where no name needs it.
TEST_F(InfoTool, OpensTheInputAsEveryModeDoes) {
    const fixtures::FileMap cabinet = Cabinet({PackageEntry("rom.zip", Zip("rom.zip"))});
    for (const auto& [name, bytes] : cabinet) {
        std::string renamed = name;
        renamed.replace(0, 4, "disk");  // data1.hdr -> disk1.hdr, data1.cab -> disk1.cab
        Write(renamed, Bytes(bytes.begin(), bytes.end()));
    }
    Write("plain.exe", fixtures::RuuAround(cabinet, LauncherStyle::kPlain));
    Write("direct.zip", Zip("rom.zip"));
    const struct {
        const char* file;
        const char* options;
        int code;
        const char* out;
        const char* words;  // in stderr; empty: stderr is empty
    } cases[] = {
        {"disk1.hdr", "", 0, kPrinted.c_str(), ""},
        {"disk1.cab", "", 0, kPrinted.c_str(), ""},
        {"plain.exe", "--encoding=CP1252 ", 0, kPrinted.c_str(), ""},
        {"plain.exe", "--encoding=NOSUCH-ENCODING ", 1, "", "NOSUCH-ENCODING"},
        {"direct.zip", "--encoding=NOSUCH-ENCODING ", 1, "", "NOSUCH-ENCODING"},
        {"disk2.cab", "", 2, "", "disk2.cab"},
    };
    for (const auto& c : cases) {
        const Run run = Info(c.file, c.options);
        EXPECT_EQ(run.code, c.code) << c.file << " " << c.options << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.file << " " << c.options;
        if (*c.words == '\0')
            EXPECT_EQ(run.err, "") << c.file << " " << c.options;
        else
            EXPECT_NE(run.err.find(c.words), std::string::npos) << c.file << " " << c.options << ": " << run.err;
    }
}

// --info reads the setup's names in the encoding asked for, as --list and --all do: names in
// Shift-JIS, each with 0x5C as the second byte of a character ("ソフト\表示.txt"), are text in
// SHIFT_JIS and CP932 and give the details; in UTF-8 they are no text, and --info says so as the
// other modes do, naming the file.
TEST_F(InfoTool, ReadsTheSetupsNamesInTheEncodingAskedFor) {
    CabinetEntry named = fixtures::MakeEntry("\x95\x5C\x8E\xA6.txt", "\x83\x5C\x83t\x83g", "Files", 700, 4);
    Write("codepage.exe",
          fixtures::RuuAround(Cabinet({named, PackageEntry("rom.zip", Zip("rom.zip"))}), LauncherStyle::kPlain));
    const struct {
        const char* options;
        int code;
        const char* out;
        const char* words;  // in stderr; empty: stderr is empty
    } cases[] = {
        {"--encoding=SHIFT_JIS ", 0, kPrinted.c_str(), ""},
        {"--encoding=CP932 ", 0, kPrinted.c_str(), ""},
        {"--encoding=UTF-8 ", 2, "", "\"\\x95\\\\x8E\\xA6.txt\" of cabinet file 1 is no text in UTF-8"},
    };
    for (const auto& c : cases) {
        const Run run = Info("codepage.exe", c.options);
        EXPECT_EQ(run.code, c.code) << c.options << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.options;
        if (*c.words == '\0')
            EXPECT_EQ(run.err, "") << c.options;
        else
            EXPECT_NE(run.err.find(c.words), std::string::npos) << c.options << ": " << run.err;
    }
}

// A UTF-8 byte-order mark before the first line, as Windows editors write it, hides no key.
TEST_F(InfoTool, ReadsTheDetailsAfterAByteOrderMark) {
    const std::string text = "\xEF\xBB\xBF" + kInfo;
    Write("bom.zip", fixtures::WriteZip({{"android-info.txt", Bytes(text.begin(), text.end()), true}}));
    const Run run = Info("bom.zip");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, kPrinted);
    EXPECT_EQ(run.err, "");
}

TEST_F(InfoTool, TellsANoPackageAndDetailsItCannotRead) {
    Write("nopackage.exe", fixtures::RuuAround(Cabinet({}), LauncherStyle::kPlain));
    Write("noinfo.exe",
          fixtures::RuuAround(Cabinet({PackageEntry("rom.zip", Zip("none.zip"))}), LauncherStyle::kPlain));
    // A package with no zip structure at all, as an encrypted one is.
    Write("scrambled.exe", fixtures::RuuAround(Cabinet({PackageEntry("rom.zip", fixtures::NoiseBytes(200000, 5))}),
                                               LauncherStyle::kPlain));
    Write("noise.bin", fixtures::NoiseBytes(5000, 6));
    const struct {
        const char* file;
        int code;
        const char* words;  // in the reason on stderr
    } cases[] = {
        {"nopackage.exe", 3, "no flash package"},
        {"noinfo.exe", 6, "no android-info.txt"},
        {"scrambled.exe", 6, "no zip end record"},
        {"noise.bin", 2, "nor is it a zip"},
    };
    for (const auto& c : cases) {
        const Run run = Info(c.file);
        EXPECT_EQ(run.code, c.code) << c.file << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.file;
        EXPECT_NE(run.err.find(c.words), std::string::npos) << c.file << ": " << run.err;
    }
}

TEST_F(InfoTool, SaysWhyThereIsNoMemoryCardName) {
    const std::string text = "modelid: PG5\ncidnum: 11111111\n";
    Write("short.zip", fixtures::WriteZip({{"android-info.txt", Bytes(text.begin(), text.end()), true}}));
    const Run run = Info("short.zip");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "model: PG5\ncid: 11111111\n");
    EXPECT_NE(run.err.find("no memory-card name"), std::string::npos) << run.err;
}

Bytes ZipOfInfo(const std::string& text) {
    return fixtures::WriteZip({{"android-info.txt", Bytes(text.begin(), text.end()), false}});
}

// A split package's details come from rom_01.zip when it holds them, and say so; rom_02.zip's
// other details are not read.
TEST(SetupDetails, ASplitPackageIsReadInItsFirstHalfAndSaysSo) {
    std::vector<CabinetEntry> entries;
    for (const auto& [name, model] : {std::pair{"rom_01.zip", "PG5813000"}, std::pair{"rom_02.zip", "0P6B10000"}}) {
        const Bytes zip = ZipOfInfo(std::string("modelid: ") + model + "\n");
        entries.push_back(fixtures::MakeEntry(name, "", fixtures::kSupportGroup, zip.size(), 9));
        entries.back().fill = [zip](std::uint64_t offset, std::uint8_t* out, std::size_t length) {
            std::memcpy(out, zip.data() + offset, length);
        };
    }
    fixtures::MemoryOutput output;
    ASSERT_TRUE(fixtures::WriteCabinet({}, entries, output));
    std::unique_ptr<setupreader::Setup> setup = OpenInMemory(fixtures::RuuAround(output.files, LauncherStyle::kPlain));
    ASSERT_TRUE(setup);
    package::PackageInfo info;
    const package::Result result = package::ReadSetupPackageInfo(*setup, info);
    ASSERT_TRUE(result.ok()) << result.reason;
    EXPECT_EQ(info.models, std::vector<std::string>{"PG5813000"});
    EXPECT_EQ(info.foundIn, "rom_01.zip");
}

// A package among the launcher's own files, one compressed stream, is walked from its start to
// its android-info.txt: the entry's CRC-32 is checked on that walk as on the central directory's
// path, and a text that fails it is no detail.
TEST(SetupDetails, TheWalkFromAPackagesStartChecksTheEntrysCrc) {
    const std::string text = "modelid: PG5813000\ncidnum: HTC__001\n";
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "one byte of the text changed" : "as written");
        Bytes zip = ZipOfInfo(text);
        if (damaged) *std::search(zip.begin(), zip.end(), text.begin(), text.end()) = 'Q';
        std::unique_ptr<setupreader::Setup> setup = OpenInMemory(
            fixtures::WrapInLauncher(fixtures::ProgramImage(), {{"rom.zip", zip}}, LauncherStyle::kStream));
        ASSERT_TRUE(setup);
        package::PackageInfo info;
        const package::Result result = package::ReadSetupPackageInfo(*setup, info);
        if (!damaged) {
            ASSERT_TRUE(result.ok()) << result.reason;
            EXPECT_EQ(info.models, std::vector<std::string>{"PG5813000"});
            continue;
        }
        EXPECT_EQ(result.failure, package::Failure::kDamaged) << result.reason;
        EXPECT_NE(result.reason.find("CRC-32"), std::string::npos) << result.reason;
        EXPECT_TRUE(info.models.empty());
    }
}

// The package of a big RUU: android-info.txt first, then 24 MiB stored, in blocks of 32 KiB of
// content each. Its details need the blocks of the zip's tail and its start: a few of some 770.
TEST(InfoCost, InflatesOnlyTheBlocksHoldingTheTailAndTheEntry) {
    const fixtures::PackageZipImage zip(kInfo, 24u << 20, 7);
    CabinetEntry package = fixtures::MakeEntry("rom.zip", "", fixtures::kSupportGroup, zip.Size(), 9);
    package.fill = [&zip](std::uint64_t offset, std::uint8_t* out, std::size_t length) {
        zip.Fill(offset, out, length);
    };
    std::vector<CabinetEntry> entries = {fixtures::MakeEntry("setup.inx", "", "Program Executable Files", 3000, 3),
                                         package};
    for (bool obfuscated : {false, true}) {
        entries[1].obfuscated = obfuscated;
        fixtures::MemoryOutput output;
        std::string error;
        ASSERT_TRUE(fixtures::WriteCabinet({}, entries, output, nullptr, &error)) << error;
        std::unique_ptr<setupreader::Setup> setup =
            OpenInMemory(fixtures::RuuAround(output.files, LauncherStyle::kPlain));
        ASSERT_TRUE(setup);
        package::PackageInfo info;
        setupreader::CabinetReadLog count;
        const package::Result result = package::ReadSetupPackageInfo(*setup, info, &count);
        ASSERT_TRUE(result.ok()) << result.reason;
        EXPECT_EQ(info.models, std::vector<std::string>{"PG5813000"});
        EXPECT_EQ(info.sdcardName, "PG58IMG.zip");
        const std::uint64_t allBlocks = (zip.Size() + 0x8000 - 1) / 0x8000;
        EXPECT_LE(count.blocks, 6u) << "of " << allBlocks;
        EXPECT_GT(count.blocks, 0u);
        const std::uint64_t stored = output.files.at("data1.cab").size();
        EXPECT_LT(count.storedBytes * 100, stored) << "inflated " << count.storedBytes << " stored bytes of " << stored;
    }
}

}  // namespace
