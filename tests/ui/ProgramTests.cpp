// SPDX-License-Identifier: MIT
// The built program itself, started as a user starts it and driven only from outside: its
// window under two locales, a real drag of the stand-in RUU onto it, Esc, closing during a run,
// a start whose browser control cannot be made, a log-off that is called off, an RUU named on
// the command line, and the keyboard after the RUU's active dialog is hidden, also on the X
// keyboard after earlier runs, with openbox as with no window manager.
#include "extraction/Extraction.h"
#include "platform/Files.h"
#include "platform/AnsiText.h"
#include "support/BoxAnswerer.h"
#include "support/Frame.h"
#include "support/GeneratedRuu.h"
#include "support/Leftovers.h"
#include "support/ProgramHarness.h"
#include "support/TempFolder.h"
#include "support/WindowManager.h"
#include "support/WineHost.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <ostream>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The harness is this file's vocabulary: the program, its window and the run's folders.
using namespace testsupport;

namespace {

// The client area at 96 DPI; the frame around it is the system's (AdjustWindowRectEx).
constexpr int kClientWidth = 387;
constexpr int kClientHeight = 194;
constexpr char kOverwriteTitle[] = "请选择";
constexpr char kOverwriteQuestion[] = "桌面上发现有卡刷包存在,如果继续将覆盖桌面上的卡刷包,是否继续？";
constexpr char kStartFailedTitle[] = "启动失败";

// Hang guards only: nothing here is meant to measure speed.
constexpr DWORD kRunTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 5000;

void ExpectExitWithin(Program& program, DWORD timeoutMs, DWORD expected) {
    DWORD code = 0x12345678;
    ASSERT_TRUE(program.WaitForExit(timeoutMs, code)) << "still running after " << timeoutMs << " ms";
    EXPECT_EQ(code, expected);
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(GetFileAttributesA((ProgramFolder() + "Quillfen.exe").c_str()), INVALID_FILE_ATTRIBUTES)
            << "Quillfen.exe is not beside the test";
    }

    // The program started with the area's Temp folder, its window found together with the
    // status label and the bar a run shows. Call through ASSERT_NO_FATAL_FAILURE.
    void StartForRun(const RunArea& area, const std::wstring& arguments = {}) {
        program_.emplace(Launch{Launch::Inherited, false, area.Temp(), arguments});
        ASSERT_TRUE(program_->Started());
        window_ = program_->WaitForWindow();
        ASSERT_NE(window_, nullptr);
        parts_ = FindWatched(window_);
        ASSERT_NE(parts_.status, nullptr);
        ASSERT_NE(parts_.bar, nullptr);
    }

    std::optional<Program> program_;
    HWND window_ = nullptr;
    Watched parts_;
};

// ---- The window, and a start that fails, under two locales ------------------------------------

struct LocaleCase {
    const char* name;
    Launch::Locale locale;
};

const auto kLocales = ::testing::Values(LocaleCase{"C", Launch::English}, LocaleCase{"zh_CN", Launch::Chinese});
std::string LocaleName(const ::testing::TestParamInfo<LocaleCase>& info) { return info.param.name; }
void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }

class ProgramWindow : public ProgramTest, public ::testing::WithParamInterface<LocaleCase> {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (!RunningUnderWine()) GTEST_SKIP() << "the locale is chosen through Wine's host";
    }
};

class ProgramStartFailure : public ProgramWindow {};

}  // namespace

