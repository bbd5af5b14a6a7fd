// SPDX-License-Identifier: MIT
// The cabinet reader against generated cabinets: both header generations, the header in
// data1.hdr or inside data1.cab, every file extracted to the same bytes.
#include "fixtures/CabinetWriter.h"
#include "fixtures/Generations.h"
#include "setupreader/Cabinet.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using fixtures::CabinetEntry;
using fixtures::CabinetOptions;
using setupreader::ByteSink;
using setupreader::Cabinet;
using setupreader::CabinetFile;
using setupreader::OpenCabinet;
using setupreader::Status;

using fixtures::VectorSink;

using fixtures::Generation;
using fixtures::kGenerations;

// For each generation, writes the standard entries, opens them from memory and checks two things
// for every file: the header fields read back equal what the writer was given, and extraction
// yields the writer's pattern bytes.
TEST(Cabinet, EveryGenerationExtractsEveryFileToTheSameBytes) {
    for (const Generation& generation : kGenerations) {
        SCOPED_TRACE(generation.label);
        CabinetOptions options;
        options.major = generation.major;
        options.headerInCabinet = generation.headerInCabinet;
        const std::vector<CabinetEntry> entries = fixtures::StandardEntries(false);
        fixtures::MemoryOutput output;
        std::string error;
        ASSERT_TRUE(fixtures::WriteCabinet(options, entries, output, nullptr, &error)) << error;
        // The standard entries reach a fourth volume in every generation; data1.hdr exists only
        // when the header is not placed inside data1.cab.
        EXPECT_EQ(output.files.count("data4.cab"), 1u);
        EXPECT_EQ(output.files.count("data1.hdr"), generation.headerInCabinet ? 0u : 1u);

        fixtures::MemoryVolumes volumes(output.files);
        std::unique_ptr<Cabinet> cabinet;
        const Status opened = OpenCabinet(volumes, cabinet);
        ASSERT_TRUE(opened.ok()) << opened.message;
        EXPECT_EQ(cabinet->MajorVersion(), generation.major);
        ASSERT_EQ(cabinet->Files().size(), entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const CabinetFile& file = cabinet->Files()[i];
            SCOPED_TRACE(entries[i].name);
            EXPECT_EQ(file.name, entries[i].name);
            EXPECT_EQ(file.directory, entries[i].directory);
            EXPECT_EQ(file.group, entries[i].group);
            EXPECT_EQ(file.expandedSize, entries[i].size);
            EXPECT_EQ(file.compressed, entries[i].compressed);
            EXPECT_EQ(file.obfuscated, entries[i].obfuscated);
            EXPECT_EQ(file.split, !entries[i].cuts.empty());
            EXPECT_FALSE(file.invalid);
            // Only generations with major version 6 or above carry an MD5 per file, so version 5
            // must report none.
            EXPECT_EQ(file.hasMd5, generation.major >= 6);
            VectorSink sink;
            std::uint64_t reported = 0;
            // The progress callback's counts are summed; across one extraction they must add up to
            // exactly the file's size, so no byte is reported twice or left out.
            const Status status = cabinet->Extract(file, sink, [&](std::uint64_t n) { reported += n; });
            ASSERT_TRUE(status.ok()) << status.message;
            EXPECT_EQ(sink.bytes_, fixtures::PatternBytes(entries[i].seed, entries[i].size));
            EXPECT_EQ(reported, entries[i].size);
        }
        // The fifth standard entry is the split one: it starts in volume 1 and ends in volume 3,
        // and the sixth lies wholly in volume 4.
        const CabinetFile& split = cabinet->Files()[4];
        EXPECT_EQ(split.volume, 1u);
        EXPECT_EQ(split.lastVolume, 3u);
        EXPECT_EQ(cabinet->Files()[5].volume, 4u);
        // Path() joins directory and name with a backslash, so "Docs\Extra" and "layout.bin" give
        // this string.
        EXPECT_EQ(cabinet->Files()[2].Path(), "Docs\\Extra\\layout.bin");
    }
}

