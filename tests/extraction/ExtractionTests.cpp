// SPDX-License-Identifier: MIT
// Whole extraction runs, from a drop to the end, with the stand-in RUU under Wine.
#include "extraction/Extraction.h"
#include "platform/Files.h"
#include "support/BoxAnswerer.h"
#include "support/GeneratedRuu.h"
#include "support/RunHarness.h"
#include "support/TempFolder.h"
#include "support/TempTree.h"
#include "support/WineHost.h"
#include "ui/DropHandling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>

using namespace extraction;
using testsupport::BoxAnswerer;
using testsupport::FileSize;
using testsupport::ReadFileBytes;
using testsupport::RunHarness;

namespace {

std::string Head(const std::string& path, size_t n = 32) { return ReadFileBytes(path).substr(0, n); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The texts and positions a successful run shows, in order, whatever creeping the wait added.
void ExpectFinishedSequence(const RunHarness& run) {
    EXPECT_EQ(run.Captions(), (std::vector<std::string>{kTextStarted, kTextExtracting, kTextFinished}));
    std::vector<int> positions = run.Positions();
    ASSERT_GE(positions.size(), 3u);
    EXPECT_EQ(positions.front(), 10);
    EXPECT_EQ(positions.back(), 100);
    EXPECT_EQ(positions[positions.size() - 2], 65);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    const std::vector<std::string>& events = run.Events();
    auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
    EXPECT_LT(at("caption:" + std::string(kTextStarted)), at("bar:shown"));
    EXPECT_LT(at("bar:shown"), at("label:shown"));
    EXPECT_LT(at("label:shown"), at("pos:10"));
}

struct PackageCase {
    const char* layout;
    std::vector<std::string> onDesktop;
};

class PackageLayouts : public ::testing::TestWithParam<PackageCase> {};

}  // namespace

TEST_P(PackageLayouts, PackageReachesTheDesktopAndNothingIsLeftBehind) {
    RunHarness run;
    std::string ruu = run.MakeRuu("RUU_Test_1.0.exe", std::string("layout=") + GetParam().layout + "\n");
    ASSERT_TRUE(run.DropAndWait(ruu));

    ExpectFinishedSequence(run);
    for (const char* name : {kPackageName, kFirstHalfName, kSecondHalfName}) {
        std::string onDesktop = run.Desktop() + name;
        bool expected =
            std::find(GetParam().onDesktop.begin(), GetParam().onDesktop.end(), name) != GetParam().onDesktop.end();
        EXPECT_EQ(platform::FileExists(onDesktop), expected) << name;
        if (expected) {
            EXPECT_EQ(Head(onDesktop, 11 + strlen(name)), std::string("QF-PACKAGE ") + name);
            EXPECT_EQ(FileSize(onDesktop), 4096u);
        }
    }
    EXPECT_TRUE(run.PackagesInTemp().empty());
    EXPECT_TRUE(run.OwnProcesses().empty());
    // The RUU's dialog, the wizard's "RUU" dialog and the wizard itself were all hidden.
    std::string log = run.LogOf(ruu);
    EXPECT_TRUE(Contains(log, "hidden RUU Setup")) << log;
    EXPECT_TRUE(Contains(log, "hidden HTC RUU")) << log;
    EXPECT_TRUE(Contains(log, "hidden ROM Update Utility")) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PackageLayouts,
    ::testing::Values(PackageCase{"rom", {"rom.zip"}},
                      // rom.zip directly in the {GUID} folder ends the search: the halves stay unread
                      PackageCase{"rom,halves", {"rom.zip"}},
                      // met only deeper: copied all the same, and the halves are searched as well
                      PackageCase{"deeprom", {"rom.zip"}},
                      PackageCase{"deeprom,halves", {"rom.zip", "rom_01.zip", "rom_02.zip"}},
                      PackageCase{"halves", {"rom_01.zip", "rom_02.zip"}},
                      PackageCase{"deephalves", {"rom_01.zip", "rom_02.zip"}}));

TEST(Runs, NoPackageSaysSoAndLeavesTheBarWhereItWas) {
    RunHarness run;
    std::string ruu = run.MakeRuu("RUU_Empty.exe", "layout=\n");
    ASSERT_TRUE(run.DropAndWait(ruu));
    EXPECT_EQ(run.Captions(), (std::vector<std::string>{kTextStarted, kTextExtracting, kTextNotFound}));
    EXPECT_EQ(run.Positions().back(), 65);
    EXPECT_EQ(platform::GetControlProperty(run.Bar(), platform::ControlProperty::Position).number, 65);
    for (const char* name : {kPackageName, kFirstHalfName, kSecondHalfName}) {
        EXPECT_FALSE(platform::FileExists(run.Desktop() + name));
    }
    EXPECT_TRUE(run.OwnProcesses().empty());
}

TEST(Runs, FailedCopySaysSo) {
    RunHarness run;
    run.SetDesktop(run.Temp() + "..\\NoSuchDesktop\\");
    std::string ruu = run.MakeRuu("RUU_Fail.exe", "layout=rom\n");
    ASSERT_TRUE(run.DropAndWait(ruu));
    EXPECT_EQ(run.Captions(), (std::vector<std::string>{kTextStarted, kTextExtracting, kTextCopyFailed}));
    EXPECT_EQ(run.Positions().back(), 65);
    EXPECT_TRUE(run.PackagesInTemp().empty());
    EXPECT_TRUE(run.OwnProcesses().empty());
}

TEST(Runs, RefusedNamesStartNothing) {
    struct Case {
        const char* text;
    };
    for (Case c : {Case{"C:\\RUU\\RUU_x.eXe"}, Case{"C:\\RUU\\RUU_x.exE"}, Case{"ex"},
                   Case{"C:\\RUU\\a.exe\r\nC:\\RUU\\b.exe\r\n"}, Case{"C:\\RUU\\rom.zip"}}) {
        RunHarness run;
        // A refused drop still cleans the Temp tree, as every drop does, on its worker.
        CreateDirectoryA((run.Temp() + "old").c_str(), nullptr);
        HANDLE stale =
            CreateFileA((run.Temp() + "old\\rom_01.zip").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(stale);
        ASSERT_TRUE(platform::FileExists(run.Temp() + "old\\rom_01.zip"));
        BoxAnswerer box(kRefusedTitle, IDOK);
        ASSERT_TRUE(run.DropAndWait(c.text)) << c.text;
        ASSERT_TRUE(box.Wait()) << c.text;
        ASSERT_EQ(box.Count(), 1) << c.text;
        EXPECT_EQ(box.Text(), kRefusedText);
        EXPECT_TRUE(run.Events().empty()) << c.text;
        EXPECT_EQ(ui::gDroppedPath, c.text);
        EXPECT_FALSE(platform::FileExists(run.Temp() + "old\\rom_01.zip")) << c.text;
    }
}

TEST(Runs, EveryAcceptedSpellingRuns) {
    for (const char* name : {"RUU_UP.EXE", "RUU_Cap.Exe", "setup.exe"}) {
        RunHarness run;
        std::string ruu = run.MakeRuu(name, "layout=rom\n");
        ASSERT_TRUE(run.DropAndWait(ruu)) << name;
        EXPECT_EQ(run.Captions().back(), kTextFinished) << name;
        EXPECT_TRUE(platform::FileExists(run.Desktop() + kPackageName)) << name;
    }
}

TEST(Runs, NameEndingInExeWithoutADotPassesTheCheck) {
    // Whether the shell then starts such a file differs between systems; the check itself
    // looks at the last three letters only and shows no refusal.
    RunHarness run;
    std::string ruu = run.MakeRuu("ruuexe", "layout=rom\n");
    BoxAnswerer refused(kRefusedTitle, IDOK, 2000);
    ASSERT_TRUE(run.DropAndWait(ruu));
    EXPECT_EQ(refused.Count(), 0);
    ASSERT_FALSE(run.Captions().empty());
    EXPECT_TRUE(run.Captions().back() == kTextFinished || run.Captions().back() == kTextStartFailed);
}

TEST(Runs, PackageOnTheDesktopIsReplacedOnlyAfterYes) {
    struct Case {
        const char* existing;
        int button;
    };
    for (Case c : {Case{"rom_02.zip", IDNO}, Case{"rom_02.zip", IDYES}, Case{"rom.zip", IDYES}}) {
        RunHarness run;
        std::string existing = run.Desktop() + c.existing;
        HANDLE file = CreateFileA(existing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        WriteFile(file, "old", 3, nullptr, nullptr);
        CloseHandle(file);
        // A stale package of an earlier run in the Temp tree goes before the question.
        CreateDirectoryA((run.Temp() + "old").c_str(), nullptr);
        CopyFileA(existing.c_str(), (run.Temp() + "old\\rom.zip").c_str(), FALSE);

        std::string ruu = run.MakeRuu("RUU_Again.exe", "layout=rom\n");
        BoxAnswerer box("请选择", c.button);
        ASSERT_TRUE(run.DropAndWait(ruu));
        ASSERT_TRUE(box.Wait());
        ASSERT_EQ(box.Count(), 1);
        EXPECT_EQ(box.Text(), "桌面上发现有卡刷包存在,如果继续将覆盖桌面上的卡刷包,是否继续？");
        EXPECT_FALSE(platform::FileExists(run.Temp() + "old\\rom.zip"));
        EXPECT_EQ(ui::gDroppedPath, ruu);
        if (c.button == IDNO) {
            EXPECT_TRUE(run.Events().empty());
            EXPECT_EQ(run.LogOf(ruu), "");  // never started
            EXPECT_EQ(ReadFileBytes(existing), "old");
        } else {
            EXPECT_EQ(run.Captions().back(), kTextFinished);
            EXPECT_EQ(Head(run.Desktop() + kPackageName, 18), "QF-PACKAGE rom.zip");
        }
    }
}

TEST(Runs, NoQuestionWithoutAPackageOnTheDesktop) {
    RunHarness run;
    std::string ruu = run.MakeRuu("RUU_Quiet.exe", "layout=rom\n");
    BoxAnswerer box("请选择", IDYES, 3000);
    ASSERT_TRUE(run.DropAndWait(ruu));
    EXPECT_EQ(box.Count(), 0);
    EXPECT_EQ(run.Captions().back(), kTextFinished);
}

TEST(Runs, DropDuringARunIsRefusedAndChangesNothing) {
    RunHarness run;
    std::string first = run.MakeRuu("RUU_First.exe", "layout=rom\nwizardDelayMs=2500\n");
    std::string second = run.MakeRuu("RUU_Second.exe", "layout=halves\n");
    BoxAnswerer busy("请稍候", IDOK);
    ui::OnFileDropped(first);
    ASSERT_TRUE(ui::ExtractionRunning());
    // Wait until the first RUU has unpacked: a second clean-up would delete its package.
    ASSERT_TRUE(run.PumpUntil([&] { return Contains(run.LogOf(first), "unpacked"); }, 20000));
    ui::OnFileDropped(second);
    ASSERT_TRUE(busy.Wait());
    ASSERT_EQ(busy.Count(), 1);
    EXPECT_EQ(busy.Text(), "正在提取卡刷包,请等待本次提取完成后再拖放文件！");
    EXPECT_EQ(ui::gDroppedPath, first);
    EXPECT_EQ(run.PackagesInTemp().size(), 1u);  // not cleaned by the refused drop

    ASSERT_TRUE(run.PumpUntil([] { return !ui::ExtractionRunning(); }, 60000));
    EXPECT_EQ(run.Captions().back(), kTextFinished);
    EXPECT_TRUE(platform::FileExists(run.Desktop() + kPackageName));
    EXPECT_FALSE(platform::FileExists(run.Desktop() + kFirstHalfName));
    EXPECT_EQ(run.LogOf(second), "");
}

TEST(Runs, StartThatFailsIsReported) {
    // Also when the first start asked for elevation and the start at the user's level fails.
    for (bool elevation : {false, true}) {
        RunHarness run;
        RunSettings settings;
        settings.start.firstStartNeedsElevation = elevation;
        ASSERT_TRUE(run.RunAndWait(run.RuuFolder() + "Missing_RUU.exe", settings, 20000)) << elevation;
        EXPECT_EQ(run.Captions(), (std::vector<std::string>{kTextStartFailed})) << elevation;
        EXPECT_TRUE(run.Positions().empty());
        EXPECT_TRUE(platform::GetControlProperty(run.Status(), platform::ControlProperty::Visible).number);
    }
    // A drop shows the start text at once, before the start is tried.
    RunHarness run;
    ASSERT_TRUE(run.DropAndWait(run.RuuFolder() + "Missing_RUU.exe", 20000));
    EXPECT_EQ(run.Captions(), (std::vector<std::string>{kTextStarted, kTextStartFailed}));
}

TEST(Runs, TheDropsCleanOfTheTempTreeHasEndedBeforeTheRuuStarts) {
    RunHarness run;
    // Enough folders for the clean to take far longer than starting the RUU, strays among them.
    std::vector<std::string> strays = testsupport::MakeStrayTree(run.Temp(), 80, 49);
    ASSERT_EQ(strays.size(), 80u);
    std::string list = run.RuuFolder() + "strays.txt";
    {
        std::string lines;
        for (const std::string& stray : strays) lines += stray + "\r\n";
        ASSERT_TRUE(testsupport::WriteFileBytes(list, fixtures::Bytes(lines.begin(), lines.end())));
    }
    std::string ruu = run.MakeRuu("RUU_Order.exe", "layout=rom\nstrayList=" + list + "\n");
    ASSERT_TRUE(run.DropAndWait(ruu));
    // The stand-in looks for the strays before anything else.
    std::string log = run.LogOf(ruu);
    EXPECT_TRUE(Contains(log, "strays left 0\r\n")) << log;
    EXPECT_EQ(run.Captions().back(), kTextFinished);
    EXPECT_EQ(testsupport::CountExisting(strays), 0);
}

TEST(Runs, RuuEndingWithoutAWizardEndsTheWait) {
    RunHarness run;
    std::string ruu = run.MakeRuu("RUU_Quits.exe", "layout=rom\nwizard=0\nexitAfterMs=800\n");
    ASSERT_TRUE(run.DropAndWait(ruu, 30000));
    EXPECT_EQ(run.Captions(), (std::vector<std::string>{kTextStarted, kTextNoWizard}));
    EXPECT_LT(run.Positions().back(), 50);
    EXPECT_FALSE(platform::FileExists(run.Desktop() + kPackageName));
    EXPECT_TRUE(run.PackagesInTemp().empty());
}

TEST(Runs, WaitLimitEndsTheRunsProcessesOnly) {
    RunHarness run;
    // An unrelated program with the dropped file's name, and an unrelated "ARUWizard.exe".
    std::string elsewhere = run.Temp() + "..\\Other\\";
    CreateDirectoryA(elsewhere.c_str(), nullptr);
    std::string twin = run.MakeRuu("RUU_Stuck.exe", "layout=\nruuDialog=0\nwizard=0\n", elsewhere);
    std::string wizardTwin = run.MakeRuu("ARUWizard.exe", "", elsewhere);
    unsigned long twinId = run.StartUnrelated("\"" + twin + "\"");
    unsigned long wizardId =
        run.StartUnrelated("\"" + wizardTwin + "\" --wizard \"" + elsewhere + "w.log\" \"Other Update\" 0");

    std::string ruu = run.MakeRuu("RUU_Stuck.exe", "layout=rom\nwizard=0\n");
    RunSettings settings;
    settings.waitLimitMs = 2000;
    settings.creepStepMs = 200;
    std::thread worker([&] { RunExtraction(ruu, {run.Status(), run.Bar()}, settings); });
    bool done =
        run.PumpUntil([&] { return Contains(run.LogOf(ruu), "unpacked") && run.Captions().size() == 2; }, 30000);
    run.Pump(200);
    worker.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(run.Captions().back(), kTextNoWizard);
    // The bar crept while waiting, by whole steps, and never reached 50.
    std::vector<int> positions = run.Positions();
    EXPECT_GT(positions.size(), 3u);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_LT(positions.back(), 50);
    // Only the run's own RUU was ended.
    EXPECT_TRUE(run.IsRunning(twinId));
    EXPECT_TRUE(run.IsRunning(wizardId));
    std::vector<unsigned long> left = run.OwnProcesses();
    EXPECT_EQ(left.size(), 2u);
}

TEST(Runs, LargePackageOnOneVolumeIsLinkedAtOnce) {
    RunHarness run;
    std::string ruu = run.MakeRuu("RUU_Big.exe", "layout=rom\nsize=67108864\n");
    ASSERT_TRUE(run.DropAndWait(ruu));
    ExpectFinishedSequence(run);
    std::vector<int> positions = run.Positions();
    // A link takes no time: the bar jumps from 65 to 100 with nothing between.
    EXPECT_EQ(std::count_if(positions.begin(), positions.end(), [](int p) { return p > 65 && p < 100; }), 0);
    EXPECT_EQ(FileSize(run.Desktop() + kPackageName), 67108864u);
    EXPECT_TRUE(run.PackagesInTemp().empty());  // the desktop name outlives the Temp name
}

TEST(Runs, LargePackageOnAnotherDeviceIsCopiedWithAMovingBar) {
    std::string other = testsupport::MakeFolderOnOtherDevice();
    if (other.empty()) GTEST_SKIP() << "no second device";
    std::vector<int> positions;
    std::string copied;
    {
        RunHarness run;
        run.SetDesktop(other);
        std::string ruu = run.MakeRuu("RUU_Far.exe", "layout=halves\nsize=41943040\n");
        ASSERT_TRUE(run.DropAndWait(ruu));
        EXPECT_EQ(run.Captions().back(), kTextFinished);
        positions = run.Positions();
        copied = ReadFileBytes(other + kSecondHalfName);
        EXPECT_TRUE(run.PackagesInTemp().empty());
    }
    testsupport::RemoveTree(other);
    // The whole copy, byte for byte, against what the stand-in wrote: its head, then the byte
    // at offset i is i mod 251.
    std::string expected = "QF-PACKAGE rom_02.zip\n";
    expected.reserve(41943040);
    while (expected.size() < 41943040) expected += static_cast<char>(expected.size() % 251);
    EXPECT_EQ(copied.size(), expected.size());
    auto differ = std::mismatch(copied.begin(), copied.end(), expected.begin(), expected.end());
    EXPECT_TRUE(differ.first == copied.end() && differ.second == expected.end())
        << "first difference at offset " << (differ.first - copied.begin());
    EXPECT_GE(std::count_if(positions.begin(), positions.end(), [](int p) { return p > 65 && p < 100; }), 5);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(positions.back(), 100);
}

TEST(Runs, OtherProgramsUpdateDialogsAreNeitherTakenNorHidden) {
    RunHarness run;
    std::string elsewhere = run.Temp() + "..\\Other\\";
    CreateDirectoryA(elsewhere.c_str(), nullptr);
    std::string program = run.MakeRuu("Updater.exe", "", elsewhere);
    struct Unrelated {
        const char* how;
        std::string log;
        unsigned long id = 0;
    };
    // One in plain view, one hidden and topmost: the kind a tray program keeps, which stays
    // ahead of every other dialog in the window order.
    std::vector<Unrelated> others{{"visible", elsewhere + "visible.log"}, {"hidden,topmost", elsewhere + "hidden.log"}};
    for (Unrelated& u : others) {
        u.id = run.StartUnrelated("\"" + program + "\" --dialog \"" + u.log + "\" \"Windows Update\" " + u.how);
    }
    ASSERT_TRUE(run.PumpUntil(
        [&] {
            return std::all_of(others.begin(), others.end(),
                               [](const Unrelated& u) { return Contains(ReadFileBytes(u.log), "ready"); });
        },
        60000))
        << "visible: " << ReadFileBytes(others[0].log) << "; hidden: " << ReadFileBytes(others[1].log)
        << "; running: " << run.IsRunning(others[0].id) << run.IsRunning(others[1].id);
    // Another program's "Update" dialog stays ahead of the wizard in the window order: the hidden
    // one is topmost. (The first "#32770" of all may be another test's when CTest runs tests
    // side by side, so it is looked for by its owner.)
    HWND hiddenTopmost = nullptr;
    for (HWND w = FindWindowA("#32770", nullptr); w; w = FindWindowExA(nullptr, w, "#32770", nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == others[1].id) hiddenTopmost = w;
    }
    ASSERT_NE(hiddenTopmost, nullptr);
    EXPECT_NE(GetWindowLongA(hiddenTopmost, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

    std::string ruu = run.MakeRuu("RUU_Busy_Desk.exe", "layout=rom\nwizardDelayMs=800\n");
    ASSERT_TRUE(run.DropAndWait(ruu));
    ExpectFinishedSequence(run);
    EXPECT_TRUE(platform::FileExists(run.Desktop() + kPackageName));
    EXPECT_TRUE(Contains(run.LogOf(ruu), "hidden ROM Update Utility"));

    for (const Unrelated& u : others) {
        EXPECT_TRUE(run.IsRunning(u.id)) << u.how;
        std::string log = ReadFileBytes(u.log);
        EXPECT_FALSE(Contains(log, "touched")) << u.how << ": " << log;
        EXPECT_FALSE(Contains(log, "hidden Windows")) << u.how << ": " << log;
    }
    bool visibleStillShown = false;
    for (HWND w = FindWindowA("#32770", nullptr); w; w = FindWindowExA(nullptr, w, "#32770", nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == others[0].id) visibleStillShown = IsWindowVisible(w) != FALSE;
    }
    EXPECT_TRUE(visibleStillShown);
}

TEST(Runs, WithoutADesktopFolderNothingIsAskedAndNothingPlaced) {
    RunHarness run;
    // The platform names no desktop: the bare package names would then be looked up, and
    // written, in the current folder, which here holds a package of its own.
    run.SetDesktop("");
    std::string current = run.Temp() + "..\\Current\\";
    CreateDirectoryA(current.c_str(), nullptr);
    HANDLE file = CreateFileA((current + kPackageName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    WriteFile(file, "mine", 4, nullptr, nullptr);
    CloseHandle(file);
    char saved[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, saved);
    SetCurrentDirectoryA(current.c_str());

    std::string ruu = run.MakeRuu("RUU_NoDesk.exe", "layout=rom\n");
    BoxAnswerer question("请选择", IDYES, 2000);
    bool done = run.DropAndWait(ruu);
    SetCurrentDirectoryA(saved);
    ASSERT_TRUE(done);
    EXPECT_EQ(question.Count(), 0);
    EXPECT_EQ(run.Captions().back(), kTextCopyFailed);
    EXPECT_EQ(ReadFileBytes(current + kPackageName), "mine");
    EXPECT_TRUE(run.PackagesInTemp().empty());
}

// ---- Whatever stands between the RUU and its wizard -------------------------------------------

namespace {

int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The performance-counter time the stand-in logged after the marker, none without one.
std::optional<long long> LoggedTime(const std::string& log, const std::string& marker) {
    size_t at = log.find(marker);
    if (at == std::string::npos) return std::nullopt;
    return std::stoll(log.substr(at + marker.size()));
}

// When the harness saw the caption first, none when it never came.
std::optional<long long> CaptionTime(const RunHarness& run, const std::string& caption) {
    for (size_t i = 0; i < run.Events().size(); ++i) {
        if (run.Events()[i] == "caption:" + caption) return run.EventTimes()[i];
    }
    return std::nullopt;
}

}  // namespace

TEST(Runs, WizardBehindLaunchersThatExitAtOnceIsFoundHiddenAndEnded) {
    struct Case {
        const char* name;
        const char* scenario;
        int launchers;
        bool ruuDialog;
    };
    const Case cases[] = {
        {"one launcher", "layout=rom\nlaunchers=1\n", 1, true},
        {"two launchers", "layout=deeprom,halves\nlaunchers=2\n", 2, true},
        // The RUU itself is gone long before its wizard shows: the run lives on in the wizard.
        {"two launchers, the RUU gone at once",
         "layout=rom\nlaunchers=2\nruuDialog=0\nexitAfterMs=1\nwizardDelayMs=1500\n", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness run;
        // An ARUWizard.exe of somebody else's, with an "Update" dialog of its own, up before the run.
        std::string elsewhere = run.Temp() + "..\\Other\\";
        CreateDirectoryA(elsewhere.c_str(), nullptr);
        std::string otherWizard = run.MakeRuu("ARUWizard.exe", "", elsewhere);
        std::string otherLog = elsewhere + "other.log";
        unsigned long otherId =
            run.StartUnrelated("\"" + otherWizard + "\" --wizard \"" + otherLog + "\" \"Other Update\" 0");
        ASSERT_TRUE(run.PumpUntil([&] { return Contains(ReadFileBytes(otherLog), "shown Other Update"); }, 20000));

        std::string ruu = run.MakeRuu("RUU_Chain.exe", c.scenario);
        ASSERT_TRUE(run.DropAndWait(ruu, 60000));

        ExpectFinishedSequence(run);
        EXPECT_EQ(Head(run.Desktop() + kPackageName, 18), "QF-PACKAGE rom.zip");
        EXPECT_TRUE(run.PackagesInTemp().empty());
        std::string log = run.LogOf(ruu);
        // Each launcher started the next program and was gone before the wizard came up.
        EXPECT_EQ(Occurrences(log, "launcher exits"), c.launchers) << log;
        EXPECT_LT(log.rfind("launcher exits"), log.find("shown ROM Update Utility")) << log;
        if (c.ruuDialog) {
            EXPECT_TRUE(Contains(log, "hidden RUU Setup")) << log;
        }
        EXPECT_TRUE(Contains(log, "hidden HTC RUU")) << log;
        EXPECT_TRUE(Contains(log, "hidden ROM Update Utility")) << log;
        // Every process of the run was ended; the other wizard runs on, untouched.
        EXPECT_EQ(run.OwnProcesses(), std::vector<unsigned long>{otherId});
        EXPECT_TRUE(run.IsRunning(otherId));
        EXPECT_FALSE(Contains(ReadFileBytes(otherLog), "hidden")) << ReadFileBytes(otherLog);
    }
}

TEST(Runs, OrphanThatOutlivesTheRuuHoldsTheRunUntilItExits) {
    RunHarness run;
    // No wizard; the RUU quits soon, and a process it started through a launcher goes on
    // unpacking for 3 s after it, then writes its package and exits.
    std::string ruu = run.MakeRuu("RUU_Orphan.exe", "layout=\nwizard=0\nlaunchers=1\nexitAfterMs=300\norphanMs=3000\n");
    ASSERT_TRUE(run.DropAndWait(ruu, 60000));

    EXPECT_EQ(run.Captions(), (std::vector<std::string>{kTextStarted, kTextNoWizard}));
    std::string log = run.LogOf(ruu);
    ASSERT_LT(log.find("exited"), log.find("orphan alone")) << log;
    std::optional<long long> orphanGone = LoggedTime(log, "orphan exits @");
    std::optional<long long> cancelled = CaptionTime(run, kTextNoWizard);
    ASSERT_TRUE(orphanGone) << log;
    ASSERT_TRUE(cancelled);
    EXPECT_GT(*cancelled, *orphanGone);
    EXPECT_LT(*cancelled - *orphanGone, 10000000);
    // The package the orphan wrote last went with the clean-up, which came after it.
    EXPECT_TRUE(run.PackagesInTemp().empty());
    EXPECT_TRUE(run.OwnProcesses().empty());
}

TEST(Runs, ProcessTreeWhereNoJobCanBeHadAndTheStartAtTheUsersLevel) {
    struct Case {
        const char* name;
        bool refuseJob;
        bool elevation;
    };
    const Case cases[] = {
        {"job", false, false},
        {"process tree", true, false},
        {"job, elevation demanded", false, true},
        {"process tree, elevation demanded", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness run;
        std::string ruu = run.MakeRuu("RUU_Paths.exe", "layout=rom\n");
        RunSettings settings;
        settings.start.refuseJob = c.refuseJob;
        settings.start.firstStartNeedsElevation = c.elevation;
        ASSERT_TRUE(run.RunAndWait(ruu, settings));

        ExpectFinishedSequence(run);
        EXPECT_EQ(Head(run.Desktop() + kPackageName, 18), "QF-PACKAGE rom.zip");
        EXPECT_TRUE(run.PackagesInTemp().empty());
        EXPECT_TRUE(run.OwnProcesses().empty());
        std::string log = run.LogOf(ruu);
        EXPECT_TRUE(Contains(log, "hidden RUU Setup")) << log;
        EXPECT_TRUE(Contains(log, "hidden ROM Update Utility")) << log;
        // What the RUU was given: the compatibility layer only after a refused first start, and
        // a job only where one could be had.
        EXPECT_TRUE(Contains(log, c.elevation ? "compat layer RunAsInvoker\r\n" : "compat layer none\r\n")) << log;
        EXPECT_TRUE(Contains(log, c.refuseJob ? "ruu in job no\r\n" : "ruu in job yes\r\n")) << log;
        EXPECT_TRUE(Contains(log, c.refuseJob ? "wizard in job no\r\n" : "wizard in job yes\r\n")) << log;
    }
    // The variable went to the children only.
    EXPECT_EQ(GetEnvironmentVariableA("__COMPAT_LAYER", nullptr, 0), 0u);
}
