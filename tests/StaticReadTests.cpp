// Drops of RUUs whose setup data the program reads itself: the stand-in RUU's own image with a
// generated cabinet appended, so that a run would also be possible and would show.
#include "extraction/Extraction.h"
#include "platform/Files.h"
#include "support/GeneratedRuu.h"
#include "support/RunHarness.h"
#include "support/TempFolder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace extraction;
using testsupport::ReadFileBytes;
using testsupport::RunHarness;
using testsupport::StandInWithSetup;

namespace {

// The same seed builds rom.zip's content and regenerates it for the byte comparison.
constexpr std::uint32_t kRomSeed = 23;

std::string AsText(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The size and seed fix the entry's content, which PatternBytes reproduces for the checks.
fixtures::CabinetEntry Entry(const char* name, std::uint64_t size, std::uint32_t seed) {
    return fixtures::MakeEntry(name, "", fixtures::kSupportGroup, size, seed);
}

// MakeRuu creates the file, then its content is replaced by the generated image. A failed write is
// only an EXPECT, so the path is still returned.
std::string PlaceRuu(RunHarness& run, const std::string& name, const fixtures::Bytes& exe) {
    std::string path = run.MakeRuu(name, "layout=rom\n");
    EXPECT_TRUE(testsupport::WriteFileBytes(path, exe));
    return path;
}

// Sorted so that multi-file comparisons, such as the two halves, do not depend on the order the
// search returns names.
std::vector<std::string> DesktopFiles(const RunHarness& run) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((run.Desktop() + "*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(entry.cFileName);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

// Both values are passed to StandInWithSetup and also make up the test name.
struct StaticCase {
    unsigned major;
    fixtures::LauncherStyle style;
};

class StaticRead : public ::testing::TestWithParam<StaticCase> {};

}  // namespace

// Progress must start at 10, end at 100, never go back and show at least one value in between.
TEST_P(StaticRead, ThePackageComesOutOfTheFileAndTheRuuNeverStarts) {
    RunHarness run;
    // Large enough for many compressed blocks, so the bar has bytes to follow.
    std::uint64_t size = 3 * 1024 * 1024 + 321;
    fixtures::Bytes exe = StandInWithSetup({Entry("rom.zip", size, kRomSeed)}, GetParam().major, GetParam().style);
    std::string ruu = PlaceRuu(run, "RUU_Static.exe", exe);
    ASSERT_TRUE(run.DropAndWait(ruu));

    EXPECT_EQ(run.Captions(), (std::vector<std::string>{kTextStarted, kTextExtracting, kTextFinished}));
    std::vector<int> positions = run.Positions();
    ASSERT_GE(positions.size(), 3u);
    EXPECT_EQ(positions.front(), 10);
    EXPECT_EQ(positions.back(), 100);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_TRUE(std::any_of(positions.begin(), positions.end(), [](int p) { return p > 10 && p < 100; }));

    EXPECT_EQ(DesktopFiles(run), std::vector<std::string>{"rom.zip"});
    EXPECT_TRUE(ReadFileBytes(run.Desktop() + "rom.zip") == AsText(fixtures::PatternBytes(kRomSeed, size)));
    // Never started: a started stand-in logs before it does anything else.
    EXPECT_EQ(run.LogOf(ruu), "");
    EXPECT_TRUE(run.OwnProcesses().empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, StaticRead,
                         ::testing::Values(StaticCase{6, fixtures::LauncherStyle::kPlain},
                                           StaticCase{5, fixtures::LauncherStyle::kObfuscatedBlocks},
                                           StaticCase{6, fixtures::LauncherStyle::kStream}),
                         [](const auto& info) {
                             // Each case is named by its style's name, "V" and the major version,
                             // so the two cases with major 6 differ only by style.
                             return std::string(fixtures::StyleName(info.param.style)) + "V" +
                                    std::to_string(info.param.major);
                         });

// Two halves with different seeds, 31 and 32, so contents swapped between the names would fail the
// comparisons.
TEST(StaticReadHalves, BothHalvesArePlaced) {
    RunHarness run;
    fixtures::Bytes exe = StandInWithSetup({Entry("rom_01.zip", 70000, 31), Entry("rom_02.zip", 50000, 32)}, 6,
                                           fixtures::LauncherStyle::kPlain);
    std::string ruu = PlaceRuu(run, "RUU_Halves.exe", exe);
    ASSERT_TRUE(run.DropAndWait(ruu));
    EXPECT_EQ(run.Captions().back(), kTextFinished);
    EXPECT_EQ(DesktopFiles(run), (std::vector<std::string>{"rom_01.zip", "rom_02.zip"}));
    EXPECT_TRUE(ReadFileBytes(run.Desktop() + "rom_01.zip") == AsText(fixtures::PatternBytes(31, 70000)));
    EXPECT_TRUE(ReadFileBytes(run.Desktop() + "rom_02.zip") == AsText(fixtures::PatternBytes(32, 50000)));
    EXPECT_EQ(run.LogOf(ruu), "");
}

TEST(StaticReadFallback, ADamagedPackageLeavesItToTheRunWhichStillSucceeds) {
    RunHarness run;
    fixtures::CabinetEntry rom = Entry("rom.zip", 200000, kRomSeed);
    // Stored uncompressed, the entry's content appears verbatim in the image, so the search below
    // can find it.
    rom.compressed = false;  // so its bytes can be found in the file and one of them spoiled
    fixtures::Bytes exe = StandInWithSetup({rom}, 6, fixtures::LauncherStyle::kPlain);
    std::string head = "QUILLFEN seed=";
    auto at = std::search(exe.begin(), exe.end(), head.begin(), head.end());
    ASSERT_NE(at, exe.end());
    // Flips one byte 5000 bytes past the found text, inside the 200000-byte entry, so its checksum
    // no longer matches.
    at[5000] ^= 0x5A;  // the MD5 no longer matches
    std::string ruu = PlaceRuu(run, "RUU_Damaged.exe", exe);
    ASSERT_TRUE(run.DropAndWait(ruu));

    // The run's package, from the stand-in's own unpacking, not a word about the attempt.
    EXPECT_EQ(run.Captions().back(), kTextFinished);
    // Exactly one finished caption, so the abandoned read showed none before the run's own.
    EXPECT_EQ(std::count(run.Captions().begin(), run.Captions().end(), std::string(kTextFinished)), 1);
    EXPECT_EQ(DesktopFiles(run), std::vector<std::string>{"rom.zip"});
    // The "QF-PACKAGE rom.zip" head and the "unpacked" log line show the package came from the
    // RUU's run, not from the damaged entry. Nothing is left in temp either.
    EXPECT_EQ(ReadFileBytes(run.Desktop() + "rom.zip").substr(0, 18), "QF-PACKAGE rom.zip");
    EXPECT_NE(run.LogOf(ruu).find("unpacked"), std::string::npos);
    EXPECT_TRUE(run.PackagesInTemp().empty());
    EXPECT_TRUE(run.OwnProcesses().empty());
}

// Only a readme, or only the second half without rom_01.zip, is not a package. Each case gets its
// own harness and expects the full run with the run's rom.zip.
TEST(StaticReadFallback, ASetupWithoutAPackageOrOneHalfIsRunAsBefore) {
    for (const char* only : {"readme.txt", "rom_02.zip"}) {
        RunHarness run;
        std::string ruu =
            PlaceRuu(run, "RUU_NoPackage.exe",
                     StandInWithSetup({Entry(only, 5000, 41)}, 6, fixtures::LauncherStyle::kPlain));
        ASSERT_TRUE(run.DropAndWait(ruu)) << only;
        EXPECT_EQ(run.Captions(), (std::vector<std::string>{kTextStarted, kTextExtracting, kTextFinished})) << only;
        EXPECT_EQ(ReadFileBytes(run.Desktop() + "rom.zip").substr(0, 18), "QF-PACKAGE rom.zip") << only;
        EXPECT_EQ(DesktopFiles(run), std::vector<std::string>{"rom.zip"}) << only;
    }
}

// Setups that carry the package among their own files, with no cabinet: found and placed in
// every launcher layout, the RUU never started.
class StaticReadLauncherFile : public ::testing::TestWithParam<fixtures::LauncherStyle> {};

TEST_P(StaticReadLauncherFile, ThePackageAmongTheLaunchersFilesComesOut) {
    RunHarness run;
    // 2 × 1024 × 1024 + 77 bytes of noise, placed under Disk1 yet expected on the desktop as plain
    // rom.zip.
    const fixtures::Bytes rom = fixtures::NoiseBytes(2 * 1024 * 1024 + 77, 51);
    const fixtures::Bytes exe = testsupport::StandInWithFiles(
        {{"setup.ini", fixtures::Bytes(40, 'i')}, {"Disk1\\rom.zip", rom}}, GetParam());
    std::string ruu = PlaceRuu(run, "RUU_OwnFiles.exe", exe);
    ASSERT_TRUE(run.DropAndWait(ruu));

    EXPECT_EQ(run.Captions(), (std::vector<std::string>{kTextStarted, kTextExtracting, kTextFinished}));
    EXPECT_EQ(run.Positions().back(), 100);
    EXPECT_EQ(DesktopFiles(run), std::vector<std::string>{"rom.zip"});
    EXPECT_TRUE(ReadFileBytes(run.Desktop() + "rom.zip") == std::string(rom.begin(), rom.end()));
    EXPECT_EQ(run.LogOf(ruu), "");
    EXPECT_TRUE(run.OwnProcesses().empty());
}

// One case for every launcher style, named by the style alone.
INSTANTIATE_TEST_SUITE_P(Layouts, StaticReadLauncherFile, ::testing::ValuesIn(fixtures::kAllLauncherStyles),
                         [](const auto& info) { return std::string(fixtures::StyleName(info.param)); });

// A compressed package among the launcher's files whose stream is damaged leaves nothing of the
// attempt: the run takes over and places its own.
TEST(StaticReadLauncherFileFallback, ADamagedCompressedPackageLeavesItToTheRun) {
    RunHarness run;
    fixtures::Bytes exe = testsupport::StandInWithFiles({{"rom.zip", fixtures::NoiseBytes(300000, 52)}},
                                                        fixtures::LauncherStyle::kStream);
    // Flips one bit 1000 bytes before the image's end. The checks below require that the read
    // attempt places nothing and the run's package, with its "QF-PACKAGE rom.zip" head, ends up on
    // the desktop.
    exe[exe.size() - 1000] ^= 0x20;
    std::string ruu = PlaceRuu(run, "RUU_OwnDamaged.exe", exe);
    ASSERT_TRUE(run.DropAndWait(ruu));
    EXPECT_EQ(run.Captions().back(), kTextFinished);
    EXPECT_EQ(DesktopFiles(run), std::vector<std::string>{"rom.zip"});
    EXPECT_EQ(ReadFileBytes(run.Desktop() + "rom.zip").substr(0, 18), "QF-PACKAGE rom.zip");
    EXPECT_NE(run.LogOf(ruu).find("unpacked"), std::string::npos);
    EXPECT_TRUE(run.OwnProcesses().empty());
}
