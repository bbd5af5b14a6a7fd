// The native side of the setup read's benchmark: each stage alone on this machine, over the
// package the Wine benchmark generated and kept, and the limit they set. scripts/bench.sh times
// quillfen-extract against it.
#include "bench/SetupStages.h"
#include "tool/ToolFiles.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--available-cores") {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        std::printf("%.3f %u\n", bench::AvailableCores(cores, 1.0), cores);
        return 0;
    }
    const bool writeAlone = argc == 4 && std::string(argv[1]) == "--write-alone";
    if (argc != 3 && !writeAlone) {
        std::fprintf(stderr,
                     "Usage: SetupReadStages KEPT-FOLDER TARGET-FOLDER | --write-alone KEPT-FOLDER TARGET-FOLDER | "
                     "--available-cores\n");
        return 1;
    }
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
    std::string error;
    std::unique_ptr<setupreader::FolderTarget> target = tool::OpenFolderTarget(argv[2], error);
    if (!target) {
        std::fprintf(stderr, "SetupReadStages: %s\n", error.c_str());
        return 1;
    }
    const auto open = [](const std::string& path) {
        std::string ignored;
        return tool::OpenInputFile(path, ignored);
    };
    if (writeAlone) {
        // The write stage once, for scripts/bench.sh to take turns with the one under Wine.
        bool ok = true;
        const bench::StageCost cost = bench::MeasureWrite(package, *target, ok);
        if (!ok) {
            std::fprintf(stderr, "SetupReadStages: the write into %s failed\n", argv[2]);
            return 1;
        }
        std::printf("write seconds: %.3f %.3f\n", cost.wallSeconds, cost.cpuSeconds);
        return 0;
    }
    bench::Stages stages;
    if (!bench::MeasureStages(package, open, *target, 2, stages, error)) {
        std::fprintf(stderr, "SetupReadStages: %s\n", error.c_str());
        return 1;
    }
    std::printf("each stage alone at its best (native):\n%s", bench::DescribeStages(stages).c_str());
    std::printf("limit seconds: %.3f\n", stages.LimitSeconds());
    std::printf("floor seconds: %.3f\n", stages.FloorSeconds());
    std::printf("inflate gain: %.3f\n", stages.InflateGain());
    std::printf("write seconds: %.3f %.3f\n", stages.write.wallSeconds, stages.write.cpuSeconds);
    std::printf("stage CPU seconds: %.3f\n",
                stages.inflate.cpuSeconds + stages.md5.cpuSeconds + stages.write.cpuSeconds);
    return 0;
}
