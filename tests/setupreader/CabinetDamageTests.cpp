// SPDX-License-Identifier: MIT
// The cabinet reader on damaged input: every failure is a Status that says what and where, never
// a crash, a hang or a file reported whole that is not.
#include "fixtures/CabinetWriter.h"
#include "fixtures/LittleEndianPut.h"
#include "setupreader/Cabinet.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace {

using fixtures::CabinetEntry;
using fixtures::CabinetOptions;
using fixtures::CabinetReport;
using fixtures::Put16;
using fixtures::Put32;
using fixtures::Put64;
using setupreader::Cabinet;
using setupreader::Status;
using Files = std::map<std::string, std::vector<std::uint8_t>>;

using fixtures::VectorSink;

// Refuses every write with "no room left", so a test can check that the reader puts its own words
// for the file before the sink's reason, as AFailingSinkIsReported expects.
class FailingSink : public setupreader::ByteSink {
public:
    Status Write(const void*, std::size_t) override { return Status::Fail("no room left"); }
};

// Reads four bytes at `at` as a little-endian unsigned value, and bytes.at throws
// std::out_of_range instead of reading past the end. The top byte is cast before its shift of 24
// because the promoted int could otherwise overflow its sign bit. For example, the bytes 01 00 00
// 80 give 0x80000001.
std::uint32_t Get32(const std::vector<std::uint8_t>& bytes, std::uint64_t at) {
    return bytes.at(at) | (bytes.at(at + 1) << 8) | (bytes.at(at + 2) << 16) |
           (static_cast<std::uint32_t>(bytes.at(at + 3)) << 24);
}

// Keeps together what one WriteCabinet call produced: the volume files by name, the writer's
// report of offsets and boundaries, and the entries it was given. The tests use each entry's seed
// and size as the bytes an extraction must give back.
struct Written {
    Files files;
    CabinetReport report;
    std::vector<CabinetEntry> entries;
};

// Writes the standard entries for generation `major`, with the header either in data1.hdr or
// inside data1.cab, and in blocks of `blockSize`. A failed write is recorded as a test failure
// with the writer's error, but the partly filled result is still returned.
Written Write(unsigned major, bool headerInCabinet, std::size_t blockSize = 0x8000) {
    Written written;
    CabinetOptions options;
    options.major = major;
    options.headerInCabinet = headerInCabinet;
    options.blockSize = blockSize;
    written.entries = fixtures::StandardEntries(false);
    fixtures::MemoryOutput output;
    std::string error;
    EXPECT_TRUE(fixtures::WriteCabinet(options, written.entries, output, &written.report, &error)) << error;
    written.files = output.files;
    return written;
}

// extracted, bytes and sizes run in parallel, one element per listed file in Files() order. All
// three stay empty when the opening fails.
struct Outcome {
    Status opened;
    std::vector<Status> extracted;
    std::vector<std::vector<std::uint8_t>> bytes;
    std::vector<std::uint64_t> sizes;  // as the cabinet lists them
};

// Opens the cabinet over in-memory volumes and extracts every listed file into its own sink. A
// failed extraction does not stop the loop, so later files are still tried. Callers must check
// opened before indexing, because the vectors are empty after a failed opening.
Outcome ReadAll(const Files& files) {
    Outcome outcome;
    fixtures::MemoryVolumes volumes(files);
    std::unique_ptr<Cabinet> cabinet;
    outcome.opened = setupreader::OpenCabinet(volumes, cabinet);
    if (!outcome.opened.ok()) return outcome;
    for (const auto& file : cabinet->Files()) {
        VectorSink sink;
        outcome.extracted.push_back(cabinet->Extract(file, sink));
        outcome.bytes.push_back(sink.bytes_);
        outcome.sizes.push_back(file.expandedSize);
    }
    return outcome;
}