// What a drawn cabinet meets only by chance, written out: obfuscated files split across volumes
// (the scrambling's counter runs on over each cut), stored and compressed, in both generations;
// and a chain of links whose own descriptors carry other flags than the data's owner (every link
// is read by the owner's description, not by the link before it).
TEST(Cabinet, ObfuscatedSplitFilesAndChainsOfLinksComeOutWhole) {
    CabinetEntry packed = fixtures::MakeEntry("packed.bin", "", "Files", 3 * 0x8000 + 99, 31);
    packed.obfuscated = true;
    packed.cuts = {5000, 40000};
    CabinetEntry plain = fixtures::MakeEntry("plain.bin", "", "Files", 50000, 32);
    plain.compressed = false;
    plain.obfuscated = true;
    plain.cuts = {777, 30001};
    // The chain's owner is a copy of plain without cuts; link i points at index i - 1, so link3 →
    // link2 → link1 → plain. Each link has its own seed (41 to 43) but must still yield plain's
    // bytes.
    std::vector<CabinetEntry> chain = {plain};
    chain[0].cuts.clear();
    for (int i = 1; i <= 3; ++i) {
        chain.push_back(fixtures::MakeEntry("link" + std::to_string(i) + ".bin", "", "Files", plain.size, 40 + i));
        chain.back().linkTo = i - 1;
    }
    const struct {
        const char* what;
        unsigned major;
        std::vector<CabinetEntry> entries;
    } cases[] = {
        {"obfuscated and split, version 6", 6, {packed, plain}},
        {"obfuscated and split, version 5", 5, {packed, plain}},
        {"a chain of three links", 6, chain},
    };
    // Each case gets a fresh cabinet written with default options apart from the major version.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CabinetOptions options;
        options.major = c.major;
        fixtures::MemoryOutput output;
        std::string error;
        ASSERT_TRUE(fixtures::WriteCabinet(options, c.entries, output, nullptr, &error)) << error;
        fixtures::MemoryVolumes volumes(output.files);
        std::unique_ptr<Cabinet> cabinet;
        const Status opened = OpenCabinet(volumes, cabinet);
        ASSERT_TRUE(opened.ok()) << opened.message;
        ASSERT_EQ(cabinet->Files().size(), c.entries.size());
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            SCOPED_TRACE(c.entries[i].name);
            // Follows linkTo until it is negative. For link3 that visits indices 2, 1 and 0, so
            // the expected bytes are plain's pattern with seed 32, not link3's seed 43.
            const CabinetEntry* owner = &c.entries[i];
            while (owner->linkTo >= 0) owner = &c.entries[static_cast<std::size_t>(owner->linkTo)];
            const std::vector<std::uint8_t> expected = fixtures::PatternBytes(owner->seed, owner->size);
            VectorSink sink;
            const Status status = cabinet->Extract(cabinet->Files()[i], sink);
            ASSERT_TRUE(status.ok()) << status.message;
            EXPECT_EQ(sink.bytes_, expected);
            // The same bytes are read again through a CabinetFileSource in one ReadAt, so random
            // access and sequential extraction must agree.
            std::unique_ptr<setupreader::CabinetFileSource> source;
            ASSERT_TRUE(cabinet->OpenCabinetFileSource(cabinet->Files()[i], nullptr, source).ok());
            std::vector<std::uint8_t> read(expected.size());
            ASSERT_TRUE(source->ReadAt(0, read.data(), read.size()));
            EXPECT_EQ(read, expected);
        }
    }
}

