// The package read out of a generated RUU against the run that unpacks the same size, and
// against a bare inflate of the same compressed data.
#include "bench/Measures.h"

#include "extraction/Extraction.h"
#include "fixtures/CabinetWriter.h"
#include "support/RunHarness.h"
#include "support/TempFolder.h"
#include "ui/DropHandling.h"

#include <windows.h>
#include <psapi.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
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
        std::string head = name + '\0' + name + '\0' + "12.0.0.1" + '\0' +
                           std::to_string(FileSize(cabinetFolder + name)) + '\0';
        DWORD written = 0;
        ok = ok && WriteFile(out, head.data(), static_cast<DWORD>(head.size()), &written, nullptr);
        ok = ok && AppendFile(out, cabinetFolder + name, buffer);
    }
    CloseHandle(out);
    return ok;
}

// Inflates the file's stored blocks (a 16-bit length, then raw deflate) and throws the output
// away: what zlib alone costs for the data, read in large pieces.
long long BareInflate(const std::string& volume, std::uint64_t offset, std::uint64_t stored, std::uint64_t& out) {
    HANDLE in = CreateFileA(volume.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    SetFilePointerEx(in, at, nullptr, FILE_BEGIN);
    long long start = NowMicroseconds();
    std::vector<unsigned char> data(4 * kMiB + 0x10000), output(0x10000);
    z_stream z = {};
    inflateInit2(&z, -MAX_WBITS);
    std::size_t have = 0, used = 0;
    std::uint64_t left = stored;
    out = 0;
    for (;;) {
        if (have - used < 0x10002 && left > 0) {
            std::copy(data.begin() + used, data.begin() + have, data.begin());
            have -= used;
            used = 0;
            DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(left, data.size() - have)), got = 0;
            if (!ReadFile(in, data.data() + have, want, &got, nullptr) || got == 0) break;
            have += got;
            left -= got;
        }
        if (have - used < 2) break;
        unsigned length = data[used] | (data[used + 1] << 8);
        used += 2;
        if (length == 0 || have - used < length) break;
        inflateReset(&z);
        z.next_in = data.data() + used;
        z.avail_in = length;
        int result;
        do {
            z.next_out = output.data();
            z.avail_out = static_cast<uInt>(output.size());
            result = inflate(&z, Z_NO_FLUSH);
            out += output.size() - z.avail_out;
        } while (result == Z_OK && z.avail_in > 0);
        used += length;
    }
    long long took = NowMicroseconds() - start;
    inflateEnd(&z);
    CloseHandle(in);
    return took;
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
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i] == "caption:" + std::string(extraction::kTextFinished)) return run.EventTimes()[i] - start;
    }
    return -1;
}

}  // namespace

void MeasureSetupRead(unsigned long long size) {
    testsupport::TempFolder area;
    std::string cabinet = area.MakeFolder("cabinet");
    fixtures::CabinetEntry rom;
    rom.name = "rom.zip";
    rom.group = fixtures::kSupportGroup;
    rom.size = size;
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

    std::uint64_t inflated = 0;
    long long bareUs = BareInflate(cabinet + written.volumeFile, written.dataOffset, written.stored, inflated);

    long long staticUs = -1;
    std::size_t staticPeak = 0;
    bool fromFile = false;
    {
        RunHarness run;
        std::string ruu = run.MakeRuu("RUU_Generated.exe", "layout=rom\nsize=" + std::to_string(size) + "\n");
        if (!WriteRuu(ruu, cabinet, report.files)) {
            std::printf("setup read: cannot write the generated RUU\n");
            return;
        }
        testsupport::RemoveTree(cabinet);  // room on the disk for what follows
        staticUs = TimedDrop(run, ruu, staticPeak);
        fromFile = run.LogOf(ruu).empty();
    }

    long long runUs = -1;
    std::size_t runPeak = 0;
    {
        RunHarness run;
        std::string ruu = run.MakeRuu("RUU_Unpacks.exe", "layout=rom\nsize=" + std::to_string(size) + "\n");
        runUs = TimedDrop(run, ruu, runPeak);
    }

    double mib = static_cast<double>(size) / kMiB;
    std::printf("%.0f MiB package (%.0f MiB compressed) in a generated RUU: drop -> on the desktop by the static "
                "read %.2f s (%.0f MiB/s; %s); peak memory above idle %.1f MiB (goal < 64 MiB)\n",
                mib, written.stored / static_cast<double>(kMiB), staticUs / 1e6, mib / (staticUs / 1e6),
                fromFile ? "the RUU never started" : "THE RUU WAS STARTED", staticPeak / static_cast<double>(kMiB));
    std::printf("  bare zlib inflate of the same compressed data, read in 4 MiB pieces, output dropped: %.2f s "
                "(%.0f MiB/s); the static read reaches %.2f x its throughput (goal >= 0.8)\n",
                bareUs / 1e6, inflated / static_cast<double>(kMiB) / (bareUs / 1e6),
                static_cast<double>(bareUs) / staticUs);
    std::printf("  the run path, the stand-in RUU unpacking the same size: drop -> on the desktop %.2f s\n",
                runUs / 1e6);
}
