// SPDX-License-Identifier: MIT
// Starting a program in a job: its processes behind launchers that exit at once, its dialogs,
// its end, the process tree where no job is had, the start at the user's own level, and the
// environment block that start hands over; against the stand-in RUU under Wine.
#include "platform/Job.h"
#include "platform/AnsiText.h"
#include "support/Leftovers.h"
#include "support/PlatformProbes.h"
#include "support/TempFolder.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

using testsupport::ProcessesBelow;
using testsupport::ReadFileBytes;

namespace {

// Only a guard against a test that would otherwise wait for ever; nothing is timed.
constexpr DWORD kHangGuardMs = 15000;

template <typename Condition>
bool WaitUntil(Condition condition) {
    return testsupport::WaitUntil(condition, kHangGuardMs);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<unsigned long> Sorted(std::vector<unsigned long> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Sets a variable of this process for the scope, then puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t saved[1024];
        DWORD n = GetEnvironmentVariableW(name, saved, 1024);
        had_ = n > 0 && n < 1024;
        if (had_) saved_ = saved;
        SetEnvironmentVariableW(name, value);
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? saved_.c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* name_;
    bool had_ = false;
    std::wstring saved_;
};

// A folder with a stand-in RUU and the Temp folder it unpacks into (and runs its wizard from):
// every process running from below the folder is ended when the test leaves, whatever
// happened (under Wine one left over would hold CTest's output open).
class StandIn {
public:
    explicit StandIn(const std::string& scenario)
        : path_(testsupport::PlaceStandInRuu(folder_.Path(), "RUU_Job.exe", scenario)),
          tmp_(L"TMP", Wide(folder_.MakeFolder("Temp")).c_str()),
          temp_(L"TEMP", Wide(folder_.Path() + "Temp\\").c_str()) {}
    ~StandIn() {
        for (unsigned long id : Processes()) testsupport::EndProcess(id);
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    const std::string& Path() const { return path_; }
    std::string Log() const { return ReadFileBytes(path_ + ".log"); }
    bool Logged(const std::string& line) const { return Contains(Log(), line); }
    std::vector<unsigned long> Processes() const { return Sorted(ProcessesBelow(folder_.Path())); }

private:
    static std::wstring Wide(const std::string& text) { return platform::WideFromCodePage(text, CP_ACP); }

    testsupport::TempFolder folder_;
    std::string path_;
    // GetTempPath reads TMP first, then TEMP; the programs started inherit both.
    ScopedVariable tmp_;
    ScopedVariable temp_;
};

// Another program's dialog, running while the test lasts.
class Stranger {
public:
    explicit Stranger(const std::string& log) {
        std::string line = "\"";
        line += testsupport::ProgramFolder() + "StandInRuu.exe\" --dialog \"" + log + "\" \"Stranger Update\" visible";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_)) {
            CloseHandle(info_.hThread);
        }
    }
    ~Stranger() {
        if (!info_.hProcess) return;
        TerminateProcess(info_.hProcess, 1);
        WaitForSingleObject(info_.hProcess, kHangGuardMs);
        CloseHandle(info_.hProcess);
    }
    Stranger(const Stranger&) = delete;
    Stranger& operator=(const Stranger&) = delete;

    bool Running() const { return info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }

private:
    PROCESS_INFORMATION info_{};
};

// The stand-in with its wizard behind two launchers, in no "RUU" dialog of its own: the run's
// dialogs are the wizard's two.
constexpr char kChain[] = "layout=\nruuDialog=0\nlaunchers=2\nwizardDelayMs=0\n";

}  // namespace

