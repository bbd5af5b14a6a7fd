// Finding the data appended after a PE image, from its headers alone.
#include "setupreader/Launcher.h"
#include "setupreader/LauncherBytes.h"

#include <vector>

namespace setupreader {

using namespace launch;

namespace {

constexpr std::uint32_t kMaxHeaderOffset = 1u << 20;  // e_lfanew beyond 1 MiB is no launcher
constexpr unsigned kMaxSections = 96;                  // the loader's own limit
constexpr std::size_t kSectionHeaderSize = 40;
constexpr unsigned kSecurityDirectory = 4;

}  // namespace

Status FindOverlay(ByteSource& exe, Overlay& out) {
    const std::uint64_t fileSize = exe.Size();
    unsigned char dos[64];
    if (fileSize < sizeof dos || !exe.ReadAt(0, dos, sizeof dos))
        return Status::Fail("the file is too short for a program (" + std::to_string(fileSize) + " bytes)");
    if (dos[0] != 'M' || dos[1] != 'Z')
        return Status::Fail("the file is not a Windows program (no MZ signature)");
    const std::uint32_t peOffset = Le32(dos + 0x3C);
    if (peOffset > kMaxHeaderOffset || std::uint64_t(peOffset) + 24 > fileSize)
        return Status::Fail("PE header offset " + Hex(peOffset) + " runs past the end of the file");
    unsigned char coff[24];
    if (!exe.ReadAt(peOffset, coff, sizeof coff))
        return Status::Fail("cannot read the PE header at " + Hex(peOffset));
    if (coff[0] != 'P' || coff[1] != 'E' || coff[2] != 0 || coff[3] != 0)
        return Status::Fail("the file is not a Windows program (no PE signature at " + Hex(peOffset) + ")");
    const unsigned sectionCount = Le16(coff + 6);
    const unsigned optionalSize = Le16(coff + 20);
    if (sectionCount == 0 || sectionCount > kMaxSections)
        return Status::Fail("the PE header declares " + std::to_string(sectionCount) + " sections");
    const std::uint64_t optionalOffset = std::uint64_t(peOffset) + 24;
    const std::uint64_t sectionTable = optionalOffset + optionalSize;
    const std::uint64_t tableEnd = sectionTable + std::uint64_t(sectionCount) * kSectionHeaderSize;
    if (tableEnd > fileSize)
        return Status::Fail("section table at " + Hex(sectionTable) + " runs past the end of the file");

    // The Authenticode signature, if any: its directory entry holds a file offset, not an RVA.
    std::uint64_t signatureBegin = 0, signatureSize = 0;
    if (optionalSize >= 2) {
        std::vector<unsigned char> optional(optionalSize);
        if (!exe.ReadAt(optionalOffset, optional.data(), optional.size()))
            return Status::Fail("cannot read the optional header at " + Hex(optionalOffset));
        const unsigned magic = Le16(optional.data());
        const std::size_t countAt = magic == 0x20B ? 108 : 92;
        if (magic != 0x10B && magic != 0x20B)
            return Status::Fail("unknown optional header magic " + Hex(magic) + " at " + Hex(optionalOffset));
        if (countAt + 4 <= optional.size()) {
            const std::uint32_t directories = Le32(optional.data() + countAt);
            const std::size_t entryAt = countAt + 4 + kSecurityDirectory * 8;
            if (directories > kSecurityDirectory && entryAt + 8 <= optional.size()) {
                signatureBegin = Le32(optional.data() + entryAt);
                signatureSize = Le32(optional.data() + entryAt + 4);
            }
        }
    }

    std::vector<unsigned char> sections(std::size_t(sectionCount) * kSectionHeaderSize);
    if (!exe.ReadAt(sectionTable, sections.data(), sections.size()))
        return Status::Fail("cannot read the section table at " + Hex(sectionTable));
    // The image ends where the last section's raw data ends; taking the largest end over all
    // sections also covers linkers that do not lay the sections out in table order.
    std::uint64_t imageEnd = tableEnd;
    for (unsigned i = 0; i < sectionCount; ++i) {
        const unsigned char* header = sections.data() + i * kSectionHeaderSize;
        const std::uint64_t rawSize = Le32(header + 16);
        const std::uint64_t rawOffset = Le32(header + 20);
        if (rawSize == 0)
            continue;
        if (rawOffset + rawSize > fileSize)
            return Status::Fail("section " + std::to_string(i + 1) + " (" + Hex(rawOffset) + ", " +
                                std::to_string(rawSize) + " bytes) runs past the end of the file");
        if (rawOffset + rawSize > imageEnd)
            imageEnd = rawOffset + rawSize;
    }

    // A COFF symbol table with its string table may follow the sections (an unstripped mingw-w64
    // image has one); it is still the program's, not setup data.
    const std::uint64_t symbols = Le32(coff + 12);
    const std::uint64_t symbolCount = Le32(coff + 16);
    if (symbols != 0 && symbols >= imageEnd && symbols + symbolCount * 18 + 4 <= fileSize) {
        unsigned char stringsSize[4];
        const std::uint64_t strings = symbols + symbolCount * 18;
        if (exe.ReadAt(strings, stringsSize, 4) && Le32(stringsSize) >= 4 && strings + Le32(stringsSize) <= fileSize)
            imageEnd = strings + Le32(stringsSize);
    }

    std::uint64_t end = fileSize;
    if (signatureSize != 0 && signatureBegin >= imageEnd && signatureBegin + signatureSize <= fileSize)
        end = signatureBegin;
    if (imageEnd >= end)
        return Status::Fail("no setup data is appended to the program (its image ends at " + Hex(imageEnd) + ")");
    out.begin = imageEnd;
    out.end = end;
    return Status::Ok();
}

}  // namespace setupreader
