// SPDX-License-Identifier: MIT
// The blocks inflated on many threads: the bytes, their order, the errors and their wording are
// those of one thread; a failure leaves neither a file nor a thread behind; a volume inflated out
// of an "ISSetupStream" launcher is read in one pass.
#include "package/Package.h"
#include "fixtures/CabinetWriter.h"
#include "fixtures/LauncherWriter.h"
#include "fixtures/MemoryFiles.h"
#include "setupreader/Cabinet.h"
#include "setupreader/Setup.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <functional>
#include <set>
#include <thread>

namespace {

using fixtures::Bytes;
using fixtures::CabinetEntry;
using fixtures::CabinetOptions;
using fixtures::CabinetReport;
using fixtures::LauncherStyle;
using namespace setupreader;
using Files = fixtures::FileMap;
using fixtures::MemoryTarget;
using fixtures::RuuAround;

// Threads of this process, as the kernel lists them. ThreadSanitizer's runtime starts a thread of
// its own along with the program's first: one thread started and joined before the first count
// keeps it out of the comparison.
int ThreadCount() {
    static const bool runtimeThreadsStarted = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)runtimeThreadsStarted;
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

struct Written {
    Files files;
    CabinetReport report;
    std::vector<CabinetEntry> entries;
};

Written Write(const std::vector<CabinetEntry>& entries, std::size_t blockSize) {
    Written written;
    CabinetOptions options;
    options.blockSize = blockSize;
    written.entries = entries;
    fixtures::MemoryOutput output;
    std::string error;
    EXPECT_TRUE(fixtures::WriteCabinet(options, entries, output, &written.report, &error)) << error;
    written.files = output.files;
    return written;
}

// The package alone, compressed in blocks of `blockSize` bytes.
Written WritePackage(std::uint64_t size, std::size_t blockSize) {
    CabinetEntry rom = fixtures::MakeEntry("rom.zip", "", fixtures::kSupportGroup, size, 11);
    return Write({rom}, blockSize);
}

// Where each compressed block of an entry (kept plain and in one volume) begins in its volume,
// found by walking the 16-bit lengths as the format lays them out.
std::vector<std::uint64_t> BlockOffsets(const Written& written, std::size_t entry) {
    const fixtures::WrittenFile& file = written.report.entries.at(entry);
    const std::vector<std::uint8_t>& volume = written.files.at(file.volumeFile);
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t at = file.dataOffset; at < file.dataOffset + file.stored;) {
        offsets.push_back(at);
        at += 2 + (volume.at(at) | (volume.at(at + 1) << 8));
    }
    return offsets;
}

std::string HexText(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

struct Extracted {
    Status status;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint64_t> reported;  // what each progress call said
};

Extracted ExtractWith(const Files& files, std::size_t index, unsigned workers) {
    Extracted out;
    fixtures::MemoryVolumes volumes(files);
    std::unique_ptr<Cabinet> cabinet;
    out.status = OpenCabinet(volumes, cabinet);
    if (!out.status.ok()) return out;
    cabinet->SetInflateWorkers(workers);
    fixtures::VectorSink sink;
    out.status =
        cabinet->Extract(cabinet->Files().at(index), sink, [&](std::uint64_t bytes) { out.reported.push_back(bytes); });
    out.bytes = sink.bytes_;
    return out;
}

// The launcher's bytes, counting what is read of them.
class CountingSource : public ByteSource {
public:
    explicit CountingSource(Bytes bytes, std::uint64_t* counted) : bytes_(std::move(bytes)), counted_(counted) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
        if (offset > bytes_.size() || length > bytes_.size() - offset) return false;
        std::copy(bytes_.begin() + offset, bytes_.begin() + offset + length, static_cast<std::uint8_t*>(buffer));
        *counted_ += length;
        return true;
    }

private:
    Bytes bytes_;
    std::uint64_t* counted_;
};

struct PlacedPackage {
    Status opened;
    Status extracted;
    MemoryTarget target;
    std::uint64_t bytesRead = 0;
};

void PlaceFromRuu(Bytes exe, unsigned workers, PlacedPackage& out) {
    std::unique_ptr<Setup> setup;
    out.opened = OpenSetup(std::make_unique<CountingSource>(std::move(exe), &out.bytesRead), nullptr, setup);
    if (!out.opened.ok()) return;
    setup->SetInflateWorkers(workers);
    const package::Result result = package::ExtractPackages(*setup, out.target, {}, nullptr);
    out.extracted = result.ok() ? Status::Success() : Status::Fail(result.reason);
}