// Cutting any file of the set at any section boundary (and a byte either side) must make the
// opening or some extraction fail; whatever still succeeds must be exact.
TEST(CabinetDamage, TruncationAtEverySectionBoundaryFailsCleanly) {
    // Two generations times two header placements gives four layouts. Each layout is written anew,
    // because the set of files and their boundaries differ between layouts.
    for (unsigned major : {5u, 6u}) {
        for (bool inCabinet : {false, true}) {
            SCOPED_TRACE("major " + std::to_string(major) + (inCabinet ? ", header in data1.cab" : ", data1.hdr"));
            const Written written = Write(major, inCabinet);
            std::size_t cases = 0;
            for (const fixtures::Boundary& boundary : written.report.boundaries) {
                // Cuts just before, exactly at, and just after each boundary, so the reader meets
                // a stretch that is one byte short, one that is cut cleanly, and one that has a
                // single stray byte.
                for (int delta : {-1, 0, 1}) {
                    const std::uint64_t size = written.files.at(boundary.file).size();
                    const std::uint64_t cut = boundary.offset + delta;
                    // With an offset of 0 and a delta of -1, the unsigned sum would wrap to 2^64 -
                    // 1. This skip keeps that case from depending on the size check below.
                    if (boundary.offset == 0 && delta < 0) continue;
                    // A cut at or past the end would leave the file whole, so there is nothing to
                    // test, and the case is not counted.
                    if (cut >= size) continue;
                    SCOPED_TRACE(boundary.file + " cut at " + std::to_string(cut) + " (" + boundary.what + ")");
                    // Each cut starts from its own copy of the intact set, so damage never piles
                    // up across cases.
                    Files files = written.files;
                    files[boundary.file].resize(static_cast<std::size_t>(cut));
                    const Outcome outcome = ReadAll(files);
                    ++cases;
                    // Refusing to open is an acceptable way to fail. Only a set that opens owes a
                    // failed extraction.
                    if (!outcome.opened.ok()) continue;
                    bool anyFailed = false;
                    for (std::size_t i = 0; i < outcome.extracted.size(); ++i) {
                        if (outcome.extracted[i].ok()) {
                            EXPECT_EQ(outcome.bytes[i],
                                      fixtures::PatternBytes(written.entries[i].seed, written.entries[i].size));
                        } else {
                            anyFailed = true;
                        }
                    }
                    // Every boundary in the report lies in bytes the reader needs. So if the set
                    // opened and every file came out exact, the truncation went unnoticed, and the
                    // test fails.
                    EXPECT_TRUE(anyFailed);
                }
            }
            // Guards against a run that passes without testing anything, for example if the report
            // held few boundaries or most cuts were skipped. Each layout must yield more than 40
            // counted cuts.
            EXPECT_GT(cases, 40u);
        }
    }
}

// One corruption applied to a freshly written set, with the failure expected either at opening
// (openError set) or at the extraction of one file. When openError is set, file and extractError
// are not looked at. Messages are matched as substrings.
struct DamageCase {
    const char* label;
    unsigned major;
    // Edits the volumes in place, using the report to find offsets such as the cabinet descriptor
    // or a file's descriptor in data1.hdr.
    std::function<void(Files&, const CabinetReport&)> damage;
    const char* openError;     // a part of the opening's message, or null when it must open
    int file;                  // the file whose extraction must fail, or -1
    const char* extractError;  // a part of that message
};

// The offset of a file's descriptor in data1.hdr, as the writer placed it. at() throws for a file
// index the writer did not produce.
std::uint64_t Descriptor(const CabinetReport& report, int file) { return report.entries.at(file).descriptorAt; }
// Throws std::out_of_range when the header was written into data1.cab. Every case that uses it
// therefore needs a set written with headerInCabinet false, which is how
// EachDamageGivesAClearStatus writes them.
std::vector<std::uint8_t>& Header(Files& files) { return files.at("data1.hdr"); }

