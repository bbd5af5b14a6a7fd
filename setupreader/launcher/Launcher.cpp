// SPDX-License-Identifier: MIT
// The table of files appended to an InstallShield setup launcher, in its three layouts.
#include "launcher/Launcher.h"
#include "launcher/LauncherBytes.h"
#include "setupreader/Names.h"

#include <algorithm>
#include <cstring>

namespace setupreader::launcher {

namespace {

constexpr std::size_t kHeaderSize = 46;
constexpr std::size_t kEntrySize = 312;  // "InstallShield": the name in a 260-byte field, then numbers
constexpr std::size_t kNameField = 260;
constexpr std::size_t kStreamEntrySize = 24;  // "ISSetupStream": numbers, then the UTF-16 name
constexpr std::uint32_t kMaxStreamType = 4;
constexpr std::size_t kMaxField = 259;  // a text field of the plain layouts
constexpr std::size_t kMaxFields = 4;   // name, destination name, version, size
constexpr std::size_t kMaxSizeDigits = 20;

// A file's name may not be empty nor carry control characters; it becomes a lookup key only,
// never a path of ours.
bool IsSaneName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c < 0x20) return false;
    return true;
}

Status CheckDataFits(const std::string& name, std::uint64_t dataAt, std::uint64_t size, const Overlay& overlay) {
    if (dataAt > overlay.end || size > overlay.end - dataAt)
        return Status::Fail("embedded file \"" + name + "\" at " + Hex(dataAt) + " (" + std::to_string(size) +
                            " bytes) runs past the end of the setup data at " + Hex(overlay.end));
    return Status::Success();
}

// An "InstallShield" entry: the name in a fixed field, then the numbers. `at` moves past it.
Status ReadInstallShieldEntry(ByteSource& exe, const Overlay& overlay, unsigned i, std::uint64_t& at,
                              EmbeddedFile& file) {
    unsigned char entry[kEntrySize];
    if (at + kEntrySize > overlay.end || !exe.ReadAt(at, entry, kEntrySize))
        return Status::Fail("entry " + std::to_string(i + 1) + " of the launcher at " + Hex(at) +
                            " runs past the end of the setup data");
    const void* nul = std::memchr(entry, 0, kNameField);
    if (!nul)
        return Status::Fail("entry " + std::to_string(i + 1) + " of the launcher at " + Hex(at) +
                            " has an unterminated name");
    file.name.assign(reinterpret_cast<const char*>(entry), static_cast<const unsigned char*>(nul) - entry);
    file.key = file.name;
    const std::uint32_t flags = Le32(entry + 260);
    file.storedSize = Le32(entry + 268);
    file.deflated = Le16(entry + 280) != 0;
    at += kEntrySize;
    // The older header obfuscates either in 1024-byte blocks or with one key run over the whole
    // file; which one is told by the flags.
    file.obfuscation = flags & 4 ? Obfuscation::kBlocks1024 : flags & 2 ? Obfuscation::kWholeFile : Obfuscation::kNone;
    return Status::Success();
}

