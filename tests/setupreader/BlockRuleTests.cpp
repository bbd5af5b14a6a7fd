// SPDX-License-Identifier: MIT
// Where a compressed block may end, judged alike by the two ways a cabinet file is read: the
// extraction (Cabinet::Extract, Setup::Extract) and the random-access source behind --info. A
// block that ends at a flush point gives the same bytes through both; a damaged one is refused by
// both in the same words, naming the block.
#include "fixtures/CabinetWriter.h"
#include "fixtures/MemoryFiles.h"
#include "setupreader/Setup.h"
#include "setupreader/Unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kBlockSize = 0x1000;
constexpr std::uint64_t kFileSize = 6 * kBlockSize + 321;

struct Case {
    const char* name;
    bool flushEnds;  // blocks end at a flush point (00 00 FF FF), not a final deflate block
    int damaged;     // the block whose deflate data is overwritten; -1 for none
};

const Case kCases[] = {
    {"blocks ending at a flush point", true, -1},
    {"blocks ending in a final deflate block", false, -1},
    {"a damaged block among flush-ended ones", true, 2},
    {"a damaged first block", false, 0},
};

// Where block `index` starts (its length first) in the volume, from the lengths the writer put.
std::uint64_t BlockStart(const Bytes& volume, std::uint64_t dataOffset, int index) {
    std::uint64_t at = dataOffset;
    for (int k = 0; k < index; ++k) at += 2 + (volume[at] | (volume[at + 1] << 8));
    return at;
}

// The whole file through the random-access source, read in uneven steps; the failure it gives.
Bytes ReadThroughSource(setupreader::Setup& setup, const setupreader::CabinetFile& file, std::string& failure) {
    std::unique_ptr<setupreader::CabinetFileSource> source;
    EXPECT_TRUE(setup.OpenCabinetFileSource(file, nullptr, source).ok());
    Bytes bytes;
    for (std::uint64_t at = 0; source && at < source->Size();) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(source->Size() - at, 5000));
        Bytes part(take);
        if (!source->ReadAt(at, part.data(), take)) break;
        bytes.insert(bytes.end(), part.begin(), part.end());
        at += take;
    }
    failure = source ? source->Failure().message : std::string();
    return bytes;
}

TEST(BlockRule, ExtractionAndRandomAccessAgree) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fixtures::CabinetOptions options;
        options.blockSize = kBlockSize;
        fixtures::CabinetEntry entry = fixtures::MakeEntry("rom.zip", "", fixtures::kSupportGroup, kFileSize, 7);
        entry.flushEnds = c.flushEnds;
        fixtures::MemoryOutput output;
        fixtures::CabinetReport report;
        ASSERT_TRUE(fixtures::WriteCabinet(options, {entry}, output, &report));
        Bytes& volume = output.files.at(report.entries[0].volumeFile);
        const std::uint64_t dataOffset = report.entries[0].dataOffset;
        const std::uint64_t firstLength = volume[dataOffset] | (volume[dataOffset + 1] << 8);
        // The writer's blocks are what the case says: the first ends in a flush mark or not.
        const bool flushMarked = volume[dataOffset + 2 + firstLength - 4] == 0x00 &&
                                 volume[dataOffset + 2 + firstLength - 2] == 0xFF &&
                                 volume[dataOffset + 2 + firstLength - 1] == 0xFF;
        EXPECT_EQ(flushMarked, c.flushEnds);
        std::string blockWords;
        if (c.damaged >= 0) {
            const std::uint64_t start = BlockStart(volume, dataOffset, c.damaged);
            // Bytes no deflate stream starts with: a block type 3, which does not exist.
            for (std::size_t i = 0; i < 8; ++i) volume[start + 2 + i] = 0xFF;
            blockWords =
                "compressed block of file 0 (rom.zip) at data1.cab at " + setupreader::Hex(start) + " is damaged";
        }
        const Bytes expected = fixtures::PatternBytes(7, kFileSize);

        // The extraction, through the cabinet alone.
        fixtures::MemoryVolumes volumes(output.files);
        std::unique_ptr<setupreader::Cabinet> cabinet;
        ASSERT_TRUE(setupreader::OpenCabinet(volumes, cabinet).ok());
        fixtures::VectorSink cabinetSink;
        const setupreader::Status byCabinet = cabinet->Extract(cabinet->Files()[0], cabinetSink);

        // The extraction and the random-access source, through the setup opened on data1.hdr.
        fixtures::MapOpener siblings(output.files);
        std::unique_ptr<setupreader::Setup> setup;
        ASSERT_TRUE(setupreader::OpenSetup(std::make_unique<fixtures::MemorySource>(output.files.at("data1.hdr")),
                                           &siblings, setup, "data1.hdr")
                        .ok());
        fixtures::VectorSink setupSink;
        const setupreader::Status bySetup = setup->Extract(setup->CabinetFiles()[0], setupSink);
        std::string sourceFailure;
        const Bytes bySource = ReadThroughSource(*setup, setup->CabinetFiles()[0], sourceFailure);

        if (c.damaged < 0) {
            EXPECT_TRUE(byCabinet.ok()) << byCabinet.message;
            EXPECT_TRUE(bySetup.ok()) << bySetup.message;
            EXPECT_TRUE(cabinetSink.bytes_ == expected);
            EXPECT_TRUE(setupSink.bytes_ == expected);
            EXPECT_TRUE(bySource == expected);
            EXPECT_EQ(sourceFailure, "");
        } else {
            EXPECT_NE(byCabinet.message.find(blockWords), std::string::npos) << byCabinet.message;
            EXPECT_EQ(bySetup.message, byCabinet.message);
            EXPECT_EQ(sourceFailure, byCabinet.message);
            // Neither gives a byte of the damaged block: what came before it is the writer's.
            const std::size_t before = static_cast<std::size_t>(c.damaged) * kBlockSize;
            EXPECT_LE(bySource.size(), before);
            EXPECT_TRUE(std::equal(bySource.begin(), bySource.end(), expected.begin()));
            EXPECT_LE(setupSink.bytes_.size(), before);
        }
    }
}

}  // namespace