TEST_P(ProgramWindow, FoundByCaptionWithItsSizePlaceAndTopmost) {
    Program program({GetParam().locale, false, "", {}});
    ASSERT_TRUE(program.Started());
    HWND window = program.WaitForWindow();
    ASSERT_NE(window, nullptr);

    // The caption alone finds it, and reads back exactly through the wide call.
    EXPECT_EQ(FindWindowW(nullptr, Wide(kCaption).c_str()), window);
    EXPECT_EQ(WindowText(window), Wide(kCaption));

    RECT client = {};
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, kClientWidth);
    EXPECT_EQ(client.bottom, kClientHeight);
    const SIZE outer = OuterSizeAround(window, kClientWidth, kClientHeight);
    RECT place = {};
    ASSERT_TRUE(GetWindowRect(window, &place));
    EXPECT_EQ(place.right - place.left, outer.cx);
    EXPECT_EQ(place.bottom - place.top, outer.cy);
    EXPECT_EQ(place.left, (GetSystemMetrics(SM_CXSCREEN) - outer.cx) / 2);
    EXPECT_EQ(place.top, (GetSystemMetrics(SM_CYSCREEN) - outer.cy) / 2);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);

    // Idle: the status label and the bar are there, hidden.
    Watched parts = FindWatched(window);
    ASSERT_NE(parts.status, nullptr);
    ASSERT_NE(parts.bar, nullptr);
    EXPECT_FALSE(IsWindowVisible(parts.status));
    EXPECT_FALSE(IsWindowVisible(parts.bar));

    SaveScreenshot(window, GetParam().locale == Launch::Chinese ? "idle-zh_CN.png" : "idle.png");
}

INSTANTIATE_TEST_SUITE_P(Locales, ProgramWindow, kLocales, LocaleName);

TEST_P(ProgramStartFailure, BrowserThatCannotBeMadeGivesABoxAndExitCodeMinusOne) {
    Program program({GetParam().locale, true, "", {}});
    ASSERT_TRUE(program.Started());
    std::wstring okText;
    BoxAnswerer box(kStartFailedTitle, IDOK, kWindowTimeoutMs, program.Id(),
                    [&](HWND found) { okText = WindowText(GetDlgItem(found, IDOK)); });
    ASSERT_TRUE(box.Wait()) << "no box titled " << Utf8(Wide(kStartFailedTitle));
    std::printf("box (%s): %s\n", GetParam().name, Utf8(Wide(box.Text())).c_str());
    EXPECT_TRUE(Contains(box.Text(), "超文本浏览框1")) << Utf8(Wide(box.Text()));
    ExpectExitWithin(program, kExitTimeoutMs, 0xFFFFFFFF);
    EXPECT_EQ(FindWindowW(nullptr, Wide(kCaption).c_str()), nullptr);
    // Wine labels the box's button in the language of the locale the program started with:
    // proof that the locale reached the program.
    EXPECT_EQ(okText, GetParam().locale == Launch::Chinese ? Wide("确定") : L"OK") << Utf8(okText);
}

INSTANTIATE_TEST_SUITE_P(Locales, ProgramStartFailure, kLocales, LocaleName);

// ---- Keys and closing ------------------------------------------------------------------

namespace {

// Esc as the user presses it: the window comes to the front, then the key goes down and up.
void PressEscOn(HWND window) {
    SetForegroundWindow(window);
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == window; }, 5000));
    INPUT keys[2] = {};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = VK_ESCAPE;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(2, keys, sizeof(INPUT)), 2u);
}

// The Close button's command, as the title bar sends it.
void PressCloseOn(HWND window) { PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

}  // namespace

TEST_F(ProgramTest, EscClosesTheWindowWithExitCodeZero) {
    RunArea area;
    Program program({Launch::Inherited, false, area.Temp(), {}});
    ASSERT_TRUE(program.Started());
    HWND window = program.WaitForWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_NO_FATAL_FAILURE(PressEscOn(window));
    ExpectExitWithin(program, kExitTimeoutMs, 0);
}

