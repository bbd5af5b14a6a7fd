// SPDX-License-Identifier: MIT
// Opening a cabinet: its header parsed into a table, which the extractor then reads.
#include "cabinet/CabinetImpl.h"

#include "cabinet/CabinetParser.h"

#include <utility>

namespace setupreader {
namespace cabinet {

CabinetImpl::CabinetImpl(VolumeSet& volumes, CabinetTable table)
    : volumes_(volumes), table_(std::move(table)), extractor_(volumes, table_) {}

}  // namespace cabinet

std::string CabinetFile::Path() const { return directory.empty() ? name : directory + "\\" + name; }

Status OpenCabinet(VolumeSet& volumes, std::unique_ptr<Cabinet>& out) {
    out.reset();
    cabinet::CabinetTable table;
    const Status status = cabinet::CabinetParser(volumes, table).Parse();
    if (!status.ok()) return status;
    out = std::make_unique<cabinet::CabinetImpl>(volumes, std::move(table));
    return Status::Success();
}

}  // namespace setupreader
