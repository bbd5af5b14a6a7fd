// SPDX-License-Identifier: MIT
// The stages alone: the package's blocks read and inflated on every core with the output dropped
// (with libdeflate, as the reader does), the same blocks held in memory and inflated with
// libdeflate and with zlib, its MD5 on one thread, its bytes written into the target folder. Each
// is timed around its own work only (the bytes it needs are read or made outside the timing)
// with its wall and its CPU time.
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
#include <new>
#include <thread>
#include <vector>

namespace bench {

namespace {

constexpr std::size_t kPiece = PackageBytes::kPiece;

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

// The blocks of one core's share, held in memory back to back (each with room after it for the
// inflater's borrowed bytes, which are the next block's first bytes and given back), and where
// each lies.
struct HeldBlock {
    std::size_t chunk, at, length;
    bool stored;
};

struct HeldShare {
    std::vector<std::vector<unsigned char>> chunks;
    std::vector<HeldBlock> blocks;
};

// Whether a block's first deflate block is a stored one (BTYPE 00 in bits 1-2 of its first byte).
bool StoredBlock(const unsigned char* block) { return ((block[0] >> 1) & 3) == 0; }

// Reads the blocks from `begin` to `end` (their places found before) into `share`, in chunks of
// about 4 MiB: a 32-bit process could not hold 600 MiB of them in one piece.
bool HoldBlocks(setupreader::ByteSource& source, const std::vector<std::uint64_t>& places, std::uint64_t begin,
                std::uint64_t end, HeldShare& share) {
    for (std::uint64_t place : places) {
        if (place < begin || place >= end) continue;
        unsigned char length[2];
        if (!source.ReadAt(place, length, 2)) return false;
        const std::size_t bytes = length[0] | (length[1] << 8);
        if (bytes == 0) return false;
        if (share.chunks.empty() || share.chunks.back().size() + bytes + setupreader::cabinet::kBlockTrailer > kPiece) {
            share.chunks.emplace_back();
            share.chunks.back().reserve(kPiece);
        }
        std::vector<unsigned char>& chunk = share.chunks.back();
        const std::size_t at = chunk.size();
        chunk.resize(at + bytes + setupreader::cabinet::kBlockTrailer);
        if (!source.ReadAt(place + 2, chunk.data() + at, bytes)) return false;
        chunk.resize(at + bytes);  // the next block begins where the room was
        share.blocks.push_back({share.chunks.size() - 1, at, bytes, StoredBlock(chunk.data() + at)});
    }
    for (std::vector<unsigned char>& chunk : share.chunks)
        chunk.resize(chunk.size() + setupreader::cabinet::kBlockTrailer);
    return true;
}

// One core's share inflated, all blocks or the compressed ones only; the bytes that came out, or
// -1 on a fault.
long long InflateShare(HeldShare& share, Codec codec, bool compressedOnly) {
    std::vector<unsigned char> output(0x10000);
    setupreader::cabinet::BlockInflater inflater;
    if (!inflater.Ready()) return -1;
    long long out = 0;
    for (const HeldBlock& block : share.blocks) {
        if (compressedOnly && block.stored) continue;
        const long long got =
            InflateBlock(codec, inflater, share.chunks[block.chunk].data() + block.at, block.length, output);
        if (got < 0) return -1;
        out += got;
    }
    return out;
}

StageCost InflateHeld(std::vector<HeldShare>& shares, Codec codec, bool compressedOnly, long long& produced) {
    std::vector<double> cpu(shares.size(), 0);
    std::vector<long long> out(shares.size(), -1);
    std::vector<std::thread> threads;
    const double start = Now();
    for (std::size_t i = 0; i < shares.size(); ++i) {
        threads.emplace_back([&, i] {
            const double before = ThreadCpuSeconds();
            out[i] = InflateShare(shares[i], codec, compressedOnly);
            cpu[i] = ThreadCpuSeconds() - before;
        });
    }
    for (std::thread& thread : threads) thread.join();
    StageCost cost;
    cost.wallSeconds = Now() - start;
    produced = 0;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        cost.cpuSeconds += cpu[i];
        produced = produced < 0 || out[i] < 0 ? -1 : produced + out[i];
    }
    return cost;
}

void KeepLeastCpu(StageCost& best, const StageCost& run, bool first) {
    if (first || run.cpuSeconds < best.cpuSeconds) best = run;
}

// The blocks of every core's share read into memory once, then inflated by each library in turn,
// `rounds` times, the least CPU of each kept.
bool MeasureInflateInMemory(const StoredPackage& package, setupreader::ByteSource& source,
                            const std::vector<std::uint64_t>& places, const std::vector<std::uint64_t>& cuts,
                            int rounds, InflateInMemory& out) {
    std::vector<HeldShare> shares(cuts.size() - 1);
    try {
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
            if (!HoldBlocks(source, places, cuts[i], cuts[i + 1], shares[i])) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    out = InflateInMemory{};
    for (const HeldShare& share : shares) {
        for (const HeldBlock& block : share.blocks) {
            ++out.blocks;
            out.bytesIn += block.length;
            if (block.stored) {
                ++out.storedBlocks;
                out.storedBytesIn += block.length;
            }
        }
    }
    const bool someCompressed = out.storedBlocks < out.blocks;
    const bool someStored = out.storedBlocks > 0;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        long long produced = 0;
        KeepLeastCpu(out.libdeflate, InflateHeld(shares, Codec::kLibdeflate, false, produced), round == 0);
        ok = ok && std::uint64_t(produced) == package.size;
        KeepLeastCpu(out.zlib, InflateHeld(shares, Codec::kZlib, false, produced), round == 0);
        ok = ok && std::uint64_t(produced) == package.size;
        if (someCompressed && someStored) {
            KeepLeastCpu(out.libdeflateCompressed, InflateHeld(shares, Codec::kLibdeflate, true, produced), round == 0);
            ok = ok && produced >= 0;
            KeepLeastCpu(out.zlibCompressed, InflateHeld(shares, Codec::kZlib, true, produced), round == 0);
            ok = ok && produced >= 0;
        }
    }
    if (someCompressed && !someStored) {
        // Every block is a compressed one: the two figures are one.
        out.libdeflateCompressed = out.libdeflate;
        out.zlibCompressed = out.zlib;
    }
    return ok;
}

StageCost Md5Alone(const PackageBytes& bytes) {
    setupreader::Md5 md5;
    const double wall = Now(), cpu = ThreadCpuSeconds();
    for (const std::vector<std::uint8_t>& piece : bytes.Pieces()) md5.Update(piece.data(), piece.size());
    StageCost cost{Now() - wall, ThreadCpuSeconds() - cpu};
    setupreader::Md5Digest digest{};
    md5.Finish(digest);
    return cost;
}

// The pieces into a fresh pending file, which goes uncommitted: its temporary file is removed
// when it is dropped. The pieces are at least the pending file's buffer, so each goes to the
// file in one write, as the reader's runs of blocks do.
bool WritePieces(const PackageBytes& bytes, setupreader::FolderTarget& target, const char* name, StageCost* cost) {
    const double wall = Now(), cpu = ProcessCpuSeconds();
    std::unique_ptr<setupreader::PendingFile> file;
    bool ok = target.Create(name, file).ok();
    for (const std::vector<std::uint8_t>& piece : bytes.Pieces())
        ok = ok && file->Write(piece.data(), piece.size()).ok();
    if (cost != nullptr) *cost = {Now() - wall, ProcessCpuSeconds() - cpu};
    return ok;
}

}  // namespace