TEST_F(ProgramTest, ClosingDuringARunExitsAtOnceWithExitCodeZeroAndEndsTheRun) {
    struct Case {
        const char* name;
        void (*close)(HWND);
    };
    for (const Case& c : {Case{"Esc", PressEscOn}, Case{"Close button", PressCloseOn}}) {
        SCOPED_TRACE(c.name);
        DesktopPackages desktop;
        RunArea area;
        // The wizard, started through a launcher that exits at once, comes only after a long
        // time: the run is still waiting for it when the window is closed.
        std::string ruu = area.MakeRuu("RUU_Slow.exe", "layout=rom\nlaunchers=1\nwizardDelayMs=60000\n");
        ASSERT_FALSE(ruu.empty());
        ASSERT_NO_FATAL_FAILURE(StartForRun(area));

        ASSERT_TRUE(DropFile(ruu, window_, area.Path())) << LastDragReport();
        RunWatcher watcher(parts_);
        ASSERT_TRUE(watcher.Until({extraction::kTextStarted}, kRunTimeoutMs)) << watcher.Describe();
        // The RUU has unpacked and its wizard shows only its first dialog: the run is waiting.
        ASSERT_TRUE(WaitUntil([&] { return Contains(ReadFileBytes(ruu + ".log"), "shown HTC RUU"); }, kRunTimeoutMs))
            << ReadFileBytes(ruu + ".log");
        EXPECT_FALSE(area.PackagesInTemp().empty());
        // The RUU and its wizard run from below the test's folders, where the checks look.
        std::vector<unsigned long> ids = area.OwnProcesses();
        EXPECT_GE(ids.size(), 2u);
        // Held open so that their ends can be waited for: none of them ends on its own while the
        // wizard is a minute away, so every end that comes is the program's doing.
        std::vector<HANDLE> running;
        for (unsigned long id : ids) {
            if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id)) running.push_back(process);
        }
        EXPECT_EQ(running.size(), ids.size());

        ASSERT_NO_FATAL_FAILURE(c.close(window_));
        ExpectExitWithin(*program_, kExitTimeoutMs, 0);
        EXPECT_FALSE(platform::FileExists(desktop.Folder() + extraction::kPackageName));
        // Every process of the run went with the program (the bound only guards against a hang).
        for (HANDLE process : running) {
            EXPECT_EQ(WaitForSingleObject(process, kRunTimeoutMs), WAIT_OBJECT_0) << GetProcessId(process);
            CloseHandle(process);
        }
        EXPECT_TRUE(WaitUntil([&] { return area.OwnProcesses().empty(); }, kRunTimeoutMs))
            << area.OwnProcesses().size() << " processes of the run still running";
        program_.reset();
    }
}

// ---- A real drop ---------------------------------------------------------------------------

TEST_F(ProgramTest, RealDropWithAPackageOnTheDesktopAsksThenExtractsToTheDesktop) {
    DesktopPackages desktop;
    RunArea area;
    ASSERT_FALSE(desktop.Folder().empty());
    std::string existing = desktop.Folder() + extraction::kPackageName;
    ASSERT_TRUE(WriteOldPackage(existing));
    std::string ruu = area.MakeRuu("RUU_Program_1.0.exe", "layout=rom\n");
    ASSERT_FALSE(ruu.empty());

    ASSERT_NO_FATAL_FAILURE(StartForRun(area));
    Program& program = *program_;
    HWND window = window_;
    const Watched& parts = parts_;

    BoxAnswerer question(kOverwriteTitle, IDYES, kRunTimeoutMs, program.Id());
    ASSERT_TRUE(DropFile(ruu, window, area.Path())) << LastDragReport();
    ASSERT_TRUE(question.Wait()) << "no overwrite question";
    EXPECT_EQ(question.Count(), 1);
    EXPECT_EQ(question.Text(), kOverwriteQuestion);

    RunWatcher watcher(parts);
    ASSERT_TRUE(watcher.Until({extraction::kTextFinished, extraction::kTextNotFound, extraction::kTextCopyFailed,
                               extraction::kTextNoWizard, extraction::kTextStartFailed},
                              kRunTimeoutMs))
        << watcher.Describe();
    watcher.UntilPosition(100, kRunTimeoutMs);
    std::printf("observed:\n%s", watcher.Describe().c_str());

    // The texts seen are, in order, a part of what a run shows, from its first to its last.
    std::vector<std::string> texts = watcher.Texts();
    std::vector<std::string> expected = {extraction::kTextStarted, extraction::kTextExtracting,
                                         extraction::kTextFinished};
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), extraction::kTextStarted) << watcher.Describe();
    EXPECT_EQ(texts.back(), extraction::kTextFinished) << watcher.Describe();
    std::vector<long> order;
    for (const std::string& t : texts) {
        order.push_back(std::find(expected.begin(), expected.end(), t) - expected.begin());
    }
    EXPECT_TRUE(std::adjacent_find(order.begin(), order.end(), std::greater_equal<long>()) == order.end() &&
                order.back() < static_cast<long>(expected.size()))
        << watcher.Describe();
    std::vector<int> positions = watcher.Positions();
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.front(), 10) << watcher.Describe();
    EXPECT_EQ(positions.back(), 100) << watcher.Describe();
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << watcher.Describe();
    // The label and the bar were hidden before the run and shown by it.
    const std::vector<std::string>& events = watcher.Events();
    EXPECT_NE(std::find(events.begin(), events.end(), "shown:status"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "shown:bar"), events.end());

    SaveScreenshot(window, "finished.png");

    EXPECT_EQ(ReadFileBytes(existing).substr(0, 18), "QF-PACKAGE rom.zip");
    EXPECT_EQ(question.Count(), 1);
    // It was the stand-in, started by the program, whose wizard the run found and hid.
    EXPECT_TRUE(Contains(ReadFileBytes(ruu + ".log"), "hidden ROM Update Utility")) << ReadFileBytes(ruu + ".log");
    // The run ends the RUU and cleans the Temp tree after it reports the end.
    EXPECT_TRUE(WaitUntil([&] { return area.OwnProcesses().empty(); }, 10000)) << "stand-in processes still run";
    EXPECT_TRUE(WaitUntil([&] { return area.PackagesInTemp().empty(); }, 10000));
    for (const std::string& left : area.PackagesInTemp()) ADD_FAILURE() << "left in Temp: " << left;

    // The window stays open and idle after the run; closing it ends the program cleanly.
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    ExpectExitWithin(program, kExitTimeoutMs, 0);
}

