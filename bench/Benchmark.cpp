// SPDX-License-Identifier: MIT
// Measures what the user waits for and what the wait costs: the worker's CPU share while it
// waits for the wizard (also behind launchers, the run in a job), the time from the wizard
// appearing to the package on the desktop (linked and copied, beside a plain CopyFileA), the
// program's own window's answers during a run, the tree walk per folder, and the package read
// out of a generated RUU.
#include "bench/Measures.h"
#include "extraction/Extraction.h"
#include "extraction/TreeSearch.h"
#include "platform/Files.h"
#include "platform/FolderListing.h"
#include "platform/Interaction.h"
#include "support/GeneratedRuu.h"
#include "support/Leftovers.h"
#include "support/RunHarness.h"
#include "support/TempFolder.h"
#include "support/WineHost.h"
#include "ui/DropHandling.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using testsupport::NowMicroseconds;
using testsupport::RunHarness;

namespace {

constexpr unsigned long long kMiB = 1024 * 1024;

unsigned long long FileTimeUs(const FILETIME& t) {
    return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10;
}

struct WaitJob {
    RunHarness* run;
    std::string ruu;
    extraction::RunSettings settings;
    unsigned long long cpuUs = 0;
};

DWORD WINAPI WaitRoutine(void* parameter) {
    auto* job = static_cast<WaitJob*>(parameter);
    extraction::RunExtraction(job->ruu, {job->run->Status(), job->run->Bar()}, job->settings);
    // Read by the thread itself: Wine answers another thread's times with zeros.
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    job->cpuUs = FileTimeUs(kernel) + FileTimeUs(user);
    return 0;
}

struct WaitCost {
    unsigned long long cpuUs;
    long long wallUs;
};

// A run of the stand-in with this scenario that waits for a wizard until the limit.
WaitCost MeasureWait(const std::string& scenario, unsigned long waitMs) {
    RunHarness run;
    WaitJob job{&run, run.MakeRuu("RUU_Waits.exe", scenario), {}};
    job.settings.waitLimitMs = waitMs;
    platform::UniqueThread thread;
    long long start = NowMicroseconds();
    platform::StartThread(WaitRoutine, &job, &thread);
    run.PumpUntil([&] { return WaitForSingleObject(thread.Get(), 0) == WAIT_OBJECT_0; }, waitMs + 60000);
    return {job.cpuUs, NowMicroseconds() - start};
}

void MeasureWaitCpu(unsigned long waitMs) {
    WaitCost cost = MeasureWait("layout=rom\nwizard=0\n", waitMs);
    std::printf("wait for the wizard, %lu s: worker CPU %.1f ms over %.1f s = %.3f %% (goal < 1 %%)\n", waitMs / 1000,
                cost.cpuUs / 1000.0, cost.wallUs / 1e6, 100.0 * cost.cpuUs / cost.wallUs);
}

struct Timing {
    long long noticed = -1;  // wizard shown -> the worker's "extracting" text
    long long placed = -1;   // wizard shown -> the finished text, the package on the desktop
};

// Times from the stand-in showing its wizard, on the performance counter both processes share.
Timing WizardTimes(RunHarness& run, const std::string& ruu) {
    Timing timing;
    std::string log = run.LogOf(ruu);
    size_t at = log.find("shown ROM Update Utility @");
    if (at == std::string::npos) return timing;
    long long shown = std::stoll(log.substr(at + 26));
    const auto& events = run.Events();
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i] == "caption:" + std::string(extraction::kTextExtracting))
            timing.noticed = run.EventTimes()[i] - shown;
        if (events[i] == "caption:" + std::string(extraction::kTextFinished))
            timing.placed = run.EventTimes()[i] - shown;
    }
    return timing;
}

Timing TimedRun(unsigned long long size, const std::string& desktop) {
    RunHarness run;
    if (!desktop.empty()) run.SetDesktop(desktop);
    std::string ruu = run.MakeRuu("RUU_Bench.exe", "layout=rom\nsize=" + std::to_string(size) + "\n");
    run.DropAndWait(ruu, 600000);
    return WizardTimes(run, ruu);
}

