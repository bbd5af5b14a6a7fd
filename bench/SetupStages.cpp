// The stages alone: the package's blocks inflated on every core with the output dropped (with
// libdeflate as the reader does, and again with zlib for comparison), its MD5
// on one thread, its bytes written into the target folder. Each is timed around its own work
// only (the bytes it needs are made outside the timing) with its wall and its CPU time.
#include "bench/SetupStages.h"

#include "fixtures/CabinetWriter.h"
#include "cabinet/BlockInflate.h"
#include "setupreader/Md5.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace bench {

namespace {

constexpr std::size_t kPiece = 4u << 20;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

enum class Codec { kLibdeflate, kZlib };

// One block into `output` (64 KiB) by either library, through the reader's own block inflater:
// libdeflate as every whole block is inflated, or zlib alone. The bytes that came out, or -1
// (also when libdeflate could not take the block and zlib stood in: it is not libdeflate's time).
long long InflateBlock(Codec codec, setupreader::cabinet::BlockInflater& inflater, unsigned char* block,
                       std::size_t length, std::vector<unsigned char>& output) {
    const setupreader::cabinet::BlockOutcome outcome =
        codec == Codec::kLibdeflate ? inflater.Inflate(block, length, output.data(), output.size())
                                    : inflater.InflateWithZlib(block, length, output.data(), output.size());
    if (outcome.end != setupreader::cabinet::BlockEnd::kOk || (codec == Codec::kLibdeflate && outcome.byZlib))
        return -1;
    return static_cast<long long>(outcome.produced);
}

// The package's stored bytes from `begin` to `end` (whole blocks), inflated block by block into
// a scratch buffer that is thrown away; the bytes that came out, or -1 on a fault.
long long InflateRange(setupreader::ByteSource& source, std::uint64_t begin, std::uint64_t end, Codec codec) {
    std::vector<unsigned char> data(kPiece + 0x10002 + setupreader::cabinet::kBlockTrailer), output(0x10000);
    setupreader::cabinet::BlockInflater inflater;
    long long out = 0;
    std::size_t have = 0, used = 0;
    std::uint64_t at = begin;
    for (;;) {
        if (have - used < 0x10002 && at < end) {
            std::copy(data.begin() + used, data.begin() + have, data.begin());
            have -= used;
            used = 0;
            const std::size_t want = std::size_t(
                std::min<std::uint64_t>(end - at, data.size() - setupreader::cabinet::kBlockTrailer - have));
            if (!source.ReadAt(at, data.data() + have, want)) break;
            have += want;
            at += want;
        }
        if (have - used < 2) break;
        const unsigned length = data[used] | (data[used + 1] << 8);
        used += 2;
        const long long got = length == 0 || have - used < length
                                  ? -1
                                  : InflateBlock(codec, inflater, data.data() + used, length, output);
        if (got < 0 || !inflater.Ready()) {
            out = -1;
            break;
        }
        out += got;
        used += length;
    }
    return out >= 0 && have == used && at == end ? out : -1;
}

StageCost Inflate(const StoredPackage& package, const SourceOpener& open, unsigned cores,
                  const std::vector<std::uint64_t>& cuts, Codec codec, bool& ok) {
    std::vector<double> cpu(cores, 0);
    std::vector<long long> out(cores, -1);
    std::vector<std::thread> threads;
    const double start = Now();
    for (unsigned i = 0; i < cores; ++i) {
        threads.emplace_back([&, i] {
            const double before = ThreadCpuSeconds();
            std::unique_ptr<setupreader::ByteSource> source = open(package.volume);
            if (source) out[i] = InflateRange(*source, cuts[i], cuts[i + 1], codec);
            cpu[i] = ThreadCpuSeconds() - before;
        });
    }
    for (std::thread& thread : threads) thread.join();
    StageCost cost;
    cost.wallSeconds = Now() - start;
    long long total = 0;
    for (unsigned i = 0; i < cores; ++i) {
        cost.cpuSeconds += cpu[i];
        total += out[i];
        ok = ok && out[i] >= 0;
    }
    ok = ok && std::uint64_t(total) == package.size;
    return cost;
}

StageCost Md5Alone(const StoredPackage& package) {
    std::vector<std::uint8_t> piece(kPiece);
    setupreader::Md5 md5;
    StageCost cost;
    for (std::uint64_t at = 0; at < package.size; at += kPiece) {
        const std::size_t length = std::size_t(std::min<std::uint64_t>(kPiece, package.size - at));
        fixtures::FillPattern(package.seed, at, piece.data(), length);
        const double wall = Now(), cpu = ThreadCpuSeconds();
        md5.Update(piece.data(), length);
        cost.wallSeconds += Now() - wall;
        cost.cpuSeconds += ThreadCpuSeconds() - cpu;
    }
    setupreader::Md5Digest digest{};
    md5.Finish(digest);
    return cost;
}

}  // namespace

StageCost MeasureWrite(const StoredPackage& package, setupreader::FolderTarget& target, bool& ok) {
    std::vector<std::uint8_t> piece(kPiece);
    StageCost cost;
    setupreader::Status failure;
    std::unique_ptr<setupreader::PendingFile> file = target.Create("qf-bench-write.zip", failure);
    if (!file) {
        ok = false;
        return cost;
    }
    for (std::uint64_t at = 0; at < package.size; at += kPiece) {
        const std::size_t length = std::size_t(std::min<std::uint64_t>(kPiece, package.size - at));
        fixtures::FillPattern(package.seed, at, piece.data(), length);
        const double wall = Now(), cpu = ThreadCpuSeconds();
        ok = ok && file->Write(piece.data(), length).ok();
        cost.wallSeconds += Now() - wall;
        cost.cpuSeconds += ThreadCpuSeconds() - cpu;
    }
    return cost;  // the pending file goes uncommitted: its temporary file is removed
}

