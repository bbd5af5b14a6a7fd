// SPDX-License-Identifier: MIT
// A cabinet file read at any offset: every range comes out as the fixture writer's pattern, for
// compressed, stored, obfuscated and split files, read forward, backward and at random.
#include "fixtures/CabinetWriter.h"
#include "fixtures/LittleEndianPut.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>

namespace {

TEST(CabinetFileSource, ReadsAnyRangeOfEveryKindOfFile) {
    fixtures::CabinetOptions options;
    options.blockSize = 0x1000;  // many blocks, of which each read meets several
    const std::vector<fixtures::CabinetEntry> entries = fixtures::StandardEntries(false);
    fixtures::MemoryOutput output;
    ASSERT_TRUE(fixtures::WriteCabinet(options, entries, output));
    fixtures::MemoryVolumes volumes(output.files);
    std::unique_ptr<setupreader::Cabinet> cabinet;
    ASSERT_TRUE(setupreader::OpenCabinet(volumes, cabinet).ok());
    std::mt19937 random(5);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const setupreader::CabinetFile& file = cabinet->Files()[i];
        SCOPED_TRACE(file.Path());
        const std::vector<std::uint8_t> expected = fixtures::PatternBytes(entries[i].seed, entries[i].size);
        setupreader::CabinetReadLog count;
        std::unique_ptr<setupreader::CabinetFileSource> source;
        ASSERT_TRUE(cabinet->OpenCabinetFileSource(file, &count, source).ok());
        ASSERT_EQ(source->Size(), expected.size());
        std::vector<std::pair<std::uint64_t, std::size_t>> ranges = {
            {expected.size() - std::min<std::size_t>(expected.size(), 100),
             std::min<std::size_t>(expected.size(), 100)},
            {0, std::min<std::size_t>(expected.size(), 7000)},
        };
        for (int k = 0; k < 30; ++k) {
            const std::uint64_t at = random() % expected.size();
            ranges.push_back({at, std::min<std::size_t>(expected.size() - at, random() % 9000)});
        }
        for (const auto& [at, length] : ranges) {
            std::vector<std::uint8_t> got(length);
            ASSERT_TRUE(source->ReadAt(at, got.data(), got.size())) << at << " +" << length;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + at)) << at << " +" << length;
        }
        std::uint8_t byte = 0;
        EXPECT_FALSE(source->ReadAt(expected.size(), &byte, 1));
        if (!file.compressed) EXPECT_EQ(count.blocks, 0u);
    }
}

TEST(CabinetFileSource, FailsOnADamagedBlockInsteadOfGuessing) {
    fixtures::CabinetOptions options;
    options.blockSize = 0x1000;
    const std::vector<fixtures::CabinetEntry> entries = {
        fixtures::MakeEntry("rom.zip", "", fixtures::kSupportGroup, 10 * 0x1000, 7)};
    fixtures::MemoryOutput output;
    fixtures::CabinetReport report;
    ASSERT_TRUE(fixtures::WriteCabinet(options, entries, output, &report));
    // The first block's deflate stream overwritten with bytes no deflate stream starts with.
    std::vector<std::uint8_t>& volume = output.files.at(report.entries[0].volumeFile);
    const std::size_t at = static_cast<std::size_t>(report.entries[0].dataOffset) + 2;
    for (std::size_t i = 0; i < 8; ++i) volume[at + i] = 0xFF;
    fixtures::MemoryVolumes volumes(output.files);
    std::unique_ptr<setupreader::Cabinet> cabinet;
    ASSERT_TRUE(setupreader::OpenCabinet(volumes, cabinet).ok());
    std::unique_ptr<setupreader::CabinetFileSource> source;
    ASSERT_TRUE(cabinet->OpenCabinetFileSource(cabinet->Files()[0], nullptr, source).ok());
    std::uint8_t bytes[16];
    EXPECT_FALSE(source->ReadAt(0, bytes, sizeof bytes));
    // The blocks after it are placed from the file's end and still read.
    EXPECT_TRUE(source->ReadAt(source->Size() - sizeof bytes, bytes, sizeof bytes));
}

// A failed read says why, in the extraction's words where both fail alike: a declared size that
// the blocks fall short of or pass. A read past the content's end says so; a read that succeeds
// leaves no failure behind.
TEST(CabinetFileSource, EveryFailedReadSaysWhy) {
    constexpr std::uint64_t kSize = 10 * 0x1000 + 5;
    for (const std::int64_t change : {std::int64_t(100), std::int64_t(-100)}) {
        SCOPED_TRACE("declared size " + std::to_string(change) + " bytes off");
        fixtures::CabinetOptions options;
        options.blockSize = 0x1000;
        fixtures::MemoryOutput output;
        fixtures::CabinetReport report;
        ASSERT_TRUE(fixtures::WriteCabinet(
            options, {fixtures::MakeEntry("rom.zip", "", fixtures::kSupportGroup, kSize, 7)}, output, &report));
        const std::uint64_t declared = kSize + change;
        fixtures::Put64(output.files.at(report.entries[0].headerFile), report.entries[0].descriptorAt + 2, declared);
        fixtures::MemoryVolumes volumes(output.files);
        std::unique_ptr<setupreader::Cabinet> cabinet;
        ASSERT_TRUE(setupreader::OpenCabinet(volumes, cabinet).ok());
        fixtures::VectorSink sink;
        const setupreader::Status extracted = cabinet->Extract(cabinet->Files()[0], sink);
        ASSERT_FALSE(extracted.ok());
        std::unique_ptr<setupreader::CabinetFileSource> source;
        ASSERT_TRUE(cabinet->OpenCabinetFileSource(cabinet->Files()[0], nullptr, source).ok());
        std::vector<std::uint8_t> bytes(declared);
        EXPECT_FALSE(source->ReadAt(0, bytes.data(), bytes.size()));
        EXPECT_EQ(source->Failure().message, extracted.message);
        EXPECT_TRUE(source->ReadAt(0, bytes.data(), 10));
        EXPECT_TRUE(source->Failure().ok()) << source->Failure().message;
        EXPECT_FALSE(source->ReadAt(declared - 1, bytes.data(), 2));
        EXPECT_EQ(source->Failure().message,
                  "cannot read 2 bytes at 0x" +
                      (std::ostringstream() << std::hex << std::uppercase << declared - 1).str() +
                      " of file 0 (rom.zip), which holds " + std::to_string(declared) + " bytes");
    }
}

}  // namespace