// The same work by hand: a fresh file of the size written into a Temp folder, then copied by
// CopyFileA or by the project's own loop (LinkOrCopyFile, which copies across devices).
long long FreshCopy(const std::string& target, unsigned long long size, bool ownLoop) {
    testsupport::TempFolder area;
    std::string source = area.Path() + "plain.zip";
    HANDLE file = CreateFileA(source.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    std::string block(kMiB, 'x');
    for (unsigned long long done = 0; done < size; done += kMiB) {
        DWORD written = 0;
        WriteFile(file, block.data(), kMiB, &written, nullptr);
    }
    CloseHandle(file);
    long long start = NowMicroseconds();
    if (ownLoop) {
        platform::LinkOrCopyFile(source, target, [](std::uint64_t, std::uint64_t) {});
    } else {
        CopyFileA(source.c_str(), target.c_str(), FALSE);
    }
    long long took = NowMicroseconds() - start;
    DeleteFileA(target.c_str());
    return took;
}

long long Median(std::vector<long long> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

void MeasurePlacement(unsigned long long size, int rounds) {
    std::vector<long long> noticed, linked;
    for (int round = 0; round < rounds; ++round) {
        Timing link = TimedRun(size, {});
        noticed.push_back(link.noticed);
        linked.push_back(link.placed);
    }
    std::printf(
        "%llu MiB package, median of %d: wizard noticed after %.1f ms; package linked on the desktop after "
        "%.1f ms (goal < 100 ms)\n",
        size / kMiB, rounds, Median(noticed) / 1000.0, Median(linked) / 1000.0);
}

// --- A heavy user's Temp tree: the window during a run, the walk, the copy -------------------

// The run's processes in a job, the wizard behind two launchers that exit at once: the wait's
// CPU while the run shows only dialogs it has hidden (each look asks the job for its processes),
// and the time from the wizard's appearance to the worker noticing it.
void MeasureJobRuns(unsigned long waitMs, int rounds) {
    std::string behindLaunchers = "layout=rom\nlaunchers=2\n";
    WaitCost cost = MeasureWait(behindLaunchers + "wizardDelayMs=" + std::to_string(waitMs + 60000) + "\n", waitMs);
    std::printf(
        "wait for the wizard behind two launchers, the run in a job, %lu s: worker CPU %.1f ms over %.1f s = "
        "%.3f %% (goal < 1 %%; before the job 0.55 %%)\n",
        waitMs / 1000, cost.cpuUs / 1000.0, cost.wallUs / 1e6, 100.0 * cost.cpuUs / cost.wallUs);

    std::vector<long long> noticed;
    for (int round = 0; round < rounds; ++round) {
        RunHarness run;
        std::string ruu = run.MakeRuu("RUU_Chain.exe", behindLaunchers);
        run.DropAndWait(ruu, 60000);
        noticed.push_back(WizardTimes(run, ruu).noticed);
    }
    std::sort(noticed.begin(), noticed.end());
    std::printf(
        "wizard behind two launchers noticed after %.1f ms, median of %d (fastest %.1f, slowest %.1f) "
        "(goal < 20 ms; before the job 3 ms without launchers, never behind them)\n",
        Median(noticed) / 1000.0, rounds, noticed.front() / 1000.0, noticed.back() / 1000.0);
}

// Folders A<i>\B<j>\C<k> below root; the number made.
int MakeTree(const std::string& root, int top, int middle, int bottom) {
    int folders = 0;
    for (int a = 0; a < top; ++a) {
        std::string pa = root + "A" + std::to_string(a) + "\\";
        folders += CreateDirectoryA(pa.c_str(), nullptr) ? 1 : 0;
        for (int b = 0; b < middle; ++b) {
            std::string pb = pa + "B" + std::to_string(b) + "\\";
            folders += CreateDirectoryA(pb.c_str(), nullptr) ? 1 : 0;
            for (int c = 0; c < bottom; ++c)
                folders += CreateDirectoryA((pb + "C" + std::to_string(c)).c_str(), nullptr) ? 1 : 0;
        }
    }
    return folders;
}

// Sends the window an empty message again and again from another thread and keeps the longest
// time it took to be answered.
struct Prober {
    HWND window = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<long long> worst{0};
    long long probes = 0;
};

DWORD WINAPI ProbeRoutine(void* parameter) {
    auto* prober = static_cast<Prober*>(parameter);
    while (!prober->stop) {
        long long start = NowMicroseconds();
        DWORD_PTR result = 0;
        SendMessageTimeoutW(prober->window, WM_NULL, 0, 0, SMTO_NORMAL, 600000, &result);
        long long took = NowMicroseconds() - start;
        if (took > prober->worst) prober->worst = took;
        ++prober->probes;
        Sleep(2);
    }
    return 0;
}

// The real program, Quillfen.exe, started with its own Temp folder as a user would have it (not
// platform::StartProgram, which starts an RUU inside a job): its process and its main window
// (its visible top-level window), and the window's progress bar.
struct StartedProgram {
    platform::UniqueProcess process;
    DWORD id = 0;
    HWND window = nullptr;
    HWND bar = nullptr;
};

BOOL CALLBACK FindProgramWindow(HWND window, LPARAM parameter) {
    auto* program = reinterpret_cast<StartedProgram*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != program->id || !IsWindowVisible(window) || GetWindow(window, GW_OWNER)) return TRUE;
    program->window = window;
    return FALSE;
}

BOOL CALLBACK FindProgressBar(HWND window, LPARAM parameter) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (lstrcmpiW(name, PROGRESS_CLASSW) != 0) return TRUE;
    *reinterpret_cast<HWND*>(parameter) = window;
    return FALSE;
}