bool PackageBytes::Make(const StoredPackage& package) {
    pieces_.clear();
    try {
        for (std::uint64_t at = 0; at < package.size; at += kPiece) {
            pieces_.emplace_back(std::size_t(std::min<std::uint64_t>(kPiece, package.size - at)));
            fixtures::FillPattern(package.seed, at, pieces_.back().data(), pieces_.back().size());
        }
    } catch (const std::bad_alloc&) {
        pieces_.clear();
        return false;
    }
    return true;
}

bool WarmPageCache(setupreader::FolderTarget& target, std::uint64_t size) {
    const std::vector<std::uint8_t> piece(kPiece);
    std::unique_ptr<setupreader::PendingFile> file;
    bool ok = target.Create("qf-bench-warm.tmp", file).ok();
    for (std::uint64_t at = 0; ok && at < size; at += kPiece)
        ok = file->Write(piece.data(), std::size_t(std::min<std::uint64_t>(kPiece, size - at))).ok();
    return ok;
}

StageCost MeasureWrite(const PackageBytes& bytes, setupreader::FolderTarget& target, double settleSeconds, bool& ok) {
    ok = ok && WritePieces(bytes, target, "qf-bench-warm.tmp", nullptr);
    if (settleSeconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
    StageCost cost;
    ok = ok && WritePieces(bytes, target, "qf-bench-write.zip", &cost);
    return cost;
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

double ProcessCpuSeconds() {
#ifdef _WIN32
    // The calling process's own times: Wine answers them from the host's count for the whole
    // process, every thread and the kernel's time included (another process's would be wrong).
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {
        return double((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
#else
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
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
    std::vector<std::uint64_t> places, cuts = {package.offset};
    const std::uint64_t end = package.offset + package.stored;
    for (std::uint64_t at = package.offset; at < end;) {
        unsigned char length[2];
        if (!source->ReadAt(at, length, 2)) {
            error = "cannot read the block at " + std::to_string(at);
            return false;
        }
        places.push_back(at);
        at += 2 + (length[0] | (length[1] << 8));
        if (cuts.size() < out.cores && at - package.offset >= package.stored * cuts.size() / out.cores)
            cuts.push_back(at);
    }
    while (cuts.size() <= out.cores) cuts.push_back(end);
    cuts.back() = end;

    bool ok = true;
    for (int round = 0; round < rounds; ++round)
        KeepBest(out.inflate, Inflate(package, open, out.cores, cuts, Codec::kLibdeflate, ok), round == 0);
    if (!MeasureInflateInMemory(package, *source, places, cuts, rounds, out.inMemory)) {
        error = "the blocks held in memory did not inflate to the package's size, or there was no memory for them";
        return false;
    }
    PackageBytes bytes;
    if (!bytes.Make(package)) {
        error = "no memory for the package's bytes";
        return false;
    }
    for (int round = 0; round < rounds; ++round) {
        KeepBest(out.md5, Md5Alone(bytes), round == 0);
        KeepBest(out.write, MeasureWrite(bytes, target, 0, ok), round == 0);
    }
    if (!ok) error = "a stage failed: the blocks did not inflate to the package's size, or the write failed";
    return ok;
}

std::string DescribeStages(const Stages& stages) {
    char text[2048];
    const double cpuSum = stages.inflate.cpuSeconds + stages.md5.cpuSeconds + stages.write.cpuSeconds;
    const InflateInMemory& held = stages.inMemory;
    const double mib = 1024.0 * 1024.0;
    std::snprintf(
        text, sizeof text,
        "  inflate alone on %u cores, each reading its blocks from the file, output dropped (libdeflate): wall %.2f s, "
        "CPU %.2f s\n"
        "  the same %llu blocks (%.0f MiB) held in memory, inflated on %u cores: libdeflate wall %.2f s, CPU %.2f s; "
        "zlib wall %.2f s, CPU %.2f s: libdeflate %.2f x faster\n"
        "    of them stored (first deflate block of type 0): %llu blocks, %.0f MiB; the compressed ones alone: "
        "libdeflate CPU %.2f s, zlib CPU %.2f s: libdeflate %.2f x faster\n"
        "  MD5 alone over the package's bytes: wall %.2f s, CPU %.2f s\n"
        "  write alone of the package's bytes into a fresh file of the target folder: wall %.2f s, CPU %.2f s\n"
        "  limit: the larger of the slowest stage (%.2f s) and the CPU summed over the cores "
        "(%.2f s / %u = %.2f s) = %.2f s\n"
        "  floor: the MD5 alone, %.2f s\n",
        stages.cores, stages.inflate.wallSeconds, stages.inflate.cpuSeconds,
        static_cast<unsigned long long>(held.blocks), held.bytesIn / mib, stages.cores, held.libdeflate.wallSeconds,
        held.libdeflate.cpuSeconds, held.zlib.wallSeconds, held.zlib.cpuSeconds, held.Gain(),
        static_cast<unsigned long long>(held.storedBlocks), held.storedBytesIn / mib,
        held.libdeflateCompressed.cpuSeconds, held.zlibCompressed.cpuSeconds, held.CompressedGain(),
        stages.md5.wallSeconds, stages.md5.cpuSeconds, stages.write.wallSeconds, stages.write.cpuSeconds,
        std::max({stages.inflate.wallSeconds, stages.md5.wallSeconds, stages.write.wallSeconds}), cpuSum, stages.cores,
        cpuSum / stages.cores, stages.LimitSeconds(), stages.FloorSeconds());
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
