// SPDX-License-Identifier: MIT
// Drops of RUUs whose setup data the program reads itself: the stand-in RUU's own image with a
// generated cabinet appended, so that a run would also be possible and would show.
#include "extraction/Extraction.h"
#include "platform/Files.h"
#include "support/AllocationCeiling.h"
#include "support/GeneratedRuu.h"
#include "support/RunHarness.h"
#include "support/TempFolder.h"
#include "support/TempTree.h"
#include "ui/DropHandling.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace extraction;
using testsupport::ReadFileBytes;
using testsupport::RunHarness;
using testsupport::StandInWithSetup;

namespace {

constexpr std::uint32_t kRomSeed = 23;

std::string AsText(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

fixtures::CabinetEntry Entry(const char* name, std::uint64_t size, std::uint32_t seed) {
    return fixtures::MakeEntry(name, "", fixtures::kSupportGroup, size, seed);
}

std::string PlaceRuu(RunHarness& run, const std::string& name, const fixtures::Bytes& exe) {
    std::string path = run.MakeRuu(name, "layout=rom\n");
    EXPECT_TRUE(testsupport::WriteFileBytes(path, exe));
    return path;
}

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

// One step of what the user sees: an event exactly, or a run of bar positions, each higher than
// the one before and all within [low, high] (how many depends on sizes or on time), ending at
// `last` when one is given.
struct Step {
    std::string event;
    int low = 0, high = 0, last = -1;
};
Step Exactly(const std::string& event) { return {event}; }
Step Caption(const char* text) { return {std::string("caption:") + text}; }
Step Rising(int low, int high, int last = -1) { return {"", low, high, last}; }

// "" when the events are exactly the steps, else where they part.
std::string Mismatch(const std::vector<std::string>& events, const std::vector<Step>& steps) {
    size_t at = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        std::string where = "step " + std::to_string(i) + ", event " + std::to_string(at);
        if (!step.event.empty()) {
            if (at >= events.size() || events[at] != step.event) return where + ": expected " + step.event;
            ++at;
            continue;
        }
        int previous = step.low - 1, seen = -1;
        while (at < events.size() && events[at].rfind("pos:", 0) == 0) {
            int position = std::stoi(events[at].substr(4));
            if (position <= previous || position > step.high) break;
            previous = seen = position;
            ++at;
        }
        if (step.last >= 0 && seen != step.last)
            return where + ": the rising run does not end at " + std::to_string(step.last);
    }
    return at == events.size() ? "" : "more events from " + std::to_string(at) + ": " + events[at];
}

std::string Listed(const std::vector<std::string>& events) {
    std::string all;
    for (const std::string& e : events) all += "  " + e + "\n";
    return all;
}

struct StaticCase {
    unsigned major;
    fixtures::LauncherStyle style;
};

class StaticRead : public ::testing::TestWithParam<StaticCase> {};

}  // namespace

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
                             return std::string(fixtures::StyleName(info.param.style)) + "V" +
                                    std::to_string(info.param.major);
                         });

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
    rom.compressed = false;  // so its bytes can be found in the file and one of them spoiled
    fixtures::Bytes exe = StandInWithSetup({rom}, 6, fixtures::LauncherStyle::kPlain);
    std::string head = "QUILLFEN seed=";
    auto at = std::search(exe.begin(), exe.end(), head.begin(), head.end());
    ASSERT_NE(at, exe.end());
    at[5000] ^= 0x5A;  // the MD5 no longer matches, which shows only once every byte is written
    std::string ruu = PlaceRuu(run, "RUU_Damaged.exe", exe);
    ASSERT_TRUE(run.DropAndWait(ruu));

    // What the user sees, every change the label and the bar received: the drop's start text;
    // the read's extracting text with the bar following the bytes up to 99; then, the package
    // having failed its check, the run starting over with the start text and the bar back at
    // 10, creeping while it waits for the wizard, and going on as every run does (the package
    // is linked on this one device, so the bar jumps from 65 to 100). Not a word about the
    // failed read, and the label and the bar are never hidden in between.
    std::vector<Step> expected = {Caption(kTextStarted), Exactly("bar:shown"),     Exactly("label:shown"),
                                  Exactly("pos:10"),     Caption(kTextExtracting), Rising(11, 99, 99),
                                  Caption(kTextStarted), Exactly("pos:10"),        Rising(11, 49),
                                  Exactly("pos:65"),     Caption(kTextExtracting), Caption(kTextFinished),
                                  Exactly("pos:100")};
    EXPECT_EQ(Mismatch(run.Events(), expected), "") << Listed(run.Events());

    // The run's package, from the stand-in's own unpacking.
    EXPECT_EQ(DesktopFiles(run), std::vector<std::string>{"rom.zip"});
    EXPECT_EQ(ReadFileBytes(run.Desktop() + "rom.zip").substr(0, 18), "QF-PACKAGE rom.zip");
    EXPECT_NE(run.LogOf(ruu).find("unpacked"), std::string::npos);
    EXPECT_TRUE(run.PackagesInTemp().empty());
    EXPECT_TRUE(run.OwnProcesses().empty());
}

