// SPDX-License-Identifier: MIT
// The flash package placed out of a setup: found by name whole or in halves, in the cabinet or
// among the launcher's own files, and nothing left under a package name when anything fails.
#include "fixtures/CabinetWriter.h"
#include "fixtures/Generations.h"
#include "fixtures/LauncherWriter.h"
#include "fixtures/MemoryFiles.h"
#include "package/Package.h"
#include "setupreader/Setup.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using fixtures::Bytes;
using fixtures::CabinetEntry;
using fixtures::CabinetOptions;
using fixtures::FileMap;
using fixtures::Generation;
using fixtures::kGenerations;
using fixtures::LauncherStyle;
using fixtures::MemoryTarget;
using fixtures::RuuAround;
using namespace setupreader;

// Writes the cabinet into memory and returns its files by name. A writer failure fails the test
// with the writer's error but still returns what was written.
FileMap WriteFixture(const CabinetOptions& options, const std::vector<CabinetEntry>& entries,
                     fixtures::CabinetReport* report = nullptr) {
    fixtures::MemoryOutput output;
    std::string error;
    EXPECT_TRUE(fixtures::WriteCabinet(options, entries, output, report, &error)) << error;
    return output.files;
}

// Opens a setup from bytes held in memory. A failure is reported with its message, and callers
// check the returned pointer.
std::unique_ptr<setupreader::Setup> OpenBytes(Bytes bytes) {
    std::unique_ptr<setupreader::Setup> setup;
    Status status = OpenSetup(std::make_unique<fixtures::MemorySource>(std::move(bytes)), nullptr, setup);
    EXPECT_TRUE(status.ok()) << status.message;
    return setup;
}

// An entry whose contents follow seed: the checks rebuild them with PatternBytes(seed, size). The
// second argument to MakeEntry is left empty.
CabinetEntry Entry(const char* name, const char* group, std::uint64_t size, std::uint32_t seed) {
    return fixtures::MakeEntry(name, "", group, size, seed);
}

// A group other than the support group, for entries that must still be found by name.
const char* const kOther = "Program Executable Files";

