// Measures what the user waits for and what the wait costs: the worker's CPU share while it
// waits for the wizard, the time from the wizard appearing to the package on the desktop
// (linked and copied, beside a plain CopyFileA), and the tree walk per folder.
#include "bench/Measures.h"
#include "extraction/Extraction.h"
#include "extraction/TreeSearch.h"
#include "platform/Files.h"
#include "platform/Interaction.h"
#include "support/RunHarness.h"
#include "support/TempFolder.h"
#include "support/WineHost.h"

#include <windows.h>

#include <algorithm>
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

void MeasureWaitCpu(unsigned long waitMs) {
    RunHarness run;
    WaitJob job{&run, run.MakeRuu("RUU_Waits.exe", "layout=rom\nwizard=0\n"), {}};
    job.settings.waitLimitMs = waitMs;
    platform::UniqueThread thread;
    long long start = NowMicroseconds();
    platform::StartThread(WaitRoutine, &job, &thread);
    run.PumpUntil([&] { return WaitForSingleObject(thread.Get(), 0) == WAIT_OBJECT_0; }, waitMs + 60000);
    long long wall = NowMicroseconds() - start;
    unsigned long long cpu = job.cpuUs;
    std::printf("wait for the wizard, %lu s: worker CPU %.1f ms over %.1f s = %.3f %% (goal < 1 %%)\n", waitMs / 1000,
                cpu / 1000.0, wall / 1e6, 100.0 * cpu / wall);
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
        if (events[i] == "caption:" + std::string(extraction::kTextExtracting)) timing.noticed = run.EventTimes()[i] - shown;
        if (events[i] == "caption:" + std::string(extraction::kTextFinished)) timing.placed = run.EventTimes()[i] - shown;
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

// The same work by hand: a fresh file of the size written into a Temp folder, then CopyFileA.
long long PlainCopy(const std::string& target, unsigned long long size) {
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
    CopyFileA(source.c_str(), target.c_str(), FALSE);
    long long took = NowMicroseconds() - start;
    DeleteFileA(target.c_str());
    return took;
}

long long Median(std::vector<long long> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

void MeasurePlacement(unsigned long long size, int rounds) {
    std::vector<long long> noticed, linked, copied, plain;
    std::string other = testsupport::MakeFolderOnOtherDevice();
    for (int round = 0; round < rounds; ++round) {
        Timing link = TimedRun(size, {});
        noticed.push_back(link.noticed);
        linked.push_back(link.placed);
        if (other.empty()) continue;
        copied.push_back(TimedRun(size, other).placed);
        DeleteFileA((other + "rom.zip").c_str());
        plain.push_back(PlainCopy(other + "plain.zip", size));
    }
    std::printf("%llu MiB package, median of %d: wizard noticed after %.1f ms; package linked on the desktop after "
                "%.1f ms (goal < 100 ms)\n",
                size / kMiB, rounds, Median(noticed) / 1000.0, Median(linked) / 1000.0);
    if (other.empty()) {
        std::printf("%llu MiB package: no second device here, the copy is not measured\n", size / kMiB);
        return;
    }
    testsupport::RemoveTree(other);
    std::printf("%llu MiB package, median of %d: copied to another device after %.1f ms; plain CopyFileA %.1f ms; "
                "ratio %.3f (goals < 1.2 at 256 MiB, < 1.05 at 1 GiB)\n",
                size / kMiB, rounds, Median(copied) / 1000.0, Median(plain) / 1000.0,
                static_cast<double>(Median(copied)) / Median(plain));
}

void MeasureWalk(int top, int middle, int bottom) {
    testsupport::TempFolder area;
    std::string root = area.MakeFolder("Temp");
    int folders = 0;
    for (int a = 0; a < top; ++a) {
        std::string pa = root + "A" + std::to_string(a) + "\\";
        CreateDirectoryA(pa.c_str(), nullptr);
        ++folders;
        for (int b = 0; b < middle; ++b) {
            std::string pb = pa + "B" + std::to_string(b) + "\\";
            CreateDirectoryA(pb.c_str(), nullptr);
            ++folders;
            for (int c = 0; c < bottom; ++c) {
                CreateDirectoryA((pb + "C" + std::to_string(c)).c_str(), nullptr);
                ++folders;
            }
        }
    }
    long long best = -1;
    for (int round = 0; round < 3; ++round) {
        long long start = NowMicroseconds();
        extraction::DeleteFromTree(root, "rom.zip");
        long long took = NowMicroseconds() - start;
        best = best < 0 ? took : std::min(best, took);
    }
    std::printf("tree walk without a package, %d folders: %.1f ms, %.2f us per folder (best of 3)\n", folders,
                best / 1000.0, static_cast<double>(best) / folders);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // "--setup-read MiB" measures the read out of a generated RUU alone, at that size.
    if (argc > 2 && std::string(argv[1]) == "--setup-read") {
        MeasureSetupRead(std::strtoull(argv[2], nullptr, 10) * kMiB);
        return 0;
    }
    unsigned long waitMs = argc > 1 ? std::strtoul(argv[1], nullptr, 10) * 1000 : 20000;
    MeasureWaitCpu(waitMs);
    MeasurePlacement(256 * kMiB, 5);
    MeasurePlacement(1024 * kMiB, 3);
    // The same shape below the root, ten times as wide: a name looked up in a folder costs
    // time in proportion to that folder's entries under Wine, so only this compares like with like.
    MeasureWalk(20, 10, 9);    // 2,000 folders
    MeasureWalk(200, 10, 9);   // 20,000 folders
    MeasureSetupRead(1024 * kMiB);
    return 0;
}