std::string EnvironmentValue(const char* name) {
    char value[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableA(name, value, MAX_PATH);
    return n && n < MAX_PATH ? value : "";
}

StartedProgram StartQuillfenWithTemp(const std::string& temp) {
    StartedProgram program;
    // The Temp the program gets is the one in the environment it starts with (GetTempPath reads
    // TMP, then TEMP); the benchmark's own is put back at once.
    const std::string tmp = EnvironmentValue("TMP"), tempValue = EnvironmentValue("TEMP");
    SetEnvironmentVariableA("TMP", temp.c_str());
    SetEnvironmentVariableA("TEMP", temp.c_str());
    std::string line = "\"" + testsupport::ProgramFolder() + "Quillfen.exe\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
    SetEnvironmentVariableA("TMP", tmp.empty() ? nullptr : tmp.c_str());
    SetEnvironmentVariableA("TEMP", tempValue.empty() ? nullptr : tempValue.c_str());
    if (!started) return program;
    CloseHandle(info.hThread);
    program.process.Reset(info.hProcess);
    program.id = info.dwProcessId;
    for (DWORD start = GetTickCount(); !program.window && GetTickCount() - start < 30000; Sleep(20)) {
        EnumWindows(FindProgramWindow, reinterpret_cast<LPARAM>(&program));
    }
    if (program.window) EnumChildWindows(program.window, FindProgressBar, reinterpret_cast<LPARAM>(&program.bar));
    return program;
}

// A drop from another process, as the tests make one: DragSource.exe drags the file onto the
// window's middle with the pointer.
bool DropOnWindow(const std::string& file, HWND window) {
    RECT place = {};
    GetWindowRect(window, &place);
    std::string line = "\"" + testsupport::ProgramFolder() + "DragSource.exe\" \"" + file + "\" " +
                       std::to_string((place.left + place.right) / 2) + " " +
                       std::to_string((place.top + place.bottom) / 2);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    CloseHandle(info.hThread);
    DWORD code = 1;
    if (WaitForSingleObject(info.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 1);
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    return code == 0;
}

struct AnswerTimes {
    bool finished = false;  // the bar reached 100: the package is on the desktop
    long long worst = -1;   // the longest time an empty message took to be answered
    long long probes = 0;
    long long wholeUs = -1;  // from the drop to the bar's 100
};

// The program's own window from the drop to the end of a whole run: an empty message is sent to
// it again and again from a thread here, and each one is answered by the program's message loop,
// the same loop that takes the drop, shows the question and moves the bar.
AnswerTimes ProgramAnswerTimes(const std::string& temp, const std::string& ruu) {
    AnswerTimes times;
    const std::string desktop = platform::GetSpecialFolder(platform::SpecialFolder::Desktop);
    // A package already on the (real) desktop would bring up the overwrite question.
    const auto clearDesktop = [&] {
        for (const char* name : {extraction::kPackageName, extraction::kFirstHalfName, extraction::kSecondHalfName}) {
            DeleteFileA((desktop + name).c_str());
        }
    };
    clearDesktop();
    StartedProgram program = StartQuillfenWithTemp(temp);
    if (!program.window || !program.bar) {
        std::printf("the program's window did not come up\n");
        if (program.process) TerminateProcess(program.process.Get(), 1);
        return times;
    }
    Prober prober;
    prober.window = program.window;
    platform::UniqueThread probing;
    platform::StartThread(ProbeRoutine, &prober, &probing);
    long long start = NowMicroseconds();
    if (DropOnWindow(ruu, program.window)) {
        for (DWORD waited = GetTickCount(); GetTickCount() - waited < 1800000; Sleep(20)) {
            DWORD_PTR position = 0;
            if (SendMessageTimeoutW(program.bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 600000, &position) && position == 100) {
                times.finished = true;
                break;
            }
        }
    }
    times.wholeUs = NowMicroseconds() - start;
    prober.stop = true;
    WaitForSingleObject(probing.Get(), INFINITE);
    times.worst = prober.worst;
    times.probes = prober.probes;
    PostMessageW(program.window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(program.process.Get(), 10000) != WAIT_OBJECT_0) TerminateProcess(program.process.Get(), 1);
    clearDesktop();
    return times;
}

// Every folder of the tree listed once, dot folders passed over, as the walk descends.
long long BareListing(const std::string& folder, bool basicLargeFetch) {
    long long listed = 1;
    WIN32_FIND_DATAA entry;
    std::string pattern = folder + "*.*";
    HANDLE find = basicLargeFetch ? FindFirstFileExA(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                                     nullptr, FIND_FIRST_EX_LARGE_FETCH)
                                  : FindFirstFileA(pattern.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return listed;
    do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && entry.cFileName[0] != '.') {
            listed += BareListing(folder + entry.cFileName + "\\", basicLargeFetch);
        }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    return listed;
}

long long HandleListing(const platform::OpenFolder& folder) {
    long long listed = 1;
    std::vector<platform::ListedEntry> entries;
    folder.List(entries);
    for (const platform::ListedEntry& entry : entries) {
        if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) && entry.name[0] != L'.') {
            listed += HandleListing(platform::OpenFolder::Inside(folder, entry.name));
        }
    }
    return listed;
}

