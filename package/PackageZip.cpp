// SPDX-License-Identifier: MIT
// android-info.txt out of a package zip: the end record, the central directory, one local header
// and one entry's data, nothing else of the zip.
#include "package/PackageInfo.h"
#include "setupreader/LittleEndian.h"
#include "setupreader/Names.h"
#include "setupreader/Unicode.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace package {

using setupreader::ByteSource;
using setupreader::Hex;
using setupreader::Le16;
using setupreader::Le32;
using setupreader::Le64;
using setupreader::SameIgnoringAsciiCase;

namespace {

constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kZip64EndSignature = 0x06064B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kMaxComment = 65535;
// A package of a few thousand files has a central directory well under a megabyte.
constexpr std::uint64_t kMaxCentralDirectory = 16u << 20;
// Deflate may make incompressible text slightly bigger, never by this much.
constexpr std::uint64_t kMaxInfoStored = kMaxInfoBytes + 4096;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;  // sizes and CRC follow the data
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kMethodAes = 99;
constexpr std::uint32_t kMarker32 = 0xFFFFFFFF;

std::string_view AsText(const std::uint8_t* bytes, std::size_t length) {
    return std::string_view(reinterpret_cast<const char*>(bytes), length);
}

Result Damaged(const std::string& what) { return Result::Fail(Failure::kDamaged, what); }

// Where the central directory lies, and how far the whole zip sits behind the file's start.
struct Directory {
    std::uint64_t start = 0;  // in the file
    std::uint64_t size = 0;
    std::uint64_t shift = 0;  // bytes before the zip: added to every offset the zip records
};

Result ReadZip64End(ByteSource& zip, std::uint64_t locatorAt, const std::uint8_t* locator, Directory& out) {
    if (Le32(locator + 4) != 0) return Result::Fail(Failure::kUnsupported, "the zip spans several disks");
    // The record lies right before its locator; the offset the locator gives is off by the shift.
    if (locatorAt < kZip64EndSize)
        return Damaged("the ZIP64 end record at " + Hex(locatorAt) + " has no room before it");
    const std::uint64_t at = locatorAt - kZip64EndSize;
    std::uint8_t record[kZip64EndSize];
    if (!zip.ReadAt(at, record, sizeof record)) return Damaged("cannot read the ZIP64 end record at " + Hex(at));
    if (Le32(record) != kZip64EndSignature || Le64(record + 4) != kZip64EndSize - 12)
        return Damaged("no ZIP64 end record before its locator at " + Hex(locatorAt));
    if (Le32(record + 16) != 0 || Le32(record + 20) != 0)
        return Result::Fail(Failure::kUnsupported, "the zip spans several disks");
    const std::uint64_t recorded = Le64(locator + 8);
    if (recorded > at) return Damaged("the ZIP64 locator places its end record past " + Hex(at));
    out.size = Le64(record + 40);
    const std::uint64_t offset = Le64(record + 48);
    if (out.size > at)
        return Damaged("the central directory (" + std::to_string(out.size) +
                       " bytes) is bigger than the file before it");
    out.start = at - out.size;
    if (offset > out.start)
        return Damaged("the central directory is not at " + Hex(offset) + " where the ZIP64 end record places it");
    out.shift = out.start - offset;
    if (out.shift != at - recorded)
        return Damaged("the ZIP64 end record and its locator disagree on where the zip starts");
    return {};
}

// Finds the end record from the end: behind it at most a 65,535-byte comment, which must end
// with the file. The last record found that fits is the one, as zip readers take it.
Result FindDirectory(ByteSource& zip, Directory& out) {
    const std::uint64_t size = zip.Size();
    if (size < kEndSize)
        return Result::Fail(Failure::kNotZip, "the file is too short for a zip (" + std::to_string(size) + " bytes)");
    const std::size_t tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + kMaxComment + kZip64LocatorSize));
    const std::uint64_t tailAt = size - tailSize;
    std::vector<std::uint8_t> tail(tailSize);
    if (!zip.ReadAt(tailAt, tail.data(), tail.size()))
        return Damaged("cannot read the last " + std::to_string(tailSize) + " bytes");
    bool cutOff = false;
    for (std::size_t p = tailSize - 3; p-- > 0;) {
        if (Le32(&tail[p]) != kEndSignature) continue;
        if (p + kEndSize > tailSize) {
            cutOff = true;
            continue;
        }
        const std::size_t comment = Le16(&tail[p + 20]);
        if (p + kEndSize + comment > tailSize) {
            cutOff = true;
            continue;
        }
        const std::uint64_t endAt = tailAt + p;
        if (Le16(&tail[p + 4]) != 0 || Le16(&tail[p + 6]) != 0)
            return Result::Fail(Failure::kUnsupported, "the zip spans several disks");
        if (p >= kZip64LocatorSize && Le32(&tail[p - kZip64LocatorSize]) == kZip64LocatorSignature)
            return ReadZip64End(zip, endAt - kZip64LocatorSize, &tail[p - kZip64LocatorSize], out);
        out.size = Le32(&tail[p + 12]);
        const std::uint64_t offset = Le32(&tail[p + 16]);
        if (out.size > endAt)
            return Damaged("the central directory (" + std::to_string(out.size) +
                           " bytes) is bigger than the file before it");
        out.start = endAt - out.size;
        if (offset > out.start)
            return Damaged("the central directory is not at " + Hex(offset) + " where the end record at " + Hex(endAt) +
                           " places it");
        out.shift = out.start - offset;
        return {};
    }
    // A central directory without its end: a zip whose last bytes are missing.
    for (std::size_t p = 0; !cutOff && p + 4 <= tailSize; ++p) cutOff = Le32(&tail[p]) == kCentralSignature;
    if (cutOff) return Damaged("the zip's end is cut off: the file ends early");
    return Result::Fail(Failure::kNotZip, "no zip end record in the last " + std::to_string(tailSize) + " bytes");
}