const DamageCase kDamageCases[] = {
    {"a wrong signature", 6, [](Files& f, const CabinetReport&) { Header(f)[0] = 'X'; },
     "does not begin with the cabinet signature", -1, nullptr},
    {"the descriptor past the end of data1.hdr", 6,
     [](Files& f, const CabinetReport&) { Put32(Header(f), 12, 0x00FFFF00); }, "cabinet descriptor at 0xFFFF00", -1,
     nullptr},
    {"the file table past the end", 6,
     [](Files& f, const CabinetReport& r) { Put32(Header(f), r.descriptorOffset + 0x0c, 0x7FFFFFF0); }, "file table at",
     -1, nullptr},
    {"a directory count beyond the header", 6,
     [](Files& f, const CabinetReport& r) { Put32(Header(f), r.descriptorOffset + 0x1c, 60000); }, "file table at", -1,
     nullptr},
    {"a file count beyond the header", 6,
     [](Files& f, const CabinetReport& r) { Put32(Header(f), r.descriptorOffset + 0x28, 60000); },
     "file descriptors at", -1, nullptr},
    {"a file count past the ceiling", 6,
     [](Files& f, const CabinetReport& r) { Put32(Header(f), r.descriptorOffset + 0x28, 0x00100000); },
     "lists 1048576 files, more than the 65535", -1, nullptr},
    {"a directory count past the ceiling", 6,
     [](Files& f, const CabinetReport& r) { Put32(Header(f), r.descriptorOffset + 0x1c, 70000); },
     "lists 70000 directories", -1, nullptr},
    {"a name offset past the end", 6,
     [](Files& f, const CabinetReport& r) { Put32(Header(f), Descriptor(r, 0) + 0x3a, 0x7FFFFFFF); }, "file name at",
     -1, nullptr},
    {"a file group list that loops", 6,
     [](Files& f, const CabinetReport& r) {
         // Reads the 32-bit offset stored at descriptorOffset + 0x3e, then writes that same offset
         // 8 bytes into the entry it points to. Following that entry's link leads back to itself,
         // and the reader must say "loops" instead of walking forever.
         const std::uint32_t entry = Get32(Header(f), r.descriptorOffset + 0x3e);
         Put32(Header(f), r.descriptorOffset + entry + 8, entry);
     },
     "loops", -1, nullptr},
    {"an old descriptor pointing into another", 5,
     [](Files& f, const CabinetReport& r) {
         // In generation 5 the file table is read here as 4-byte offsets, and the first
         // `directories` of them count as directories. The slot after file 0's is set to file 0's
         // value plus 4, so file 1's descriptor starts 4 bytes into file 0's and the opening must
         // report the overlap.
         const std::uint32_t directories = Get32(Header(f), r.descriptorOffset + 0x1c);
         const std::uint64_t slot = r.fileTableOffset + 4 * (directories + 1);
         Put32(Header(f), slot, Get32(Header(f), r.fileTableOffset + 4 * directories) + 4);
     },
     "overlaps the descriptor of file 0", -1, nullptr},
    {"descriptors laid over the file table", 6,
     [](Files& f, const CabinetReport& r) { Put32(Header(f), r.descriptorOffset + 0x2c, 0); },
     "overlap the cabinet descriptor or the file table", -1, nullptr},
    {"data past the end of its volume", 6,
     [](Files& f, const CabinetReport& r) { Put32(Header(f), Descriptor(r, 0) + 0x12, 0x10000000); }, nullptr, 0,
     "runs past the end of data1.cab"},
    {"a size past the end of its volume", 6,
     [](Files& f, const CabinetReport& r) { Put32(Header(f), Descriptor(r, 1) + 0x06, 0x100); }, nullptr, 1,
     "runs past the end of data1.cab"},
    {"data overlapping another file's", 6,
     [](Files& f, const CabinetReport& r) { Put32(Header(f), Descriptor(r, 1) + 0x12, r.entries[0].dataOffset + 10); },
     nullptr, 1, "overlaps the data of file 0"},
    {"data inside the volume header", 6,
     [](Files& f, const CabinetReport& r) { Put32(Header(f), Descriptor(r, 0) + 0x12, 8); }, nullptr, 0,
     "overlaps the volume header of data1.cab"},
    {"a declared size larger than the data", 6,
     [](Files& f, const CabinetReport& r) { Put32(Header(f), Descriptor(r, 0) + 0x02, 5001); }, nullptr, 0,
     "came out at 5000 bytes, not the declared 5001"},
    {"a block inflating past the declared size", 6,
     [](Files& f, const CabinetReport& r) { Put32(Header(f), Descriptor(r, 0) + 0x02, 100); }, nullptr, 0,
     "inflates past the declared size of file 0 (setup.inx) (100 bytes)"},
    {"an MD5 mismatch", 6, [](Files& f, const CabinetReport& r) { Header(f)[Descriptor(r, 0) + 0x1a] ^= 1; }, nullptr,
     0, "MD5 of file 0 (setup.inx) does not match"},
    {"an empty block", 6,
     [](Files& f, const CabinetReport& r) { Put16(f.at("data1.cab"), r.entries[0].dataOffset, 0); }, nullptr, 0,
     "is empty"},
    {"a block longer than the stored data", 6,
     [](Files& f, const CabinetReport& r) { Put16(f.at("data1.cab"), r.entries[0].dataOffset, 0xFFFF); }, nullptr, 0,
     "runs past the end of its stored data"},
    {"damaged deflate data", 6,
     [](Files& f, const CabinetReport& r) { f.at("data1.cab").at(r.entries[0].dataOffset + 2) = 0xFF; }, nullptr, 0,
     "is damaged"},
    {"an obfuscated block out of step", 6,
     [](Files& f, const CabinetReport& r) { f.at("data1.cab").at(r.entries[2].dataOffset + 3) ^= 0x5A; }, nullptr, 2,
     "layout.bin"},
    {"a missing volume in the middle of a split file", 6, [](Files& f, const CabinetReport&) { f.erase("data3.cab"); },
     nullptr, 4, "needs data3.cab, but data3.cab is missing"},
    {"a file in a volume after a missing one", 6, [](Files& f, const CabinetReport&) { f.erase("data3.cab"); }, nullptr,
     6, "needs data4.cab, but data3.cab is missing"},
    {"a missing volume in the old generation", 5, [](Files& f, const CabinetReport&) { f.erase("data2.cab"); }, nullptr,
     6, "data2.cab is missing"},
    {"a volume that is not a cabinet", 6, [](Files& f, const CabinetReport&) { f.at("data2.cab")[0] = 'X'; }, nullptr,
     4, "data2.cab does not begin with a cabinet volume header"},
    {"a split file its next volume does not list", 6,
     [](Files& f, const CabinetReport&) {
         // Overwrites two 32-bit fields of data2.cab's volume header, 20 bytes in, with 7. As the
         // expected message says, the header then no longer lists file 4 as the file that
         // continues into it.
         Put32(f.at("data2.cab"), 20 + 8, 7);
         Put32(f.at("data2.cab"), 20 + 12, 7);
     },
     nullptr, 4, "continues into data2.cab, whose header does not list it"},
    {"split parts longer than the file", 6,
     [](Files& f, const CabinetReport&) { Put32(f.at("data2.cab"), 20 + 56, 0x7FFFFFFF); }, nullptr, 4,
     "add up to more than"},
    {"volume number 0", 6, [](Files& f, const CabinetReport& r) { Put16(Header(f), Descriptor(r, 0) + 0x55, 0); },
     nullptr, 0, "names volume 0"},
    {"a file marked invalid", 6, [](Files& f, const CabinetReport& r) { Header(f)[Descriptor(r, 0)] |= 8; }, nullptr, 0,
     "is marked invalid"},
    {"a link to itself", 6,
     [](Files& f, const CabinetReport& r) {
         // Sets the byte at 0x54 of file 1's descriptor to 1 and its field at 0x4c to 1, file 1's
         // own index. A file that names itself is refused as linking to data that does not exist.
         Header(f)[Descriptor(r, 1) + 0x54] = 1;
         Put32(Header(f), Descriptor(r, 1) + 0x4c, 1);
     },
     nullptr, 1, "links to data that does not exist"},
    {"a loop of links", 6,
     [](Files& f, const CabinetReport& r) {
         // Files 1 and 2 name each other. File 1 names the later file 2, so it is refused with the
         // same words before any loop could be followed.
         Header(f)[Descriptor(r, 1) + 0x54] = 1;
         Put32(Header(f), Descriptor(r, 1) + 0x4c, 2);
         Header(f)[Descriptor(r, 2) + 0x54] = 1;
         Put32(Header(f), Descriptor(r, 2) + 0x4c, 1);
     },
     nullptr, 1, "links to data that does not exist"},
    // link_previous names an earlier file: one naming a later one is refused, loop or not.
    {"a link to a later file", 6,
     [](Files& f, const CabinetReport& r) {
         // File 3 comes after file 1. The message names the file and says it is not an earlier
         // one.
         Header(f)[Descriptor(r, 1) + 0x54] = 1;
         Put32(Header(f), Descriptor(r, 1) + 0x4c, 3);
     },
     nullptr, 1, "links to data that does not exist (file 3, not an earlier one)"},
};

