// SPDX-License-Identifier: MIT
// The stages of a package read out of an RUU, each alone and at its best, and the limit they set
// together: shared by the benchmark under Wine and its native counterpart.
#pragma once

#include "setupreader/Setup.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// Where the package's stored blocks lie (one volume, neither split nor obfuscated) and what they
// inflate to: the fixture pattern of `seed`, `size` bytes.
struct StoredPackage {
    std::string volume;
    std::uint64_t offset = 0;
    std::uint64_t stored = 0;
    std::uint64_t size = 0;
    std::uint32_t seed = 0;
};

struct StageCost {
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

// Inflating the package's blocks alone, held in memory (read from the file once, outside the
// timing), with libdeflate through the reader's own block inflater and with zlib, on every core;
// over all blocks, and over the compressed ones only (those whose first deflate block is not a
// stored one: a stored block is merely copied by either library).
struct InflateInMemory {
    std::uint64_t blocks = 0, storedBlocks = 0;
    std::uint64_t bytesIn = 0, storedBytesIn = 0;    // the blocks' lengths, without the length fields
    StageCost libdeflate, zlib;                      // all blocks
    StageCost libdeflateCompressed, zlibCompressed;  // the compressed blocks only (zero when there are none)
    // How many times less CPU libdeflate spent than zlib on the same blocks.
    double Gain() const { return zlib.cpuSeconds / libdeflate.cpuSeconds; }
    double CompressedGain() const { return zlibCompressed.cpuSeconds / libdeflateCompressed.cpuSeconds; }
};

struct Stages {
    unsigned cores = 1;
    StageCost inflate;  // every core reading its blocks from the file and inflating them with libdeflate, as the
                        // reader does, the output dropped
    InflateInMemory inMemory;
    StageCost md5;    // one thread over the package's bytes, made in memory beforehand
    StageCost write;  // the write alone (MeasureWrite)
    // What no read of the package can beat here: the slowest stage alone, or all three sharing
    // the cores.
    double LimitSeconds() const;
    // The same with the CPU shared over the cores measured free (AvailableCores) instead of all.
    double LimitOnAvailableSeconds(double available) const;
    // The floor of a verified read: the MD5 of one file cannot be split across cores.
    double FloorSeconds() const { return md5.wallSeconds; }
    double InflateGain() const { return inMemory.Gain(); }
};

// The package's bytes (the fixture pattern), made once in 4 MiB pieces so that no stage's timing
// pays for making them.
class PackageBytes {
public:
    static constexpr std::size_t kPiece = 4u << 20;
    // False when the memory cannot be had.
    bool Make(const StoredPackage& package);
    const std::vector<std::vector<std::uint8_t>>& Pieces() const { return pieces_; }

private:
    std::vector<std::vector<std::uint8_t>> pieces_;
};

using SourceOpener = std::function<std::unique_ptr<setupreader::ByteSource>(const std::string& path)>;

// CPU time of the calling thread, and of the whole process (user and system).
double ThreadCpuSeconds();
double ProcessCpuSeconds();

// The cores this process gets now: one busy thread per core for `seconds`, their CPU time over
// the wall time. On a machine others are using it is below the number of cores.
double AvailableCores(unsigned cores, double seconds);

// Each stage alone, the best of `rounds` runs of each; the write into `target` under a temporary
// name that is removed again. False (with a message) when the package cannot be read.
bool MeasureStages(const StoredPackage& package, const SourceOpener& open, setupreader::FolderTarget& target,
                   int rounds, Stages& out, std::string& error);

// The write alone, once: `bytes` written in their 4 MiB pieces into a fresh file of `target`,
// timed from its creation to its last write, the wall and the process's CPU time (its kernel
// time included). Just before, the same bytes go into a scratch file that is removed again, and
// `settleSeconds` pass: the timed write then takes its page cache from pages just freed (with no
// wait), which a virtual machine that reports its free memory has not yet given back to its host.
// A page given back costs a fault on the host when touched again, charged to the writer as
// kernel time: several times what the write itself costs.
StageCost MeasureWrite(const PackageBytes& bytes, setupreader::FolderTarget& target, double settleSeconds, bool& ok);

// Writes and removes a scratch file of `size` bytes in `target` (see MeasureWrite): done before
// each timed read that writes the package, so that every one meets the same kind of pages.
bool WarmPageCache(setupreader::FolderTarget& target, std::uint64_t size);

// The package file's layout and the stages, in the benchmark's words.
std::string DescribeStages(const Stages& stages);

// Reads and writes the one-line description of the package that the native part reads back.
std::string FormatStoredPackage(const StoredPackage& package);
bool ParseStoredPackage(const std::string& line, StoredPackage& out);

}  // namespace bench
