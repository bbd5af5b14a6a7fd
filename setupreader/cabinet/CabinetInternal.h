// SPDX-License-Identifier: MIT
// The cabinet reader's own parts, shared by the header parser and the data extraction: the limits,
// the parsed table and what it is made of.
#pragma once

#include "setupreader/Cabinet.h"
#include "setupreader/LittleEndian.h"

#include <cstdint>
#include <string>
#include <vector>

namespace setupreader {
namespace cabinet {

// A file group as the header gives it: the range of the file table it names. Read only to name
// each file's group.
struct CabinetGroup {
    std::string name;
    std::uint32_t firstFile = 0;
    std::uint32_t lastFile = 0;
};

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

// One of the two files a volume header records: the one its data begins with, and the one it
// ends with. Either may be split with the neighbouring volume; the record says where its part
// lies in this volume and how long the part is.
struct VolumeEndFile {
    std::uint32_t index = 0;  // the file's data index in the file table
    std::uint64_t offset = 0;
    std::uint64_t expanded = 0;
    std::uint64_t compressed = 0;
    // The part's stored length: its compressed bytes for a compressed file.
    std::uint64_t Length(bool compressedFile) const { return compressedFile ? compressed : expanded; }
};

struct VolumeHeader {
    Status usable;  // why a volume that is there cannot be used; success when it can
    std::uint64_t size = 0;
    VolumeEndFile first;
    VolumeEndFile last;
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

// What the header says, parsed and checked once when the cabinet is opened (CabinetParser.h) and
// fixed from then on: the extraction reads it, never changes it.
struct CabinetTable {
    unsigned major = 0;
    std::vector<CabinetFile> files;
    std::vector<CabinetGroup> groups;
    std::vector<std::string> groupNames;
    std::vector<CabinetComponent> components;
    std::string componentProblem;
    std::vector<VolumeHeader> volumeHeaders;  // [0] unused: volumes count from 1
    std::vector<DataPlan> plans;              // one per file: where its data lies, links followed

    // The cabinet's own record of a file and its plan, not the caller's copy; or why its data
    // cannot be had.
    Status Find(const CabinetFile& requested, const CabinetFile*& file, const DataPlan*& plan) const {
        if (requested.index >= files.size())
            return Status::Fail("the cabinet has no file " + std::to_string(requested.index));
        file = &files[requested.index];
        plan = &plans[requested.index];
        return plan->problem;
    }
};

}  // namespace cabinet
}  // namespace setupreader