struct Entry {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t stored = 0;
    std::uint64_t size = 0;
    std::uint64_t localOffset = 0;
    std::string name;
};

// The 64-bit sizes and offset a ZIP64 entry keeps in its extra field, in this order, each
// present only where the 32-bit field holds the marker.
bool ReadZip64Extra(const std::uint8_t* extra, std::size_t length, std::uint32_t sizeField, std::uint32_t storedField,
                    std::uint32_t offsetField, Entry& entry) {
    std::size_t at = 0;
    while (at + 4 <= length) {
        const std::uint16_t id = Le16(extra + at);
        const std::size_t dataSize = Le16(extra + at + 2);
        at += 4;
        if (dataSize > length - at) return false;
        if (id == 0x0001) {
            std::size_t field = 0;
            for (auto [marked, value] : {std::pair<bool, std::uint64_t*>{sizeField == kMarker32, &entry.size},
                                         {storedField == kMarker32, &entry.stored},
                                         {offsetField == kMarker32, &entry.localOffset}}) {
                if (!marked) continue;
                if (field + 8 > dataSize) return false;
                *value = Le64(extra + at + field);
                field += 8;
            }
            return true;
        }
        at += dataSize;
    }
    return sizeField != kMarker32 && storedField != kMarker32 && offsetField != kMarker32;
}

Result FindEntry(ByteSource& zip, const Directory& directory, Entry& out) {
    if (directory.size > kMaxCentralDirectory)
        return Result::Fail(Failure::kUnsupported, "the central directory is " + std::to_string(directory.size) +
                                                       " bytes, more than this reader takes");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(directory.size));
    if (!bytes.empty() && !zip.ReadAt(directory.start, bytes.data(), bytes.size()))
        return Damaged("cannot read the central directory at " + Hex(directory.start));
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::string where = "central directory entry at " + Hex(directory.start + at);
        if (bytes.size() - at < kCentralSize || Le32(&bytes[at]) != kCentralSignature) return Damaged("no " + where);
        const std::uint8_t* record = &bytes[at];
        const std::size_t nameLength = Le16(record + 28);
        const std::size_t extraLength = Le16(record + 30);
        const std::size_t commentLength = Le16(record + 32);
        const std::size_t whole = kCentralSize + nameLength + extraLength + commentLength;
        if (whole > bytes.size() - at) return Damaged("the " + where + " runs past the directory's end");
        if (SameIgnoringAsciiCase(AsText(record + kCentralSize, nameLength), kPackageInfoName)) {
            out.flags = Le16(record + 8);
            out.method = Le16(record + 10);
            out.crc = Le32(record + 16);
            out.stored = Le32(record + 20);
            out.size = Le32(record + 24);
            out.localOffset = Le32(record + 42);
            out.name.assign(reinterpret_cast<const char*>(record + kCentralSize), nameLength);
            if (!ReadZip64Extra(record + kCentralSize + nameLength, extraLength, Le32(record + 24), Le32(record + 20),
                                Le32(record + 42), out))
                return Damaged("the " + where + " lacks its ZIP64 sizes");
            return {};
        }
        at += whole;
    }
    return Result::Fail(Failure::kNoInfo, std::string("the zip has no ") + kPackageInfoName);
}