TEST(JobTest, ProcessesBehindLaunchersThatExitedBelongToTheJobAndEndWithIt) {
    testsupport::TempFolder scratch;
    Stranger stranger(scratch.Path() + "stranger.log");
    ASSERT_TRUE(WaitUntil([&] { return Contains(ReadFileBytes(scratch.Path() + "stranger.log"), "ready"); }));

    StandIn ruu(kChain);
    platform::RunProcesses processes = platform::StartProgram(ruu.Path());
    ASSERT_TRUE(processes);
    EXPECT_TRUE(platform::RunProcessesProbe::InJob(processes));
    ASSERT_TRUE(WaitUntil([&] { return ruu.Logged("shown ROM Update Utility"); })) << ruu.Log();
    ASSERT_TRUE(WaitUntil([&] { return ruu.Processes().size() == 2; })) << "the launchers are still running";

    // The RUU and its wizard, whose parent, a launcher, is gone; nothing else.
    EXPECT_EQ(Sorted(processes.ProcessIds()), ruu.Processes());
    std::vector<HWND> dialogs = processes.Dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    for (HWND dialog : dialogs) {
        char title[64] = {};
        GetWindowTextA(dialog, title, sizeof title);
        EXPECT_TRUE(std::string(title) == "HTC RUU" || std::string(title) == "ROM Update Utility") << title;
    }
    EXPECT_FALSE(processes.AllExited());

    processes.TerminateAll();
    EXPECT_TRUE(WaitUntil([&] { return processes.AllExited(); }));
    EXPECT_TRUE(ruu.Processes().empty());
    EXPECT_TRUE(processes.ProcessIds().empty());
    EXPECT_TRUE(processes.Dialogs().empty());
    EXPECT_TRUE(stranger.Running());
}

TEST(JobTest, TheJobsLastHandleTakesItsProcessesAlong) {
    StandIn ruu(kChain);
    {
        platform::RunProcesses processes = platform::StartProgram(ruu.Path());
        ASSERT_TRUE(platform::RunProcessesProbe::InJob(processes));
        ASSERT_TRUE(WaitUntil([&] { return ruu.Logged("shown ROM Update Utility"); })) << ruu.Log();
        ASSERT_FALSE(ruu.Processes().empty());
    }
    EXPECT_TRUE(WaitUntil([&] { return ruu.Processes().empty(); }));
}

TEST(JobTest, RunWithoutAJobFollowsTheProcessTree) {
    StandIn ruu("layout=\nruuDialog=1\nwizardDelayMs=0\n");
    platform::StartSeams seams;
    seams.refuseJob = true;
    platform::RunProcesses processes = platform::StartProgram(ruu.Path(), seams);
    ASSERT_TRUE(processes);
    EXPECT_FALSE(platform::RunProcessesProbe::InJob(processes));
    ASSERT_TRUE(WaitUntil([&] { return ruu.Logged("shown ROM Update Utility"); })) << ruu.Log();
    EXPECT_TRUE(ruu.Logged("ruu in job no")) << ruu.Log();

    // The RUU's dialog and the wizard's two, the wizard's process found through its parent.
    EXPECT_TRUE(WaitUntil([&] { return processes.Dialogs().size() == 3; }));
    EXPECT_EQ(Sorted(processes.ProcessIds()), ruu.Processes());
    EXPECT_FALSE(processes.AllExited());
    processes.TerminateAll();
    EXPECT_TRUE(WaitUntil([&] { return processes.AllExited(); }));
    EXPECT_TRUE(ruu.Processes().empty());
}