// Each case gets a fresh write and applies its damage before reading, so one case's edits never
// reach another's.
TEST(CabinetDamage, EachDamageGivesAClearStatus) {
    for (const DamageCase& c : kDamageCases) {
        SCOPED_TRACE(c.label);
        Written written = Write(c.major, false);
        c.damage(written.files, written.report);
        const Outcome outcome = ReadAll(written.files);
        // An opening error ends the case here. Its file and extractError are not used.
        if (c.openError != nullptr) {
            ASSERT_FALSE(outcome.opened.ok());
            EXPECT_NE(outcome.opened.message.find(c.openError), std::string::npos) << outcome.opened.message;
            continue;
        }
        ASSERT_TRUE(outcome.opened.ok()) << outcome.opened.message;
        // Guards the index before it is used, so a case whose file the opening did not list fails
        // cleanly instead of reading past the vector.
        ASSERT_LT(static_cast<std::size_t>(c.file), outcome.extracted.size());
        const Status& status = outcome.extracted[c.file];
        ASSERT_FALSE(status.ok());
        EXPECT_NE(status.message.find(c.extractError), std::string::npos) << status.message;
        // Damage meant for one file must not quietly change another. Every file that still
        // extracts is compared byte for byte.
        for (std::size_t i = 0; i < outcome.extracted.size(); ++i)
            if (outcome.extracted[i].ok())
                EXPECT_EQ(outcome.bytes[i], fixtures::PatternBytes(written.entries[i].seed, written.entries[i].size))
                    << i;
    }
}

// A linked file is listed with its own descriptor's size and brought out with the bytes of the
// file it links to, checked against that size: a link to data of another size fails.
TEST(CabinetDamage, ALinkedFileGivesTheBytesOfTheFileItLinksToCheckedAgainstItsOwnSize) {
    // In both variants, file 1 is linked to file 0, whose data is 5000 bytes in the standard set.
    // Only the size that file 1's own descriptor declares differs.
    for (bool sameSize : {true, false}) {
        SCOPED_TRACE(sameSize ? "linked to data of its own size" : "linked to data of another size");
        Written written = Write(6, false);
        std::vector<std::uint8_t>& header = Header(written.files);
        const std::uint64_t at = Descriptor(written.report, 1);
        // Sets file 1's byte at 0x54 to 1 and its field at 0x4c to 0, pointing it at the earlier
        // file 0, which the reader accepts.
        header[at + 0x54] = 1;
        Put32(header, at + 0x4c, 0);
        // Gives file 1 file 0's size and clears the 16 digest bytes at 0x1a, where it had held its
        // own digest, so file 0's bytes are expected to come out for it.
        if (sameSize) {
            Put32(header, at + 0x02, static_cast<std::uint32_t>(written.entries[0].size));
            std::fill(header.begin() + static_cast<std::ptrdiff_t>(at + 0x1a),
                      header.begin() + static_cast<std::ptrdiff_t>(at + 0x2a), 0);
        }
        const Outcome outcome = ReadAll(written.files);
        ASSERT_TRUE(outcome.opened.ok()) << outcome.opened.message;
        // Listed as unshield lists it: by its own descriptor, whatever it links to.
        EXPECT_EQ(outcome.sizes[1], sameSize ? written.entries[0].size : written.entries[1].size);
        if (sameSize) {
            ASSERT_TRUE(outcome.extracted[1].ok()) << outcome.extracted[1].message;
            EXPECT_EQ(outcome.bytes[1], fixtures::PatternBytes(written.entries[0].seed, written.entries[0].size));
        } else {
            // Linked to 5000 bytes while declaring its own different size, the extraction fails.
            // Its message contains "declared" and file 1's own size.
            ASSERT_FALSE(outcome.extracted[1].ok());
            const std::string& message = outcome.extracted[1].message;
            EXPECT_NE(message.find("declared"), std::string::npos) << message;
            EXPECT_NE(message.find(std::to_string(written.entries[1].size)), std::string::npos) << message;
        }
    }
}

