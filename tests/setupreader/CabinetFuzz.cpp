// libFuzzer target for the cabinet reader alone: the input is data1.hdr and the volumes, joined
// by a marker; every file found is extracted. A crash, a hang or a sanitizer report is a bug.
// Run with a corpus folder as the first argument: when it is empty it is seeded with cabinets
// from the fixture writer, both header generations (and UTF-16 names), the header in data1.hdr
// and in data1.cab.
#include "fixtures/CabinetWriter.h"
#include "fixtures/FuzzCorpus.h"
#include "setupreader/Cabinet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kMarker[] = "QFVOLUME";
constexpr std::size_t kMarkerSize = sizeof kMarker - 1;

using fuzzing::CountingSink;

std::vector<fixtures::CabinetEntry> SmallEntries() {
    std::vector<fixtures::CabinetEntry> entries;
    const auto add = [&](const char* name, const char* directory, const char* group,
                         std::uint64_t size) -> fixtures::CabinetEntry& {
        entries.push_back(fixtures::MakeEntry(name, directory, group, size, std::uint32_t(entries.size() + 1)));
        return entries.back();
    };
    add("setup.inx", "", "Program Executable Files", 3000);
    add("readme.txt", "Docs", "Program Executable Files", 300).compressed = false;
    add("layout.bin", "Docs", "Program Executable Files", 9000).obfuscated = true;
    add("rom.zip", "", fixtures::kSupportGroup, 12000).cuts = {3000};
    add("tail.ini", "Disk1", "Tail Files", 64);
    return entries;
}

// The InstallShield 5.0 and 5.1 shapes (0x2A-byte descriptors, the header declaring its
// descriptor alone, an invalid slot of garbage, splits left unflagged) and, later, a chain of
// links; besides the plain generations.
std::vector<fixtures::CabinetOptions> SeedOptions() {
    std::vector<fixtures::CabinetOptions> all;
    for (unsigned major : {5u, 6u, 17u}) {  // 17: UTF-16 names
        for (bool inCabinet : {false, true}) {
            fixtures::CabinetOptions options;
            options.major = major;
            options.headerInCabinet = inCabinet;
            options.blockSize = 0x1000;
            all.push_back(options);
        }
    }
    for (std::uint32_t word : {0x01000004u, 0x01005100u}) {
        fixtures::CabinetOptions options;
        options.major = 5;
        options.versionWord = word;
        options.headerInCabinet = true;
        options.descriptorOnlyDeclared = true;
        options.unflaggedSplits = true;
        options.fillerRecord = fixtures::CabinetOptions::FillerRecord::kLastWithoutSizes;
        options.blockSize = 0x1000;
        all.push_back(options);
    }
    return all;
}

void Seed(fuzzing::Corpus& corpus) {
    for (const fixtures::CabinetOptions& options : SeedOptions()) {
        std::vector<fixtures::CabinetEntry> entries = SmallEntries();
        if (options.versionWord != 0) {
            entries[1].invalid = true;
            entries[1].garbage = 9;
        } else if (options.major > 5) {
            for (const char* name : {"linked.ini", "linked again.ini"}) {
                entries.push_back(entries.back());
                entries.back().name = name;
                entries.back().linkTo = int(entries.size()) - 2;
            }
        }
        fixtures::MemoryOutput output;
        if (!fixtures::WriteCabinet(options, entries, output)) continue;
        std::string joined;
        auto header = output.files.find("data1.hdr");
        if (header != output.files.end()) joined.append(header->second.begin(), header->second.end());
        for (unsigned n = 1;; ++n) {
            auto volume = output.files.find("data" + std::to_string(n) + ".cab");
            if (volume == output.files.end()) break;
            joined.append(kMarker, kMarkerSize);
            joined.append(volume->second.begin(), volume->second.end());
        }
        corpus.Add(joined);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::SeedCorpus(*argc, *argv, Seed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    const std::uint8_t* end = data + size;
    const std::uint8_t* start = data;
    for (unsigned part = 0;; ++part) {
        const std::uint8_t* next = std::search(start, end, kMarker, kMarker + kMarkerSize);
        const std::string name = part == 0 ? "data1.hdr" : "data" + std::to_string(part) + ".cab";
        if (part > 0 || next != start) files[name].assign(start, next);
        if (next == end) break;
        start = next + kMarkerSize;
    }
    fixtures::MemoryVolumes volumes(files);
    std::unique_ptr<setupreader::Cabinet> cabinet;
    if (!setupreader::OpenCabinet(volumes, cabinet).ok()) return 0;
    for (const setupreader::CabinetFile& file : cabinet->Files()) {
        CountingSink sink;
        const setupreader::Status status = cabinet->Extract(file, sink);
        // Success means exactly the declared size came out.
        if (status.ok() && sink.written != file.expandedSize) __builtin_trap();
    }
    return 0;
}