// An "ISSetupStream" entry: the numbers, then the UTF-16 name. `at` moves past it.
Status ReadStreamEntry(ByteSource& exe, const Overlay& overlay, std::uint32_t type, unsigned i, std::uint64_t& at,
                       EmbeddedFile& file) {
    unsigned char entry[kStreamEntrySize];
    if (at + kStreamEntrySize > overlay.end || !exe.ReadAt(at, entry, kStreamEntrySize))
        return Status::Fail("entry " + std::to_string(i + 1) + " of the launcher at " + Hex(at) +
                            " runs past the end of the setup data");
    const std::uint32_t nameBytes = Le32(entry);
    const std::uint32_t flags = Le32(entry + 4);
    file.storedSize = Le32(entry + 10);
    file.deflated = Le16(entry + 22) != 0;
    at += kStreamEntrySize;
    if (type == 4) at += kStreamEntrySize;  // the fourth stream version repeats the numbers block
    if (nameBytes == 0 || nameBytes > kMaxEmbeddedName || nameBytes % 2 != 0)
        return Status::Fail("entry " + std::to_string(i + 1) + " of the launcher at " + Hex(at) +
                            " declares a name of " + std::to_string(nameBytes) + " bytes");
    unsigned char raw[kMaxEmbeddedName];
    if (at + nameBytes > overlay.end || !exe.ReadAt(at, raw, nameBytes))
        return Status::Fail("the name of entry " + std::to_string(i + 1) + " at " + Hex(at) +
                            " runs past the end of the setup data");
    std::u16string wide;
    for (std::size_t k = 0; k + 1 < nameBytes; k += 2) {
        const char16_t c = char16_t(Le16(raw + k));
        if (c == 0) break;
        wide += c;
    }
    file.name = Utf16ToUtf8(wide);
    file.key = file.name;  // the key comes from the name's UTF-8 bytes
    at += nameBytes;
    file.obfuscation = flags & 4 ? Obfuscation::kBlocks1024 : Obfuscation::kNone;
    return Status::Success();
}

Status ReadHeaderLayout(ByteSource& exe, const unsigned char* header, bool stream, Launcher& out) {
    const Overlay& overlay = out.overlay;
    const unsigned count = Le16(header + 14);
    const std::uint32_t type = Le32(header + 16);
    if (count == 0 || count > kMaxEmbeddedFiles)
        return Status::Fail("the launcher header at " + Hex(overlay.begin) + " declares " + std::to_string(count) +
                            " files");
    if (stream && type > kMaxStreamType)
        return Status::Fail("the launcher header at " + Hex(overlay.begin) + " has the unknown stream type " +
                            std::to_string(type));
    std::uint64_t at = overlay.begin + kHeaderSize;
    for (unsigned i = 0; i < count; ++i) {
        EmbeddedFile file;
        const Status read = stream ? ReadStreamEntry(exe, overlay, type, i, at, file)
                                   : ReadInstallShieldEntry(exe, overlay, i, at, file);
        if (!read.ok()) return read;
        if (!IsSaneName(file.name))
            return Status::Fail("entry " + std::to_string(i + 1) + " of the launcher has no usable name");
        file.offset = at;
        Status fits = CheckDataFits(file.name, at, file.storedSize, overlay);
        if (!fits.ok()) return fits;
        at += file.storedSize;
        out.files.push_back(std::move(file));
    }
    return Status::Success();
}

// One text field of the plain layouts: printable characters ended by a NUL. `unit` is 1 for ANSI
// and 2 for UTF-16. `at` moves past the field and its NUL.
bool ReadField(ByteSource& exe, std::uint64_t& at, std::uint64_t end, unsigned unit, std::u16string& field) {
    unsigned char buffer[(kMaxField + 1) * 2];
    const std::uint64_t want = std::min<std::uint64_t>((kMaxField + 1) * unit, end - at);
    if (want < 2 * unit || !exe.ReadAt(at, buffer, std::size_t(want))) return false;
    field.clear();
    std::size_t i = 0;
    for (; i + unit <= want; i += unit) {
        const unsigned c = unit == 1 ? buffer[i] : Le16(buffer + i);
        if (c == 0) break;
        if (c < 0x20 || (unit == 1 && c == 0xFF) || (unit == 2 && c >= 0xFFFE)) return false;
        field += char16_t(c);
    }
    if (field.empty() || i + unit > want) return false;
    at += i + unit;
    return true;
}

void SkipNuls(ByteSource& exe, std::uint64_t& at, std::uint64_t end, unsigned unit) {
    unsigned char nul[2];
    while (at + unit <= end && exe.ReadAt(at, nul, unit) && nul[0] == 0 && (unit == 1 || nul[1] == 0)) at += unit;
}

bool IsDecimal(const std::u16string& field) {
    if (field.empty() || field.size() > kMaxSizeDigits) return false;
    for (char16_t c : field)
        if (c < '0' || c > '9') return false;
    return true;
}