// A linked file whose own descriptor records no MD5 is checked against the MD5 of the file whose
// data it shares: damaged data fails both.
TEST(CabinetDamage, ALinkedFileWithoutAnMd5IsCheckedAgainstItsOwners) {
    // Two 3000-byte files with different seeds, and the link's expected bytes are the owner's
    // (seed 5). The owner is stored uncompressed, so flipping a bit at dataOffset + 2999 changes
    // one byte of plain data instead of breaking inflation, and only a digest can see it.
    std::vector<CabinetEntry> entries = {fixtures::MakeEntry("owner.bin", "", "Files", 3000, 5),
                                         fixtures::MakeEntry("link.bin", "", "Files", 3000, 6)};
    entries[0].compressed = false;
    entries[1].linkTo = 0;
    // The link records no digest of its own, so the only check able to catch the flipped byte is
    // the owner's.
    entries[1].md5 = false;
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged data" : "sound data");
        fixtures::MemoryOutput output;
        CabinetReport report;
        ASSERT_TRUE(fixtures::WriteCabinet(CabinetOptions(), entries, output, &report));
        if (damaged) output.files.at(report.entries[0].volumeFile).at(report.entries[0].dataOffset + 2999) ^= 0x01;
        const Outcome outcome = ReadAll(output.files);
        ASSERT_TRUE(outcome.opened.ok()) << outcome.opened.message;
        // Both files share one stretch of data. Sound data gives both of them the owner's pattern,
        // and damaged data makes both fail on "MD5".
        for (std::size_t i : {0u, 1u}) {
            SCOPED_TRACE(entries[i].name);
            if (damaged) {
                ASSERT_FALSE(outcome.extracted[i].ok());
                EXPECT_NE(outcome.extracted[i].message.find("MD5"), std::string::npos) << outcome.extracted[i].message;
            } else {
                ASSERT_TRUE(outcome.extracted[i].ok()) << outcome.extracted[i].message;
                EXPECT_EQ(outcome.bytes[i], fixtures::PatternBytes(5, 3000));
            }
        }
    }
}

// A digest that begins with a zero byte is a digest all the same, recorded and checked in full:
// the 3,000 pattern bytes of seed 350 have the MD5 00de994f980aa004f989db7ce9de9cf9 (md5sum).
TEST(CabinetDamage, AnMd5BeginningWithAZeroByteIsCheckedInFull) {
    const std::array<std::uint8_t, 16> known = {0x00, 0xde, 0x99, 0x4f, 0x98, 0x0a, 0xa0, 0x04,
                                                0xf9, 0x89, 0xdb, 0x7c, 0xe9, 0xde, 0x9c, 0xf9};
    const std::vector<CabinetEntry> entries = {fixtures::MakeEntry("zero.bin", "", "Files", 3000, 350)};
    // Flipping byte 15, the last of the 16, can be seen only by a comparison that covers the whole
    // digest.
    for (std::size_t changed : {15u, 16u}) {  // 15: its last byte; 16: none, the digest as recorded
        SCOPED_TRACE("digest byte changed: " + std::to_string(changed));
        fixtures::MemoryOutput output;
        CabinetReport report;
        ASSERT_TRUE(fixtures::WriteCabinet(CabinetOptions(), entries, output, &report));
        // Checks that the writer recorded the expected digest, so the rest of the test really
        // concerns a digest whose first byte is zero.
        ASSERT_EQ(report.entries[0].md5, known);
        if (changed < 16) Header(output.files).at(Descriptor(report, 0) + 0x1a + changed) ^= 0x01;
        const Outcome outcome = ReadAll(output.files);
        ASSERT_TRUE(outcome.opened.ok()) << outcome.opened.message;
        if (changed < 16) {
            EXPECT_NE(outcome.extracted[0].message.find("MD5 of"), std::string::npos) << outcome.extracted[0].message;
            continue;
        }
        ASSERT_TRUE(outcome.extracted[0].ok()) << outcome.extracted[0].message;
        EXPECT_EQ(outcome.bytes[0], fixtures::PatternBytes(350, 3000));
    }
}

// Blocks that expand past 64 KiB are refused even when the file's size would allow it: the
// reader's memory and every block's output stay bounded.
TEST(CabinetDamage, ABlockExpandingPast64KiBIsRefused) {
    // Blocks of 0x18000 bytes (96 KiB) are larger than the 0x10000 a block may expand to. File 2
    // is expected to fill such a block and be refused, whatever size it declares.
    const Written written = Write(6, false, 0x18000);
    const Outcome outcome = ReadAll(written.files);
    ASSERT_TRUE(outcome.opened.ok()) << outcome.opened.message;
    ASSERT_FALSE(outcome.extracted[2].ok());
    EXPECT_NE(outcome.extracted[2].message.find("past the 64 KiB a block may hold"), std::string::npos)
        << outcome.extracted[2].message;
    EXPECT_TRUE(outcome.extracted[0].ok()) << outcome.extracted[0].message;  // 5000 bytes: one small block
}