// Each case's cabinet is carried in a launcher, and its packages are placed into a MemoryTarget.
// In "whole before halves" all three entries sit in kOther, yet only rom.zip is placed. In "the
// support group's copy wins", the kSupportGroup rom.zip is placed, not the kOther one nor
// "ROM.ZIP" in "Tail".
TEST(Packages, PlacedByNameWholeOrBothHalvesPreferringTheSupportGroup) {
    struct Case {
        const char* what;
        std::vector<CabinetEntry> entries;
        std::map<std::string, std::uint32_t> expected;  // name -> seed
    };
    CabinetEntry deep = Entry("rom.zip", kOther, 3000, 7);
    // A folder inside the cabinet does not hide the name: rom.zip is still placed under its bare
    // name.
    deep.directory = "Some\\Where";
    const std::vector<Case> cases = {
        {"whole",
         {Entry("setup.inx", kOther, 100, 1), Entry("rom.zip", fixtures::kSupportGroup, 70000, 2)},
         {{"rom.zip", 2}}},
        {"halves",
         {Entry("rom_01.zip", fixtures::kSupportGroup, 40000, 3),
          Entry("rom_02.zip", fixtures::kSupportGroup, 1000, 4)},
         {{"rom_01.zip", 3}, {"rom_02.zip", 4}}},
        {"whole before halves",
         {Entry("rom_01.zip", kOther, 100, 5), Entry("rom_02.zip", kOther, 100, 6), Entry("rom.zip", kOther, 100, 8)},
         {{"rom.zip", 8}}},
        {"in a directory, another group", {deep}, {{"rom.zip", 7}}},
        {"the support group's copy wins",
         {Entry("rom.zip", kOther, 500, 9), Entry("rom.zip", fixtures::kSupportGroup, 600, 10),
          Entry("ROM.ZIP", "Tail", 700, 11)},
         {{"rom.zip", 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto setup = OpenBytes(RuuAround(WriteFixture(CabinetOptions{}, c.entries), LauncherStyle::kObfuscatedBlocks));
        ASSERT_TRUE(setup);
        MemoryTarget target;
        std::vector<std::string> placed;
        std::uint64_t lastDone = 0, lastTotal = 0;
        package::Result status = package::ExtractPackages(
            *setup, target,
            [&](std::uint64_t done, std::uint64_t total) {
                // done must never fall between calls. Its last value and the total must both equal
                // the sum of the placed files' sizes.
                EXPECT_GE(done, lastDone);
                lastDone = done;
                lastTotal = total;
            },
            &placed);
        ASSERT_TRUE(status.ok()) << status.reason;
        EXPECT_EQ(placed.size(), c.expected.size());
        EXPECT_EQ(target.final.size(), c.expected.size());
        // Nothing is left in the target as a temporary file.
        EXPECT_TRUE(target.temporary.empty());
        std::uint64_t total = 0;
        for (const auto& [name, seed] : c.expected) {
            ASSERT_EQ(target.final.count(name), 1u) << name;
            EXPECT_EQ(target.final[name], fixtures::PatternBytes(seed, target.final[name].size()));
            total += target.final[name].size();
        }
        EXPECT_EQ(lastDone, total);
        EXPECT_EQ(lastTotal, total);
    }
}

TEST(Packages, NoPackageIsToldApartOnlyByItsMessage) {
    // None of these setups holds a package: the first has no rom name at all, the second only
    // rom_01.zip, and the third only rom_02.zip beside "rom.zip.bak".
    const std::vector<std::vector<CabinetEntry>> setups = {
        {Entry("setup.inx", kOther, 100, 1)},
        {Entry("rom_01.zip", fixtures::kSupportGroup, 100, 2)},  // one half is no package
        {Entry("rom_02.zip", fixtures::kSupportGroup, 100, 3), Entry("rom.zip.bak", kOther, 10, 4)},
    };
    for (const auto& entries : setups) {
        auto setup = OpenBytes(RuuAround(WriteFixture(CabinetOptions{}, entries), LauncherStyle::kPlain));
        ASSERT_TRUE(setup);
        MemoryTarget target;
        package::Result status = package::ExtractPackages(*setup, target, {}, nullptr);
        EXPECT_FALSE(status.ok());
        // rfind from position 0 returns 0 only when the reason starts with kNoPackageText.
        EXPECT_EQ(status.reason.rfind(package::kNoPackageText, 0), 0u) << status.reason;
        EXPECT_EQ(status.failure, package::Failure::kNoPackage) << "the tool's exit code 3 comes from the kind";
        EXPECT_TRUE(target.final.empty());
        // No file was even created in the target.
        EXPECT_EQ(target.creates, 0);
    }
}

// Damage to one half, or a failure to put one in place: nothing of ours under any package name,
// no temporary file left.
TEST(Packages, AnyFailureLeavesNothingUnderAPackageName) {
    std::vector<CabinetEntry> entries = {Entry("rom_01.zip", fixtures::kSupportGroup, 50000, 1),
                                         Entry("rom_02.zip", fixtures::kSupportGroup, 20000, 2)};
    // The first half stays compressed.
    entries[1].compressed = false;  // stored: a flipped byte reaches the MD5 check untouched
    fixtures::CabinetReport report;
    const FileMap good = WriteFixture(CabinetOptions{}, entries, &report);
    FileMap damaged = good;
    const fixtures::WrittenFile& second = report.entries[1];
    // The report tells where the second entry's data lies. One bit 100 bytes into it is flipped in
    // the copy only, so good stays whole for the other cases.
    damaged.at(second.volumeFile).at(second.dataOffset + 100) ^= 0x01;

    struct Case {
        const char* what;
        const FileMap* files;
        // failCreateAt and failCommitAt give the index, counted from 0, of the create or commit
        // that the target refuses; -1 refuses none.
        int failCreateAt;
        int failCommitAt;
        const char* says;
    };
    const Case cases[] = {
        {"MD5 mismatch in the second half", &damaged, -1, -1, "rom_02.zip"},
        {"the second temporary file cannot be made", &good, 1, -1, "rom_02.zip"},
        {"the second half cannot be put in place", &good, -1, 1,
         "rom_02.zip in place in the target folder: held by the test"},
        {"the first half cannot be put in place", &good, -1, 0,
         "rom_01.zip in place in the target folder: held by the test"},
    };
    // Each case must name the half at fault and must not start with kNoPackageText. Each must also
    // end as kSetup with a failed setup kind and leave no final file, temporary file or placed
    // name. This holds even when the refused commit is the second one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto setup = OpenBytes(RuuAround(*c.files, LauncherStyle::kStream));
        ASSERT_TRUE(setup);
        MemoryTarget target;
        target.failCreateAt = c.failCreateAt;
        target.failCommitAt = c.failCommitAt;
        std::vector<std::string> placed;
        package::Result status = package::ExtractPackages(*setup, target, {}, &placed);
        EXPECT_FALSE(status.ok());
        EXPECT_NE(status.reason.find(c.says), std::string::npos) << status.reason;
        EXPECT_NE(status.reason.rfind(package::kNoPackageText, 0), 0u) << "damage must not read as no package";
        EXPECT_EQ(status.failure, package::Failure::kSetup) << status.reason;
        EXPECT_EQ(status.setupKind, Status::Kind::kFailed) << status.reason;
        EXPECT_TRUE(target.final.empty());
        EXPECT_TRUE(target.temporary.empty());
        EXPECT_TRUE(placed.empty());
    }
}

// A package stored among the launcher's own files counts as found, in every layout: "rom.zip",
// else both halves; a package in the cabinet comes first.
TEST(Packages, AmongTheLaunchersOwnFilesInEveryLayout) {
    // Noise bytes fill the launcher's packages, so they differ from the cabinet's pattern-filled
    // rom.zip in the last case.
    const Bytes rom = fixtures::NoiseBytes(150000, 9);
    const Bytes first = fixtures::NoiseBytes(70000, 10), second = fixtures::NoiseBytes(30000, 11);
    const Bytes ini = {'[', 'S', ']'};
    const FileMap withoutPackage = WriteFixture(CabinetOptions{}, {Entry("setup.inx", kOther, 100, 1)});
    const FileMap withPackage = WriteFixture(CabinetOptions{}, {Entry("rom.zip", fixtures::kSupportGroup, 5000, 2)});
    struct Case {
        const char* what;
        std::vector<fixtures::LauncherFile> files;
        std::map<std::string, Bytes> placed;  // empty: no package
    };
    // "Disk1\\ROM.ZIP" is found in a folder and in upper case, and is placed as "rom.zip". "one
    // half" finds no package and names the lone rom_02.zip in its reason. The last two cases get
    // their cabinet files appended below.
    std::vector<Case> cases = {
        {"rom.zip", {{"setup.ini", ini}, {"Disk1\\ROM.ZIP", rom}}, {{"rom.zip", rom}}},
        {"both halves",
         {{"rom_01.zip", first}, {"setup.ini", ini}, {"rom_02.zip", second}},
         {{"rom_01.zip", first}, {"rom_02.zip", second}}},
        {"one half", {{"setup.ini", ini}, {"rom_02.zip", second}}, {}},
        {"a cabinet without one beside", {{"rom.zip", rom}}, {{"rom.zip", rom}}},
        {"a package in the cabinet too", {{"rom.zip", rom}}, {{"rom.zip", fixtures::PatternBytes(2, 5000)}}},
    };
    // cases[3] and cases[4] are picked by index, so the order of the cases above must stay.
    for (const auto& [name, bytes] : withoutPackage) cases[3].files.push_back({name, bytes});
    for (const auto& [name, bytes] : withPackage) cases[4].files.push_back({name, bytes});
    // Every case runs with each launcher style.
    for (LauncherStyle style : fixtures::kAllLauncherStyles) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(fixtures::StyleName(style)) + ": " + c.what);
            auto setup = OpenBytes(fixtures::WrapInLauncher(fixtures::ProgramImage(), c.files, style));
            ASSERT_TRUE(setup);
            MemoryTarget target;
            std::uint64_t lastDone = 0, lastTotal = 0;
            const package::Result status = package::ExtractPackages(
                *setup, target,
                [&](std::uint64_t done, std::uint64_t total) {
                    EXPECT_GE(done, lastDone);
                    lastDone = done;
                    lastTotal = total;
                },
                nullptr);
            EXPECT_TRUE(target.temporary.empty());
            if (c.placed.empty()) {
                EXPECT_EQ(status.reason.rfind(package::kNoPackageText, 0), 0u) << status.reason;
                EXPECT_NE(status.reason.find("only rom_02.zip"), std::string::npos) << status.reason;
                EXPECT_TRUE(target.final.empty());
                continue;
            }
            ASSERT_TRUE(status.ok()) << status.reason;
            EXPECT_EQ(target.final, c.placed);
            // The last report's done must equal its total.
            EXPECT_EQ(lastDone, lastTotal) << "the progress reaches its total";
        }
    }
}