// Memory runs out in the read (here the first allocation of 512 KiB or more fails: the buffers
// the package is read through are that large, the rest of the program's are smaller): the read
// fails like any other, and the run takes over and places its package, the status and the bar
// going on to the end.
TEST(StaticReadFallback, RunningOutOfMemoryInTheReadLeavesItToTheRun) {
    RunHarness run;
    fixtures::Bytes exe =
        StandInWithSetup({Entry("rom.zip", 3 * 1024 * 1024, kRomSeed)}, 6, fixtures::LauncherStyle::kPlain);
    std::string ruu = PlaceRuu(run, "RUU_NoMemory.exe", exe);
    int failed = 0;
    {
        testsupport::AllocationCeiling ceiling(512 * 1024, 1);
        ASSERT_TRUE(run.DropAndWait(ruu));
        failed = ceiling.Failed();
    }
    EXPECT_EQ(failed, 1) << "the ceiling was met";
    EXPECT_EQ(run.Captions().back(), kTextFinished) << Listed(run.Events());
    EXPECT_EQ(run.Positions().back(), 100) << Listed(run.Events());
    EXPECT_EQ(DesktopFiles(run), std::vector<std::string>{"rom.zip"});
    EXPECT_EQ(ReadFileBytes(run.Desktop() + "rom.zip").substr(0, 18), "QF-PACKAGE rom.zip");
    EXPECT_NE(run.LogOf(ruu).find("unpacked"), std::string::npos);
    EXPECT_TRUE(run.PackagesInTemp().empty());
    EXPECT_TRUE(run.OwnProcesses().empty());
}

TEST(StaticReadFallback, ASetupWithoutAPackageOrOneHalfIsRunAsBefore) {
    for (const char* only : {"readme.txt", "rom_02.zip"}) {
        RunHarness run;
        std::string ruu = PlaceRuu(run, "RUU_NoPackage.exe",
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
    const fixtures::Bytes rom = fixtures::NoiseBytes(2 * 1024 * 1024 + 77, 51);
    const fixtures::Bytes exe =
        testsupport::StandInWithFiles({{"setup.ini", fixtures::Bytes(40, 'i')}, {"Disk1\\rom.zip", rom}}, GetParam());
    std::string ruu = PlaceRuu(run, "RUU_OwnFiles.exe", exe);
    ASSERT_TRUE(run.DropAndWait(ruu));

    EXPECT_EQ(run.Captions(), (std::vector<std::string>{kTextStarted, kTextExtracting, kTextFinished}));
    EXPECT_EQ(run.Positions().back(), 100);
    EXPECT_EQ(DesktopFiles(run), std::vector<std::string>{"rom.zip"});
    EXPECT_TRUE(ReadFileBytes(run.Desktop() + "rom.zip") == std::string(rom.begin(), rom.end()));
    EXPECT_EQ(run.LogOf(ruu), "");
    EXPECT_TRUE(run.OwnProcesses().empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, StaticReadLauncherFile, ::testing::ValuesIn(fixtures::kAllLauncherStyles),
                         [](const auto& info) { return std::string(fixtures::StyleName(info.param)); });

// A compressed package among the launcher's files whose stream is damaged leaves nothing of the
// attempt: the run takes over and places its own.
TEST(StaticReadLauncherFileFallback, ADamagedCompressedPackageLeavesItToTheRun) {
    RunHarness run;
    fixtures::Bytes exe = testsupport::StandInWithFiles({{"rom.zip", fixtures::NoiseBytes(300000, 52)}},
                                                        fixtures::LauncherStyle::kStream);
    exe[exe.size() - 1000] ^= 0x20;
    std::string ruu = PlaceRuu(run, "RUU_OwnDamaged.exe", exe);
    ASSERT_TRUE(run.DropAndWait(ruu));
    EXPECT_EQ(run.Captions().back(), kTextFinished);
    EXPECT_EQ(DesktopFiles(run), std::vector<std::string>{"rom.zip"});
    EXPECT_EQ(ReadFileBytes(run.Desktop() + "rom.zip").substr(0, 18), "QF-PACKAGE rom.zip");
    EXPECT_NE(run.LogOf(ruu).find("unpacked"), std::string::npos);
    EXPECT_TRUE(run.OwnProcesses().empty());
}

TEST(StaticReadBesideTheClean, ThePackageIsOnTheDesktopWhileTheCleanStillWalksALargeTempTree) {
    RunHarness run;
    // 20,000 folders in Temp, strays among them: the clean takes seconds.
    std::vector<std::string> strays = testsupport::MakeStrayTree(run.Temp(), 200, 99);
    ASSERT_EQ(strays.size(), 200u);
    fixtures::Bytes exe = StandInWithSetup({Entry("rom.zip", 100000, kRomSeed)}, 6, fixtures::LauncherStyle::kPlain);
    std::string ruu = PlaceRuu(run, "RUU_Beside.exe", exe);

    ui::OnFileDropped(ruu);
    auto finished = [&] { return !run.Captions().empty() && run.Captions().back() == kTextFinished; };
    ASSERT_TRUE(run.PumpUntil(finished, 600000)) << Listed(run.Events());
    // The package came out of the file before the clean was through: the drop still counts as
    // running (a second drop gets the busy box), and strays wait that the clean has not yet met.
    EXPECT_TRUE(ui::ExtractionRunning());
    int left = testsupport::CountExisting(strays);
    EXPECT_GT(left, 0);
    EXPECT_TRUE(ReadFileBytes(run.Desktop() + "rom.zip") == AsText(fixtures::PatternBytes(kRomSeed, 100000)));

    // The clean goes on to its end.
    ASSERT_TRUE(run.PumpUntil([] { return !ui::ExtractionRunning(); }, 600000));
    EXPECT_EQ(testsupport::CountExisting(strays), 0);
    std::printf("strays left when the package was on the desktop: %d of %zu\n", left, strays.size());
    EXPECT_EQ(run.Captions(), (std::vector<std::string>{kTextStarted, kTextExtracting, kTextFinished}));
    EXPECT_EQ(run.LogOf(ruu), "");
}