// A package split over many volumes, in both generations.
TEST(Cabinet, APackageSplitOverManyVolumesComesOutWhole) {
    for (unsigned major : {5u, 6u}) {
        SCOPED_TRACE(major);
        CabinetOptions options;
        options.major = major;
        // 3u << 20 is 3,145,728 bytes of rom.zip, enough to make the writer emit data5.cab and
        // spread rom.zip from volume 1 to at least volume 5.
        const std::vector<CabinetEntry> entries = fixtures::PackageEntries(3u << 20, "rom.zip", 300000);
        fixtures::MemoryOutput output;
        ASSERT_TRUE(fixtures::WriteCabinet(options, entries, output));
        EXPECT_EQ(output.files.count("data5.cab"), 1u);
        fixtures::MemoryVolumes volumes(output.files);
        std::unique_ptr<Cabinet> cabinet;
        const Status opened = OpenCabinet(volumes, cabinet);
        ASSERT_TRUE(opened.ok()) << opened.message;
        const CabinetFile& rom = cabinet->Files()[2];
        EXPECT_TRUE(rom.split);
        EXPECT_EQ(rom.volume, 1u);
        EXPECT_GE(rom.lastVolume, 5u);
        VectorSink sink;
        const Status status = cabinet->Extract(rom, sink);
        ASSERT_TRUE(status.ok()) << status.message;
        // The expected pattern uses seed 7, the seed the package's rom.zip entry is checked
        // against here.
        EXPECT_EQ(sink.bytes_, fixtures::PatternBytes(7, 3u << 20));
    }
}

// A volume past 4 GiB without 4 GiB of test data: the bytes after the volume header are moved
// up by `shift`, with zeros in between that nobody should read.
class ShiftedSource : public setupreader::ByteSource {
public:
    // Offsets below keep_ read bytes_ directly, and offsets from keep_ + shift_ on read
    // bytes_[offset - shift_]. With keep 84 and shift 5 GiB, offset 84 + 5 GiB returns bytes_[84].
    ShiftedSource(const std::vector<std::uint8_t>& bytes, std::uint64_t keep, std::uint64_t shift)
        : bytes_(bytes), keep_(keep), shift_(shift) {}
    std::uint64_t Size() const override { return bytes_.size() + shift_; }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
        // Compares length with Size() - offset rather than forming offset + length, so a huge
        // length cannot wrap around and pass the check.
        if (offset > Size() || length > Size() - offset) return false;
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint64_t at = offset + i;
            if (at < keep_)
                out[i] = bytes_[at];
            else if (at >= keep_ + shift_)
                out[i] = bytes_[at - shift_];
            else
                return false;  // the gap: reading it means an offset was cut to 32 bits
        }
        return true;
    }

private:
    // Held by reference: the caller's vector must outlive this source.
    const std::vector<std::uint8_t>& bytes_;
    std::uint64_t keep_;
    std::uint64_t shift_;
};

// The header and every volume except number 1 come unchanged from a MemoryVolumes. Volume 1 is
// data1.cab seen through a ShiftedSource.
class ShiftedVolumes : public setupreader::VolumeSet {
public:
    ShiftedVolumes(const std::map<std::string, std::vector<std::uint8_t>>& files, std::uint64_t keep,
                   std::uint64_t shift)
        : others_(files), first_(files.at("data1.cab"), keep, shift) {}
    setupreader::ByteSource* Header() override { return others_.Header(); }
    setupreader::ByteSource* Volume(unsigned number) override { return number == 1 ? &first_ : others_.Volume(number); }

private:
    fixtures::MemoryVolumes others_;
    ShiftedSource first_;
};