// ---- A log-off that is called off ----------------------------------------------------------

TEST_F(ProgramTest, DropAfterACancelledLogOffStartsARun) {
    DesktopPackages desktop;
    RunArea area;
    std::string ruu = area.MakeRuu("RUU_LogOff.exe", "layout=rom\n");
    ASSERT_FALSE(ruu.empty());
    ASSERT_NO_FATAL_FAILURE(StartForRun(area));
    Program& program = *program_;
    HWND window = window_;
    const Watched& parts = parts_;

    // What the system sends first: the query. The program agrees and stops taking drops, so a
    // drag onto it now finds no target (the drag source sees it refused).
    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer));
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
    EXPECT_FALSE(DropFile(ruu, window, area.Path())) << "a drop was taken after the query:\n" << LastDragReport();
    EXPECT_EQ(WindowText(parts.status), L"");

    // Then the news that the session does not end after all.
    ASSERT_TRUE(SendMessageTimeoutW(window, WM_ENDSESSION, FALSE, 0, SMTO_ABORTIFHUNG, 5000, &answer));

    ASSERT_TRUE(DropFile(ruu, window, area.Path())) << LastDragReport();
    RunWatcher watcher(parts);
    ASSERT_TRUE(watcher.Until({extraction::kTextStarted, extraction::kTextExtracting, extraction::kTextFinished},
                              kRunTimeoutMs))
        << "the drop started no run:\n"
        << watcher.Describe();
    ASSERT_TRUE(watcher.Until({extraction::kTextFinished}, kRunTimeoutMs)) << watcher.Describe();
    EXPECT_EQ(ReadFileBytes(desktop.Folder() + extraction::kPackageName).substr(0, 18), "QF-PACKAGE rom.zip");
    EXPECT_TRUE(WaitUntil([&] { return area.OwnProcesses().empty(); }, 10000));

    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    ExpectExitWithin(program, kExitTimeoutMs, 0);
}

// ---- An RUU whose package is read out of the file ---------------------------------------------

