// SPDX-License-Identifier: MIT
// Finding the data appended after a PE image, from its headers alone.
#include "launcher/Launcher.h"
#include "launcher/LauncherBytes.h"

#include <vector>

namespace setupreader::launcher {

namespace {

constexpr std::uint32_t kMaxHeaderOffset = 1u << 20;  // e_lfanew beyond 1 MiB is no launcher
constexpr unsigned kMaxSections = 96;                 // the loader's own limit
constexpr std::size_t kSectionHeaderSize = 40;
// Index of the security (Authenticode) entry among the data directories. Each entry is 8 bytes (a
// 32-bit offset, then a size), so it lies 32 bytes after the directory count.
constexpr unsigned kSecurityDirectory = 4;

// What the COFF header says of where the image's tables lie.
struct PeLayout {
    std::uint64_t fileSize = 0;
    // The 4-byte "PE\0\0" signature and the 20-byte COFF header. Offsets 6, 12, 16 and 20 hold the
    // section count, symbol table offset, symbol count and optional header size.
    unsigned char coff[24] = {};
    unsigned sectionCount = 0;
    unsigned optionalSize = 0;
    std::uint64_t optionalOffset = 0;
    std::uint64_t sectionTable = 0;
    // The first byte after the section headers, which is the least the image end can be.
    std::uint64_t tableEnd = 0;
};

// Fills every field of `pe`. The later steps read the optional header and the section table
// without re-checking, because this function guarantees tableEnd <= fileSize.
Status ReadPeLayout(ByteSource& exe, PeLayout& pe) {
    pe.fileSize = exe.Size();
    unsigned char dos[64];
    if (pe.fileSize < sizeof dos || !exe.ReadAt(0, dos, sizeof dos))
        return Status::Fail("the file is too short for a program (" + std::to_string(pe.fileSize) + " bytes)");
    if (dos[0] != 'M' || dos[1] != 'Z') return Status::Fail("the file is not a Windows program (no MZ signature)");
    const std::uint32_t peOffset = Le32(dos + 0x3C);
    // The sum is taken in 64 bits so it cannot wrap. For example, peOffset 0x80 in a 0x90-byte
    // file fails here, since 0x98 > 0x90.
    if (peOffset > kMaxHeaderOffset || std::uint64_t(peOffset) + 24 > pe.fileSize)
        return Status::Fail("PE header offset " + Hex(peOffset) + " runs past the end of the file");
    if (!exe.ReadAt(peOffset, pe.coff, sizeof pe.coff))
        return Status::Fail("cannot read the PE header at " + Hex(peOffset));
    if (pe.coff[0] != 'P' || pe.coff[1] != 'E' || pe.coff[2] != 0 || pe.coff[3] != 0)
        return Status::Fail("the file is not a Windows program (no PE signature at " + Hex(peOffset) + ")");
    pe.sectionCount = Le16(pe.coff + 6);
    pe.optionalSize = Le16(pe.coff + 20);
    // With zero sections no image end could be found. The ceiling bounds the section buffer at 96
    // * 40 = 3840 bytes.
    if (pe.sectionCount == 0 || pe.sectionCount > kMaxSections)
        return Status::Fail("the PE header declares " + std::to_string(pe.sectionCount) + " sections");
    pe.optionalOffset = std::uint64_t(peOffset) + 24;
    // The section table follows the optional header directly, so the header's declared size places
    // it whatever the magic says.
    pe.sectionTable = pe.optionalOffset + pe.optionalSize;
    pe.tableEnd = pe.sectionTable + std::uint64_t(pe.sectionCount) * kSectionHeaderSize;
    if (pe.tableEnd > pe.fileSize)
        return Status::Fail("section table at " + Hex(pe.sectionTable) + " runs past the end of the file");
    return Status::Success();
}

// The Authenticode signature, if any: its directory entry holds a file offset, not an RVA.
Status FindSignature(ByteSource& exe, const PeLayout& pe, std::uint64_t& begin, std::uint64_t& size) {
    begin = 0;
    size = 0;
    // A header too short to hold the magic counts as no signature, not as a failure.
    if (pe.optionalSize < 2) return Status::Success();
    std::vector<unsigned char> optional(pe.optionalSize);
    if (!exe.ReadAt(pe.optionalOffset, optional.data(), optional.size()))
        return Status::Fail("cannot read the optional header at " + Hex(pe.optionalOffset));
    const unsigned magic = Le16(optional.data());
    // PE32+ (0x20B) widens the image base and stack and heap fields, which moves
    // NumberOfRvaAndSizes from 92 to 108.
    const std::size_t countAt = magic == 0x20B ? 108 : 92;
    if (magic != 0x10B && magic != 0x20B)
        return Status::Fail("unknown optional header magic " + Hex(magic) + " at " + Hex(pe.optionalOffset));
    if (countAt + 4 <= optional.size()) {
        const std::uint32_t directories = Le32(optional.data() + countAt);
        const std::size_t entryAt = countAt + 4 + kSecurityDirectory * 8;
        // Index 4 exists only when more than four directories are declared. Otherwise begin and
        // size stay zero, which means no signature.
        if (directories > kSecurityDirectory && entryAt + 8 <= optional.size()) {
            begin = Le32(optional.data() + entryAt);
            size = Le32(optional.data() + entryAt + 4);
        }
    }
    return Status::Success();
}

// The image ends where the last section's raw data ends; taking the largest end over all sections
// also covers linkers that do not lay the sections out in table order.
Status FindSectionsEnd(ByteSource& exe, const PeLayout& pe, std::uint64_t& imageEnd) {
    std::vector<unsigned char> sections(std::size_t(pe.sectionCount) * kSectionHeaderSize);
    if (!exe.ReadAt(pe.sectionTable, sections.data(), sections.size()))
        return Status::Fail("cannot read the section table at " + Hex(pe.sectionTable));
    // Starting at the table's end means that headers followed only by sections without raw data
    // still end the image after them.
    imageEnd = pe.tableEnd;
    for (unsigned i = 0; i < pe.sectionCount; ++i) {
        const unsigned char* header = sections.data() + i * kSectionHeaderSize;
        const std::uint64_t rawSize = Le32(header + 16);
        const std::uint64_t rawOffset = Le32(header + 20);
        // Sections without raw data occupy no file bytes, so their offset is ignored.
        if (rawSize == 0) continue;
        if (rawOffset + rawSize > pe.fileSize)
            return Status::Fail("section " + std::to_string(i + 1) + " (" + Hex(rawOffset) + ", " +
                                std::to_string(rawSize) + " bytes) runs past the end of the file");
        if (rawOffset + rawSize > imageEnd) imageEnd = rawOffset + rawSize;
    }
    return Status::Success();
}

// A COFF symbol table with its string table may follow the sections (an unstripped mingw-w64
// image has one); it is still the program's, not setup data.
std::uint64_t PastSymbolTable(ByteSource& exe, const PeLayout& pe, std::uint64_t imageEnd) {
    const std::uint64_t symbols = Le32(pe.coff + 12);
    const std::uint64_t symbolCount = Le32(pe.coff + 16);
    // Only a table placed after the sections counts. Symbol records are 18 bytes. The string table
    // opens with its total size, including those 4 bytes, hence the >= 4 check. For example, 10
    // symbols at 0x5000 put the strings at 0x50B4.
    if (symbols != 0 && symbols >= imageEnd && symbols + symbolCount * 18 + 4 <= pe.fileSize) {
        unsigned char stringsSize[4];
        const std::uint64_t strings = symbols + symbolCount * 18;
        if (exe.ReadAt(strings, stringsSize, 4) && Le32(stringsSize) >= 4 && strings + Le32(stringsSize) <= pe.fileSize)
            return strings + Le32(stringsSize);
    }
    return imageEnd;
}

}  // namespace

Status FindOverlay(ByteSource& exe, Overlay& out) {
    PeLayout pe;
    Status status = ReadPeLayout(exe, pe);
    if (!status.ok()) return status;
    std::uint64_t signatureBegin = 0, signatureSize = 0;
    status = FindSignature(exe, pe, signatureBegin, signatureSize);
    if (!status.ok()) return status;
    std::uint64_t imageEnd = 0;
    status = FindSectionsEnd(exe, pe, imageEnd);
    if (!status.ok()) return status;
    // The result is never below imageEnd, so a symbol table can only extend the image.
    imageEnd = PastSymbolTable(exe, pe, imageEnd);

    std::uint64_t end = pe.fileSize;
    // The signature is honoured only when it lies wholly after the image and inside the file. For
    // example, an image ending at 0x4C000 with a 0x2000-byte signature at 0x90000 in a
    // 0x92000-byte file gives an overlay from 0x4C000 to 0x90000.
    if (signatureSize != 0 && signatureBegin >= imageEnd && signatureBegin + signatureSize <= pe.fileSize)
        end = signatureBegin;
    // Equal ends mean nothing is appended, and that is reported as a failure rather than returned
    // as an empty overlay.
    if (imageEnd >= end)
        return Status::Fail("no setup data is appended to the program (its image ends at " + Hex(imageEnd) + ")");
    out.begin = imageEnd;
    out.end = end;
    return Status::Success();
}

}  // namespace setupreader::launcher
