// SPDX-License-Identifier: MIT
// The cabinet reader's own parts, shared by the header parser and the data extraction.
#pragma once

#include "setupreader/Cabinet.h"
#include "setupreader/LittleEndian.h"
#include "setupreader/Unicode.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace setupreader {

namespace digest {
class DigestWorker;
}

namespace cabinet {

// A file group as the header gives it: the range of the file table it names. Read only to name
// each file's group.
struct CabinetGroup {
    std::string name;
    std::uint32_t firstFile = 0;
    std::uint32_t lastFile = 0;
};

class InflatePool;

constexpr std::uint32_t kCommonHeaderSize = 20;
constexpr std::uint32_t kVolumeHeaderSizeV5 = 40;
constexpr std::uint32_t kVolumeHeaderSizeV6 = 64;
constexpr std::uint16_t kFlagSplit = 1;
constexpr std::uint16_t kFlagObfuscated = 2;
constexpr std::uint16_t kFlagCompressed = 4;
constexpr std::uint16_t kFlagInvalid = 8;
constexpr std::uint8_t kLinkPrevious = 1;

// Ceilings that no number read from a cabinet may pass, whatever the file sizes allow.
// Together they keep an opened cabinet (and a caller's copy of its file list) well under
// 64 MiB, whatever a crafted header claims.
constexpr std::uint64_t kMaxHeaderBytes = 16u << 20;  // read whole while opening, then let go
constexpr std::uint32_t kMaxFiles = 65535;
constexpr std::uint32_t kMaxDirectories = 65535;
constexpr std::uint64_t kMaxNameBytes = 8u << 20;   // every name, directory and group kept, all told
constexpr std::uint32_t kMaxBlockOutput = 0x10000;  // a compressed block expands to 64 KiB at most

// a + b into `sum`; false when it does not fit in 64 bits. Two numbers read from a cabinet are
// never added without it: a wrapped end would slip a claim past the checks made on it.
inline bool Add(std::uint64_t a, std::uint64_t b, std::uint64_t& sum) {
    sum = a + b;
    return sum >= a;
}

struct VolumeHeader {
    Status usable;  // why a volume that is there cannot be used; success when it can
    std::uint64_t size = 0;
    std::uint32_t firstFileIndex = 0;
    std::uint32_t lastFileIndex = 0;
    std::uint64_t firstFileOffset = 0;
    std::uint64_t firstFileExpanded = 0;
    std::uint64_t firstFileCompressed = 0;
    std::uint64_t lastFileOffset = 0;
    std::uint64_t lastFileExpanded = 0;
    std::uint64_t lastFileCompressed = 0;
};

// One stretch of a file's stored bytes inside one volume.
struct Piece {
    unsigned volume = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    // The volume's size was not known when the file was planned (a volume inflated forward out
    // of a launcher): whether the piece runs past its end is checked when it is read.
    bool sizeUnchecked = false;
    // Set for a file kept beside the cabinet: the piece lies in that file (DIRECTORY\\NAME below
    // the cabinet's folder) from `offset`, not in `volume`.
    std::string outside;
};

// "data of file 3 (Disk1\\rom.zip) at 0x1F400 (1048576 bytes) runs past the end of data1.cab"
std::string PastVolumeEnd(const std::string& file, const Piece& piece, const std::string& volumeName);

// How a file's data is found: the descriptor it reads (its own, or the one it links to), the
// stretches of stored bytes, and why it cannot be extracted when it cannot.
struct DataPlan {
    std::uint32_t dataIndex = 0;
    std::vector<Piece> pieces;
    Status problem;
};

class CabinetImpl : public Cabinet {
public:
    explicit CabinetImpl(VolumeSet& volumes);
    ~CabinetImpl() override;

    unsigned MajorVersion() const override { return major_; }
    const std::vector<CabinetFile>& Files() const override { return files_; }
    const std::vector<std::string>& GroupNames() const override { return groupNames_; }
    const std::vector<CabinetComponent>& Components() const override { return components_; }
    const std::string& ComponentProblem() const override { return componentProblem_; }
    Status Extract(const CabinetFile& file, ByteSink& sink, const std::function<void(std::uint64_t)>& onBytes) override;
    void SetInflateWorkers(unsigned count) override;
    Status OpenCabinetFileSource(const CabinetFile& file, CabinetReadLog* count,
                                 std::unique_ptr<ByteSource>& out) override;

    Status Open();

private:
    // The tests' own seam (tests/setupreader/BlockInflateTests.cpp walks a file's stored blocks).
    friend struct CabinetProbe;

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
    void StopThreads();

    VolumeSet& volumes_;
    unsigned workers_ = 0;
    unsigned major_ = 0;
    std::uint32_t versionWord_ = 0;
    std::uint64_t oldDescriptorSize_ = 0;  // the old generation's descriptor length in this header
    std::string headerName_;
    std::uint64_t descriptorOffset_ = 0;  // where the region starts in its file
    std::vector<std::uint8_t> region_;    // the header from the cabinet descriptor on, while opening
    std::uint64_t keptNameBytes_ = 0;
    std::uint64_t fileTableOffset_ = 0;  // relative to the region
    std::uint64_t descriptorTableOffset_ = 0;
    std::uint32_t directoryCount_ = 0;
    std::uint32_t fileCount_ = 0;
    std::vector<std::uint32_t> groupOffsets_;
    std::vector<std::uint32_t> componentOffsets_;
    std::vector<VolumeHeader> volumeHeaders_;  // [0] unused: volumes count from 1
    std::uint64_t volume1ReservedEnd_ = 0;     // end of the header inside data1.cab, if there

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
    std::vector<CabinetFile> files_;
    std::vector<CabinetGroup> groups_;
    std::vector<std::string> groupNames_;
    std::vector<CabinetComponent> components_;
    std::string componentProblem_;
    std::vector<DataPlan> plans_;
    // Made at the first extraction and kept while files come out whole; declared in this order
    // so that the MD5 thread, which reads the pool's slots, stops first.
    std::unique_ptr<InflatePool> pool_;
    std::unique_ptr<digest::DigestWorker> digest_;
};

}  // namespace cabinet
}  // namespace setupreader