// With StandardEntries(true), rom.zip at index 6 records no digest while file 5 does. rom.zip must
// still extract exactly, checked by its size alone.
TEST(CabinetDamage, AFileWithoutAnMd5IsCheckedBySizeAlone) {
    CabinetOptions options;
    const std::vector<CabinetEntry> entries = fixtures::StandardEntries(true);
    fixtures::MemoryOutput output;
    ASSERT_TRUE(fixtures::WriteCabinet(options, entries, output));
    fixtures::MemoryVolumes volumes(output.files);
    std::unique_ptr<Cabinet> cabinet;
    ASSERT_TRUE(setupreader::OpenCabinet(volumes, cabinet).ok());
    const setupreader::CabinetFile& rom = cabinet->Files()[6];
    ASSERT_EQ(rom.name, "rom.zip");
    EXPECT_FALSE(rom.hasMd5);
    EXPECT_TRUE(cabinet->Files()[5].hasMd5);
    VectorSink sink;
    const Status status = cabinet->Extract(rom, sink);
    ASSERT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(sink.bytes_, fixtures::PatternBytes(entries[6].seed, entries[6].size));
}

TEST(CabinetDamage, AFailingSinkIsReported) {
    const Written written = Write(6, false);
    fixtures::MemoryVolumes volumes(written.files);
    std::unique_ptr<Cabinet> cabinet;
    ASSERT_TRUE(setupreader::OpenCabinet(volumes, cabinet).ok());
    for (std::size_t i : {0u, 1u}) {  // compressed and stored
        FailingSink sink;
        const Status status = cabinet->Extract(cabinet->Files()[i], sink);
        ASSERT_FALSE(status.ok());
        // The reader's words for the file, then the sink's reason.
        EXPECT_EQ(status.message.find("cannot write file " + std::to_string(i) + " ("), 0u) << status.message;
        EXPECT_NE(status.message.find("): no room left"), std::string::npos) << status.message;
    }
}

// Memory stays bounded whatever the header claims: a header past the ceiling is refused before
// it is read, and names are counted as they are kept.
TEST(CabinetDamage, HeadersAndNamesPastTheCeilingsAreRefused) {
    // Pads data1.hdr to 17 MiB (17,825,792 bytes) and stores, at offset 16, the length from the
    // descriptor to that new end. The opening must refuse this size before it reads such a header.
    Written written = Write(6, false);
    std::vector<std::uint8_t>& hdr = Header(written.files);
    hdr.resize(17u << 20);
    Put32(hdr, 16, static_cast<std::uint32_t>(hdr.size() - written.report.descriptorOffset));
    EXPECT_NE(ReadAll(written.files).opened.message.find("more than a cabinet header can be"), std::string::npos);

    // 2100 one-byte stored files, with file 0's name 4000 characters long, keep the header itself
    // small.
    std::vector<CabinetEntry> entries(2100);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].name = "f" + std::to_string(i);
        entries[i].size = 1;
        entries[i].compressed = false;
    }
    entries[0].name = std::string(4000, 'n');
    fixtures::MemoryOutput output;
    CabinetReport report;
    ASSERT_TRUE(fixtures::WriteCabinet(CabinetOptions(), entries, output, &report));
    std::vector<std::uint8_t>& names = output.files.at("data1.hdr");
    const std::uint32_t longName = Get32(names, report.entries[0].descriptorAt + 0x3a);
    // Points every descriptor's name at the long name. 2100 × 4000 = 8,400,000 bytes, just over 8
    // MiB (8,388,608), so only names counted as they are kept can catch it.
    for (const fixtures::WrittenFile& file : report.entries) Put32(names, file.descriptorAt + 0x3a, longName);
    const Outcome outcome = ReadAll(output.files);
    EXPECT_NE(outcome.opened.message.find("names in data1.hdr add up to more than 8 MiB"), std::string::npos)
        << outcome.opened.message;
}

// Volumes whose size is learnt only by reading them through, as those inflated out of a launcher.
class UnsizedVolumes : public setupreader::VolumeSet {
public:
    // owned_ is declared before volumes_, so it is built first and volumes_ can bind to *owned_.
    // Reordering those members would bind volumes_ to an empty pointer.
    explicit UnsizedVolumes(const Files& files)
        : owned_(std::make_unique<fixtures::MemoryVolumes>(files)), volumes_(*owned_) {}
    // Over another set's volumes, which must outlive it.
    explicit UnsizedVolumes(setupreader::VolumeSet& volumes) : volumes_(volumes) {}
    setupreader::ByteSource* Header() override { return volumes_.Header(); }
    // Wraps each volume number once and caches the wrapper in unsized_, so repeated calls hand
    // back the same object. A missing volume passes through as null.
    setupreader::ByteSource* Volume(unsigned number) override {
        setupreader::ByteSource* source = volumes_.Volume(number);
        if (source == nullptr) return nullptr;
        auto& wrapped = unsized_[number];
        if (!wrapped) wrapped = std::make_unique<Unsized>(*source);
        return wrapped.get();
    }

private:
    class Unsized : public setupreader::ByteSource {
    public:
        explicit Unsized(setupreader::ByteSource& source) : source_(source) {}
        std::uint64_t Size() const override { return source_.Size(); }
        // Size still answers with the real size, but KnownSize says it is not known yet. A reader
        // that goes by KnownSize therefore cannot check a stretch against the volume's end before
        // reading it.
        std::uint64_t KnownSize() const override { return kSizeNotKnownYet; }
        bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
            return source_.ReadAt(offset, buffer, length);
        }