Result InflateEntry(const std::vector<std::uint8_t>& stored, const Entry& entry, std::string& text) {
    text.assign(static_cast<std::size_t>(entry.size), '\0');
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return Damaged("cannot start inflating");
    z.next_in = const_cast<Bytef*>(stored.data());
    z.avail_in = static_cast<uInt>(stored.size());
    // One byte more than the size allows tells an entry that inflates past its size.
    std::uint8_t probe = 0;
    z.next_out = text.empty() ? &probe : reinterpret_cast<Bytef*>(&text[0]);
    z.avail_out = static_cast<uInt>(text.size());
    int result = inflate(&z, Z_FINISH);
    if (result == Z_BUF_ERROR && z.avail_out == 0) {
        z.next_out = &probe;
        z.avail_out = 1;
        result = inflate(&z, Z_FINISH);
    }
    const std::uint64_t produced = z.total_out;
    const std::string message = z.msg ? z.msg : "";
    inflateEnd(&z);
    if (produced > entry.size) return Damaged(std::string(kPackageInfoName) + " inflates past its recorded size");
    if (result != Z_STREAM_END)
        return Damaged(std::string(kPackageInfoName) + "'s compressed data is damaged" +
                       (message.empty() ? "" : " (" + message + ")"));
    if (produced != entry.size)
        return Damaged(std::string(kPackageInfoName) + " inflates to " + std::to_string(produced) +
                       " bytes, not the recorded " + std::to_string(entry.size));
    return {};
}

// What this reader takes of the entry: no encryption, stored or deflated, at most 64 KiB.
Result CheckEntryReadable(const Entry& entry) {
    const std::string name = kPackageInfoName;
    if ((entry.flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0 || entry.method == kMethodAes)
        return Result::Fail(Failure::kEncrypted, name + " is encrypted");
    if (entry.method != kMethodStored && entry.method != kMethodDeflated)
        return Result::Fail(Failure::kUnsupported, name + " is compressed with method " + std::to_string(entry.method) +
                                                       ", which this reader does not read");
    if (entry.size > kMaxInfoBytes || entry.stored > kMaxInfoStored)
        return Result::Fail(Failure::kUnsupported, name + " is " + std::to_string(entry.size) +
                                                       " bytes, more than the 64 KiB this reader takes");
    if (entry.method == kMethodStored && entry.stored != entry.size)
        return Damaged(name + " is stored, yet its stored and full sizes differ");
    return {};
}

// The entry's bytes at `dataAt`, inflated when they are deflated, checked against its CRC-32.
Result ReadEntryText(ByteSource& zip, const Entry& entry, std::uint64_t dataAt, std::string& text) {
    const std::string name = kPackageInfoName;
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(entry.stored));
    if (!stored.empty() && !zip.ReadAt(dataAt, stored.data(), stored.size()))
        return Damaged("cannot read the data of " + name + " at " + Hex(dataAt));
    if (entry.method == kMethodStored) {
        text.assign(stored.begin(), stored.end());
    } else {
        const Result result = InflateEntry(stored, entry, text);
        if (!result.ok()) return result;
    }
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    if (crc != entry.crc) {
        text.clear();
        return Damaged("the CRC-32 of " + name + " does not match the zip's");
    }
    return {};
}