template <typename Work>
long long TimeUs(Work work) {
    long long start = NowMicroseconds();
    work();
    return NowMicroseconds() - start;
}

// When the first event from `from` on came, on the performance counter; -1 when none did.
long long EventTime(const RunHarness& run, const std::string& event, size_t from = 0) {
    for (size_t i = from; i < run.Events().size(); ++i) {
        if (run.Events()[i] == event) return run.EventTimes()[i];
    }
    return -1;
}

const std::string kStartedEvent = "caption:" + std::string(extraction::kTextStarted);
const std::string kFinishedEvent = "caption:" + std::string(extraction::kTextFinished);

// A drop of a generated RUU whose package is read out of the file, on a Temp tree the drop's
// clean walks meanwhile: the start text, the package on the desktop and the clean's end, from
// the drop.
void MeasureReadBesideTheClean(RunHarness& run, int folders) {
    constexpr std::uint64_t kSize = 16 * kMiB;
    fixtures::Bytes exe = testsupport::StandInWithSetup(
        {fixtures::MakeEntry(extraction::kPackageName, "", fixtures::kSupportGroup, kSize, 5)}, 6,
        fixtures::LauncherStyle::kPlain);
    std::string ruu = run.MakeRuu("RUU_Read.exe", "layout=rom\n");
    testsupport::WriteFileBytes(ruu, exe);
    DeleteFileA((run.Desktop() + extraction::kPackageName).c_str());  // no overwrite question
    size_t from = run.Events().size();
    long long dropped = NowMicroseconds();
    ui::OnFileDropped(ruu);
    run.PumpUntil([] { return !ui::ExtractionRunning(); }, 1800000);
    long long cleaned = NowMicroseconds() - dropped;
    std::printf(
        "Temp tree of %d folders, a %llu MiB package read out of a generated RUU: start text %.2f ms after "
        "the drop, the package on the desktop after %.1f ms, the drop's clean of the tree over after %.1f ms "
        "(the read no longer waits for it)\n",
        folders, kSize / kMiB, (EventTime(run, kStartedEvent, from) - dropped) / 1000.0,
        (EventTime(run, kFinishedEvent, from) - dropped) / 1000.0, cleaned / 1000.0);
}

