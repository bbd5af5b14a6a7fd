// SPDX-License-Identifier: MIT
// The block inflater against zlib: libdeflate must give zlib's bytes for every block of the real
// installers and of the generated cabinets, and where a block ends must be judged as zlib judges it.
#include "fixtures/CabinetWriter.h"
#include "fixtures/MemoryFiles.h"
#include "cabinet/BlockInflate.h"
#include "cabinet/CabinetImpl.h"
#include "cabinet/StoredBytes.h"
#include "setupreader/Setup.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace setupreader::cabinet {

// The test's own walk over a file's stored blocks, through the parts the cabinet keeps private.
struct CabinetProbe {
    // Each stored block of a compressed file in order, de-obfuscated, with kBlockTrailer bytes of
    // room after it: what libdeflate is held against zlib on.
    static Status ForEachBlock(CabinetImpl& cabinet, const CabinetFile& requested,
                               const std::function<void(std::uint8_t*, std::size_t)>& each) {
        const CabinetFile* file = nullptr;
        const DataPlan* plan = nullptr;
        const Status found = cabinet.table_.Find(requested, file, plan);
        if (!found.ok()) return found;
        if (!file->compressed) return Status::Success();
        StoredStream stored(cabinet.volumes_, plan->pieces, file->obfuscated, file->Path());
        std::vector<std::uint8_t> block(0xFFFF + kBlockTrailer);
        while (stored.Remaining() > 0) {
            BlockPlace place;
            Status status = stored.NextBlock(place);
            if (!status.ok()) return status;
            status = stored.Read(block.data(), static_cast<std::size_t>(place.length));
            if (!status.ok()) return status;
            each(block.data(), static_cast<std::size_t>(place.length));
        }
        return Status::Success();
    }
};

}  // namespace setupreader::cabinet

namespace {

namespace fs = std::filesystem;
using setupreader::Status;
using setupreader::cabinet::BlockEnd;
using setupreader::cabinet::BlockInflater;
using setupreader::cabinet::BlockOutcome;
using setupreader::cabinet::kBlockTrailer;
using Bytes = std::vector<std::uint8_t>;

const fs::path kSamples = QF_SAMPLES_DIR;
constexpr std::size_t kBlockLimit = 0x10000;

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The reference: zlib fed the whole block, asked to flush what it has. A block without a final
// deflate block must have stopped right after a block's end (zlib's data_type flag 128), not in
// mid-block. False when zlib refuses the block.
bool ZlibInflate(const std::uint8_t* input, std::size_t length, Bytes& out) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    out.assign(kBlockLimit + 1, 0);
    z.next_in = const_cast<Bytef*>(input);
    z.avail_in = static_cast<uInt>(length);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_SYNC_FLUSH);
    out.resize(out.size() - z.avail_out);
    const bool atBlockEnd = (z.data_type & 128) != 0;
    inflateEnd(&z);
    return result == Z_STREAM_END || (result == Z_OK && z.avail_in == 0 && atBlockEnd);
}

// libdeflate alone, called here rather than through the reader, on the block with an empty final
// stored block after it: what the reader's fast path rests on.
bool LibdeflateInflate(const std::uint8_t* input, std::size_t length, Bytes& out) {
    Bytes padded(input, input + length);
    padded.insert(padded.end(), {0x01, 0x00, 0x00, 0xFF, 0xFF});
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    out.assign(kBlockLimit, 0);
    std::size_t produced = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress(d, padded.data(), padded.size(), out.data(), out.size(), &produced);
    libdeflate_free_decompressor(d);
    out.resize(produced);
    return result == LIBDEFLATE_SUCCESS;
}

struct Tally {
    std::size_t blocks = 0;
    std::uint64_t bytes = 0;
};