TEST_F(ProgramTest, RealDropOfAnRuuWithItsSetupDataPlacesThePackageWithoutStartingIt) {
    DesktopPackages desktop;
    RunArea area;
    std::string ruu = area.MakeRuu("RUU_Setup_2.0.exe", "layout=rom\n");
    ASSERT_FALSE(ruu.empty());
    // The stand-in's own image with a cabinet holding rom.zip appended as a setup launcher does.
    fixtures::CabinetEntry rom = fixtures::MakeEntry(extraction::kPackageName, "", fixtures::kSupportGroup, 600000, 77);
    fixtures::Bytes exe = testsupport::StandInWithSetup({rom}, 6, fixtures::LauncherStyle::kStream);
    ASSERT_TRUE(testsupport::WriteFileBytes(ruu, exe));

    ASSERT_NO_FATAL_FAILURE(StartForRun(area));
    ASSERT_TRUE(DropFile(ruu, window_, area.Path())) << LastDragReport();
    RunWatcher watcher(parts_);
    ASSERT_TRUE(watcher.Until({extraction::kTextFinished}, kRunTimeoutMs)) << watcher.Describe();
    watcher.UntilPosition(100, kRunTimeoutMs);
    std::vector<int> positions = watcher.Positions();
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back(), 100) << watcher.Describe();
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << watcher.Describe();

    std::vector<std::uint8_t> expected = fixtures::PatternBytes(77, rom.size);
    EXPECT_TRUE(ReadFileBytes(desktop.Folder() + extraction::kPackageName) ==
                std::string(expected.begin(), expected.end()));
    // Nothing of the RUU ran: no log, no process, nothing unpacked.
    EXPECT_EQ(ReadFileBytes(ruu + ".log"), "");
    EXPECT_TRUE(area.OwnProcesses().empty());
    EXPECT_TRUE(area.PackagesInTemp().empty());

    PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
    ExpectExitWithin(*program_, kExitTimeoutMs, 0);
}

// ---- An RUU named on the command line: its icon, "Open with", a prompt ----------------------

