// SPDX-License-Identifier: MIT
// An opened cabinet: its parsed table, fixed once opened, and the extractor that reads its files
// from it.
#pragma once

#include "cabinet/CabinetExtractor.h"
#include "cabinet/CabinetInternal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace setupreader {
namespace cabinet {

class CabinetImpl : public Cabinet {
public:
    CabinetImpl(VolumeSet& volumes, CabinetTable table);

    unsigned MajorVersion() const override { return table_.major; }
    const std::vector<CabinetFile>& Files() const override { return table_.files; }
    const std::vector<std::string>& GroupNames() const override { return table_.groupNames; }
    const std::vector<CabinetComponent>& Components() const override { return table_.components; }
    const std::string& ComponentProblem() const override { return table_.componentProblem; }
    Status Extract(const CabinetFile& file, ByteSink& sink,
                   const std::function<void(std::uint64_t)>& onBytes) override {
        return extractor_.Extract(file, sink, onBytes);
    }
    void SetInflateWorkers(unsigned count) override { extractor_.SetInflateWorkers(count); }
    Status OpenCabinetFileSource(const CabinetFile& file, CabinetReadLog* count,
                                 std::unique_ptr<CabinetFileSource>& out) override {
        return extractor_.OpenFileSource(file, count, out);
    }

private:
    // The tests' own seam (tests/setupreader/BlockInflateTests.cpp walks a file's stored blocks).
    friend struct CabinetProbe;

    VolumeSet& volumes_;
    // Before the extractor, which holds a reference to it.
    const CabinetTable table_;
    CabinetExtractor extractor_;
};

}  // namespace cabinet
}  // namespace setupreader
