// SPDX-License-Identifier: MIT
// The package read out of a generated RUU: each stage alone and the limit they set, the window's
// read against it and against itself with one inflating thread, and the run that unpacks the
// same size.
#include "bench/Measures.h"
#include "bench/SetupStages.h"

#include "extraction/Extraction.h"
#include "extraction/StaticRead.h"
#include "extraction/DesktopTarget.h"
#include "fixtures/CabinetWriter.h"
#include "fixtures/ZipWriter.h"
#include "support/RunHarness.h"
#include "support/TempFolder.h"
#include "ui/DropHandling.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <string>
#include <vector>

using testsupport::NowMicroseconds;
using testsupport::RunHarness;

namespace {

constexpr unsigned long long kMiB = 1024 * 1024;

bool AppendFile(HANDLE out, const std::string& path, std::vector<char>& buffer) {
    HANDLE in = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    for (;;) {
        DWORD got = 0, written = 0;
        if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) ok = false;
        if (!ok || got == 0) break;
        if (!WriteFile(out, buffer.data(), got, &written, nullptr) || written != got) ok = false;
    }
    CloseHandle(in);
    return ok;
}

std::uint64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The stand-in's image with the cabinet's files after it in the plain launcher layout (each file
// preceded by its name, its name again, a version and its size as zero-ended texts), written
// streaming: a 32-bit process cannot hold a 1 GiB setup in memory.
bool WriteRuu(const std::string& target, const std::string& cabinetFolder, const std::vector<std::string>& files) {
    HANDLE out = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    std::vector<char> buffer(4 * kMiB);
    bool ok = AppendFile(out, testsupport::ProgramFolder() + "StandInRuu.exe", buffer);
    for (const std::string& name : files) {
        std::string head =
            name + '\0' + name + '\0' + "12.0.0.1" + '\0' + std::to_string(FileSize(cabinetFolder + name)) + '\0';
        DWORD written = 0;
        ok = ok && WriteFile(out, head.data(), static_cast<DWORD>(head.size()), &written, nullptr);
        ok = ok && AppendFile(out, cabinetFolder + name, buffer);
    }
    CloseHandle(out);
    return ok;
}

std::size_t PrivateBytes() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PagefileUsage;
}

// From the drop to the finished text; `peakExtra` gets the most private memory the program
// held meanwhile above what it held before, sampled as the loop waits.
long long TimedDrop(RunHarness& run, const std::string& ruu, std::size_t& peakExtra) {
    const std::size_t before = PrivateBytes();
    const std::size_t earlier = run.Events().size();  // a harness may have run drops before
    peakExtra = 0;
    long long start = NowMicroseconds();
    ui::OnFileDropped(ruu);
    run.PumpUntil(
        [&] {
            std::size_t now = PrivateBytes();
            if (now > before) peakExtra = std::max(peakExtra, now - before);
            return !ui::ExtractionRunning();
        },
        900000);
    const auto& events = run.Events();
    for (size_t i = earlier; i < events.size(); ++i) {
        if (events[i] == "caption:" + std::string(extraction::kTextFinished)) return run.EventTimes()[i] - start;
    }
    return -1;
}