// More workers than blocks, and many more blocks than jobs in flight: the bytes come out whole and
// in order, the progress adds up to them, whatever the number of threads.
TEST(InflatePool, ManyWorkersGiveTheBytesOfOne) {
    struct Case {
        const char* label;
        std::uint64_t size;
        std::size_t blockSize;
    };
    const Case cases[] = {
        {"20 blocks", 20 * 256 - 17, 256},
        {"1600 small blocks", 1600 * 200, 200},
        {"one block", 3000, 0x8000},
        {"an empty file", 0, 0x8000},
    };
    for (const Case& c : cases) {
        const Written written = WritePackage(c.size, c.blockSize);
        const std::vector<std::uint8_t> expected = fixtures::PatternBytes(11, c.size);
        const Extracted one = ExtractWith(written.files, 0, 1);
        ASSERT_TRUE(one.status.ok()) << c.label << ": " << one.status.message;
        EXPECT_EQ(one.bytes, expected) << c.label;
        for (unsigned workers : {2u, 3u, 8u, 64u, 0u}) {
            SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(workers) + " workers");
            const Extracted many = ExtractWith(written.files, 0, workers);
            ASSERT_TRUE(many.status.ok()) << many.status.message;
            EXPECT_EQ(many.bytes, expected);
            std::uint64_t total = 0;
            for (std::uint64_t bytes : many.reported) total += bytes;
            EXPECT_EQ(total, c.size);
        }
    }
}

// Every kind of file of the standard cabinet (stored, obfuscated, split over volumes, in both
// header generations) through many workers.
TEST(InflatePool, EveryKindOfFileComesOutWholeUnderManyWorkers) {
    const std::vector<CabinetEntry> entries = fixtures::StandardEntries(false);
    for (unsigned major : {5u, 6u}) {
        CabinetOptions options;
        options.major = major;
        options.blockSize = 0x1000;
        fixtures::MemoryOutput output;
        ASSERT_TRUE(fixtures::WriteCabinet(options, entries, output));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE("version " + std::to_string(major) + ", " + entries[i].name);
            const Extracted many = ExtractWith(output.files, i, 16);
            ASSERT_TRUE(many.status.ok()) << many.status.message;
            EXPECT_EQ(many.bytes, fixtures::PatternBytes(entries[i].seed, entries[i].size));
        }
    }
}

// A fault in the middle of many blocks: under many workers the error is the one thread's, word
// for word, it names the faulty block's place, and neither a file nor a thread is left.
TEST(InflatePool, AFaultInTheMiddleGivesTheErrorOfOneWorkerAndLeavesNothing) {
    struct Case {
        const char* label;
        std::function<void(Written&, std::uint64_t block)> damage;
        const char* error;
    };
    const Case cases[] = {
        {"a damaged block",
         [](Written& w, std::uint64_t block) {
             std::vector<std::uint8_t>& volume = w.files.at("data1.cab");
             for (int i = 2; i < 8; ++i) volume.at(block + i) = 0xFF;  // a reserved block type
         },
         "is damaged"},
        {"an empty block",
         [](Written& w, std::uint64_t block) {
             std::vector<std::uint8_t>& volume = w.files.at("data1.cab");
             volume.at(block) = 0;
             volume.at(block + 1) = 0;
         },
         "is empty"},
        {"a declared size that ends in this block",
         [](Written& w, std::uint64_t) {
             std::vector<std::uint8_t>& header = w.files.at("data1.hdr");
             const std::uint64_t at = w.report.entries.at(0).descriptorAt + 0x02;  // the expanded size
             const std::uint32_t half = 600 * 256 + 100;
             for (int i = 0; i < 8; ++i) header.at(at + i) = std::uint8_t(i < 4 ? half >> (8 * i) : 0);
         },
         "inflates past the declared size"},
    };
    const int threadsBefore = ThreadCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Written written = WritePackage(1200 * 256, 256);
        const std::vector<std::uint64_t> blocks = BlockOffsets(written, 0);
        ASSERT_EQ(blocks.size(), 1200u);
        c.damage(written, blocks[600]);

        const Extracted one = ExtractWith(written.files, 0, 1);
        ASSERT_FALSE(one.status.ok());
        EXPECT_NE(one.status.message.find(c.error), std::string::npos) << one.status.message;
        EXPECT_NE(one.status.message.find("data1.cab at " + HexText(blocks[600])), std::string::npos)
            << one.status.message;
        for (unsigned workers : {2u, 7u, 64u}) {
            const Extracted many = ExtractWith(written.files, 0, workers);
            EXPECT_EQ(many.status.message, one.status.message) << workers << " workers";
            EXPECT_EQ(ThreadCount(), threadsBefore) << workers << " workers";

            PlacedPackage placed;
            PlaceFromRuu(RuuAround(written.files, LauncherStyle::kPlain), workers, placed);
            ASSERT_TRUE(placed.opened.ok()) << placed.opened.message;
            EXPECT_NE(placed.extracted.message.find(one.status.message), std::string::npos) << placed.extracted.message;
            EXPECT_TRUE(placed.target.final.empty());
            EXPECT_TRUE(placed.target.temporary.empty());
            EXPECT_EQ(ThreadCount(), threadsBefore) << workers << " workers";
        }
    }
}

