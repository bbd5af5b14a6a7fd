// SPDX-License-Identifier: MIT
// quillfen-extract against Debian's unshield on cabinets whose structure is drawn at random from
// wide ranges: both descriptor generations of version 5 and the later layout, the header inside
// the first volume or in a .hdr, sets of other names and in capitals, thousands of files, file
// groups that overlap, are empty or reach past the files (chained past the 71 slots), invalid
// slots full of garbage, link chains hundreds deep, files split over several volumes with the
// volume records InstallShield 5 leaves, names with 0x5C as a trail byte. The seed is fixed;
// QF_DIFFERENTIAL_SEED=<n> draws another set by hand. The contents' truth is the writer's
// pattern, which names its seed in its first bytes: where unshield fails a file, that is the
// reference. A second part draws past each of the reader's ceilings, in memory, and checks that
// what lies past one is refused with a message that names it.
#include "fixtures/CabinetWriter.h"
#include "fixtures/HostFolders.h"
#include "ToolComparison.h"
#include "setupreader/Cabinet.h"
#include "setupreader/Setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <cmath>
#include <random>
#include <set>

namespace {

using fixtures::CabinetEntry;
using fixtures::CabinetOptions;
using hostfiles::TempFolder;
using namespace comparison;

std::uint64_t SeedOfRun() {
    const char* text = std::getenv("QF_DIFFERENTIAL_SEED");
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : 20231;
}

struct Drawn {
    std::string what;
    CabinetOptions options;
    std::vector<CabinetEntry> entries;
    std::string prefix = "data";
    bool capitals = false;
    std::string input;           // the file given to both tools
    bool groupsCoverAll = true;  // one group per run of entries: unshield lists each file once
    unsigned longestChain = 0;
    unsigned volumes = 0;
    std::size_t longestName = 0;
};

class Draw {
public:
    explicit Draw(std::uint64_t seed) : rng_(seed) {}
    unsigned Below(unsigned n) { return unsigned(rng_() % n); }
    bool Chance(unsigned percent) { return Below(100) < percent; }
    // Spread over orders of magnitude: as many small draws as large ones.
    unsigned LogUniform(unsigned most) {
        const double x = std::uniform_real_distribution<double>(0, std::log(double(most) + 1))(rng_);
        return unsigned(std::exp(x)) - 1;
    }

    // A name unique to the file (its index in it), of printable bytes, with Shift-JIS lead and
    // 0x5C trail pairs in the ANSI generations.
    std::string Name(unsigned index, bool ansi, std::size_t& longest) {
        std::string name = "f" + std::to_string(index);
        const unsigned extra = Chance(5) ? 60 + Below(140) : Below(12);
        static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-+()";
        for (unsigned k = 0; k < extra; ++k) name += kAlphabet[Below(sizeof kAlphabet - 1)];
        if (ansi && Chance(8)) name = std::string("\x95\x5C") + name;  // 表: lead 0x95, trail 0x5C
        name += ".dat";
        longest = std::max(longest, name.size());
        return name;
    }

