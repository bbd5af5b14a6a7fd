// The stages of a package read out of an RUU, each alone and at its best, and the limit they set
// together: shared by the benchmark under Wine and its native counterpart.
#pragma once

#include "setupreader/Setup.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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

struct Stages {
    unsigned cores = 1;
    StageCost inflate;      // every core inflating with libdeflate, as the reader does, the output dropped
    StageCost inflateZlib;  // the same blocks the same way with zlib, for comparison
    StageCost md5;          // one thread over the package's bytes
    StageCost write;        // one thread writing them into the target folder
    // What no read of the package can beat here: the slowest stage alone, or all three sharing
    // the cores.
    double LimitSeconds() const;
    // The same with the CPU shared over the cores measured free (AvailableCores) instead of all.
    double LimitOnAvailableSeconds(double available) const;
    // The floor of a verified read: the MD5 of one file cannot be split across cores.
    double FloorSeconds() const { return md5.wallSeconds; }
    // How many times less CPU libdeflate spent than zlib on the same blocks.
    double InflateGain() const { return inflateZlib.cpuSeconds / inflate.cpuSeconds; }
};

using SourceOpener = std::function<std::unique_ptr<setupreader::ByteSource>(const std::string& path)>;

// CPU time of the calling thread (user and system).
double ThreadCpuSeconds();

// The cores this process gets now: one busy thread per core for `seconds`, their CPU time over
// the wall time. On a machine others are using it is below the number of cores.
double AvailableCores(unsigned cores, double seconds);

// Each stage alone, the best of `rounds` runs of each; the write into `target` under a temporary
// name that is removed again. False (with a message) when the package cannot be read.
bool MeasureStages(const StoredPackage& package, const SourceOpener& open, setupreader::FolderTarget& target,
                   int rounds, Stages& out, std::string& error);

// The write stage alone once: the package's bytes (the fixture pattern, made outside the timing)
// written in 4 MiB pieces into `target` under a temporary name that is removed again.
StageCost MeasureWrite(const StoredPackage& package, setupreader::FolderTarget& target, bool& ok);

// The package file's layout and the stages, in the benchmark's words.
std::string DescribeStages(const Stages& stages);

// Reads and writes the one-line description of the package that the native part reads back.
std::string FormatStoredPackage(const StoredPackage& package);
bool ParseStoredPackage(const std::string& line, StoredPackage& out);

}  // namespace bench