// A compressed package whose stream is damaged anywhere fails: its zlib check or its inflate
// refuses it, and nothing stays under its name.
TEST(Packages, ADamagedCompressedLauncherPackageLeavesNothing) {
    const Bytes rom = fixtures::NoiseBytes(120000, 12);
    for (LauncherStyle style : {LauncherStyle::kStream, LauncherStyle::kStreamV4}) {
        const Bytes good = fixtures::WrapInLauncher(fixtures::ProgramImage(),
                                                    {{"setup.ini", Bytes(100, 'x')}, {"rom.zip", rom}}, style);
        // One bit is flipped at 3, 2,000 and 60,000 bytes before the image's end, in both stream
        // styles.
        for (std::size_t back : {std::size_t(3), std::size_t(2000), std::size_t(60000)}) {
            SCOPED_TRACE(std::string(fixtures::StyleName(style)) + " damaged " + std::to_string(back) +
                         " bytes from the end");
            Bytes damaged = good;
            damaged[damaged.size() - back] ^= 0x10;
            auto setup = OpenBytes(damaged);
            ASSERT_TRUE(setup);
            MemoryTarget target;
            const package::Result status = package::ExtractPackages(*setup, target, {}, nullptr);
            EXPECT_FALSE(status.ok());
            // The reason names rom.zip and must not read as no package.
            EXPECT_NE(status.reason.find("rom.zip"), std::string::npos) << status.reason;
            EXPECT_NE(status.reason.rfind(package::kNoPackageText, 0), 0u) << status.reason;
            EXPECT_TRUE(target.final.empty());
            EXPECT_TRUE(target.temporary.empty());
        }
    }
}

