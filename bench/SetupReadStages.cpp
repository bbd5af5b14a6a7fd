// SPDX-License-Identifier: MIT
// The native side of the setup read's benchmark: each stage alone on this machine, over the
// package the Wine benchmark generated and kept, and the limit they set. scripts/bench.sh times
// quillfen-extract against it.
#include "bench/SetupStages.h"
#include "tool/Platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

// Three modes, chosen by the arguments: --available-cores prints the measured busy cores and the
// hardware count; --write-alone times only the write; two folders run every stage and print the
// derived limits.
int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--available-cores") {
        // hardware_concurrency may return 0, so at least one core is used; AvailableCores spins
        // that many threads for one second and returns their CPU seconds over the wall seconds.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        std::printf("%.3f %u\n", bench::AvailableCores(cores, 1.0), cores);
        return 0;
    }
    const bool writeAlone = (argc == 4 || argc == 5) && std::string(argv[1]) == "--write-alone";
    if (argc != 3 && !writeAlone) {
        std::fprintf(stderr,
                     "Usage: SetupReadStages KEPT-FOLDER TARGET-FOLDER | --write-alone KEPT-FOLDER TARGET-FOLDER "
                     "[SETTLE-SECONDS] | --available-cores\n");
        return 1;
    }
    // The settle time comes only from the fifth argument in write-alone mode; atof gives 0 for
    // unreadable text, which means no sleep between the warm-up write and the timed one.
    const double settle = writeAlone && argc == 5 ? std::atof(argv[4]) : 0;
    // After the shift, argv[1] and argv[2] are the kept and target folders in both modes.
    if (writeAlone) ++argv;  // the folders follow the option
    const std::string folder = std::string(argv[1]) + "/";
    std::ifstream layout(folder + "package.txt");
    std::string line;
    bench::StoredPackage package;
    if (!std::getline(layout, line) || !bench::ParseStoredPackage(line, package)) {
        std::fprintf(stderr, "SetupReadStages: no package description in %spackage.txt\n", folder.c_str());
        return 1;
    }
    package.volume = folder + package.volume;
    std::unique_ptr<setupreader::FolderTarget> target;
    const setupreader::Status opened = tool::OpenFolderTarget(argv[2], target);
    if (!opened.ok()) {
        std::fprintf(stderr, "SetupReadStages: %s\n", opened.message.c_str());
        return 1;
    }
    // The opener's status is dropped; a file that cannot be opened gives a null pointer, which
    // MeasureStages reports by name.
    const auto open = [](const std::string& path) {
        std::unique_ptr<setupreader::ByteSource> source;
        tool::OpenInputFile(path, source);
        return source;
    };
    if (writeAlone) {
        // The write stage once, for scripts/bench.sh to take turns with the one under Wine.
        bench::PackageBytes bytes;
        if (!bytes.Make(package)) {
            std::fprintf(stderr, "SetupReadStages: no memory for the package's bytes\n");
            return 1;
        }
        bool ok = true;
        // MeasureWrite writes a warm-up file first, sleeps the settle time, then times a second
        // write; ok turns false if either write fails.
        const bench::StageCost cost = bench::MeasureWrite(bytes, *target, settle, ok);
        if (!ok) {
            std::fprintf(stderr, "SetupReadStages: the write into %s failed\n", argv[2]);
            return 1;
        }
        std::printf("write seconds: %.3f %.3f\n", cost.wallSeconds, cost.cpuSeconds);
        return 0;
    }
    bench::Stages stages;
    std::string error;
    // Each stage runs two rounds: inflate, MD5 and write keep the round with the least wall time,
    // and the in-memory inflates keep the one with the least CPU.
    if (!bench::MeasureStages(package, open, *target, 2, stages, error)) {
        std::fprintf(stderr, "SetupReadStages: %s\n", error.c_str());
        return 1;
    }
    std::printf("each stage alone at its best (native):\n%s", bench::DescribeStages(stages).c_str());
    std::printf("limit seconds: %.3f\n", stages.LimitSeconds());
    std::printf("floor seconds: %.3f\n", stages.FloorSeconds());
    std::printf("inflate gain: %.3f\n", stages.InflateGain());
    std::printf("inflate gain, compressed blocks: %.3f\n", stages.inMemory.CompressedGain());
    std::printf("write seconds: %.3f %.3f\n", stages.write.wallSeconds, stages.write.cpuSeconds);
    std::printf("stage CPU seconds: %.3f\n",
                stages.inflate.cpuSeconds + stages.md5.cpuSeconds + stages.write.cpuSeconds);
    return 0;
}