    Drawn Cabinet(unsigned number) {
        Drawn d;
        struct Generation {
            const char* what;
            unsigned major;
            std::uint32_t word;
        };
        static const Generation kGenerations[] = {
            {"version 5, word 0x01005201", 5, 0},
            {"version 5, word 0x01005100", 5, 0x01005100},
            {"version 5, word 0x01000004", 5, 0x01000004},
            {"version 6", 6, 0},
            {"version 12", 12, 0},
            {"version 17, UTF-16 names", 17, 0},
        };
        const Generation& generation = kGenerations[number % (sizeof kGenerations / sizeof kGenerations[0])];
        d.options.major = generation.major;
        d.options.versionWord = generation.word;
        d.options.blockSize = Chance(50) ? 0x1000 : 0x8000;
        d.options.headerInCabinet = Chance(50);
        d.options.descriptorOnlyDeclared = d.options.headerInCabinet && generation.major == 5 && Chance(70);
        d.options.unflaggedSplits = generation.major == 5 && Chance(60);
        d.options.fillerRecord =
            Chance(60) ? CabinetOptions::FillerRecord::kBoth : static_cast<CabinetOptions::FillerRecord>(1 + Below(2));
        static const char* const kPrefixes[] = {"data", "_sys", "_user", "Setup"};
        d.prefix = kPrefixes[Below(4)];
        d.capitals = Chance(25);
        const bool ansi = generation.major < 17;
        const bool linking = generation.major > 5;

        // Half the cases with links hold one chain hundreds of links deep.
        const bool chain = linking && Chance(60);
        unsigned files = 1 + LogUniform(3000);
        if (chain) files = std::max(files, 150 + Below(600));
        const unsigned chainStart = chain ? 1 + Below(files / 4) : files;
        const unsigned chainLength = std::min(100 + Below(400), files - chainStart);
        // unshield opens every volume before a file's own, reading the folder each time: the
        // volumes are kept to a few dozen.
        unsigned volumesLeft = 6 + Below(30);
        const unsigned directories = 1 + Below(20);
        std::uint64_t budget = 3u << 20;  // stored bytes of the whole case, to stay quick
        unsigned chainLeft = 0;
        for (unsigned i = 0; i < files; ++i) {
            if (i == chainStart) chainLeft = chainLength;
            CabinetEntry e;
            e.name = Name(i, ansi, d.longestName);
            e.directory = Below(4) == 0 ? "" : "d" + std::to_string(Below(directories)) + (Chance(30) ? "\\sub" : "");
            e.group = "Group " + std::to_string(i * 7 / files);
            e.seed = 1000 + i;
            e.size = Chance(2) ? 20000 + Below(150000) : Chance(2) ? 0 : 1 + LogUniform(4000);
            e.size = std::min<std::uint64_t>(e.size, budget);
            budget -= e.size;
            e.compressed = Chance(80);
            e.obfuscated = Chance(15);
            e.md5 = true;
            if (volumesLeft > 0 && Chance(3) && i > 0) {
                e.newVolume = true;
                --volumesLeft;
            }
            if (volumesLeft > 4 && e.size > 3000 && Chance(40)) {
                // Cut points inside the stored bytes (about half the size when compressed).
                const std::uint64_t stored = e.compressed ? e.size / 3 : e.size;
                for (unsigned c = 1 + Below(4); c > 0; --c, --volumesLeft)
                    e.cuts.push_back(1 + rng_() % std::max<std::uint64_t>(1, stored - 1));
                std::sort(e.cuts.begin(), e.cuts.end());
                e.cuts.erase(std::unique(e.cuts.begin(), e.cuts.end()), e.cuts.end());
            }
            if (linking && i > 0) {
                // A chain of links hundreds deep, now and then, or a link to any earlier file.
                int target = -1;
                if (chainLeft > 0) {
                    --chainLeft;
                    target = int(i) - 1;
                } else if (Chance(10)) {
                    target = int(Below(i));
                }
                if (target >= 0 && !d.entries[target].invalid) {
                    e.linkTo = target;
                    e.size = d.entries[target].size;
                    e.cuts.clear();
                    e.newVolume = false;
                }
            }
            if (e.linkTo < 0 && Chance(3)) {
                e.invalid = true;
                e.garbage = 1 + unsigned(rng_() % 0xFFFFFF);
            }
            d.entries.push_back(e);
        }
        // Chains as resolved: the longest run of links down to data of its own.
        std::vector<unsigned> depth(d.entries.size(), 0);
        for (std::size_t i = 0; i < d.entries.size(); ++i)
            if (d.entries[i].linkTo >= 0)
                d.longestChain = std::max(d.longestChain, depth[i] = depth[d.entries[i].linkTo] + 1);

        // Groups: one per run of entries, or drawn ranges that overlap, are empty or reach past
        // the files, sometimes more than the 71 slots hold. InstallShield 5.0's header word keeps
        // unshield from reading drawn ranges, so it keeps the runs.
        if (generation.word != 0x01000004 && Chance(50)) {
            d.groupsCoverAll = false;
            const unsigned groups = Chance(40) ? 72 + Below(60) : 1 + Below(12);
            for (unsigned g = 0; g < groups; ++g) {
                CabinetOptions::Group group;
                group.name = "Drawn [" + std::to_string(g) + "]";
                // Empty (its last before its first), or a range that may reach past the files: not
                // far past, for unshield walks every index of a range.
                if (Chance(10)) {
                    group.first = 3 + Below(files + 3);
                    group.last = group.first - 1 - Below(3);
                } else {
                    // unshield copies a file into every group holding it: the ranges are kept
                    // to a few times a fair share of the files.
                    group.first = Below(files + 5);
                    group.last = group.first + LogUniform(std::max(2u, 3 * files / groups));
                }
                d.options.groups.push_back(group);
            }
        }
        // Entries without a group of their own still need distinct names in one folder: the
        // index in every name keeps them so.
        d.input = d.prefix + (d.options.headerInCabinet || Chance(40) ? "1.cab" : "1.hdr");
        if (d.capitals)
            for (char& c : d.input) c = char(std::toupper(static_cast<unsigned char>(c)));
        d.what = "case " + std::to_string(number) + ": " + generation.what + ", " + std::to_string(files) + " files, " +
                 d.input + (d.options.headerInCabinet ? " holding the header" : "") +
                 (d.groupsCoverAll ? "" : ", " + std::to_string(d.options.groups.size()) + " drawn groups") +
                 ", longest link chain " + std::to_string(d.longestChain);
        return d;
    }

private:
    std::mt19937_64 rng_;
};

std::string PartName(const Drawn& d, const std::string& written) {
    std::string name = d.prefix + written.substr(4);
    if (d.capitals)
        for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// The file an extracted path holds: its path is "group\\dir\\name", or "dir\\name" for a file in
// no group (the names are unique, each holding its file's index).
const CabinetEntry* EntryAt(const std::map<std::string, const CabinetEntry*>& byPath, std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    auto found = byPath.find(path);
    const std::size_t slash = path.find('\\');
    if (found == byPath.end() && slash != std::string::npos) found = byPath.find(path.substr(slash + 1));
    return found == byPath.end() ? nullptr : found->second;
}

// A linked file's truth is the data of the file its chain ends at, at its own (equal) size.
// Where unshield x puts a file below its group folder: the directory's separators made '/' and
// its spaces, <, >, [, ] and bytes outside printable ASCII '_'; in the name only the bytes outside
// printable ASCII become '_', and a 0x5C in it stays part of the name (unshield 1.4 does not split
// a name there; the tool does, by default, so the two are compared by content there).
std::string UnshieldPlace(const CabinetEntry& e) {
    std::string directory = e.directory, name = e.name;
    for (char& c : directory) {
        const auto b = static_cast<unsigned char>(c);
        if (c == ' ' || c == '<' || c == '>' || c == '[' || c == ']' || b < 0x20 || b >= 0x7F) c = '_';
    }
    for (char& c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F) c = '_';
    }
    return directory.empty() ? name : directory + "\\" + name;
}

bool IsTruth(const std::vector<CabinetEntry>& entries, const CabinetEntry& entry, const std::string& bytes) {
    const CabinetEntry* data = &entry;
    while (data->linkTo >= 0) data = &entries[std::size_t(data->linkTo)];
    const std::vector<std::uint8_t> truth = fixtures::PatternBytes(data->seed, entry.size);
    return bytes.size() == truth.size() && std::equal(truth.begin(), truth.end(), bytes.begin(),
                                                      [](std::uint8_t a, char b) { return a == std::uint8_t(b); });
}

TEST(CabinetDifferential, DrawnCabinetsListAndExtractAsUnshieldOrTheirOwnFieldsSay) {
    ASSERT_TRUE(fs::exists(kUnshield)) << "unshield is part of the set-up";
    const std::uint64_t seed = SeedOfRun();
    RecordProperty("seed", std::to_string(seed));
    Draw draw(seed);
    unsigned mostFiles = 0, mostGroups = 0, mostChain = 0, mostVolumes = 0, unshieldFailures = 0;
    std::size_t longestName = 0;
    bool short5 = false, long5 = false, later = false, inCabinet = false, inHdr = false, otherName = false,
         invalid = false, split = false, trailByte = false;
    constexpr unsigned kCases = 8;
    for (unsigned number = 0; number < kCases; ++number) {
        Drawn d = draw.Cabinet(number);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + d.what);
        TempFolder temp;
        fs::create_directory(temp.path / "cab");
        fixtures::MemoryOutput output;
        fixtures::CabinetReport report;
        std::string error;
        ASSERT_TRUE(fixtures::WriteCabinet(d.options, d.entries, output, &report, &error)) << error;
        unsigned volumes = 0;
        for (const auto& [name, bytes] : output.files) {
            volumes += name.size() > 4 && name.substr(name.size() - 4) == ".cab";
            std::ofstream(temp.path / "cab" / PartName(d, name), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        mostFiles = std::max<unsigned>(mostFiles, unsigned(d.entries.size()));
        mostGroups = std::max<unsigned>(mostGroups, unsigned(d.options.groups.size()));
        mostChain = std::max(mostChain, d.longestChain);
        mostVolumes = std::max(mostVolumes, volumes);
        longestName = std::max(longestName, d.longestName);
        short5 |= d.options.major == 5 && d.options.versionWord != 0;
        long5 |= d.options.major == 5 && d.options.versionWord == 0;
        later |= d.options.major > 5;
        (d.options.headerInCabinet ? inCabinet : inHdr) = true;
        otherName |= d.prefix != "data" || d.capitals;
        for (const CabinetEntry& e : d.entries) {
            invalid |= e.invalid && e.garbage != 0;
            split |= e.cuts.size() > 1;
            trailByte |= e.name.find('\x5C') != std::string::npos;
        }

        const fs::path input = temp.path / "cab" / d.input;
        const Listed ours = ToolList(input, temp.path);
        const std::multiset<std::string> theirs = UnshieldList(input, temp.path);
        // Every valid file listed once by the tool, at its size, in its first group (or none).
        std::size_t valid = 0;
        for (const CabinetEntry& e : d.entries) valid += !e.invalid;
        EXPECT_EQ(ours.cabinet.size(), valid);
        if (d.groupsCoverAll) {
            // unshield lists a file under every group whose range holds it: with one run per
            // group that is once, apart from header word 0x01000004 (see the real samples).
            if (d.options.versionWord == 0x01000004)
                EXPECT_EQ(WithoutGroups(ours.cabinet), WithoutGroups(theirs));
            else
                EXPECT_EQ(ours.cabinet, theirs);
        } else {
            // Drawn groups: unshield lists a file under each group that holds it, the tool under
            // the first; a file in no group unshield does not list, and the tool lists with none.
            std::multiset<std::string> grouped;
            for (const std::string& row : ours.cabinet)
                if (row[row.find(' ') + 1] != '\\') grouped.insert(row);
            for (const std::string& row : grouped) EXPECT_EQ(theirs.count(row), 1u) << row;
            EXPECT_EQ(WithoutGroups(grouped), WithoutGroups(theirs));
        }

        const auto oursTree = ToolAll(input, temp.path / "ours", temp.path);
        fs::create_directories(temp.path / "theirs");
        RunCommand(std::string(kUnshield) + " -d " + Quote(temp.path / "theirs") + " x " + Quote(input),
                   temp.path / "ux.out", temp.path / "ux.err");
        const auto theirsTree = Tree(temp.path / "theirs");
        std::map<std::string, const CabinetEntry*> byPath;
        for (const CabinetEntry& e : d.entries)
            if (!e.invalid) byPath[(e.directory.empty() ? "" : e.directory + "\\") + e.name] = &e;
        // Every valid file comes out once, whole and true, at a path of its own.
        std::set<const CabinetEntry*> out;
        for (const auto& [path, bytes] : oursTree) {
            const CabinetEntry* entry = EntryAt(byPath, path);
            ASSERT_NE(entry, nullptr) << path;
            EXPECT_TRUE(out.insert(entry).second) << path;
            EXPECT_TRUE(IsTruth(d.entries, *entry, bytes)) << path;
        }
        EXPECT_EQ(out.size(), valid);
        // What unshield gives whole and true, the tool gives at the same path (with one group per
        // run; with drawn groups unshield also copies it into every other group that holds it).
        // Where unshield fails a file, the truth above was the reference.
        std::map<std::string, const CabinetEntry*> byUnshieldPlace;
        for (const CabinetEntry& e : d.entries)
            if (!e.invalid) byUnshieldPlace[UnshieldPlace(e)] = &e;
        std::set<const CabinetEntry*> theirsTrue;
        for (const auto& [path, bytes] : theirsTree) {
            const CabinetEntry* entry = EntryAt(byUnshieldPlace, path);
            if (entry == nullptr || !IsTruth(d.entries, *entry, bytes)) continue;
            theirsTrue.insert(entry);
            const bool splitName = entry->name.find('\x5C') != std::string::npos;
            if (d.groupsCoverAll && d.options.versionWord != 0x01000004 && !splitName && d.options.major < 17)
                EXPECT_EQ(oursTree.count(path), 1u) << path;
        }
        const unsigned failures =
            unsigned(WithoutGroups(theirs).size() - std::min(WithoutGroups(theirs).size(), theirsTrue.size()));
        if (failures > 0) std::printf("%s: unshield failed %u files\n", d.what.c_str(), failures);
        unshieldFailures += failures;
    }
    std::printf(
        "seed %llu: at most %u files, %u drawn groups, %u link hops, %u volumes, names of %zu bytes; "
        "%u files unshield failed\n",
        static_cast<unsigned long long>(seed), mostFiles, mostGroups, mostChain, mostVolumes, longestName,
        unshieldFailures);
    if (std::getenv("QF_DIFFERENTIAL_SEED") == nullptr) {
        // The fixed seed draws every feature the test claims.
        EXPECT_TRUE(short5 && long5 && later && inCabinet && inHdr && otherName && invalid && split && trailByte);
        EXPECT_GT(mostFiles, 1000u);
        EXPECT_GT(mostChain, 100u);
        EXPECT_GT(mostGroups, 71u);
        EXPECT_GT(mostVolumes, 3u);
    }
}

// The reader's ceilings as its messages name them, and a draw past each: the cabinet is written
// in memory and opened by the reader alone (unshield has none of these ceilings, and would take
// long over a cabinet past them). Link chains have no ceiling: a chain far past the 16 hops the
// reader once followed comes out whole.
TEST(CabinetDifferential, DrawnPastEachCeilingIsRefusedByName) {
    Draw draw(SeedOfRun() + 1);
    const auto entry = [](unsigned i, std::uint64_t size) {
        CabinetEntry e = fixtures::MakeEntry("f" + std::to_string(i), "", "Files", size, 500 + i);
        e.compressed = false;
        return e;
    };
    const auto open = [](std::unique_ptr<setupreader::Cabinet>& cabinet, fixtures::MemoryVolumes& volumes) {
        return setupreader::OpenCabinet(volumes, cabinet);
    };
    {
        SCOPED_TRACE("files");
        const unsigned count = 65535 + 1 + draw.Below(40);
        std::vector<CabinetEntry> entries;
        for (unsigned i = 0; i < count; ++i) entries.push_back(entry(i, 0));
        fixtures::MemoryOutput output;
        ASSERT_TRUE(fixtures::WriteCabinet({}, entries, output));
        fixtures::MemoryVolumes volumes(output.files);
        std::unique_ptr<setupreader::Cabinet> cabinet;
        const setupreader::Status status = open(cabinet, volumes);
        EXPECT_NE(status.message.find("lists " + std::to_string(count) + " files, more than the 65535"),
                  std::string::npos)
            << status.message;
    }
    {
        SCOPED_TRACE("groups");
        CabinetOptions options;
        const unsigned count = 4096 + 1 + draw.Below(40);
        for (unsigned g = 0; g < count; ++g) options.groups.push_back({"G" + std::to_string(g), 0, 0});
        fixtures::MemoryOutput output;
        ASSERT_TRUE(fixtures::WriteCabinet(options, {entry(0, 10)}, output));
        fixtures::MemoryVolumes volumes(output.files);
        std::unique_ptr<setupreader::Cabinet> cabinet;
        const setupreader::Status status = open(cabinet, volumes);
        EXPECT_NE(status.message.find("more than the 4096 file groups"), std::string::npos) << status.message;
        options.groups.resize(4096);  // at the ceiling it opens
        fixtures::MemoryOutput within;
        ASSERT_TRUE(fixtures::WriteCabinet(options, {entry(0, 10)}, within));
        fixtures::MemoryVolumes withinVolumes(within.files);
        EXPECT_TRUE(open(cabinet, withinVolumes).ok());
    }
    for (unsigned major : {6u, 17u}) {
        SCOPED_TRACE("a name, version " + std::to_string(major));
        CabinetOptions options;
        options.major = major;
        std::vector<CabinetEntry> entries = {entry(0, 10), entry(1, 10)};
        entries[0].name = std::string(4096, 'n');  // at the ceiling
        entries[1].name = std::string(4096 + 1 + draw.Below(100), 'm');
        fixtures::MemoryOutput output;
        ASSERT_TRUE(fixtures::WriteCabinet(options, entries, output));
        fixtures::MemoryVolumes volumes(output.files);
        std::unique_ptr<setupreader::Cabinet> cabinet;
        const setupreader::Status status = open(cabinet, volumes);
        EXPECT_NE(status.message.find("longer than the 4096 characters"), std::string::npos) << status.message;
        entries.pop_back();
        fixtures::MemoryOutput within;
        ASSERT_TRUE(fixtures::WriteCabinet(options, entries, within));
        fixtures::MemoryVolumes withinVolumes(within.files);
        ASSERT_TRUE(open(cabinet, withinVolumes).ok());
        EXPECT_EQ(cabinet->Files()[0].name.size(), 4096u);
    }
    {
        SCOPED_TRACE("volumes");
        const unsigned count = 999 + 1 + draw.Below(5);
        std::vector<CabinetEntry> entries;
        for (unsigned i = 0; i < count; ++i) {
            entries.push_back(entry(i, 1));
            entries.back().newVolume = true;
        }
        fixtures::MemoryOutput output;
        ASSERT_TRUE(fixtures::WriteCabinet({}, entries, output));
        fixtures::MemoryVolumes volumes(output.files);
        std::unique_ptr<setupreader::Cabinet> cabinet;
        ASSERT_TRUE(open(cabinet, volumes).ok());
        for (unsigned i : {0u, 998u, 999u, count - 1}) {
            fixtures::VectorSink sink;
            const setupreader::Status status = cabinet->Extract(cabinet->Files()[i], sink);
            if (i < 999) {
                EXPECT_TRUE(status.ok()) << i << ": " << status.message;
            } else {
                EXPECT_NE(status.message.find("names volume " + std::to_string(i + 1) + ", which cannot exist"),
                          std::string::npos)
                    << status.message;
            }
        }
    }
    {
        SCOPED_TRACE("link hops");
        const unsigned count = 2000 + draw.Below(2000);
        std::vector<CabinetEntry> entries;
        for (unsigned i = 0; i < count; ++i) {
            entries.push_back(entry(i, 300));
            if (i > 0) entries.back().linkTo = int(i) - 1;
        }
        fixtures::MemoryOutput output;
        ASSERT_TRUE(fixtures::WriteCabinet({}, entries, output));
        fixtures::MemoryVolumes volumes(output.files);
        std::unique_ptr<setupreader::Cabinet> cabinet;
        ASSERT_TRUE(open(cabinet, volumes).ok());
        fixtures::VectorSink sink;
        const setupreader::Status status = cabinet->Extract(cabinet->Files()[count - 1], sink);
        ASSERT_TRUE(status.ok()) << status.message;
        EXPECT_EQ(sink.bytes_, fixtures::PatternBytes(500, 300));
    }
}

}  // namespace