namespace {

// A folder below the area whose name no ANSI code page here holds (Hangul is in neither 936 nor
// 1252), with a file of the given bytes in it; removed again through the wide calls.
class WideNamedFile {
public:
    WideNamedFile(const std::string& parent, const fixtures::Bytes& bytes)
        : folder_(WideFromAnsi(parent) + L"RUU_\xD55C\xAE00"), file_(folder_ + L"\\RUU_\xD55C.exe") {
        CreateDirectoryW(folder_.c_str(), nullptr);
        HANDLE file = CreateFileW(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        DWORD written = 0;
        written_ = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                   written == bytes.size();
        CloseHandle(file);
    }
    ~WideNamedFile() {
        DeleteFileW(file_.c_str());
        RemoveDirectoryW(folder_.c_str());
    }
    WideNamedFile(const WideNamedFile&) = delete;
    WideNamedFile& operator=(const WideNamedFile&) = delete;

    bool Written() const { return written_; }
    const std::wstring& Path() const { return file_; }

private:
    std::wstring folder_;
    std::wstring file_;
    bool written_ = false;
};

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

}  // namespace

TEST_F(ProgramTest, StartedWithAnRuuAsItsArgumentPlacesThePackageWithNoDrop) {
    // The stand-in by its long path with spaces, as the shell passes a file dropped on the icon:
    // it is run. A generated RUU in a folder named beyond the ANSI code page: it is read out of
    // the file, which only works when the path reached the program whole.
    for (bool wideName : {false, true}) {
        SCOPED_TRACE(wideName ? "name beyond the ANSI code page" : "quoted long path with spaces");
        DesktopPackages desktop;
        RunArea area;
        fixtures::CabinetEntry rom =
            fixtures::MakeEntry(extraction::kPackageName, "", fixtures::kSupportGroup, 300000, 91);
        std::optional<WideNamedFile> wide;
        std::string ruu;
        if (wideName) {
            wide.emplace(area.Path(), testsupport::StandInWithSetup({rom}, 6, fixtures::LauncherStyle::kPlain));
            ASSERT_TRUE(wide->Written());
        } else {
            ruu = area.MakeRuu("RUU Open 1.0.exe", "layout=rom\n");
            ASSERT_FALSE(ruu.empty());
        }
        ASSERT_NO_FATAL_FAILURE(StartForRun(area, Quoted(wideName ? wide->Path() : WideFromAnsi(ruu))));
        RunWatcher watcher(parts_);
        ASSERT_TRUE(watcher.Until({extraction::kTextFinished, extraction::kTextNotFound, extraction::kTextCopyFailed,
                                   extraction::kTextNoWizard, extraction::kTextStartFailed},
                                  kRunTimeoutMs))
            << watcher.Describe();
        EXPECT_EQ(watcher.Text(), extraction::kTextFinished) << watcher.Describe();
        std::string placed = ReadFileBytes(desktop.Folder() + extraction::kPackageName);
        if (wideName) {
            std::vector<std::uint8_t> expected = fixtures::PatternBytes(91, rom.size);
            EXPECT_TRUE(placed == std::string(expected.begin(), expected.end()));
        } else {
            EXPECT_EQ(placed.substr(0, 18), "QF-PACKAGE rom.zip");
            EXPECT_TRUE(Contains(ReadFileBytes(ruu + ".log"), "unpacked")) << ReadFileBytes(ruu + ".log");
        }
        EXPECT_TRUE(WaitUntil([&] { return area.OwnProcesses().empty(); }, 10000));
        PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
        ExpectExitWithin(*program_, kExitTimeoutMs, 0);
        program_.reset();
    }
}

TEST_F(ProgramTest, AMissingPathOnTheCommandLineIsAnsweredAsADropOfAMissingFile) {
    DesktopPackages desktop;
    RunArea area;
    BoxAnswerer anyBox("错误：", IDOK, 3000);
    ASSERT_NO_FATAL_FAILURE(StartForRun(area, Quoted(WideFromAnsi(area.Path() + "RUU\\Missing RUU.exe"))));
    RunWatcher watcher(parts_);
    ASSERT_TRUE(watcher.Until({extraction::kTextStartFailed}, kRunTimeoutMs)) << watcher.Describe();
    EXPECT_TRUE(IsWindowVisible(parts_.status));
    EXPECT_FALSE(platform::FileExists(desktop.Folder() + extraction::kPackageName));
    EXPECT_FALSE(anyBox.Wait());
    PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
    ExpectExitWithin(*program_, kExitTimeoutMs, 0);
}

TEST_F(ProgramTest, APathThatIsNoExeOnTheCommandLineIsRefusedAsADropWouldBe) {
    DesktopPackages desktop;
    RunArea area;
    std::string notAnRuu = area.MakeRuu("RUU_Sum.exe", "layout=rom\n") + ".txt";
    {
        HANDLE file = CreateFileA(notAnRuu.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    BoxAnswerer refused(extraction::kRefusedTitle, IDOK, kRunTimeoutMs);
    ASSERT_NO_FATAL_FAILURE(StartForRun(area, Quoted(WideFromAnsi(notAnRuu))));
    ASSERT_TRUE(refused.Wait()) << "no refusal";
    EXPECT_EQ(refused.Text(), extraction::kRefusedText);
    // Nothing started, nothing shown.
    EXPECT_FALSE(IsWindowVisible(parts_.status));
    EXPECT_EQ(WindowText(parts_.status), L"");
    EXPECT_TRUE(area.OwnProcesses().empty());
    PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
    ExpectExitWithin(*program_, kExitTimeoutMs, 0);
}

TEST_F(ProgramTest, AnRuuOnTheCommandLineWithAPackageOnTheDesktopAsksFirst) {
    DesktopPackages desktop;
    RunArea area;
    std::string existing = desktop.Folder() + extraction::kPackageName;
    ASSERT_TRUE(WriteOldPackage(existing));
    std::string ruu = area.MakeRuu("RUU_Asks.exe", "layout=rom\n");
    BoxAnswerer question(kOverwriteTitle, IDYES, kRunTimeoutMs);
    ASSERT_NO_FATAL_FAILURE(StartForRun(area, Quoted(WideFromAnsi(ruu))));
    ASSERT_TRUE(question.Wait()) << "no overwrite question";
    EXPECT_EQ(question.Text(), kOverwriteQuestion);
    RunWatcher watcher(parts_);
    ASSERT_TRUE(watcher.Until({extraction::kTextFinished}, kRunTimeoutMs)) << watcher.Describe();
    EXPECT_EQ(ReadFileBytes(existing).substr(0, 18), "QF-PACKAGE rom.zip");
    EXPECT_EQ(question.Count(), 1);
    PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
    ExpectExitWithin(*program_, kExitTimeoutMs, 0);
}

// ---- The keyboard after the RUU's dialog is hidden ---------------------------------------------

TEST_F(ProgramTest, EscTypedAfterTheRuusActiveDialogIsHiddenClosesTheTool) {
    DesktopPackages desktop;
    RunArea area;
    // The wizard shows only its first dialog for a long time: the run is waiting when Esc comes.
    std::string ruu = area.MakeRuu("RUU_Keys.exe", "layout=rom\nwizardDelayMs=60000\n");
    ASSERT_NO_FATAL_FAILURE(StartForRun(area));
    ASSERT_TRUE(DropFile(ruu, window_, area.Path())) << LastDragReport();
    std::string log;
    ASSERT_TRUE(WaitUntil([&] { return Contains(log = ReadFileBytes(ruu + ".log"), "hidden HTC RUU"); }, kRunTimeoutMs))
        << log;
    // The RUU's dialog held the keyboard when the tool hid it: it had been activated and not
    // left before it was hidden.
    size_t active = log.find("active RUU Setup");
    size_t hidden = log.find("hidden RUU Setup");
    ASSERT_NE(active, std::string::npos) << log;
    ASSERT_NE(hidden, std::string::npos) << log;
    EXPECT_LT(active, hidden) << log;
    EXPECT_EQ(log.substr(active, hidden - active).find("inactive RUU Setup"), std::string::npos) << log;

    // The tool's window has the keyboard back, and Esc typed now (real keyboard input, sent to
    // whatever window has the keyboard) closes it.
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == window_; }, 5000))
        << "the foreground window is " << Utf8(WindowText(GetForegroundWindow())) << "\n"
        << ReadFileBytes(ruu + ".log");
    INPUT keys[2] = {};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = VK_ESCAPE;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(2, keys, sizeof(INPUT)), 2u);
    ExpectExitWithin(*program_, kExitTimeoutMs, 0);
    EXPECT_TRUE(WaitUntil([&] { return area.OwnProcesses().empty(); }, 2000))
        << area.OwnProcesses().size() << " processes of the run still running";
    program_.reset();
}