// A sink that refuses its n-th write.
class FailingSink : public ByteSink {
public:
    explicit FailingSink(int failAt) : failAt_(failAt) {}
    Status Write(const void*, std::size_t) override {
        return writes_++ == failAt_ ? Status::Fail("no room left") : Status::Success();
    }

private:
    int failAt_;
    int writes_ = 0;
};

TEST(InflatePool, AWriteFailingMidwayStopsEveryThread) {
    const Written written = WritePackage(3000 * 256, 256);
    const int threadsBefore = ThreadCount();
    for (unsigned workers : {1u, 5u, 64u}) {
        fixtures::MemoryVolumes volumes(written.files);
        std::unique_ptr<Cabinet> cabinet;
        ASSERT_TRUE(OpenCabinet(volumes, cabinet).ok());
        cabinet->SetInflateWorkers(workers);
        FailingSink sink(2);
        const Status status = cabinet->Extract(cabinet->Files().at(0), sink);
        EXPECT_EQ(status.message, "cannot write file 0 (rom.zip): no room left") << workers << " workers";
        EXPECT_EQ(ThreadCount(), threadsBefore) << workers << " workers";
    }
}

// The volumes an "ISSetupStream" launcher carries are compressed, and their entries give no
// inflated size: the package comes out in one pass over the launcher's bytes, where learning a
// volume's size first would read it twice.
TEST(InflatePool, AStreamLauncherIsReadInOnePass) {
    for (bool headerInCabinet : {false, true}) {
        for (LauncherStyle style : {LauncherStyle::kStream, LauncherStyle::kStreamV4}) {
            SCOPED_TRACE(std::string(fixtures::StyleName(style)) + (headerInCabinet ? ", header in data1.cab" : ""));
            CabinetOptions options;
            options.headerInCabinet = headerInCabinet;
            const std::vector<CabinetEntry> entries = fixtures::PackageEntries(8u << 20);
            fixtures::MemoryOutput output;
            ASSERT_TRUE(fixtures::WriteCabinet(options, entries, output));
            const Bytes exe = RuuAround(output.files, style);
            PlacedPackage placed;
            PlaceFromRuu(exe, 0, placed);
            ASSERT_TRUE(placed.opened.ok()) << placed.opened.message;
            ASSERT_TRUE(placed.extracted.ok()) << placed.extracted.message;
            EXPECT_EQ(placed.target.final.at("rom.zip"), fixtures::PatternBytes(entries[2].seed, entries[2].size));
            // The stored cabinet is most of the launcher; a second pass would read it again.
            EXPECT_LT(placed.bytesRead, exe.size() + (512u << 10)) << "launcher of " << exe.size() << " bytes";
        }
    }
}

