// SPDX-License-Identifier: MIT
// Reading a cabinet's header into its table: the common header, the cabinet descriptor, the file
// table (CabinetHeader.cpp), the file groups, components and volume headers (CabinetTables.cpp)
// and each file's data plan (CabinetPlan.cpp). Nothing of it outlives the opening but the table.
#pragma once

#include "cabinet/CabinetInternal.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace setupreader {
namespace cabinet {

class CabinetParser {
public:
    // `table` is filled by Parse(); `volumes` is read while it runs.
    CabinetParser(VolumeSet& volumes, CabinetTable& table) : volumes_(volumes), table_(table) {}

    // Reads and checks the header and the volume headers, and plans every file's data.
    Status Parse();

private:
    Status ReadHeaderRegion();
    bool ReadHeaderRegionUnsized(ByteSource& source);
    bool ExtentInVolume(ByteSource& source, std::uint64_t descriptorSize, std::uint64_t& length);
    Status ReadDescriptor();
    Status ReadFiles();
    Status ReadDirectoryNames(std::vector<std::string>& directories);
    Status CheckDescriptorTable(std::uint64_t descriptorSize) const;
    Status ReadFileDescriptor(std::uint32_t i, std::uint64_t descriptorSize, std::uint32_t& nameOffset,
                              std::uint32_t& directoryIndex,
                              std::vector<std::pair<std::uint64_t, std::uint32_t>>& starts);
    Status NameFile(CabinetFile& file, std::uint32_t nameOffset, std::uint32_t directoryIndex,
                    const std::vector<std::string>& directories);
    Status CheckDescriptorOverlaps(std::vector<std::pair<std::uint64_t, std::uint32_t>>& starts,
                                   std::uint64_t descriptorSize) const;
    Status ReadGroups();  // then GroupFiles
    Status GroupFiles();
    void ReadComponents();
    Status ReadVolumeHeaders();
    void PlanData();
    void PlanFile(std::uint32_t index);
    Status PlanPieces(std::uint32_t index);
    void TakeDataDescription(std::uint32_t index);
    Status VolumeProblem(const CabinetFile& file, unsigned number) const;
    Status FindOldGenerationVolume(CabinetFile& file, std::uint32_t dataIndex, unsigned& volume) const;
    Status GatherSplitPieces(CabinetFile& file, std::uint32_t dataIndex, std::uint64_t stored, DataPlan& plan) const;
    Status CheckPieces(const CabinetFile& file, DataPlan& plan) const;
    void CheckOverlaps();
    Status RegionAt(std::uint64_t offset, std::uint64_t length, const char* what, const std::uint8_t*& out) const;
    Status StringAt(std::uint64_t offset, const char* what, std::string& out) const;
    Status Keep(const std::string& text);  // counts a kept string against kMaxNameBytes
    std::string VolumeName(unsigned number) const { return volumes_.VolumeName(number); }

    VolumeSet& volumes_;
    CabinetTable& table_;
    std::uint32_t versionWord_ = 0;
    std::uint64_t oldDescriptorSize_ = 0;  // the old generation's descriptor length in this header
    std::string headerName_;
    std::uint64_t descriptorOffset_ = 0;  // where the region starts in its file
    std::vector<std::uint8_t> region_;    // the header from the cabinet descriptor on
    std::uint64_t keptNameBytes_ = 0;
    std::uint64_t fileTableOffset_ = 0;  // relative to the region
    std::uint64_t descriptorTableOffset_ = 0;
    std::uint32_t directoryCount_ = 0;
    std::uint32_t fileCount_ = 0;
    std::vector<std::uint32_t> groupOffsets_;
    std::vector<std::uint32_t> componentOffsets_;
    std::uint64_t volume1ReservedEnd_ = 0;  // end of the header inside data1.cab, if there

    // A file's descriptor as it reads; a linked file's data is described by the one it links to.
    struct RawFile {
        std::uint16_t flags = 0;
        std::uint64_t expanded = 0;
        std::uint64_t compressed = 0;
        std::uint64_t dataOffset = 0;
        unsigned volume = 0;
        std::uint32_t linkPrevious = 0;
        std::uint8_t linkFlags = 0;
        std::array<std::uint8_t, 16> md5{};
        bool hasMd5 = false;
    };
    std::vector<RawFile> raw_;
};

}  // namespace cabinet
}  // namespace setupreader