const std::vector<std::string> kPackageNames = {extraction::kPackageName, extraction::kFirstHalfName,
                                                extraction::kSecondHalfName};

void MeasureTempTree(int top, int middle, int bottom) {
    long long onTree = -1, onEmpty = -1;
    {
        // The program itself, its window and message loop, on a Temp of that size.
        testsupport::TempFolder area;
        std::string temp = area.MakeFolder("Temp");
        int folders = MakeTree(temp, top, middle, bottom);
        std::string ruu = testsupport::PlaceStandInRuu(area.MakeFolder("RUU"), "RUU_Tree.exe", "layout=rom\n");
        AnswerTimes answers = ProgramAnswerTimes(temp, ruu);
        std::printf(
            "Temp tree of %d folders, the program dropped a whole run with the stand-in (%s, %.1f s, %lld "
            "messages sent to its window): longest time its window took to answer %.1f ms (goal < 100 ms)\n",
            folders, answers.finished ? "package placed" : "RUN NOT FINISHED", answers.wholeUs / 1e6, answers.probes,
            answers.worst / 1000.0);
        for (unsigned long id : testsupport::ProcessesBelow(area.Path())) testsupport::EndProcess(id);
    }
    {
        RunHarness run;
        int folders = MakeTree(run.Temp(), top, middle, bottom);
        std::string ruu = run.MakeRuu("RUU_Tree.exe", "layout=rom\n");
        long long dropped = NowMicroseconds();
        run.DropAndWait(ruu, 1800000);
        onTree = WizardTimes(run, ruu).placed;
        std::printf(
            "Temp tree of %d folders, the stand-in dropped: start text %.2f ms after the drop (goal < 100 ms)\n",
            folders, (EventTime(run, kStartedEvent) - dropped) / 1000.0);
        MeasureReadBesideTheClean(run, folders);

        // Taking turns, the best of 3 of each.
        std::string root = run.Temp();
        long long bare = -1, basic = -1, handles = -1, walk = -1, byPath = -1;
        const auto best = [](long long& kept, long long us) { kept = kept < 0 ? us : std::min(kept, us); };
        for (int round = 0; round < 3; ++round) {
            best(bare, TimeUs([&] { BareListing(root, false); }));
            best(basic, TimeUs([&] { BareListing(root, true); }));
            best(handles, TimeUs([&] { HandleListing(platform::OpenFolder::AtPath(root)); }));
            best(walk, TimeUs([&] { extraction::FindInTree(root, kPackageNames); }));
            best(byPath,
                 TimeUs([&] { extraction::FindInTree(root, {extraction::kPackageName}, extraction::Lookup::ByPath); }));
        }
        auto perFolder = [&](long long us) { return static_cast<double>(us) / folders; };
        std::printf("bare listing, FindFirstFileA/FindNextFileA: %.1f ms, %.1f us per folder (best of 3)\n",
                    bare / 1000.0, perFolder(bare));
        std::printf("bare listing, FindFirstFileExA basic + large fetch: %.1f ms, %.1f us per folder (best of 3)\n",
                    basic / 1000.0, perFolder(basic));
        std::printf("bare listing through the open parent, 64 KiB batches: %.1f ms, %.1f us per folder (best of 3)\n",
                    handles / 1000.0, perFolder(handles));
        std::printf(
            "one walk for the three names (listings in 64 KiB batches through the open parent): %.1f ms, %.1f us "
            "per folder (best of 3) = %.2f x the bare FindFirstFileA listing (goal <= 1.1), %.2f x the bare "
            "listing in batches it is built on\n",
            walk / 1000.0, perFolder(walk), static_cast<double>(walk) / bare, static_cast<double>(walk) / handles);
        std::printf(
            "\"before\", stood in for by today's walker in its by-path mode (every candidate looked up and every "
            "folder opened by its path), one name: %.1f ms, %.1f us per folder (best of 3); three such walks, "
            "as the drop made, %.2f x the bare FindFirstFileA listing\n",
            byPath / 1000.0, perFolder(byPath), 3.0 * byPath / bare);
    }
    {
        RunHarness run;
        std::string ruu = run.MakeRuu("RUU_Empty.exe", "layout=rom\n");
        run.DropAndWait(ruu, 600000);
        onEmpty = WizardTimes(run, ruu).placed;
    }
    std::printf(
        "wizard -> package on the desktop: %.1f ms on that tree, %.1f ms with an empty Temp folder (the run's "
        "one walk; the package lies in a folder of its own directly in Temp)\n",
        onTree / 1000.0, onEmpty / 1000.0);
}

