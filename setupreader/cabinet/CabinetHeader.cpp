// SPDX-License-Identifier: MIT
// Reading an InstallShield cabinet's header: the common header, the cabinet descriptor, and the
// file table with its directories and file descriptors (two generations: 5 and 6-and-later), into
// the cabinet's table. The file groups and the volume headers are read in CabinetTables.cpp.
#include "cabinet/CabinetParser.h"
#include "setupreader/Unicode.h"

#include <algorithm>
#include <cstdio>

namespace setupreader {
namespace cabinet {

namespace {

constexpr std::uint64_t kDescriptorFixedSize = 0x276;  // up to the end of the component offsets
constexpr unsigned kGroupSlots = 71;
constexpr std::uint64_t kGroupSlotsOffset = 0x3e;
// Components hang off 71 slots of their own right after the groups' (kDescriptorFixedSize ends them).
constexpr unsigned kComponentSlots = 71;
constexpr std::uint64_t kComponentSlotsOffset = 0x15a;
// The old generation's descriptors: 0x3A bytes with 16 bytes after the data offset from header
// version word 0x01005200 on, 0x2A bytes without them before (InstallShield 5.0 and 5.1).
constexpr std::uint64_t kDescriptorSizeV5 = 0x3a;
constexpr std::uint64_t kDescriptorSizeV5Short = 0x2a;
constexpr std::uint64_t kDescriptorSizeV6 = 0x57;
constexpr std::size_t kMaxNameLength = 4096;  // one name, in bytes (ANSI) or UTF-16 units

// The major version from the header's version word; two encodings are in use. Unknown ones are
// read as 5, the older layout, as other readers do.
unsigned MajorFromVersion(std::uint32_t version) {
    const std::uint32_t kind = version >> 24;
    if (kind == 1) return (version >> 12) & 0xf;
    if (kind == 2 || kind == 4) return (version & 0xffff) / 100;
    return 0;
}

std::uint64_t OldDescriptorSize(std::uint32_t version) {
    return (version >> 24) == 1 && (version & 0x00ffff00) < 0x005200 ? kDescriptorSizeV5Short : kDescriptorSizeV5;
}

}  // namespace

std::string PastVolumeEnd(const std::string& file, const Piece& piece, const std::string& volumeName) {
    return "data of " + file + " at " + Hex(piece.offset) + " (" + std::to_string(piece.length) +
           " bytes) runs past the end of " + volumeName;
}

Status CabinetParser::RegionAt(std::uint64_t offset, std::uint64_t length, const char* what,
                               const std::uint8_t*& out) const {
    if (offset > region_.size() || length > region_.size() - offset)
        return Status::Fail(std::string(what) + " at " + Hex(descriptorOffset_ + offset) + " runs past the end of " +
                            headerName_);
    out = region_.data() + offset;
    return Status::Success();
}

// Names are NUL-terminated: ANSI bytes up to major version 16, UTF-16LE from 17 on (given out
// as UTF-8).
Status CabinetParser::StringAt(std::uint64_t offset, const char* what, std::string& out) const {
    out.clear();
    if (offset >= region_.size())
        return Status::Fail(std::string(what) + " at " + Hex(descriptorOffset_ + offset) + " lies past the end of " +
                            headerName_);
    const std::uint8_t* p = region_.data() + offset;
    const std::size_t available = region_.size() - static_cast<std::size_t>(offset);
    const auto unterminated = [&] {
        if ((table_.major < 17 ? available : available / 2) > kMaxNameLength)
            return Status::Fail(std::string(what) + " at " + Hex(descriptorOffset_ + offset) + " is longer than the " +
                                std::to_string(kMaxNameLength) + " characters a name may have here");
        return Status::Fail(std::string(what) + " at " + Hex(descriptorOffset_ + offset) + " has no end within " +
                            headerName_);
    };
    if (table_.major < 17) {
        const std::size_t limit = std::min(available, kMaxNameLength + 1);
        const std::size_t length = std::find(p, p + limit, 0) - p;
        if (length == limit) return unterminated();
        out.assign(reinterpret_cast<const char*>(p), length);
        return Status::Success();
    }
    const std::size_t limit = std::min(available / 2, kMaxNameLength + 1);
    std::size_t length = 0;
    while (length < limit && Le16(p + 2 * length) != 0) ++length;
    if (length == limit) return unterminated();
    out = Utf16ToUtf8(length, [p](std::size_t i) { return Le16(p + 2 * i); });
    return Status::Success();
}

Status CabinetParser::Keep(const std::string& text) {
    keptNameBytes_ += text.size() + 1;
    if (keptNameBytes_ > kMaxNameBytes)
        return Status::Fail("the names in " + headerName_ + " add up to more than " +
                            std::to_string(kMaxNameBytes >> 20) + " MiB");
    return Status::Success();
}

// The header is read whole into memory from the cabinet descriptor on: every offset in it is
// relative to the descriptor. In a separate data1.hdr it runs to the file's end; inside
// data1.cab only the descriptor's declared size belongs to it.
Status CabinetParser::ReadHeaderRegion() {
    ByteSource* source = volumes_.Header();
    headerName_ = volumes_.HeaderName();
    if (source == nullptr) {
        source = volumes_.Volume(1);
        if (source == nullptr) return Status::Fail("the cabinet has neither " + headerName_ + " nor " + VolumeName(1));
        headerName_ = VolumeName(1);
    }
    // A data1.cab inflated out of a launcher would learn its size only by a pass over all of it:
    // the header is read as it declares itself, and only a header that does not read so is
    // measured, to say why.
    const bool separate = volumes_.Header() != nullptr;
    if (!separate && source->KnownSize() == ByteSource::kSizeNotKnownYet && ReadHeaderRegionUnsized(*source))
        return Status::Success();
    const std::uint64_t size = source->Size();
    std::uint8_t common[kCommonHeaderSize];
    if (size < kCommonHeaderSize || !source->ReadAt(0, common, sizeof common))
        return Status::Fail(headerName_ + " is too short for a cabinet header (" + std::to_string(size) + " bytes)");
    if (!HasCabinetSignature(common))
        return Status::Fail(headerName_ + " does not begin with the cabinet signature ISc(");
    versionWord_ = Le32(common + 4);
    table_.major = MajorFromVersion(versionWord_);
    if (table_.major == 0) table_.major = 5;
    descriptorOffset_ = Le32(common + 12);
    const std::uint64_t descriptorSize = Le32(common + 16);
    if (descriptorSize == 0) return Status::Fail(headerName_ + " holds no cabinet descriptor");
    if (descriptorOffset_ < kCommonHeaderSize || descriptorOffset_ > size || descriptorSize > size - descriptorOffset_)
        return Status::Fail("cabinet descriptor at " + Hex(descriptorOffset_) + " (" + std::to_string(descriptorSize) +
                            " bytes) runs past the end of " + headerName_);
    std::uint64_t length = separate ? size - descriptorOffset_ : descriptorSize;
    if (!separate && descriptorSize >= kDescriptorFixedSize) {
        if (!ExtentInVolume(*source, descriptorSize, length))
            return Status::Fail("cannot read the cabinet descriptor from " + headerName_);
        if (length > size - descriptorOffset_)
            return Status::Fail("cabinet header at " + Hex(descriptorOffset_) + " (" + std::to_string(length) +
                                " bytes with its file table) runs past the end of " + headerName_);
    }
    if (length > kMaxHeaderBytes)
        return Status::Fail("cabinet header in " + headerName_ + " is " + std::to_string(length) +
                            " bytes, more than a cabinet header can be");
    if (length < kDescriptorFixedSize)
        return Status::Fail("cabinet descriptor at " + Hex(descriptorOffset_) + " runs past the end of " + headerName_);
    region_.resize(static_cast<std::size_t>(length));
    if (!source->ReadAt(descriptorOffset_, region_.data(), region_.size()))
        return Status::Fail("cannot read the cabinet header from " + headerName_);
    if (!separate) volume1ReservedEnd_ = descriptorOffset_ + length;
    return Status::Success();
}

// Inside a volume the header is the common header's declared descriptor and, where InstallShield
// 5 put it after that, the file table: the descriptor's file table offset and size say where the
// header ends.
bool CabinetParser::ExtentInVolume(ByteSource& source, std::uint64_t descriptorSize, std::uint64_t& length) {
    std::uint8_t fixed[0x18];
    if (!source.ReadAt(descriptorOffset_, fixed, sizeof fixed)) return false;
    length = std::max<std::uint64_t>(descriptorSize, std::uint64_t(Le32(fixed + 0x0c)) + Le32(fixed + 0x14));
    return true;
}

// The header inside data1.cab read without its volume's size: true when every check that does
// not need the size holds and every byte the header declares was there.
bool CabinetParser::ReadHeaderRegionUnsized(ByteSource& source) {
    std::uint8_t common[kCommonHeaderSize];
    if (!source.ReadAt(0, common, sizeof common) || !HasCabinetSignature(common)) return false;
    versionWord_ = Le32(common + 4);
    table_.major = MajorFromVersion(versionWord_);
    if (table_.major == 0) table_.major = 5;
    descriptorOffset_ = Le32(common + 12);
    const std::uint64_t descriptorSize = Le32(common + 16);
    std::uint64_t length = 0;
    if (descriptorOffset_ < kCommonHeaderSize || descriptorSize < kDescriptorFixedSize ||
        !ExtentInVolume(source, descriptorSize, length) || length > kMaxHeaderBytes)
        return false;
    region_.resize(static_cast<std::size_t>(length));
    if (!source.ReadAt(descriptorOffset_, region_.data(), region_.size())) {
        std::vector<std::uint8_t>().swap(region_);
        return false;
    }
    volume1ReservedEnd_ = descriptorOffset_ + length;
    return true;
}

Status CabinetParser::ReadDescriptor() {
    const std::uint8_t* d = region_.data();
    fileTableOffset_ = Le32(d + 0x0c);
    directoryCount_ = Le32(d + 0x1c);
    fileCount_ = Le32(d + 0x28);
    descriptorTableOffset_ = fileTableOffset_ + Le32(d + 0x2c);
    groupOffsets_.clear();
    for (unsigned i = 0; i < kGroupSlots; ++i) groupOffsets_.push_back(Le32(d + kGroupSlotsOffset + 4 * i));
    componentOffsets_.clear();
    for (unsigned i = 0; i < kComponentSlots; ++i) componentOffsets_.push_back(Le32(d + kComponentSlotsOffset + 4 * i));
    if (fileCount_ > kMaxFiles)
        return Status::Fail(headerName_ + " lists " + std::to_string(fileCount_) + " files, more than the " +
                            std::to_string(kMaxFiles) + " a cabinet may hold here");
    if (directoryCount_ > kMaxDirectories)
        return Status::Fail(headerName_ + " lists " + std::to_string(directoryCount_) + " directories, more than the " +
                            std::to_string(kMaxDirectories) + " a cabinet may hold here");
    const std::uint64_t tableEntries =
        static_cast<std::uint64_t>(directoryCount_) + (table_.major <= 5 ? fileCount_ : 0);
    const std::uint8_t* table = nullptr;
    return RegionAt(fileTableOffset_, 4 * tableEntries, "file table", table);
}

Status CabinetParser::ReadFiles() {
    std::vector<std::string> directories;
    Status status = ReadDirectoryNames(directories);
    if (!status.ok()) return status;
    oldDescriptorSize_ = OldDescriptorSize(versionWord_);
    const std::uint64_t descriptorSize = table_.major <= 5 ? oldDescriptorSize_ : kDescriptorSizeV6;
    if (table_.major > 5) {
        status = CheckDescriptorTable(descriptorSize);
        if (!status.ok()) return status;
    }
    // Old-generation descriptors are found through offsets: none may overlap another, or one
    // file's fields would be read from another's bytes.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> starts;

    raw_.assign(fileCount_, RawFile());
    table_.files.assign(fileCount_, CabinetFile());
    for (std::uint32_t i = 0; i < fileCount_; ++i) {
        table_.files[i].index = i;
        std::uint32_t nameOffset = 0;
        std::uint32_t directoryIndex = 0;
        status = ReadFileDescriptor(i, descriptorSize, nameOffset, directoryIndex, starts);
        if (!status.ok()) return status;
        const RawFile& raw = raw_[i];
        table_.files[i].invalid = (raw.flags & kFlagInvalid) != 0 || nameOffset == 0 || raw.dataOffset == 0;
        // An entry flagged invalid is a slot the builder left: its other fields are whatever was
        // there (InstallShield 5 leaves name offsets far past the header). Nothing of it is read.
        if ((raw.flags & kFlagInvalid) != 0) continue;
        status = NameFile(table_.files[i], nameOffset, directoryIndex, directories);
        if (!status.ok()) return status;
    }
    return CheckDescriptorOverlaps(starts, descriptorSize);
}

Status CabinetParser::ReadDirectoryNames(std::vector<std::string>& directories) {
    directories.assign(directoryCount_, std::string());
    const std::uint8_t* table = region_.data() + fileTableOffset_;
    for (std::uint32_t i = 0; i < directoryCount_; ++i) {
        Status status = StringAt(fileTableOffset_ + Le32(table + 4 * i), "directory name", directories[i]);
        if (status.ok()) status = Keep(directories[i]);
        if (!status.ok()) return status;
    }
    return Status::Success();
}

// The new generation's descriptors lie in one table, which must lie clear of the cabinet
// descriptor and of the directory table, or one's numbers would be read as the other's.
Status CabinetParser::CheckDescriptorTable(std::uint64_t descriptorSize) const {
    const std::uint8_t* all = nullptr;
    const Status status = RegionAt(descriptorTableOffset_, descriptorSize * fileCount_, "file descriptors", all);
    if (!status.ok()) return status;
    const std::uint64_t tableEnd = fileTableOffset_ + 4 * static_cast<std::uint64_t>(directoryCount_);
    const std::uint64_t descriptorsEnd = descriptorTableOffset_ + descriptorSize * fileCount_;
    if (fileCount_ > 0 && (descriptorTableOffset_ < kDescriptorFixedSize ||
                           (descriptorTableOffset_ < tableEnd && fileTableOffset_ < descriptorsEnd)))
        return Status::Fail("file descriptors at " + Hex(descriptorOffset_ + descriptorTableOffset_) +
                            " overlap the cabinet descriptor or the file table in " + headerName_);
    return Status::Success();
}

// File `i`'s descriptor into raw_[i]; an old-generation one's place is added to `starts`.
Status CabinetParser::ReadFileDescriptor(std::uint32_t i, std::uint64_t descriptorSize, std::uint32_t& nameOffset,
                                         std::uint32_t& directoryIndex,
                                         std::vector<std::pair<std::uint64_t, std::uint32_t>>& starts) {
    RawFile& raw = raw_[i];
    if (table_.major <= 5) {
        const std::uint8_t* table = region_.data() + fileTableOffset_;
        const std::uint64_t at = fileTableOffset_ + Le32(table + 4 * (static_cast<std::uint64_t>(directoryCount_) + i));
        const std::uint8_t* p = nullptr;
        const Status status = RegionAt(at, descriptorSize, ("descriptor of file " + std::to_string(i)).c_str(), p);
        if (!status.ok()) return status;
        starts.emplace_back(at, i);
        nameOffset = Le32(p);
        directoryIndex = Le32(p + 4);
        raw.flags = Le16(p + 8);
        raw.expanded = Le32(p + 0x0a);
        raw.compressed = Le32(p + 0x0e);
        raw.dataOffset = Le32(p + 0x26);
        // The long descriptors' 16 bytes after the data offset are not checked: no reader has
        // established that they are a digest of the file.
        return Status::Success();
    }
    const std::uint8_t* p = region_.data() + descriptorTableOffset_ + descriptorSize * i;
    raw.flags = Le16(p);
    raw.expanded = Le64(p + 0x02);
    raw.compressed = Le64(p + 0x0a);
    raw.dataOffset = Le64(p + 0x12);
    std::copy(p + 0x1a, p + 0x2a, raw.md5.begin());
    raw.hasMd5 = std::any_of(raw.md5.begin(), raw.md5.end(), [](std::uint8_t b) { return b != 0; });
    nameOffset = Le32(p + 0x3a);
    directoryIndex = Le16(p + 0x3e);
    raw.linkPrevious = Le32(p + 0x4c);
    raw.linkFlags = p[0x54];
    raw.volume = Le16(p + 0x55);
    return Status::Success();
}

Status CabinetParser::NameFile(CabinetFile& file, std::uint32_t nameOffset, std::uint32_t directoryIndex,
                               const std::vector<std::string>& directories) {
    if (nameOffset != 0) {
        Status status = StringAt(fileTableOffset_ + nameOffset, "file name", file.name);
        if (status.ok()) status = Keep(file.name);
        if (!status.ok()) return status;
    }
    if (directoryIndex >= directoryCount_) {
        file.invalid = true;
        return Status::Success();
    }
    file.directory = directories[directoryIndex];
    return Keep(file.directory);
}

Status CabinetParser::CheckDescriptorOverlaps(std::vector<std::pair<std::uint64_t, std::uint32_t>>& starts,
                                              std::uint64_t descriptorSize) const {
    std::sort(starts.begin(), starts.end());
    for (std::size_t i = 1; i < starts.size(); ++i) {
        if (starts[i].first < starts[i - 1].first + descriptorSize)
            return Status::Fail("descriptor of file " + std::to_string(starts[i].second) + " at " +
                                Hex(descriptorOffset_ + starts[i].first) + " overlaps the descriptor of file " +
                                std::to_string(starts[i - 1].second) + " in " + headerName_);
    }
    if (!starts.empty() &&
        starts.front().first < fileTableOffset_ + 4 * (static_cast<std::uint64_t>(directoryCount_) + fileCount_))
        return Status::Fail("descriptor of file " + std::to_string(starts.front().second) + " at " +
                            Hex(descriptorOffset_ + starts.front().first) + " overlaps the file table in " +
                            headerName_);
    return Status::Success();
}

Status CabinetParser::Parse() {
    Status status = ReadHeaderRegion();
    if (status.ok()) status = ReadDescriptor();
    if (status.ok()) status = ReadFiles();
    if (status.ok()) status = ReadGroups();
    if (status.ok()) status = ReadVolumeHeaders();
    if (!status.ok()) return status;
    ReadComponents();
    PlanData();
    return Status::Success();
}

}  // namespace cabinet
}  // namespace setupreader