// A cabinet cut at any boundary of its sections (and a byte either side), carried whole by the
// launcher: opening may fail or succeed, but a package is placed only with its true bytes.
TEST(Packages, ACutCabinetNeverPlacesAWrongPackage) {
    const std::vector<CabinetEntry> entries = fixtures::StandardEntries(true);  // rom.zip without MD5
    for (const Generation& generation : kGenerations) {
        SCOPED_TRACE(generation.label);
        CabinetOptions options;
        options.major = generation.major;
        options.headerInCabinet = generation.headerInCabinet;
        fixtures::CabinetReport report;
        const FileMap cabinet = WriteFixture(options, entries, &report);
        // Each section boundary the writer reported is cut at, and also one byte either side of
        // it.
        for (const fixtures::Boundary& boundary : report.boundaries) {
            for (std::uint64_t cut : {boundary.offset - 1, boundary.offset, boundary.offset + 1}) {
                // A cut at 0, or at or past the file's size, leaves nothing to test. For a
                // boundary at offset 0, the unsigned offset - 1 wraps to the largest value and is
                // skipped by the same check.
                if (cut == 0 || cut >= cabinet.at(boundary.file).size()) continue;
                SCOPED_TRACE(boundary.file + " cut at " + std::to_string(cut) + " (" + boundary.what + ")");
                FileMap damaged = cabinet;
                damaged.at(boundary.file).resize(cut);
                std::unique_ptr<setupreader::Setup> setup;
                auto exe =
                    std::make_unique<fixtures::MemorySource>(RuuAround(damaged, LauncherStyle::kObfuscatedBlocks));
                // A setup that cannot be opened from the cut cabinet is no failure here; only what
                // ExtractPackages places is checked.
                if (!OpenSetup(std::move(exe), nullptr, setup).ok()) continue;
                MemoryTarget target;
                package::Result status = package::ExtractPackages(*setup, target, {}, nullptr);
                EXPECT_TRUE(target.temporary.empty());
                // A failed extraction must leave no placed file.
                if (!status.ok()) {
                    EXPECT_TRUE(target.final.empty());
                    continue;
                }
                // A success must place rom.zip with exactly the pattern bytes of entries[6], the
                // entry this check takes as rom.zip. With no MD5 in that entry, this comparison is
                // what catches wrong bytes.
                ASSERT_EQ(target.final.count("rom.zip"), 1u);
                EXPECT_EQ(target.final["rom.zip"], fixtures::PatternBytes(entries[6].seed, entries[6].size));
            }
        }
    }
}

}  // namespace
