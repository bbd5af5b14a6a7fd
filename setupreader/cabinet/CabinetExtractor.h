// SPDX-License-Identifier: MIT
// Getting a cabinet's files out, from its parsed table: whole, through the inflate pool and the MD5
// thread (CabinetData.cpp), or a few places at a time through a byte source
// (CabinetFileSource.cpp). Both read the stored bytes through StoredBytes.h.
#pragma once

#include "cabinet/CabinetInternal.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace setupreader {

namespace digest {
class DigestWorker;
}

namespace cabinet {

class InflatePool;

class CabinetExtractor {
public:
    // `volumes` and `table` must outlive the extractor.
    CabinetExtractor(VolumeSet& volumes, const CabinetTable& table);
    ~CabinetExtractor();

    // As Cabinet's functions of the same names.
    Status Extract(const CabinetFile& file, ByteSink& sink, const std::function<void(std::uint64_t)>& onBytes);
    void SetInflateWorkers(unsigned count);
    Status OpenFileSource(const CabinetFile& file, CabinetReadLog* count, std::unique_ptr<CabinetFileSource>& out);

private:
    void StopThreads();

    VolumeSet& volumes_;
    const CabinetTable& table_;
    unsigned workers_ = 0;
    // Made at the first extraction and kept while files come out whole; declared in this order
    // so that the MD5 thread, which reads the pool's slots, stops first.
    std::unique_ptr<InflatePool> pool_;
    std::unique_ptr<digest::DigestWorker> digest_;
};

}  // namespace cabinet
}  // namespace setupreader