// ---- The X keyboard after earlier runs in the same Wine session ----------------------------------

namespace {

// Where the keyboard is, for a failure message: the foreground window and the program's thread's
// active and focus windows.
std::string KeyboardState(HWND window) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
    auto name = [](HWND w) { return w ? "\"" + Utf8(WindowText(w)) + "\"" : std::string("none"); };
    return "foreground " + name(GetForegroundWindow()) + ", the program's active " + name(info.hwndActive) +
           ", focus " + (info.hwndFocus ? Utf8(ClassOf(info.hwndFocus)) : std::string("none"));
}

struct WindowManagerCase {
    const char* name;
    bool openbox;
};

class XKeyboardAfterEarlierRuns : public ProgramTest, public ::testing::WithParamInterface<WindowManagerCase> {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (!RunningUnderWine() || !X11DragAvailable()) GTEST_SKIP() << "needs Wine's X11 driver, xdotool and GTK";
        if (GetParam().openbox && !testsupport::WindowManager::Available()) GTEST_SKIP() << "openbox is missing";
    }

    // One program process, started and later closed, for a run that ends in a box answered.
    void RunAnsweredBy(const RunArea& area, const char* title, int button, const std::function<void()>& drops) {
        ASSERT_NO_FATAL_FAILURE(StartForRun(area));
        BoxAnswerer box(title, button, kRunTimeoutMs, program_->Id());
        drops();
        EXPECT_TRUE(box.Wait()) << "no box titled " << Utf8(Wide(title));
        PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
        ExpectExitWithin(*program_, kExitTimeoutMs, 0);
        program_.reset();
    }
};

void PrintTo(const WindowManagerCase& c, std::ostream* out) { *out << c.name; }

}  // namespace