TEST(JobTest, ProgramThatDemandsElevationStartsAgainAtTheUsersLevel) {
    struct Case {
        const char* name;
        bool elevation;
        const char* logged;
    };
    const Case cases[] = {
        {"plain start", false, "compat layer none\r\n"},
        {"elevation demanded", true, "compat layer RunAsInvoker\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandIn ruu("layout=\nruuDialog=0\nwizard=0\n");
        platform::StartSeams seams;
        seams.firstStartNeedsElevation = c.elevation;
        platform::RunProcesses processes = platform::StartProgram(ruu.Path(), seams);
        ASSERT_TRUE(processes);
        EXPECT_TRUE(platform::RunProcessesProbe::InJob(processes));
        ASSERT_TRUE(WaitUntil([&] { return ruu.Logged("unpacked"); })) << ruu.Log();
        EXPECT_TRUE(ruu.Logged(c.logged)) << ruu.Log();
        processes.TerminateAll();
        EXPECT_TRUE(WaitUntil([&] { return processes.AllExited(); }));
    }
    // The variable was given to the child alone.
    EXPECT_EQ(GetEnvironmentVariableA("__COMPAT_LAYER", nullptr, 0), 0u);
}

TEST(JobTest, ProgramThatCannotBeStartedGivesNothing) {
    testsupport::TempFolder folder;
    std::string notAProgram = folder.MakeFile("RUU_Text.exe", "plain text, no program");
    for (const std::string& path : {folder.Path() + "Missing.exe", notAProgram}) {
        for (bool elevation : {false, true}) {
            SCOPED_TRACE(path + (elevation ? ", elevation demanded" : ""));
            platform::StartSeams seams;
            seams.firstStartNeedsElevation = elevation;
            platform::RunProcesses processes = platform::StartProgram(path, seams);
            EXPECT_FALSE(processes);
            EXPECT_TRUE(processes.AllExited());
            EXPECT_TRUE(processes.Dialogs().empty());
        }
    }
}

// ---- The environment block ----------------------------------------------------------------

namespace {

std::vector<std::wstring> Entries(const std::vector<wchar_t>& block) {
    std::vector<std::wstring> entries;
    for (const wchar_t* entry = block.data(); *entry; entry += std::wcslen(entry) + 1) entries.emplace_back(entry);
    return entries;
}

std::wstring NameOf(const std::wstring& entry) { return entry.substr(0, entry.find(L'=', 1)); }

int Compare(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE);
}

}  // namespace

TEST(JobTest, EnvironmentBlockIsThisProcesssWithTheOneVariableSet) {
    struct Case {
        const char* name;
        const wchar_t* existing;  // the variable's name as this process has it, null: absent
    };
    const Case cases[] = {{"absent", nullptr}, {"same spelling", L"__COMPAT_LAYER"}, {"other case", L"__compat_layer"}};
    ScopedVariable wide(L"QF_WIDE_VALUE", L"\u4e2d\u6587 value");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedVariable existing(c.existing ? c.existing : L"QF_UNUSED", c.existing ? L"RunAsAdmin" : nullptr);

        std::vector<wchar_t> block = platform::EnvironmentWith(L"__COMPAT_LAYER", L"RunAsInvoker");
        ASSERT_GE(block.size(), 2u);
        EXPECT_EQ(block.back(), L'\0');
        EXPECT_EQ(block[block.size() - 2], L'\0');
        std::vector<std::wstring> entries = Entries(block);

        // Every entry of this process but the replaced one, unchanged and in its order.
        std::vector<std::wstring> own;
        wchar_t* strings = GetEnvironmentStringsW();
        for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1) {
            if (Compare(NameOf(entry), L"__COMPAT_LAYER") != CSTR_EQUAL) own.emplace_back(entry);
        }
        FreeEnvironmentStringsW(strings);
        std::vector<std::wstring> others = entries;
        auto added = std::find(others.begin(), others.end(), L"__COMPAT_LAYER=RunAsInvoker");
        ASSERT_NE(added, others.end());
        size_t at = added - others.begin();
        others.erase(added);
        EXPECT_EQ(others, own);
        EXPECT_NE(std::find(entries.begin(), entries.end(), L"QF_WIDE_VALUE=\u4e2d\u6587 value"), entries.end());
        EXPECT_EQ(
            std::count_if(entries.begin(), entries.end(),
                          [](const std::wstring& e) { return Compare(NameOf(e), L"__COMPAT_LAYER") == CSTR_EQUAL; }),
            1);

        // Placed where the order of names puts it.
        if (at > 0) {
            EXPECT_EQ(Compare(NameOf(entries[at - 1]), L"__COMPAT_LAYER"), CSTR_LESS_THAN);
        }
        if (at + 1 < entries.size()) {
            EXPECT_EQ(Compare(NameOf(entries[at + 1]), L"__COMPAT_LAYER"), CSTR_GREATER_THAN);
        }
    }
}