// From the wizard's appearance: the worker's "extracting" text, the bar's first and last move
// during the copy, the finished text.
struct CopyRunTimes {
    long long noticed = -1, firstBlock = -1, lastBlock = -1, placed = -1;
    long long again = -1;  // the same file copied again after the run, alone
};

CopyRunTimes CopyRun(unsigned long long size, const std::string& desktop) {
    RunHarness run;
    run.SetDesktop(desktop);
    std::string ruu = run.MakeRuu("RUU_Copy.exe", "layout=rom\nsize=" + std::to_string(size) + "\n");
    ui::OnFileDropped(ruu);
    // A second name for the package as soon as the stand-in has written it: the same file,
    // copied again once the run is over, tells the file's state from the run's surroundings.
    std::string kept = run.RuuFolder() + "kept.zip";
    run.PumpUntil([&] { return run.LogOf(ruu).find("unpacked") != std::string::npos; }, 600000);
    std::vector<std::string> packages = run.PackagesInTemp();
    if (!packages.empty()) CreateHardLinkA(kept.c_str(), (run.Temp() + packages.front()).c_str(), nullptr);
    run.PumpUntil([] { return !ui::ExtractionRunning(); }, 600000);
    run.Pump(50);
    CopyRunTimes times;
    std::string again = desktop + "again.zip";
    times.again = TimeUs([&] { platform::LinkOrCopyFile(kept, again, [](std::uint64_t, std::uint64_t) {}); });
    DeleteFileA(again.c_str());
    std::string log = run.LogOf(ruu);
    size_t at = log.find("shown ROM Update Utility @");
    if (at == std::string::npos) return times;
    long long shown = std::stoll(log.substr(at + 26));
    const auto& events = run.Events();
    for (size_t i = 0; i < events.size(); ++i) {
        long long t = run.EventTimes()[i] - shown;
        if (events[i] == "caption:" + std::string(extraction::kTextExtracting)) times.noticed = t;
        if (events[i] == "caption:" + std::string(extraction::kTextFinished)) times.placed = t;
        if (events[i].rfind("pos:", 0) == 0) {
            int position = std::stoi(events[i].substr(4));
            if (position > 65 && position < 100) {
                if (times.firstBlock < 0) times.firstBlock = t;
                times.lastBlock = t;
            }
        }
    }
    return times;
}