namespace {

void KeepBest(StageCost& best, const StageCost& run, bool first) {
    if (first || run.wallSeconds < best.wallSeconds) best = run;
}

}  // namespace

double ThreadCpuSeconds() {
#ifdef _WIN32
    // Read by the thread itself: Wine answers another thread's times with zeros.
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {
        return double((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
#else
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
#endif
}

double Stages::LimitSeconds() const {
    const double slowest = std::max({inflate.wallSeconds, md5.wallSeconds, write.wallSeconds});
    const double shared = (inflate.cpuSeconds + md5.cpuSeconds + write.cpuSeconds) / cores;
    return std::max(slowest, shared);
}

double Stages::LimitOnAvailableSeconds(double available) const {
    const double slowest = std::max({inflate.wallSeconds, md5.wallSeconds, write.wallSeconds});
    const double shared = (inflate.cpuSeconds + md5.cpuSeconds + write.cpuSeconds) / std::max(available, 0.1);
    return std::max(slowest, shared);
}

double AvailableCores(unsigned cores, double seconds) {
    std::vector<double> cpu(cores, 0);
    std::vector<std::thread> threads;
    std::atomic<bool> stop{false};
    const double start = Now();
    for (unsigned i = 0; i < cores; ++i) {
        threads.emplace_back([&, i] {
            const double before = ThreadCpuSeconds();
            volatile unsigned long long sink = 0;
            while (!stop.load(std::memory_order_relaxed))
                for (int k = 0; k < 100000; ++k) sink = sink + k;
            cpu[i] = ThreadCpuSeconds() - before;
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& thread : threads) thread.join();
    const double wall = Now() - start;
    double total = 0;
    for (double c : cpu) total += c;
    return total / wall;
}

bool MeasureStages(const StoredPackage& package, const SourceOpener& open, setupreader::FolderTarget& target,
                   int rounds, Stages& out, std::string& error) {
    out.cores = std::max(1u, std::thread::hardware_concurrency());
    // The blocks' places, found once outside the timing, cut into one run of equal stored bytes
    // per core.
    std::unique_ptr<setupreader::ByteSource> source = open(package.volume);
    if (!source) {
        error = "cannot open " + package.volume;
        return false;
    }
    std::vector<std::uint64_t> cuts = {package.offset};
    const std::uint64_t end = package.offset + package.stored;
    for (std::uint64_t at = package.offset; at < end;) {
        unsigned char length[2];
        if (!source->ReadAt(at, length, 2)) {
            error = "cannot read the block at " + std::to_string(at);
            return false;
        }
        at += 2 + (length[0] | (length[1] << 8));
        if (cuts.size() < out.cores && at - package.offset >= package.stored * cuts.size() / out.cores)
            cuts.push_back(at);
    }
    while (cuts.size() <= out.cores) cuts.push_back(end);
    cuts.back() = end;

    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        KeepBest(out.inflate, Inflate(package, open, out.cores, cuts, Codec::kLibdeflate, ok), round == 0);
        KeepBest(out.inflateZlib, Inflate(package, open, out.cores, cuts, Codec::kZlib, ok), round == 0);
        KeepBest(out.md5, Md5Alone(package), round == 0);
        KeepBest(out.write, MeasureWrite(package, target, ok), round == 0);
    }
    if (!ok) error = "a stage failed: the blocks did not inflate to the package's size, or the write failed";
    return ok;
}

std::string DescribeStages(const Stages& stages) {
    char text[1024];
    const double cpuSum = stages.inflate.cpuSeconds + stages.md5.cpuSeconds + stages.write.cpuSeconds;
    std::snprintf(text, sizeof text,
                  "  inflate alone on %u cores, output dropped: libdeflate wall %.2f s, CPU %.2f s; the same blocks "
                  "with zlib wall %.2f s, CPU %.2f s: libdeflate %.2f x faster\n"
                  "  MD5 alone over the package's bytes: wall %.2f s, CPU %.2f s\n"
                  "  write alone of the package's bytes into the target folder: wall %.2f s, CPU %.2f s\n"
                  "  limit: the larger of the slowest stage (%.2f s) and the CPU summed over the cores "
                  "(%.2f s / %u = %.2f s) = %.2f s\n"
                  "  floor: the MD5 alone, %.2f s\n",
                  stages.cores, stages.inflate.wallSeconds, stages.inflate.cpuSeconds, stages.inflateZlib.wallSeconds,
                  stages.inflateZlib.cpuSeconds, stages.InflateGain(), stages.md5.wallSeconds, stages.md5.cpuSeconds,
                  stages.write.wallSeconds, stages.write.cpuSeconds,
                  std::max({stages.inflate.wallSeconds, stages.md5.wallSeconds, stages.write.wallSeconds}), cpuSum,
                  stages.cores, cpuSum / stages.cores, stages.LimitSeconds(), stages.FloorSeconds());
    return text;
}

std::string FormatStoredPackage(const StoredPackage& package) {
    return "volume=" + package.volume + " offset=" + std::to_string(package.offset) +
           " stored=" + std::to_string(package.stored) + " size=" + std::to_string(package.size) +
           " seed=" + std::to_string(package.seed);
}

bool ParseStoredPackage(const std::string& line, StoredPackage& out) {
    char volume[512] = {};
    unsigned long long offset = 0, stored = 0, size = 0;
    unsigned seed = 0;
    if (std::sscanf(line.c_str(), "volume=%511s offset=%llu stored=%llu size=%llu seed=%u", volume, &offset, &stored,
                    &size, &seed) != 5)
        return false;
    out = {volume, offset, stored, size, seed};
    return true;
}

}  // namespace bench