// Every block of every compressed file, three ways: zlib, libdeflate alone, and the reader's
// block inflater, which must have taken it with libdeflate.
void CompareEveryBlock(setupreader::Cabinet& opened, const std::string& label, Tally& tally) {
    auto* cabinet = dynamic_cast<setupreader::cabinet::CabinetImpl*>(&opened);
    ASSERT_NE(cabinet, nullptr);
    BlockInflater inflater;
    ASSERT_TRUE(inflater.Ready());
    Bytes viaReader(kBlockLimit);
    for (const setupreader::CabinetFile& file : cabinet->Files()) {
        if (file.invalid || !file.compressed) continue;
        std::size_t index = 0;
        const Status status = setupreader::cabinet::CabinetProbe::ForEachBlock(
            *cabinet, file, [&](std::uint8_t* block, std::size_t length) {
                const std::string where = label + ": " + file.Path() + " block " + std::to_string(index++);
                Bytes viaZlib, viaLibdeflate;
                ASSERT_TRUE(ZlibInflate(block, length, viaZlib)) << where;
                ASSERT_TRUE(LibdeflateInflate(block, length, viaLibdeflate)) << where;
                EXPECT_EQ(viaLibdeflate, viaZlib) << where;
                const BlockOutcome outcome = inflater.Inflate(block, length, viaReader.data(), viaReader.size());
                ASSERT_EQ(outcome.end, BlockEnd::kOk) << where << ": " << outcome.damage;
                EXPECT_FALSE(outcome.byZlib) << where;
                ASSERT_EQ(outcome.produced, viaZlib.size()) << where;
                EXPECT_TRUE(std::equal(viaZlib.begin(), viaZlib.end(), viaReader.begin())) << where;
                ++tally.blocks;
                tally.bytes += viaZlib.size();
            });
        ASSERT_TRUE(status.ok()) << label << ": " << status.message;
    }
}

void CompareCabinet(const fixtures::FileMap& files, const std::string& label, Tally& tally) {
    fixtures::MemoryVolumes volumes(files);
    std::unique_ptr<setupreader::Cabinet> cabinet;
    const Status opened = setupreader::OpenCabinet(volumes, cabinet);
    ASSERT_TRUE(opened.ok()) << label << ": " << opened.message;
    CompareEveryBlock(*cabinet, label, tally);
}

// The real installers: every cabinet among them, the one inside the plain setup's launcher too.
TEST(BlockInflate, LibdeflateGivesZlibsBytesForEveryBlockOfTheRealInstallers) {
    if (!fs::exists(kSamples)) GTEST_SKIP() << "the real installers are not beside the project: " << kSamples;
    Tally tally;
    {
        const fs::path disk1 = kSamples / "simedit-disk1";
        fixtures::FileMap files;
        for (const char* name : {"data1.hdr", "data1.cab", "data2.cab"}) files[name] = ReadFile(disk1 / name);
        CompareCabinet(files, "simedit-disk1", tally);
    }
    // InstallShield 5 sets, each with its header inside its one volume.
    for (const char* set : {"is5-goom/data1.cab", "is5-goom/_sys1.cab", "is5-goom/_user1.cab",
                            "is5-licitamatic/_sys1.cab", "is5-licitamatic/_user1.cab"}) {
        fixtures::FileMap files;
        files["data1.cab"] = ReadFile(kSamples / set);
        CompareCabinet(files, set, tally);
    }
    {
        const fs::path exe = kSamples / "pl2303-v1.12.0" / "PL2303_Prolific_DriverInstaller_v1.12.0.exe";
        std::unique_ptr<setupreader::Setup> setup;
        ASSERT_TRUE(
            setupreader::OpenSetup(std::make_unique<fixtures::MemorySource>(ReadFile(exe)), nullptr, setup).ok());
        fixtures::FileMap files;
        for (const setupreader::LauncherEntry& entry : setup->LauncherFiles()) {
            if (entry.cabinetPart < 0) continue;
            const std::string name =
                entry.cabinetPart == 0 ? "data1.hdr" : "data" + std::to_string(entry.cabinetPart) + ".cab";
            fixtures::VectorSink sink;
            ASSERT_TRUE(setup->ExtractLauncherFile(entry, sink).ok()) << name;
            files[name] = sink.bytes_;
        }
        ASSERT_EQ(files.size(), 3u);
        CompareCabinet(files, "pl2303-v1.12.0", tally);
    }
    // Not a vacuous pass: the samples hold some hundred blocks and several MiB.
    EXPECT_GT(tally.blocks, 100u);
    EXPECT_GT(tally.bytes, 4u << 20);
}

// The generated cabinets: both header generations, obfuscated and split files, blocks of several
// sizes over bytes that compress well and bytes that do not.
TEST(BlockInflate, LibdeflateGivesZlibsBytesForEveryBlockOfTheGeneratedCabinets) {
    Tally tally;
    for (unsigned major : {5u, 6u})
        for (std::size_t blockSize : {std::size_t(0x1000), std::size_t(0x8000), std::size_t(0x10000)}) {
            fixtures::CabinetOptions options;
            options.major = major;
            options.blockSize = blockSize;
            fixtures::MemoryOutput output;
            ASSERT_TRUE(fixtures::WriteCabinet(options, fixtures::StandardEntries(false), output));
            CompareCabinet(output.files,
                           "version " + std::to_string(major) + ", blocks of " + std::to_string(blockSize), tally);
        }
    EXPECT_GT(tally.blocks, 100u);
}