// The run's copy to another device, the project's copy loop alone and CopyFileA, each on a
// freshly written file, taking turns so that each meets every cache state in the same measure.
void MeasureCopy(unsigned long long size, int rounds) {
    std::string other = testsupport::MakeFolderOnOtherDevice();
    if (other.empty()) {
        std::printf("%llu MiB package: no second device here, the copy is not measured\n", size / kMiB);
        return;
    }
    std::vector<long long> run, loop, plain, noticed, toFirstBlock, copying, toEnd, again, fromNoticed;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 3; ++turn) {
            switch ((round + turn) % 3) {
            case 0: {
                CopyRunTimes timing = CopyRun(size, other);
                DeleteFileA((other + "rom.zip").c_str());
                run.push_back(timing.placed);
                noticed.push_back(timing.noticed);
                toFirstBlock.push_back(timing.firstBlock - timing.noticed);
                copying.push_back(timing.lastBlock - timing.firstBlock);
                toEnd.push_back(timing.placed - timing.lastBlock);
                fromNoticed.push_back(timing.placed - timing.noticed);
                again.push_back(timing.again);
                break;
            }
            case 1: loop.push_back(FreshCopy(other + "loop.zip", size, true)); break;
            default: plain.push_back(FreshCopy(other + "plain.zip", size, false)); break;
            }
        }
    }
    testsupport::RemoveTree(other);
    double ratio = static_cast<double>(Median(run)) / Median(plain);
    std::printf(
        "%llu MiB package to another device, median of %d, taking turns: wizard -> package %.1f ms (noticed "
        "after %.1f ms); copy loop alone %.1f ms; CopyFileA %.1f ms; run / CopyFileA %.3f, loop / CopyFileA "
        "%.3f (goal <= 1.05)\n",
        size / kMiB, rounds, Median(run) / 1000.0, Median(noticed) / 1000.0, Median(loop) / 1000.0,
        Median(plain) / 1000.0, ratio, static_cast<double>(Median(loop)) / Median(plain));
    std::printf(
        "%llu MiB package, the run's time: noticed %.1f ms, then to the bar's first move in the copy %.1f ms, "
        "from there to its last move %.1f ms, then to the finished text %.1f ms; the same file copied "
        "again by the loop once the run was over %.1f ms\n",
        size / kMiB, Median(noticed) / 1000.0, Median(toFirstBlock) / 1000.0, Median(copying) / 1000.0,
        Median(toEnd) / 1000.0, Median(again) / 1000.0);
    std::printf(
        "%llu MiB package: the run from its \"extracting\" text to the package, the walk included, %.1f ms = "
        "%.3f x CopyFileA\n",
        size / kMiB, Median(fromNoticed) / 1000.0, static_cast<double>(Median(fromNoticed)) / Median(plain));
}
}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // "--keep DIR" leaves the generated cabinet and RUU of the setup read in DIR.
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string keep;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--keep") {
            keep = args[i + 1];
            if (!keep.empty() && keep.back() != '\\') keep += '\\';
            args.erase(args.begin() + i, args.begin() + i + 2);
            break;
        }
    }
    // "--setup-read MiB" measures the read out of a generated RUU alone, at that size.
    if (args.size() > 1 && args[0] == "--setup-read") {
        MeasureSetupRead(std::strtoull(args[1].c_str(), nullptr, 10) * kMiB, keep);
        return 0;
    }
    // "--write-alone KEPT TARGET [SETTLE-SECONDS]" writes the kept package's bytes into TARGET
    // once (both folders ending in "\"), for scripts/bench.sh to take turns with the native write.
    if (args.size() > 2 && args[0] == "--write-alone") {
        MeasureWriteAlone(args[1], args[2], args.size() > 3 ? std::atof(args[3].c_str()) : 0);
        return 0;
    }
    // "--temp-tree" measures the window, the walk, the start text and the placement on the large
    // Temp tree alone.
    if (!args.empty() && args[0] == "--temp-tree") {
        MeasureTempTree(200, 10, 9);
        return 0;
    }
    // "--wait [SECONDS]" measures the wait for the wizard alone: its CPU, and how soon a wizard
    // behind two launchers is noticed (scripts/bench-wait.sh runs it under each Wine).
    if (!args.empty() && args[0] == "--wait") {
        const unsigned long ms = args.size() > 1 ? std::strtoul(args[1].c_str(), nullptr, 10) * 1000 : 20000;
        MeasureWaitCpu(ms);
        MeasureJobRuns(ms, 7);
        return 0;
    }
    unsigned long waitMs = !args.empty() ? std::strtoul(args[0].c_str(), nullptr, 10) * 1000 : 20000;
    MeasureWaitCpu(waitMs);
    MeasureJobRuns(waitMs, 7);
    MeasurePlacement(256 * kMiB, 5);
    MeasurePlacement(1024 * kMiB, 3);
    MeasureCopy(256 * kMiB, 5);
    MeasureCopy(1024 * kMiB, 5);
    MeasureTempTree(200, 10, 9);  // 20,200 folders
    MeasureSetupRead(1024 * kMiB, keep);
    return 0;
}