// For a source that learns its end only by inflating up to it: the local headers walked from
// the zip's start to the entry, so that nothing after it is inflated. Nothing when the walk cannot
// tell (bytes before the zip, an entry whose sizes follow its data, ZIP64 sizes, the central
// directory reached, an entry that fails its check): the zip is then read from its end, whose
// central directory is the authority. An encrypted entry is the one answer the walk gives on its
// own: the directory cannot make it readable.
std::optional<Result> WalkToEntry(ByteSource& zip, std::string& text) {
    std::uint64_t at = 0;
    for (std::size_t entries = 0; entries < 65536; ++entries) {
        std::uint8_t local[kLocalSize];
        if (!zip.ReadAt(at, local, sizeof local) || Le32(local) != kLocalSignature) return std::nullopt;
        const std::uint16_t flags = Le16(local + 6);
        const std::size_t nameLength = Le16(local + 26);
        const std::size_t extraLength = Le16(local + 28);
        Entry entry;
        entry.flags = flags;
        entry.method = Le16(local + 8);
        entry.crc = Le32(local + 14);
        entry.stored = Le32(local + 18);
        entry.size = Le32(local + 22);
        if ((flags & kFlagDataDescriptor) != 0 || entry.stored == kMarker32 || entry.size == kMarker32)
            return std::nullopt;
        std::vector<std::uint8_t> name(nameLength);
        if (nameLength > 0 && !zip.ReadAt(at + kLocalSize, name.data(), name.size())) return std::nullopt;
        const std::uint64_t dataAt = at + kLocalSize + nameLength + extraLength;
        if (!SameIgnoringAsciiCase(AsText(name.data(), name.size()), kPackageInfoName)) {
            at = dataAt + entry.stored;
            continue;
        }
        const Result readable = CheckEntryReadable(entry);
        if (readable.failure == Failure::kEncrypted) return readable;
        if (!readable.ok() || !ReadEntryText(zip, entry, dataAt, text).ok()) return std::nullopt;
        return Result::Success();
    }
    return std::nullopt;
}

// The local header: its name must be the directory's, and its data must end before the directory
// starts. `dataAt` is where the entry's stored bytes begin.
Result CheckLocalHeader(ByteSource& zip, const Directory& directory, const Entry& entry, std::uint64_t& dataAt) {
    const std::string name = kPackageInfoName;
    if (entry.localOffset > directory.start - directory.shift)
        return Damaged("the local header of " + name + " is placed past the central directory");
    const std::uint64_t localAt = directory.shift + entry.localOffset;
    const std::string where = "the local header of " + name + " at " + Hex(localAt);
    std::uint8_t local[kLocalSize];
    if (directory.start - localAt < kLocalSize || !zip.ReadAt(localAt, local, sizeof local) ||
        Le32(local) != kLocalSignature)
        return Damaged("no " + where.substr(4));
    const std::uint64_t nameLength = Le16(local + 26);
    const std::uint64_t extraLength = Le16(local + 28);
    dataAt = localAt + kLocalSize + nameLength + extraLength;
    if (dataAt > directory.start || entry.stored > directory.start - dataAt)
        return Damaged("the data of " + name + " at " + Hex(dataAt) + " runs into the central directory");
    std::string localName(static_cast<std::size_t>(nameLength), '\0');
    if (nameLength > 0 && !zip.ReadAt(localAt + kLocalSize, &localName[0], localName.size()))
        return Damaged("cannot read the name in " + where);
    if (localName != entry.name) return Damaged(where + " names another file");
    if ((Le16(local + 6) & kFlagEncrypted) != 0) return Result::Fail(Failure::kEncrypted, name + " is encrypted");
    if (Le16(local + 8) != entry.method) return Damaged(where + " gives another compression method");
    return {};
}

}  // namespace

Result ReadInfoText(ByteSource& zip, std::string& text) {
    text.clear();
    if (zip.KnownSize() == ByteSource::kSizeNotKnownYet) {
        if (std::optional<Result> walked = WalkToEntry(zip, text)) return *walked;
        text.clear();
    }
    Directory directory;
    Result result = FindDirectory(zip, directory);
    if (!result.ok()) return result;
    Entry entry;
    result = FindEntry(zip, directory, entry);
    if (!result.ok()) return result;
    result = CheckEntryReadable(entry);
    if (!result.ok()) return result;
    std::uint64_t dataAt = 0;
    result = CheckLocalHeader(zip, directory, entry, dataAt);
    if (!result.ok()) return result;
    return ReadEntryText(zip, entry, dataAt, text);
}

}  // namespace package