    private:
        setupreader::ByteSource& source_;
    };
    // Null when the set wraps another's volumes, which then must outlive this one.
    std::unique_ptr<fixtures::MemoryVolumes> owned_;
    setupreader::VolumeSet& volumes_;
    std::map<unsigned, std::unique_ptr<Unsized>> unsized_;
};

// In a volume of unknown size a stretch's end is not checked against the size until it is read:
// an end that wraps past 2^64 must not pass for a small one. Here file 1 claims 2^64 - 1 bytes
// from inside file 0's data, its end wrapping to file 0's start: it is refused on its own account
// before a byte is read, and file 0 keeps its data.
TEST(CabinetDamage, AStretchWhoseEndWrapsIsRefusedInAVolumeOfUnknownSize) {
    Written written = Write(6, false);
    const std::uint64_t at = Descriptor(written.report, 1);
    // Both fields of file 1, at 0x02 and at 0x0a, are set to 2^64 - 1.
    for (std::uint64_t field : {0x02u, 0x0au}) Put64(Header(written.files), at + field, ~std::uint64_t(0));
    // File 1 is placed one byte into file 0's data. If file 0's data began at 0x200, the stretch
    // would start at 0x201 and its end would wrap to 0x201 + 2^64 - 1 = 0x200, file 0's own start.
    Put64(Header(written.files), at + 0x12, written.report.entries[0].dataOffset + 1);
    UnsizedVolumes volumes(written.files);
    std::unique_ptr<Cabinet> cabinet;
    ASSERT_TRUE(setupreader::OpenCabinet(volumes, cabinet).ok());
    VectorSink first, second;
    // File 0 is extracted first and must come out exact, so the wrapped claim takes nothing from
    // its data.
    const Status kept = cabinet->Extract(cabinet->Files()[0], first);
    EXPECT_TRUE(kept.ok()) << kept.message;
    EXPECT_EQ(first.bytes_, fixtures::PatternBytes(written.entries[0].seed, written.entries[0].size));
    const Status refused = cabinet->Extract(cabinet->Files()[1], second);
    EXPECT_NE(refused.message.find("runs past the end of data1.cab"), std::string::npos) << refused.message;
    // An empty sink shows the refusal came before a single byte was read.
    EXPECT_TRUE(second.bytes_.empty());
}

// data2.cab answers the reads of its volume header, which the cabinet's opening makes, and fails
// every read of its data.
class SecondVolumeFailsToRead : public setupreader::VolumeSet {
public:
    explicit SecondVolumeFailsToRead(const Files& files) : volumes_(files) {}
    setupreader::ByteSource* Header() override { return volumes_.Header(); }
    setupreader::ByteSource* Volume(unsigned number) override {
        setupreader::ByteSource* source = volumes_.Volume(number);
        // Only volume 2 is wrapped. Every other volume, or a missing one, passes through
        // unchanged.
        if (number != 2 || source == nullptr) return source;
        if (!failing_) failing_ = std::make_unique<Failing>(*source);
        return failing_.get();
    }

private:
    class Failing : public setupreader::ByteSource {
    public:
        explicit Failing(setupreader::ByteSource& source) : source_(source) {}
        std::uint64_t Size() const override { return source_.Size(); }
        bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
            // A read passes only if it ends within the first 84 bytes. For example, 64 bytes at
            // offset 20 end at 84 and are read, while any read that reaches further fails.
            return offset + length <= kVolumeHeaderEnd && source_.ReadAt(offset, buffer, length);
        }

    private:
        static constexpr std::uint64_t kVolumeHeaderEnd = 20 + 64;
        setupreader::ByteSource& source_;
    };
    fixtures::MemoryVolumes volumes_;
    std::unique_ptr<Failing> failing_;
};