// A raw deflate stream of `data`, its last block ended by `flush` (Z_SYNC_FLUSH: an empty stored
// block, byte-aligned, as InstallShield ends a block; Z_FINISH: a final block; Z_BLOCK: the block
// just ends, at whatever bit it reached).
Bytes Deflate(const Bytes& data, int flush, int level = 6) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_NE(deflate(&z, flush), Z_STREAM_ERROR);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

Bytes Text(std::size_t size) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>("block inflater "[i % 15] + i / 997 % 3);
    return data;
}

// Where a block ends, judged on streams made here by zlib's deflate: each case's bytes and
// verdict against zlib's own, and which of the two inflaters took it.
TEST(BlockInflate, WhereABlockEndsIsJudgedAsZlibJudgesIt) {
    const Bytes text = Text(20000);
    // A single non-final block: one made final by Z_FINISH, its final bit cleared. Where its end
    // leaves a bit or two of the last byte over, zlib takes it whole and the trailer cannot end
    // it: a length of text whose stream ends so.
    Bytes unaligned;
    for (std::size_t size = 1000; size < 3000 && unaligned.empty(); ++size) {
        Bytes block = Deflate(Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size)), Z_FINISH);
        block[0] &= 0xFE;
        Bytes viaZlib, viaLibdeflate;
        if (ZlibInflate(block.data(), block.size(), viaZlib) && viaZlib.size() == size &&
            !LibdeflateInflate(block.data(), block.size(), viaLibdeflate))
            unaligned = block;
    }
    ASSERT_FALSE(unaligned.empty());

    const Bytes flushed = Deflate(text, Z_SYNC_FLUSH);
    Bytes damaged = flushed;
    damaged[0] = 0x07;  // a final block of the reserved type 3
    const Bytes cut(flushed.begin(), flushed.begin() + static_cast<std::ptrdiff_t>(flushed.size() / 2));
    Bytes big(70000, 'x');
    const Bytes tooBig = Deflate(big, Z_SYNC_FLUSH);

    struct Case {
        const char* label;
        Bytes block;
        BlockEnd end;
        bool byZlib;
        const char* damage;
    };
    const Case cases[] = {
        {"ended by a sync flush", flushed, BlockEnd::kOk, false, ""},
        {"ended by a final block", Deflate(text, Z_FINISH), BlockEnd::kOk, false, ""},
        {"stored, ended by a sync flush", Deflate(text, Z_SYNC_FLUSH, 0), BlockEnd::kOk, false, ""},
        {"ended at a block boundary off the byte", unaligned, BlockEnd::kOk, true, ""},
        {"cut in mid-block", cut, BlockEnd::kMidStream, true, ""},
        {"of a reserved block type", damaged, BlockEnd::kDamaged, true, "invalid block type"},
        {"inflating past 64 KiB", tooBig, BlockEnd::kPastLimit, true, ""},
    };
    BlockInflater inflater;
    ASSERT_TRUE(inflater.Ready());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes input = c.block;
        input.resize(input.size() + kBlockTrailer, 0xA5);
        Bytes out(kBlockLimit);
        const BlockOutcome outcome = inflater.Inflate(input.data(), c.block.size(), out.data(), out.size());
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(outcome.byZlib, c.byZlib);
        EXPECT_EQ(outcome.damage, c.damage);
        // The borrowed trailer is given back.
        for (std::size_t i = c.block.size(); i < input.size(); ++i) EXPECT_EQ(input[i], 0xA5) << i;
        Bytes reference;
        const bool zlibTakes = ZlibInflate(c.block.data(), c.block.size(), reference);
        if (c.end == BlockEnd::kOk) {
            ASSERT_TRUE(zlibTakes);
            ASSERT_EQ(outcome.produced, reference.size());
            EXPECT_TRUE(std::equal(reference.begin(), reference.end(), out.begin()));
        } else if (c.end == BlockEnd::kPastLimit) {
            EXPECT_EQ(outcome.produced, kBlockLimit + 1);
        }
    }
}

}  // namespace