TEST_P(XKeyboardAfterEarlierRuns, EscPressedAfterClickingTheCaptionClosesTheToolWhileAHiddenDialogWaits) {
    DesktopPackages desktop;
    RunArea area;
    std::optional<testsupport::WindowManager> manager;
    if (GetParam().openbox) {
        manager.emplace(
            std::vector<std::string>{"Quillfen.exe", "RUU_Busy.exe", "ARUWizard.exe", "RUU_No.exe", "RUU_Esc.exe"},
            area.Path());
        if (manager->Refused()) GTEST_SKIP() << manager->Report();
        ASSERT_TRUE(manager->Running()) << manager->Report();
    }

    // A second drop during a run, refused.
    std::string busy = area.MakeRuu("RUU_Busy.exe", "layout=rom\nwizardDelayMs=60000\n");
    ASSERT_NO_FATAL_FAILURE(RunAnsweredBy(area, "请稍候", IDOK, [&] {
        ASSERT_TRUE(DropFile(busy, window_, area.Path())) << LastDragReport();
        ASSERT_TRUE(WaitUntil([&] { return Contains(ReadFileBytes(busy + ".log"), "hidden HTC RUU"); }, kRunTimeoutMs))
            << ReadFileBytes(busy + ".log");
        ASSERT_TRUE(DropFile(busy, window_, area.Path())) << LastDragReport();
    }));
    area.EndOwnProcesses();

    // The overwrite question, answered No.
    ASSERT_TRUE(WriteOldPackage(desktop.Folder() + extraction::kPackageName));
    std::string no = area.MakeRuu("RUU_No.exe", "layout=rom\n");
    ASSERT_NO_FATAL_FAILURE(RunAnsweredBy(
        area, kOverwriteTitle, IDNO, [&] { ASSERT_TRUE(DropFile(no, window_, area.Path())) << LastDragReport(); }));
    DeleteFileA((desktop.Folder() + extraction::kPackageName).c_str());

    // A drop that is no .exe, refused.
    std::string text = area.Path() + "RUU_Text.txt";
    ASSERT_TRUE(testsupport::WriteFileBytes(text, fixtures::Bytes{'t', 'x', 't'}));
    ASSERT_NO_FATAL_FAILURE(RunAnsweredBy(area, extraction::kRefusedTitle, IDOK, [&] {
        ASSERT_TRUE(DropFile(text, window_, area.Path())) << LastDragReport();
    }));

    // An RUU that shows its first dialog and never the wizard: the run hides the dialog and waits.
    std::string ruu = area.MakeRuu("RUU_Esc.exe", "layout=rom\nwizard=0\n");
    ASSERT_NO_FATAL_FAILURE(StartForRun(area));
    ASSERT_TRUE(DropFile(ruu, window_, area.Path())) << LastDragReport();
    std::string log;
    ASSERT_TRUE(
        WaitUntil([&] { return Contains(log = ReadFileBytes(ruu + ".log"), "hidden RUU Setup"); }, kRunTimeoutMs))
        << log;
    Sleep(500);  // several of the run's looks at the dialogs (one each 100 ms) before the user acts
    std::string beforeClick = KeyboardState(window_);

    // The user clicks the window's caption, then presses Esc on the X keyboard.
    RECT place = {};
    GetWindowRect(window_, &place);
    POINT client = {0, 0};
    ClientToScreen(window_, &client);
    char click[128];
    std::snprintf(click, sizeof click, "xdotool mousemove %ld %ld click 1", (place.left + place.right) / 2,
                  (place.top + client.y) / 2);
    ASSERT_EQ(RunHostCommand(click), 0) << click;
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == window_; }, 5000))
        << "after the click: " << KeyboardState(window_) << "\nbefore it: " << beforeClick;
    std::string afterClick = KeyboardState(window_);
    ASSERT_EQ(RunHostCommand("xdotool key Escape"), 0);
    DWORD code = 0;
    EXPECT_TRUE(program_->WaitForExit(kExitTimeoutMs, code))
        << "Esc left the window open\nbefore the click: " << beforeClick << "\nafter it: " << afterClick
        << "\nafter Esc: " << KeyboardState(window_) << "\n"
        << ReadFileBytes(ruu + ".log");
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(WaitUntil([&] { return area.OwnProcesses().empty(); }, 5000))
        << area.OwnProcesses().size() << " processes of the run still running";
    program_.reset();
    // Once hidden, the dialog was never given the keyboard again: not by the run's later looks,
    // not by anything else.
    log = ReadFileBytes(ruu + ".log");
    size_t hidden = log.find("hidden RUU Setup");
    ASSERT_NE(hidden, std::string::npos) << log;
    EXPECT_EQ(log.find("\nactive RUU Setup", hidden), std::string::npos) << log;
    EXPECT_EQ(log.find("\nkey 27 RUU Setup"), std::string::npos) << "Esc reached the hidden dialog\n" << log;
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, XKeyboardAfterEarlierRuns,
                         ::testing::Values(WindowManagerCase{"none", false}, WindowManagerCase{"openbox", true}),
                         [](const ::testing::TestParamInfo<WindowManagerCase>& info) { return info.param.name; });
