// SPDX-License-Identifier: MIT
// Where each file's stored bytes lie: the volume(s), offsets and lengths, checked against the
// volumes' sizes, their headers and each other before any byte is read.
#include "cabinet/CabinetParser.h"

#include <algorithm>
#include <map>

namespace setupreader {
namespace cabinet {

namespace {

std::string Describe(const CabinetFile& file) {
    return "file " + std::to_string(file.index) + " (" + file.Path() + ")";
}

}  // namespace

// A linked file shares the data of an earlier one through link_previous, and chains of such
// links run long (a theme file shared by dozens of themes and languages: 121 hops in a real
// header). A link must point to an earlier file, so one pass in file order resolves every chain
// from the links already resolved, and a loop cannot form: a link forward or to the file itself
// is refused.
void CabinetParser::PlanData() {
    table_.plans.assign(fileCount_, DataPlan());
    for (std::uint32_t i = 0; i < fileCount_; ++i) {
        DataPlan& plan = table_.plans[i];
        plan.dataIndex = i;
        if ((raw_[i].linkFlags & kLinkPrevious) == 0) continue;
        const std::uint32_t previous = raw_[i].linkPrevious;
        if (previous >= i) {
            plan.problem = Status::Fail(Describe(table_.files[i]) + " links to data that does not exist (file " +
                                        std::to_string(previous) + ", not an earlier one)");
            continue;
        }
        plan.dataIndex = table_.plans[previous].dataIndex;
        if (!table_.plans[previous].problem.ok()) plan.problem = table_.plans[previous].problem;
    }
    for (std::uint32_t i = 0; i < fileCount_; ++i) PlanFile(i);
    CheckOverlaps();
}

void CabinetParser::PlanFile(std::uint32_t index) {
    const Status problem = PlanPieces(index);
    if (problem.ok()) return;
    table_.plans[index].problem = problem;
    table_.plans[index].pieces.clear();
}

// The file's pieces in `table_.plans`; the reason it cannot be extracted, if it cannot.
Status CabinetParser::PlanPieces(std::uint32_t index) {
    CabinetFile& file = table_.files[index];
    DataPlan& plan = table_.plans[index];
    const std::uint32_t dataIndex = plan.dataIndex;
    const RawFile& raw = raw_[dataIndex];
    const CabinetFile& owner = table_.files[dataIndex];
    TakeDataDescription(index);
    if (file.invalid) return Status::Fail(Describe(file) + " is marked invalid, or lacks a name, data or directory");
    if (!plan.problem.ok()) return plan.problem;  // its link, found unusable above
    if (dataIndex != index && (owner.invalid || raw.dataOffset == 0))
        return Status::Fail(Describe(file) + " links to an invalid file");

    unsigned volume = raw.volume;
    if (table_.major <= 5) {
        const Status problem = FindOldGenerationVolume(file, dataIndex, volume);
        if (!problem.ok()) return problem;
    }
    file.volume = volume;
    file.lastVolume = volume;

    const std::uint64_t stored = file.compressed ? raw.compressed : raw.expanded;
    if (!file.split) {
        const Status problem = VolumeProblem(file, volume);
        if (!problem.ok()) return problem;
        // InstallShield 5 could keep a file beside the cabinet, at its DIRECTORY\\NAME below the
        // cabinet's folder, and record as its data offset its volume's size. Those bytes are in that
        // file from its start, which may hold more than them; whether it is there is found on reading.
        const std::uint64_t volumeSize = table_.volumeHeaders[volume].size;
        if (table_.major <= 5 && stored > 0 && volumeSize != ByteSource::kSizeNotKnownYet &&
            raw.dataOffset == volumeSize) {
            plan.pieces.push_back({volume, 0, stored, false, file.Path()});
            return Status::Success();
        }
        plan.pieces.push_back({volume, raw.dataOffset, stored, false, {}});
    } else {
        const Status problem = GatherSplitPieces(file, dataIndex, stored, plan);
        if (!problem.ok()) return problem;
    }
    return CheckPieces(file, plan);
}

// A linked file is listed with its own size, as its descriptor gives it, and its bytes are read
// the way the descriptor holding the data says; they must come out at that size and, where either
// descriptor records one, with that MD5 (its own first).
void CabinetParser::TakeDataDescription(std::uint32_t index) {
    CabinetFile& file = table_.files[index];
    const RawFile& raw = raw_[table_.plans[index].dataIndex];
    const RawFile& own = raw_[index];
    file.expandedSize = own.expanded;
    file.compressed = (raw.flags & kFlagCompressed) != 0;
    file.obfuscated = (raw.flags & kFlagObfuscated) != 0;
    file.split = (raw.flags & kFlagSplit) != 0;
    file.hasMd5 = own.hasMd5 || raw.hasMd5;
    file.md5 = own.hasMd5 ? own.md5 : raw.md5;
}

// Why `file` cannot be read from volume `number`; success when it can.
Status CabinetParser::VolumeProblem(const CabinetFile& file, unsigned number) const {
    const unsigned volumeCount = static_cast<unsigned>(table_.volumeHeaders.size()) - 1;
    if (number == 0 || number > kMaxCabinetVolumes)
        return Status::Fail(Describe(file) + " names volume " + std::to_string(number) + ", which cannot exist");
    if (number > volumeCount)
        return Status::Fail(Describe(file) + " needs " + VolumeName(number) + ", but " + VolumeName(volumeCount + 1) +
                            " is missing");
    if (!table_.volumeHeaders[number].usable.ok()) return table_.volumeHeaders[number].usable;
    return Status::Success();
}

// The old generation does not record the volume: it is the first whose header lists a file at or
// past this one. It does not always flag split files either: a file that is the last (or first)
// of its volume with another stored size recorded there than its own continues in the next. A
// record of 0 records nothing (a volume alone in its set keeps none). That holds for the
// cabinet's last file too, which unshield does not look at so.
Status CabinetParser::FindOldGenerationVolume(CabinetFile& file, std::uint32_t dataIndex, unsigned& volume) const {
    const RawFile& raw = raw_[dataIndex];
    const unsigned volumeCount = static_cast<unsigned>(table_.volumeHeaders.size()) - 1;
    volume = 1;
    while (volume <= volumeCount && table_.volumeHeaders[volume].usable.ok() &&
           dataIndex > table_.volumeHeaders[volume].last.index)
        ++volume;
    const Status problem = VolumeProblem(file, volume);
    if (!problem.ok()) return problem;
    const VolumeHeader& header = table_.volumeHeaders[volume];
    if ((dataIndex == header.last.index && header.last.compressed != 0 && header.last.compressed != raw.compressed) ||
        (dataIndex > 0 && dataIndex == header.first.index && header.first.compressed != 0 &&
         header.first.compressed != raw.compressed))
        file.split = true;
    return Status::Success();
}

// A split file: each volume's header says where this file's part lies in it and how long it is.
Status CabinetParser::GatherSplitPieces(CabinetFile& file, std::uint32_t dataIndex, std::uint64_t stored,
                                        DataPlan& plan) const {
    const unsigned volume = file.volume;
    std::uint64_t gathered = 0;
    for (unsigned number = volume; gathered < stored || number == volume; ++number) {
        const Status problem = VolumeProblem(file, number);
        if (!problem.ok()) return problem;
        const VolumeHeader& header = table_.volumeHeaders[number];
        Piece piece{number, 0, 0, false, {}};
        // A volume that the file fills alone names it as both its first and its last file, and
        // InstallShield 5 may leave one of the two records empty (no offset, or no bytes): the
        // record that holds bytes is the piece. The pieces must add up to the file's stored size,
        // checked below.
        const bool last = dataIndex == header.last.index;
        const bool first = dataIndex == header.first.index;
        if (last && (!first || (header.last.offset != 0 && header.last.Length(file.compressed) > 0))) {
            piece.offset = header.last.offset;
            piece.length = header.last.Length(file.compressed);
        } else if (first) {
            piece.offset = header.first.offset;
            piece.length = header.first.Length(file.compressed);
        } else {
            return Status::Fail(Describe(file) + " continues into " + VolumeName(number) +
                                ", whose header does not list it");
        }
        if (piece.length > stored - gathered)
            return Status::Fail("the parts of " + Describe(file) + " in its volumes add up to more than its " +
                                std::to_string(stored) + " stored bytes");
        gathered += piece.length;
        plan.pieces.push_back(piece);
        file.lastVolume = number;
    }
    return Status::Success();
}

// Each piece within its volume, clear of the volume's header and of the cabinet header.
Status CabinetParser::CheckPieces(const CabinetFile& file, DataPlan& plan) const {
    const std::uint64_t volumeHeaderEnd =
        kCommonHeaderSize + (table_.major <= 5 ? kVolumeHeaderSizeV5 : kVolumeHeaderSizeV6);
    for (Piece& piece : plan.pieces) {
        const VolumeHeader& header = table_.volumeHeaders[piece.volume];
        const std::string where =
            "data of " + Describe(file) + " at " + Hex(piece.offset) + " (" + std::to_string(piece.length) + " bytes)";
        // The end is what the checks below and the overlap check compare: it must not wrap,
        // whether or not the volume's size is known yet.
        std::uint64_t end = 0;
        if (!Add(piece.offset, piece.length, end))
            return Status::Fail(PastVolumeEnd(Describe(file), piece, VolumeName(piece.volume)));
        if (header.size == ByteSource::kSizeNotKnownYet)
            piece.sizeUnchecked = true;
        else if (end > header.size)
            return Status::Fail(PastVolumeEnd(Describe(file), piece, VolumeName(piece.volume)));
        if (piece.length > 0 && piece.offset < volumeHeaderEnd)
            return Status::Fail(where + " overlaps the volume header of " + VolumeName(piece.volume));
        if (piece.length > 0 && piece.volume == 1 && volume1ReservedEnd_ != 0 && piece.offset < volume1ReservedEnd_ &&
            end > descriptorOffset_)
            return Status::Fail(where + " overlaps the cabinet header in " + VolumeName(1));
    }
    return Status::Success();
}

// No two files may claim the same stored bytes (files linked to one another share them by
// design): overlapping data is a damaged or crafted cabinet, and one small stretch of data
// could otherwise be made to stand for any number of files.
void CabinetParser::CheckOverlaps() {
    struct Claim {
        std::uint64_t offset;
        std::uint64_t end;
        std::uint32_t file;
    };
    std::map<unsigned, std::vector<Claim>> byVolume;
    for (std::uint32_t i = 0; i < fileCount_; ++i) {
        if (!table_.plans[i].problem.ok() || table_.plans[i].dataIndex != i) continue;
        for (const Piece& piece : table_.plans[i].pieces)
            if (piece.length > 0 && piece.outside.empty())
                byVolume[piece.volume].push_back({piece.offset, piece.offset + piece.length, i});  // no wrap: planned
    }
    for (auto& entry : byVolume) {
        std::vector<Claim>& claims = entry.second;
        std::sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) { return a.offset < b.offset; });
        std::uint64_t reach = 0;
        std::uint32_t reacher = 0;
        for (std::size_t k = 0; k < claims.size(); ++k) {
            if (k > 0 && claims[k].offset < reach) {
                const std::string why = "data of " + Describe(table_.files[claims[k].file]) + " overlaps the data of " +
                                        Describe(table_.files[reacher]) + " in " + VolumeName(entry.first);
                for (std::uint32_t f : {claims[k].file, reacher}) {
                    if (table_.plans[f].problem.ok()) table_.plans[f].problem = Status::Fail(why);
                    table_.plans[f].pieces.clear();
                }
            }
            if (claims[k].end > reach) {
                reach = claims[k].end;
                reacher = claims[k].file;
            }
        }
    }
    // A file linked to one whose data turned out unusable is unusable too.
    for (std::uint32_t i = 0; i < fileCount_; ++i) {
        const std::uint32_t owner = table_.plans[i].dataIndex;
        if (owner != i && table_.plans[i].problem.ok() && !table_.plans[owner].problem.ok()) {
            table_.plans[i].problem = table_.plans[owner].problem;
            table_.plans[i].pieces.clear();
        }
    }
}

}  // namespace cabinet
}  // namespace setupreader