// The window's read on a thread of its own with the given number of inflating threads, the
// message loop running meanwhile (the controls are written through it); microseconds, -1 when the
// read failed.
double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {
        return double((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

long long TimedDirectRead(RunHarness& run, const std::string& ruu, unsigned workers, double& cpuSeconds) {
    std::atomic<bool> done{false};
    bool placed = false;
    const double cpuBefore = ProcessCpuSeconds();
    const long long start = NowMicroseconds();
    std::thread reader([&] {
        placed = extraction::ReadPackageWithoutRunning(ruu, {run.Status(), run.Bar()}, workers);
        done = true;
    });
    run.PumpUntil([&] { return done.load(); }, 900000);
    reader.join();
    const long long took = NowMicroseconds() - start;
    cpuSeconds = ProcessCpuSeconds() - cpuBefore;
    return placed ? took : -1;
}

}  // namespace

void MeasureWriteAlone(const std::string& kept, const std::string& target, double settleSeconds) {
    std::FILE* layout = std::fopen((kept + "package.txt").c_str(), "r");
    char line[1024] = {};
    bench::StoredPackage package;
    const bool read = layout != nullptr && std::fgets(line, sizeof line, layout) != nullptr;
    if (layout != nullptr) std::fclose(layout);
    if (!read || !bench::ParseStoredPackage(line, package)) {
        std::printf("write alone: no package description in %spackage.txt\n", kept.c_str());
        return;
    }
    bench::PackageBytes bytes;
    if (!bytes.Make(package)) {
        std::printf("write alone: no memory for the package's bytes\n");
        return;
    }
    extraction::DesktopTarget folder(target);
    bool ok = true;
    const bench::StageCost cost = bench::MeasureWrite(bytes, folder, settleSeconds, ok);
    if (!ok) {
        std::printf("write alone: the write into %s failed\n", target.c_str());
        return;
    }
    std::printf("write seconds: %.3f %.3f\n", cost.wallSeconds, cost.cpuSeconds);
}

void MeasureSetupRead(unsigned long long size, const std::string& keep) {
    testsupport::TempFolder area;
    const std::string cabinet = keep.empty() ? area.MakeFolder("cabinet") : keep;
    fixtures::CabinetEntry rom;
    rom.name = "rom.zip";
    rom.group = fixtures::kSupportGroup;
    rom.size = size;
    // A package zip as HTC's are, android-info.txt first, so that quillfen-extract --info has
    // details to read; the rest is the fixture pattern, stored, which compresses as before.
    const std::string info = "modelid: PG5813000\r\ncidnum: HTC__001\r\nmainver: 1.47.401.4\r\n";
    const std::uint64_t zipFrame = fixtures::PackageZipImage(info, 0, rom.seed).Size();
    const fixtures::PackageZipImage zip(info, size > zipFrame ? size - zipFrame : 0, rom.seed);
    if (zip.Size() == size)
        rom.fill = [&zip](std::uint64_t offset, std::uint8_t* out, std::size_t length) {
            zip.Fill(offset, out, length);
        };
    fixtures::CabinetReport report;
    std::string error;
    {
        fixtures::FolderOutput output(cabinet);
        if (!fixtures::WriteCabinet({}, {rom}, output, &report, &error)) {
            std::printf("setup read: cannot write the cabinet: %s\n", error.c_str());
            return;
        }
    }
    const fixtures::WrittenFile& written = report.entries.at(0);
    bench::StoredPackage package{written.volumeFile, written.dataOffset, written.stored, size, rom.seed};

    RunHarness run;
    bench::Stages stages;
    {
        bench::StoredPackage local = package;
        local.volume = cabinet + package.volume;
        extraction::DesktopTarget target(run.Desktop());
        const auto open = [](const std::string& path) { return extraction::OpenFileForReading(path); };
        if (!bench::MeasureStages(local, open, target, 2, stages, error)) {
            std::printf("setup read: the stages alone failed: %s\n", error.c_str());
            return;
        }
    }

    std::string ruu = run.MakeRuu("RUU_Generated.exe", "layout=rom\nsize=" + std::to_string(size) + "\n", keep);
    if (!WriteRuu(ruu, cabinet, report.files)) {
        std::printf("setup read: cannot write the generated RUU\n");
        return;
    }
    if (keep.empty()) {
        testsupport::RemoveTree(cabinet);  // room on the disk for what follows
    } else {
        // For the native part of the benchmark: where the package lies in the kept cabinet.
        FILE* layout = std::fopen((keep + "package.txt").c_str(), "w");
        if (layout != nullptr) {
            std::fprintf(layout, "%s\n", bench::FormatStoredPackage(package).c_str());
            std::fclose(layout);
        }
    }
    // Two rounds, the three reads taking turns, the best of each: the machine's other work
    // moves single runs by more than what is measured. Before each, a scratch write of the
    // package's size into the desktop folder, so that each read's writes meet pages just freed
    // (bench::WarmPageCache), as the stage's write and the native runs do.
    const std::string placed = run.Desktop() + "rom.zip";
    extraction::DesktopTarget desktop(run.Desktop());
    std::size_t staticPeak = 0;
    long long staticUs = -1, allUs = -1, oneUs = -1;
    double allCpu = 0, oneCpu = 0;
    std::string each;  // every run's time, in the order taken
    const auto keepBest = [&each](long long& best, long long took) {
        char text[32];
        std::snprintf(text, sizeof text, "%s%.2f", each.empty() ? "" : " ", took / 1e6);
        each += text;
        if (took > 0 && (best < 0 || took < best)) best = took;
        return took > 0 && took == best;
    };
    const unsigned cores = stages.cores;
    double available = bench::AvailableCores(cores, 1.0);
    for (int round = 0; round < 2; ++round) {
        std::size_t peak = 0;
        bench::WarmPageCache(desktop, size);
        keepBest(staticUs, TimedDrop(run, ruu, peak));
        staticPeak = std::max(staticPeak, peak);
        DeleteFileA(placed.c_str());
        double cpu = 0;
        bench::WarmPageCache(desktop, size);
        if (keepBest(allUs, TimedDirectRead(run, ruu, 0, cpu))) allCpu = cpu;
        DeleteFileA(placed.c_str());
        bench::WarmPageCache(desktop, size);
        if (keepBest(oneUs, TimedDirectRead(run, ruu, 1, cpu))) oneCpu = cpu;
        DeleteFileA(placed.c_str());
    }
    available = (available + bench::AvailableCores(cores, 1.0)) / 2;
    const bool fromFile = run.LogOf(ruu).empty();

    long long runUs = -1;
    std::size_t runPeak = 0;
    {
        RunHarness unpacking;
        std::string standIn = unpacking.MakeRuu("RUU_Unpacks.exe", "layout=rom\nsize=" + std::to_string(size) + "\n");
        runUs = TimedDrop(unpacking, standIn, runPeak);
    }

    const double mib = static_cast<double>(size) / kMiB;
    const double limit = stages.LimitSeconds();
    std::printf(
        "%.0f MiB package (%.0f MiB compressed) in a generated RUU, each stage alone at its best (under Wine):\n%s",
        mib, written.stored / static_cast<double>(kMiB), bench::DescribeStages(stages).c_str());
    std::printf(
        "  static read in the window, drop -> on the desktop, best of 2: %.2f s (%.0f MiB/s; %s); peak memory above idle "
        "%.1f MiB (goal < 64 MiB)\n",
        staticUs / 1e6, mib / (staticUs / 1e6), fromFile ? "the RUU never started" : "THE RUU WAS STARTED",
        staticPeak / static_cast<double>(kMiB));
    const double stageCpu = stages.inflate.cpuSeconds + stages.md5.cpuSeconds + stages.write.cpuSeconds;
    std::printf(
        "  the window's read alone, best of 2: %.2f s on every core (CPU %.2f s = %.2f x the stages' sum), "
        "%.2f s with one inflating thread (CPU %.2f s): every core is %.2f x faster\n",
        allUs / 1e6, allCpu, allCpu / stageCpu, oneUs / 1e6, oneCpu, static_cast<double>(oneUs) / allUs);
    std::printf("  each run in the order taken (drop, every core, one thread; twice), s: %s\n", each.c_str());
    std::printf("  the run path, the stand-in RUU unpacking the same size: drop -> on the desktop %.2f s\n",
                runUs / 1e6);
    std::printf(
        "  cores free to this program around the reads: %.2f of %u (the rest went to the machine's other "
        "work); the limit on those: %.2f s, the static read %.2f x that\n",
        available, cores, stages.LimitOnAvailableSeconds(available),
        staticUs / 1e6 / stages.LimitOnAvailableSeconds(available));
    std::printf("window: static read / limit: %.2f (goal <= 1.25)\n", staticUs / 1e6 / limit);
    std::printf("window: static read / MD5 alone: %.2f (goal <= 1.4)\n", staticUs / 1e6 / stages.FloorSeconds());
    // Read back by scripts/bench.sh, beside the native figure.
    std::printf("wine inflate gain: %.3f\n", stages.InflateGain());
    std::printf("wine inflate gain, compressed blocks: %.3f\n", stages.inMemory.CompressedGain());
}