// Reads eight bytes at `at` as a little-endian value, adds `add` and writes the sum back. For
// example, 0x100 plus 5 << 30 gives 0x140000100. bytes.at() throws if the eight bytes pass the
// end.
void Add64(std::vector<std::uint8_t>& bytes, std::uint64_t at, std::uint64_t add) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(bytes.at(at + i)) << (8 * i);
    value += add;
    for (int i = 0; i < 8; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(Cabinet, DataPast4GiBInAVolumeIsReachedWith64BitOffsets) {
    // 5 GiB is 0x140000000. An offset cut to 32 bits loses the 0x100000000 bit and lands at
    // 0x40000000 + x, inside the zero gap, where ShiftedSource fails the read.
    constexpr std::uint64_t kShift = 5ull << 30;
    // The first 84 bytes of data1.cab stay in place as its volume header; everything after them
    // moves up by kShift.
    constexpr std::uint64_t kVolumeHeaderEnd = 20 + 64;
    CabinetOptions options;
    const std::vector<CabinetEntry> entries = fixtures::StandardEntries(false);
    fixtures::MemoryOutput output;
    fixtures::CabinetReport report;
    ASSERT_TRUE(fixtures::WriteCabinet(options, entries, output, &report));
    // For each file stored in data1.cab, the 64-bit field at descriptorAt + 0x12 in data1.hdr is
    // raised by kShift, so the reader looks for its data where ShiftedSource now puts it.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (report.entries[i].volumeFile == "data1.cab")
            Add64(output.files["data1.hdr"], report.entries[i].descriptorAt + 0x12, kShift);
    Add64(output.files["data1.cab"], 20 + 16, kShift);  // where the first file's data lies
    Add64(output.files["data1.cab"], 20 + 40, kShift);  // where the last (split) file's part lies

    // output.files must stay alive while volumes is used, since ShiftedSource keeps a reference
    // into it.
    ShiftedVolumes volumes(output.files, kVolumeHeaderEnd, kShift);
    std::unique_ptr<Cabinet> cabinet;
    const Status opened = OpenCabinet(volumes, cabinet);
    ASSERT_TRUE(opened.ok()) << opened.message;
    // Every file is extracted, including those in later, unshifted volumes, so both shifted and
    // plain offsets are exercised in one cabinet.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        VectorSink sink;
        const Status status = cabinet->Extract(cabinet->Files()[i], sink);
        ASSERT_TRUE(status.ok()) << status.message;
        EXPECT_EQ(sink.bytes_, fixtures::PatternBytes(entries[i].seed, entries[i].size));
    }
}

// From major version 17 on, names are UTF-16 in the header; they come out as UTF-8.
TEST(Cabinet, UnicodeNamesComeOutAsUtf8) {
    // The names, directory and group use CJK characters, so a UTF-16 to UTF-8 conversion changes
    // every byte of them.
    CabinetOptions options;
    options.major = 17;
    std::vector<CabinetEntry> entries(2);
    entries[0].name = "\u8bf4\u660e.txt";
    entries[0].directory = "\u6587\u6863\\Sub";
    entries[0].group = "\u7ec4";
    entries[0].size = 1234;
    entries[1].name = "rom.zip";
    entries[1].group = fixtures::kSupportGroup;
    entries[1].size = 4321;
    entries[1].seed = 2;
    fixtures::MemoryOutput output;
    ASSERT_TRUE(fixtures::WriteCabinet(options, entries, output));
    fixtures::MemoryVolumes volumes(output.files);
    std::unique_ptr<Cabinet> cabinet;
    const Status opened = OpenCabinet(volumes, cabinet);
    ASSERT_TRUE(opened.ok()) << opened.message;
    EXPECT_EQ(cabinet->MajorVersion(), 17u);
    ASSERT_EQ(cabinet->Files().size(), 2u);
    // Path() joins the converted directory "…\Sub" and the name with a backslash, all in UTF-8.
    EXPECT_EQ(cabinet->Files()[0].Path(), "\u6587\u6863\\Sub\\\u8bf4\u660e.txt");
    EXPECT_EQ(cabinet->Files()[0].group, "\u7ec4");
    EXPECT_EQ(cabinet->Files()[1].group, fixtures::kSupportGroup);
    VectorSink sink;
    ASSERT_TRUE(cabinet->Extract(cabinet->Files()[0], sink).ok());
    // entries[0] never sets a seed, so this check relies on the entry's default seed being 1.
    EXPECT_EQ(sink.bytes_, fixtures::PatternBytes(1, 1234));
}

}  // namespace