// One entry of a plain layout: a name, optionally a destination name and a version, then the size
// as decimal text, each ended by NULs; the data follows the size's single NUL. False when there is
// no entry at `at`. Whether the data it declares fits is the caller's check.
bool ReadPlainEntry(ByteSource& exe, std::uint64_t at, const Overlay& overlay, unsigned unit, EmbeddedFile& file) {
    std::uint64_t cursor = at;
    std::u16string fields[kMaxFields];
    std::size_t count = 0;
    while (count < kMaxFields) {
        if (!ReadField(exe, cursor, overlay.end, unit, fields[count])) return false;
        if (++count >= 2 && IsDecimal(fields[count - 1])) break;
        // Text fields may be padded with more NULs; the size field is not: the data may begin
        // with zero bytes.
        SkipNuls(exe, cursor, overlay.end, unit);
    }
    if (count < 2 || !IsDecimal(fields[count - 1])) return false;
    std::uint64_t size = 0;
    for (char16_t c : fields[count - 1]) {
        if (size > (UINT64_MAX - 9) / 10) return false;
        size = size * 10 + unsigned(c - '0');
    }
    // With a destination name present, it is the name the launcher writes the file under.
    file.name = Utf16ToUtf8(count == 4 ? fields[1] : fields[0]);
    file.key = file.name;
    file.offset = cursor;
    file.storedSize = size;
    return true;
}

Status ReadPlainLayout(ByteSource& exe, unsigned unit, std::uint32_t declared, Launcher& out) {
    std::uint64_t at = out.overlay.begin + (unit == 2 ? 4 : 0);
    while (at < out.overlay.end && out.files.size() < kMaxEmbeddedFiles &&
           (declared == 0 || out.files.size() < declared)) {
        EmbeddedFile file;
        if (!ReadPlainEntry(exe, at, out.overlay, unit, file))
            break;  // what follows the files (padding, a signature not in the directory) is not ours
        const Status fits = CheckDataFits(file.name, file.offset, file.storedSize, out.overlay);
        if (!fits.ok()) return fits;
        at = file.offset + file.storedSize;
        if (!IsSaneName(file.name)) return Status::Fail("embedded file at " + Hex(file.offset) + " has no usable name");
        out.files.push_back(std::move(file));
    }
    if (out.files.empty())
        return Status::Fail("the data appended at " + Hex(out.overlay.begin) + " is in no known setup launcher layout");
    if (declared != 0 && out.files.size() < declared)
        return Status::Fail("the launcher declares " + std::to_string(declared) + " files but only " +
                            std::to_string(out.files.size()) + " are there");
    return Status::Success();
}

// A plain layout carries no signature of its own; a cabinet part found in it must at least begin
// as one, or the "files" are just text that happened to parse. Only the data1 header and its
// volumes are held to that: a setup may carry other .cab files (a Microsoft cabinet of its engine,
// "Disk1\\engine32.cab"), which are its own files like any other.
Status CheckCabinetSignatures(ByteSource& exe, const Launcher& launcher) {
    for (const EmbeddedFile& file : launcher.files) {
        if (CabinetPartNumber(file.name) < 0 || file.deflated) continue;
        unsigned char magic[4];
        if (file.storedSize < sizeof magic || !exe.ReadAt(file.offset, magic, sizeof magic))
            return Status::Fail("embedded file \"" + file.name + "\" at " + Hex(file.offset) +
                                " is too short for a cabinet");
        Deobfuscate(magic, sizeof magic, 0, file.obfuscation, DeriveKey(file.key));
        if (!HasCabinetSignature(magic))
            return Status::Fail("embedded file \"" + file.name + "\" at " + Hex(file.offset) +
                                " does not begin as a cabinet");
    }
    return Status::Success();
}

