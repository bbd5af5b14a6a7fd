// SPDX-License-Identifier: MIT
// libFuzzer target for the cabinet reader alone: the input is data1.hdr and the volumes, joined
// by a marker; every file found is extracted. A crash, a hang or a sanitizer report is a bug.
// Run with a corpus folder as the first argument: when it is empty it is seeded with cabinets
// from the fixture writer, both header generations (and UTF-16 names), the header in data1.hdr
// and in data1.cab.
// CTest gives it the checked-in corpus, corpus/CabinetFuzz/ beside this file, as a second folder
// (written by tests/fixtures/corpus/WriteFuzzCorpus.cpp).
#include "fixtures/CabinetWriter.h"
#include "fixtures/FuzzCorpus.h"
#include "setupreader/Cabinet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using fuzzing::kVolumeMarker;
using fuzzing::kVolumeMarkerSize;

using fuzzing::CountingSink;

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
        std::vector<fixtures::CabinetEntry> entries = fuzzing::SmallEntries(fuzzing::SeedPackage::kWhole);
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
        const std::string joined = fuzzing::JoinCabinet(output.files);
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
        const std::uint8_t* next = std::search(start, end, kVolumeMarker, kVolumeMarker + kVolumeMarkerSize);
        const std::string name = part == 0 ? "data1.hdr" : "data" + std::to_string(part) + ".cab";
        if (part > 0 || next != start) files[name].assign(start, next);
        if (next == end) break;
        start = next + kVolumeMarkerSize;
    }
    fixtures::MemoryVolumes volumes(files);
    std::unique_ptr<setupreader::Cabinet> cabinet;
    if (!setupreader::OpenCabinet(volumes, cabinet).ok()) return 0;
    for (const setupreader::CabinetFile& file : cabinet->Files()) {
        CountingSink sink;
        const setupreader::Status status = cabinet->Extract(file, sink);
        // Success means exactly the declared size came out.
        if (status.ok() && sink.written != file.expandedSize) __builtin_trap();
        // Read at any offset, a file that extracts whole gives the same bytes, from either end.
        std::unique_ptr<setupreader::CabinetFileSource> source;
        if (!cabinet->OpenCabinetFileSource(file, nullptr, source).ok()) continue;
        std::uint8_t tail[64];
        const std::size_t tailLength =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof tail, file.expandedSize));
        const bool tailRead = source->ReadAt(file.expandedSize - tailLength, tail, tailLength);
        if (!status.ok() || file.expandedSize > (1u << 20)) continue;
        fixtures::VectorSink whole;
        if (!cabinet->Extract(file, whole).ok()) __builtin_trap();
        std::vector<std::uint8_t> read(whole.bytes_.size());
        if (!tailRead || !std::equal(tail, tail + tailLength, whole.bytes_.end() - tailLength)) __builtin_trap();
        if (!source->ReadAt(0, read.data(), read.size()) || read != whole.bytes_) __builtin_trap();
    }
    return 0;
}