// A file split over two volumes whose second fails to read: every block that lies whole in
// data1.cab is inflated and written before the failure, which names data2.cab; the block that
// runs on into data2.cab gives nothing.
TEST(CabinetDamage, TheBlocksBeforeAVolumeThatFailsToReadAreWrittenFirst) {
    constexpr std::size_t kBlock = 0x1000;
    // At 4096-byte blocks, the 30000 stored bytes are meant to hold several whole compressed
    // blocks, with the cut falling inside the next one.
    constexpr std::uint64_t kCut = 30000;  // inside a block: the stored bytes of some 7 blocks
    CabinetOptions options;
    options.blockSize = kBlock;
    CabinetEntry entry = fixtures::MakeEntry("rom.zip", "", fixtures::kSupportGroup, 40 * kBlock + 123, 5);
    entry.cuts = {kCut};
    fixtures::MemoryOutput output;
    CabinetReport report;
    ASSERT_TRUE(fixtures::WriteCabinet(options, {entry}, output, &report));
    ASSERT_EQ(report.entries[0].volumeFile, "data1.cab");
    // The blocks whose length and data end within the cut, walked by their 16-bit lengths.
    const std::vector<std::uint8_t>& volume = output.files.at("data1.cab");
    const std::uint64_t start = report.entries[0].dataOffset;
    std::uint64_t at = start;
    std::size_t whole = 0;
    // A block counts as whole only if both its 2-byte length and its data end at or before start +
    // kCut. The walk stops at the first block that runs past the cut.
    while (at + 2 <= start + kCut && at + 2 + (volume.at(at) | (volume.at(at + 1) << 8)) <= start + kCut) {
        at += 2 + (volume.at(at) | (volume.at(at + 1) << 8));
        ++whole;
    }
    ASSERT_GT(whole, 0u);
    // Checks that the cut does not fall on a block boundary. One block must straddle the two
    // volumes, since the test is about the block that gives nothing.
    ASSERT_LT(at, start + kCut) << "the cut falls inside a block";
    // One worker and four must both write exactly the whole blocks before the failure, so the
    // parallel inflation emits nothing past the failing block.
    for (unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        SecondVolumeFailsToRead volumes(output.files);
        std::unique_ptr<Cabinet> cabinet;
        ASSERT_TRUE(setupreader::OpenCabinet(volumes, cabinet).ok());
        cabinet->SetInflateWorkers(workers);
        VectorSink sink;
        const Status status = cabinet->Extract(cabinet->Files()[0], sink);
        EXPECT_EQ(status.message.find("reading file 0 (rom.zip): cannot read "), 0u) << status.message;
        EXPECT_NE(status.message.find(" of data2.cab at "), std::string::npos) << status.message;
        // Each whole block inflates to kBlock pattern bytes. If `whole` is 7, the sink holds the
        // first 7 × 4096 = 28,672 bytes.
        EXPECT_EQ(sink.bytes_, fixtures::PatternBytes(5, whole * kBlock));
    }
}

// Each failed read of a file source is told in its own words, not in an earlier one's: a stored
// file split over two volumes of unknown size, its part in data1.cab running past that volume's
// end and data2.cab failing to read its data.
TEST(CabinetDamage, EachFailedReadOfAFileSourceNamesItsOwnCause) {
    // The file has 20000 stored bytes, 10000 in each volume. data1.cab is then cut 100 bytes short
    // of its part.
    constexpr std::uint64_t kCut = 10000;
    CabinetEntry entry = fixtures::MakeEntry("rom.bin", "", fixtures::kSupportGroup, 2 * kCut, 5);
    entry.compressed = false;
    entry.cuts = {kCut};
    fixtures::MemoryOutput output;
    CabinetReport report;
    ASSERT_TRUE(fixtures::WriteCabinet(CabinetOptions(), {entry}, output, &report));
    ASSERT_EQ(report.entries[0].volumeFile, "data1.cab");
    const std::uint64_t dataOffset = report.entries[0].dataOffset;
    output.files.at("data1.cab").resize(static_cast<std::size_t>(dataOffset + kCut - 100));
    SecondVolumeFailsToRead failing(output.files);
    // The failing set sits beneath the unsized one. Neither volume's end is known up front, and
    // data2.cab answers only reads of its header.
    UnsizedVolumes volumes(failing);
    std::unique_ptr<Cabinet> cabinet;
    ASSERT_TRUE(setupreader::OpenCabinet(volumes, cabinet).ok());
    std::unique_ptr<setupreader::CabinetFileSource> source;
    ASSERT_TRUE(cabinet->OpenCabinetFileSource(cabinet->Files()[0], nullptr, source).ok());
    std::vector<std::uint8_t> bytes(kCut);
    // Reading the first 10000 bytes runs into the 100 missing ones. The failure names the whole
    // stretch of data1.cab.
    EXPECT_FALSE(source->ReadAt(0, bytes.data(), bytes.size()));
    EXPECT_EQ(source->Failure().message, "data of file 0 (rom.bin) at " + setupreader::Hex(dataOffset) + " (" +
                                             std::to_string(kCut) + " bytes) runs past the end of data1.cab");
    // Offset 10010 lies in data2.cab's part. Its failure must carry this read's own cause and
    // length, not the earlier data1.cab message.
    EXPECT_FALSE(source->ReadAt(kCut + 10, bytes.data(), 10));
    EXPECT_EQ(source->Failure().message.find("reading file 0 (rom.bin): cannot read 10 bytes of data2.cab at "), 0u)
        << source->Failure().message;
}

TEST(CabinetDamage, NoCabinetAtAll) {
    Files none;
    // An empty set has neither volume, and the message names both.
    EXPECT_NE(ReadAll(none).opened.message.find("neither data1.hdr nor data1.cab"), std::string::npos);
    // A data1.cab of only four bytes is too short to hold a volume header, and the opening says so
    // instead of reading past it.
    Files tiny{{"data1.cab", {'I', 'S', 'c', '('}}};
    EXPECT_NE(ReadAll(tiny).opened.message.find("too short"), std::string::npos);
}

}  // namespace