// Some launchers of the 2009-2010 generation have a CodeView "NB10" record (its offset, signature
// and age, then the PDB's path ending in a NUL) at the start of the appended data, before the
// setup's files.
void SkipDebugRecord(ByteSource& exe, Overlay& overlay) {
    constexpr std::size_t kFixed = 16;
    unsigned char record[kFixed + kMaxField + 1];
    const std::size_t length = std::size_t(std::min<std::uint64_t>(sizeof record, overlay.end - overlay.begin));
    if (length <= kFixed || !exe.ReadAt(overlay.begin, record, length) || std::memcmp(record, "NB10", 4) != 0) return;
    const void* nul = std::memchr(record + kFixed, 0, length - kFixed);
    if (!nul) return;
    std::uint64_t at = overlay.begin + std::uint64_t(static_cast<const unsigned char*>(nul) - record) + 1;
    SkipNuls(exe, at, overlay.end, 1);
    overlay.begin = at;
}

}  // namespace

int CabinetPartNumber(const std::string& name) {
    const std::string base = LowerAscii(BaseName(name));
    if (base == "data1.hdr") return 0;
    // "data<N>.cab", N from 1 to 999 written without leading zeros, as setups name their volumes.
    if (base.size() < 9 || base.size() > 11 || base.compare(0, 4, "data") != 0 ||
        base.compare(base.size() - 4, 4, ".cab") != 0)
        return -1;
    const std::string digits = base.substr(4, base.size() - 8);
    if (digits[0] == '0') return -1;
    int number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

Status ReadLauncher(ByteSource& exe, Launcher& out) {
    out = Launcher{};
    Status found = FindOverlay(exe, out.overlay);
    if (!found.ok()) return found;
    SkipDebugRecord(exe, out.overlay);
    const Overlay& overlay = out.overlay;
    unsigned char header[kHeaderSize] = {};
    const std::size_t headerBytes = std::size_t(std::min<std::uint64_t>(kHeaderSize, overlay.end - overlay.begin));
    if (!exe.ReadAt(overlay.begin, header, headerBytes))
        return Status::Fail("cannot read the setup data at " + Hex(overlay.begin));
    Status status;
    if (std::memcmp(header, "InstallShield", 14) == 0 || std::memcmp(header, "ISSetupStream", 14) == 0) {
        const bool stream = header[0] == 'I' && header[1] == 'S' && header[2] == 'S';
        if (headerBytes < kHeaderSize)
            return Status::Fail("the launcher header at " + Hex(overlay.begin) +
                                " runs past the end of the setup data");
        out.layout = stream ? LauncherLayout::kStream : LauncherLayout::kObfuscated;
        status = ReadHeaderLayout(exe, header, stream, out);
    } else if (headerBytes >= 8 && Le32(header) != 0 && Le32(header) <= kMaxEmbeddedFiles && header[4] >= 0x20 &&
               header[5] == 0) {
        out.layout = LauncherLayout::kPlainUnicode;
        status = ReadPlainLayout(exe, 2, Le32(header), out);
    } else {
        out.layout = LauncherLayout::kPlain;
        status = ReadPlainLayout(exe, 1, 0, out);
    }
    if (status.ok()) status = CheckCabinetSignatures(exe, out);
    if (!status.ok()) out.files.clear();
    return status;
}

std::string DescribeLauncher(const Launcher& launcher) {
    std::string layout;
    switch (launcher.layout) {
    case LauncherLayout::kPlain: layout = "plain layout, ANSI names"; break;
    case LauncherLayout::kPlainUnicode: layout = "plain layout, UTF-16 names"; break;
    case LauncherLayout::kObfuscated: layout = "\"InstallShield\" layout, obfuscated files"; break;
    case LauncherLayout::kStream: layout = "\"ISSetupStream\" layout, obfuscated and compressed files"; break;
    }
    return "InstallShield setup launcher (" + layout + "), " + std::to_string(launcher.files.size()) +
           " files appended at " + Hex(launcher.overlay.begin);
}

}  // namespace setupreader::launcher
