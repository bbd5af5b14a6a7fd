// SPDX-License-Identifier: MIT
// The tables of a cabinet's header around its file table: the file groups, which name each
// file's group, and the volume headers of data1.cab .. dataN.cab, which place split files.
#include "cabinet/CabinetParser.h"

#include <algorithm>
#include <set>

namespace setupreader {
namespace cabinet {

namespace {

constexpr unsigned kMaxGroups = 4096;
// In a component's descriptor the count of its file groups and the offset of their name table
// follow its name's offset after this many bytes: one more in the old generation.
constexpr std::uint64_t kComponentGroupsAtV5 = 4 + 0x6c;
constexpr std::uint64_t kComponentGroupsAtV6 = 4 + 0x6b;
constexpr unsigned kMaxComponents = 4096;

}  // namespace

// File groups hang off 71 slots, each a chain of entries (name, descriptor, next). The chains
// are followed with a visited set and a ceiling: a loop in them must not hang the reader.
Status CabinetParser::ReadGroups() {
    table_.groups.clear();
    std::set<std::uint32_t> visited;
    for (std::uint32_t first : groupOffsets_) {
        for (std::uint32_t entry = first; entry != 0;) {
            if (!visited.insert(entry).second)
                return Status::Fail("file group list at " + Hex(descriptorOffset_ + entry) + " loops in " +
                                    headerName_);
            if (table_.groups.size() >= kMaxGroups)
                return Status::Fail(headerName_ + " lists more than the " + std::to_string(kMaxGroups) +
                                    " file groups a cabinet may hold here");
            const std::uint8_t* e = nullptr;
            Status status = RegionAt(entry, 12, "file group entry", e);
            if (!status.ok()) return status;
            const std::uint32_t descriptor = Le32(e + 4);
            entry = Le32(e + 8);
            const std::uint64_t rangeAt = table_.major <= 5 ? 4 + 0x48 : 4 + 0x12;
            const std::uint8_t* g = nullptr;
            status = RegionAt(descriptor, rangeAt + 8, "file group descriptor", g);
            if (!status.ok()) return status;
            CabinetGroup group;
            status = StringAt(Le32(g), "file group name", group.name);
            if (status.ok()) status = Keep(group.name);
            if (!status.ok()) return status;
            group.firstFile = Le32(g + rangeAt);
            group.lastFile = Le32(g + rangeAt + 4);
            table_.groups.push_back(group);
            table_.groupNames.push_back(group.name);
        }
    }
    return GroupFiles();
}

// Components hang off their 71 slots in chains of entries as the groups do; each descriptor
// names its file groups through a table of name offsets. Only --components and --component
// read them, so a table that does not read leaves the cabinet open and says why.
void CabinetParser::ReadComponents() {
    table_.components.clear();
    std::set<std::uint32_t> visited;
    Status status;
    for (std::uint32_t first : componentOffsets_) {
        for (std::uint32_t entry = first; entry != 0 && status.ok();) {
            if (!visited.insert(entry).second) {
                status =
                    Status::Fail("component list at " + Hex(descriptorOffset_ + entry) + " loops in " + headerName_);
                break;
            }
            if (table_.components.size() >= kMaxComponents) {
                status = Status::Fail(headerName_ + " lists more than the " + std::to_string(kMaxComponents) +
                                      " components a cabinet may hold here");
                break;
            }
            const std::uint8_t* e = nullptr;
            status = RegionAt(entry, 12, "component entry", e);
            if (!status.ok()) break;
            const std::uint32_t descriptor = Le32(e + 4);
            entry = Le32(e + 8);
            const std::uint64_t groupsAt = table_.major <= 5 ? kComponentGroupsAtV5 : kComponentGroupsAtV6;
            const std::uint8_t* c = nullptr;
            status = RegionAt(descriptor, groupsAt + 6, "component descriptor", c);
            if (!status.ok()) break;
            CabinetComponent component;
            status = StringAt(Le32(c), "component name", component.name);
            if (status.ok()) status = Keep(component.name);
            const std::uint16_t count = Le16(c + groupsAt);
            const std::uint32_t table = Le32(c + groupsAt + 2);
            const std::uint8_t* t = nullptr;
            if (status.ok() && count > 0)
                status = RegionAt(table, 4 * std::uint64_t(count), "component's group table", t);
            for (std::uint16_t i = 0; status.ok() && i < count; ++i) {
                std::string group;
                status = StringAt(Le32(t + 4 * i), "component's group name", group);
                if (status.ok()) status = Keep(group);
                component.groups.push_back(std::move(group));
            }
            if (status.ok()) table_.components.push_back(std::move(component));
        }
        if (!status.ok()) break;
    }
    if (!status.ok()) {
        table_.components.clear();
        table_.componentProblem = status.message;
    }
}

// A file belongs to the first group whose range holds it; ranges past the file table are cut to
// it. Files already given a group are skipped by a jump table, so that thousands of groups
// claiming the same huge range cost no more than the files themselves.
Status CabinetParser::GroupFiles() {
    std::vector<std::uint32_t> nextFree(static_cast<std::size_t>(fileCount_) + 1);
    for (std::uint32_t i = 0; i <= fileCount_; ++i) nextFree[i] = i;
    const auto findFree = [&](std::uint32_t i) {
        std::uint32_t root = i;
        while (nextFree[root] != root) root = nextFree[root];
        while (nextFree[i] != root) {
            const std::uint32_t next = nextFree[i];
            nextFree[i] = root;
            i = next;
        }
        return root;
    };
    for (const CabinetGroup& group : table_.groups) {
        if (group.firstFile > group.lastFile || group.firstFile >= fileCount_) continue;
        const std::uint32_t last = std::min<std::uint32_t>(group.lastFile, fileCount_ - 1);
        for (std::uint32_t i = findFree(group.firstFile); i <= last; i = findFree(i + 1)) {
            table_.files[i].group = group.name;
            nextFree[i] = i + 1;
            const Status status = Keep(group.name);
            if (!status.ok()) return status;
        }
    }
    return Status::Success();
}

// Each volume starts with the common header and a volume header naming the first and the last
// file with data in it, where their data lie there and how much of it: a file split across
// volumes is found through these. A volume that is absent or damaged ends the list; a file that
// needs it fails on extraction, not the whole cabinet.
Status CabinetParser::ReadVolumeHeaders() {
    table_.volumeHeaders.assign(1, VolumeHeader());
    const std::uint32_t volumeHeaderSize = table_.major <= 5 ? kVolumeHeaderSizeV5 : kVolumeHeaderSizeV6;
    for (unsigned number = 1; number <= kMaxCabinetVolumes; ++number) {
        ByteSource* source = volumes_.Volume(number);
        if (source == nullptr) break;
        std::uint8_t bytes[kCommonHeaderSize + kVolumeHeaderSizeV6];
        VolumeHeader header;
        // Not Size(): a volume inflated out of a launcher would be inflated whole to learn it.
        header.size = source->KnownSize();
        const bool sized = header.size != ByteSource::kSizeNotKnownYet;
        if ((sized && header.size < kCommonHeaderSize + volumeHeaderSize) ||
            !source->ReadAt(0, bytes, kCommonHeaderSize + volumeHeaderSize) || !HasCabinetSignature(bytes)) {
            header.usable = Status::Fail(VolumeName(number) + " does not begin with a cabinet volume header");
            table_.volumeHeaders.push_back(header);
            break;
        }
        const std::uint8_t* v = bytes + kCommonHeaderSize;
        header.first.index = Le32(v + 8);
        header.last.index = Le32(v + 12);
        // Six offsets and sizes follow, 32-bit up to version 5 and 64-bit after.
        const unsigned width = table_.major <= 5 ? 4 : 8;
        const auto field = [&](unsigned n) -> std::uint64_t {
            const std::uint8_t* at = v + 16 + n * width;
            return width == 4 ? Le32(at) : Le64(at);
        };
        header.first = {header.first.index, field(0), field(1), field(2)};
        header.last = {header.last.index, field(3), field(4), field(5)};
        table_.volumeHeaders.push_back(header);
    }
    return Status::Success();
}

}  // namespace cabinet
}  // namespace setupreader