// A volume cut short inside the package's data: read out of an "ISSetupStream" launcher, where
// its size is learnt only at its end, the failure is the one a launcher that gives the size says
// before reading, and nothing is placed.
TEST(InflatePool, AVolumeCutShortFailsAsWhenItsSizeWasKnown) {
    for (bool headerInCabinet : {false, true}) {
        SCOPED_TRACE(headerInCabinet ? "header in data1.cab" : "data1.hdr");
        CabinetOptions options;
        options.headerInCabinet = headerInCabinet;
        const std::vector<CabinetEntry> entries = fixtures::PackageEntries(1u << 20);
        fixtures::MemoryOutput output;
        CabinetReport report;
        ASSERT_TRUE(fixtures::WriteCabinet(options, entries, output, &report));
        Files cut = output.files;
        const fixtures::WrittenFile& rom = report.entries.at(2);
        cut.at(rom.volumeFile).resize(rom.dataOffset + rom.stored / 2);

        PlacedPackage plain, stream;
        PlaceFromRuu(RuuAround(cut, LauncherStyle::kPlain), 0, plain);
        PlaceFromRuu(RuuAround(cut, LauncherStyle::kStream), 0, stream);
        ASSERT_TRUE(plain.opened.ok()) << plain.opened.message;
        ASSERT_TRUE(stream.opened.ok()) << stream.opened.message;
        EXPECT_NE(plain.extracted.message.find("runs past the end of data1.cab"), std::string::npos)
            << plain.extracted.message;
        EXPECT_EQ(stream.extracted.message, plain.extracted.message);
        EXPECT_TRUE(stream.target.final.empty());
        EXPECT_TRUE(stream.target.temporary.empty());
    }
}

// The threads are the cabinet's: every file of the standard cabinet and a large one, in turn and
// twice over, comes out whole on them whatever the number of workers; a file that fails between
// (its one write refused) stops them, and the files after it start them again; none is left once
// the cabinet is gone.
TEST(InflatePool, OneCabinetServesFileAfterFileOnItsThreads) {
    std::vector<CabinetEntry> entries = fixtures::StandardEntries(false);
    entries.push_back(fixtures::MakeEntry("large.bin", "Disk1", "Tail Files", 2u << 20, 31));
    const int threadsBefore = ThreadCount();
    for (unsigned major : {5u, 6u}) {
        CabinetOptions options;
        options.major = major;
        options.blockSize = 0x1000;
        fixtures::MemoryOutput output;
        std::string error;
        ASSERT_TRUE(fixtures::WriteCabinet(options, entries, output, nullptr, &error)) << error;
        for (unsigned workers : {1u, 4u, 16u}) {
            fixtures::MemoryVolumes volumes(output.files);
            std::unique_ptr<Cabinet> cabinet;
            ASSERT_TRUE(OpenCabinet(volumes, cabinet).ok());
            cabinet->SetInflateWorkers(workers);
            for (int round = 0; round < 2; ++round) {
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    SCOPED_TRACE("version " + std::to_string(major) + ", " + std::to_string(workers) +
                                 " workers, round " + std::to_string(round) + ", " + entries[i].name);
                    if (round == 1 && entries[i].size > 0) {
                        FailingSink refusing(0);
                        EXPECT_EQ(cabinet->Extract(cabinet->Files().at(i), refusing).message.find("cannot write file "),
                                  0u);
                    }
                    fixtures::VectorSink sink;
                    const Status status = cabinet->Extract(cabinet->Files().at(i), sink);
                    ASSERT_TRUE(status.ok()) << status.message;
                    EXPECT_EQ(sink.bytes_, fixtures::PatternBytes(entries[i].seed, entries[i].size));
                }
            }
        }
        EXPECT_EQ(ThreadCount(), threadsBefore);
    }
}

// A fault among the blocks of a file's first task, in slots that no task has filled before: the
// blocks before it are inflated and written, and the error names the faulty block, not the first.
TEST(InflatePool, AFaultInTheFirstTaskNamesItsBlock) {
    Written written = WritePackage(40 * 256, 256);
    const std::vector<std::uint64_t> blocks = BlockOffsets(written, 0);
    ASSERT_EQ(blocks.size(), 40u);
    std::vector<std::uint8_t>& volume = written.files.at("data1.cab");
    volume.at(blocks[5]) = 0;
    volume.at(blocks[5] + 1) = 0;
    for (unsigned workers : {1u, 2u, 64u}) {
        const Extracted extracted = ExtractWith(written.files, 0, workers);
        EXPECT_EQ(extracted.status.message,
                  "compressed block of file 0 (rom.zip) at data1.cab at " + HexText(blocks[5]) + " is empty")
            << workers << " workers";
        EXPECT_EQ(extracted.bytes, fixtures::PatternBytes(11, 5 * 256)) << workers << " workers";
    }
}

}  // namespace
