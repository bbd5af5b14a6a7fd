// SPDX-License-Identifier: MIT
// The launcher layer: the appended data found from the PE headers, each layout read back to the
// same bytes, and bad images refused with a message instead of a crash.
#include "fixtures/LauncherWriter.h"
#include "launcher/Launcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

using fixtures::Bytes;
using fixtures::LauncherFile;
using fixtures::LauncherStyle;
using fixtures::SharedBytesSource;
using namespace setupreader;
using namespace setupreader::launcher;

Bytes CabinetLike(std::size_t length, std::uint32_t seed) {
    Bytes data = fixtures::NoiseBytes(length, seed);
    std::memcpy(data.data(), "ISc(", 4);
    return data;
}

std::vector<LauncherFile> SampleFiles() {
    Bytes leadingZeros(700, 0);
    leadingZeros.back() = 7;
    return {
        {"setup.ini", Bytes{'[', 'S', 'e', 't', 'u', 'p', ']', '\r', '\n'}},
        {"data1.hdr", CabinetLike(3000, 1)},
        {"data1.cab", CabinetLike(70000, 2)},  // many 1024-byte blocks, several deflate blocks
        {"zeros.bin", leadingZeros},           // data that begins with NULs
        {"0x0409.ini", Bytes(1024, 'x')},      // exactly one block
    };
}

LauncherLayout ExpectedLayout(LauncherStyle style) {
    switch (style) {
    case LauncherStyle::kPlain:
    case LauncherStyle::kPlainShort:
    case LauncherStyle::kPlainAfterDebug: return LauncherLayout::kPlain;
    case LauncherStyle::kPlainUnicode: return LauncherLayout::kPlainUnicode;
    case LauncherStyle::kObfuscatedBlocks:
    case LauncherStyle::kObfuscatedWhole: return LauncherLayout::kObfuscated;
    default: return LauncherLayout::kStream;
    }
}

Bytes ReadAll(ByteSource& source) {
    Bytes out(std::size_t(source.Size()));
    EXPECT_TRUE(source.ReadAt(0, out.data(), out.size()));
    return out;
}

class LauncherLayouts : public testing::TestWithParam<std::tuple<LauncherStyle, bool>> {};

TEST_P(LauncherLayouts, EveryFileReadsBackToItsBytes) {
    const auto [style, signedExe] = GetParam();
    const Bytes image = fixtures::ProgramImage();
    const std::vector<LauncherFile> files = SampleFiles();
    Bytes exe = fixtures::WrapInLauncher(image, files, style);
    if (signedExe) fixtures::AppendSignature(exe);
    auto source = std::make_shared<SharedBytesSource>(exe);

    Launcher launcher;
    Status status = ReadLauncher(*source, launcher);
    ASSERT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(launcher.layout, ExpectedLayout(style));
    if (style != LauncherStyle::kPlainAfterDebug) EXPECT_EQ(launcher.overlay.begin, image.size());
    ASSERT_EQ(launcher.files.size(), files.size());
    EXPECT_NE(DescribeLauncher(launcher).find(std::to_string(files.size()) + " files"), std::string::npos);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        EXPECT_EQ(launcher.files[i].name, files[i].name);
        auto content = OpenEmbedded(source, launcher.files[i]);
        ASSERT_EQ(content->Size(), files[i].data.size());
        EXPECT_EQ(ReadAll(*content), files[i].data);
        // Reads at odd places, backwards too: each must give the same bytes as the whole.
        const std::size_t n = files[i].data.size();
        for (std::size_t at : {n / 2, std::size_t(1), (n / 3 + 1023) % n, std::size_t(0), n - 1}) {
            const std::size_t length = std::min<std::size_t>(1500, n - at);
            Bytes part(length);
            ASSERT_TRUE(content->ReadAt(at, part.data(), length)) << at;
            EXPECT_TRUE(std::equal(part.begin(), part.end(), files[i].data.begin() + at)) << at;
        }
        Bytes past(2);
        EXPECT_FALSE(content->ReadAt(n - 1, past.data(), 2));
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, LauncherLayouts,
                         testing::Combine(testing::ValuesIn(fixtures::kAllLauncherStyles), testing::Bool()),
                         [](const auto& info) {
                             return std::string(fixtures::StyleName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "Signed" : "");
                         });

TEST(LauncherNames, UnicodeNamesKeyTheObfuscationByTheirUtf8Bytes) {
    const std::vector<LauncherFile> files = {{"Ünïcode 文件.txt", fixtures::NoiseBytes(5000, 9)},
                                             {"data1.cab", CabinetLike(2048, 3)}};
    for (LauncherStyle style :
         {LauncherStyle::kPlainUnicode, LauncherStyle::kStream, LauncherStyle::kObfuscatedBlocks}) {
        SCOPED_TRACE(fixtures::StyleName(style));
        auto source =
            std::make_shared<SharedBytesSource>(fixtures::WrapInLauncher(fixtures::ProgramImage(), files, style));
        Launcher launcher;
        ASSERT_TRUE(ReadLauncher(*source, launcher).ok());
        ASSERT_EQ(launcher.files.size(), 2u);
        EXPECT_EQ(launcher.files[0].name, files[0].name);
        EXPECT_EQ(ReadAll(*OpenEmbedded(source, launcher.files[0])), files[0].data);
    }
}

// Known answers worked out by hand from the scheme as InstallShield launchers use it, not from
// the reader: the key is the name's bytes XOR 13 35 86 07 repeated, and content = NOT(key XOR
// stored with its nibbles swapped). "Setup.ini" gives the key 40 50 F2 72 63 1B EF 69 7A;
// "文件.ini" (E6 96 87 E4 BB B6 2E 69 6E 69 in UTF-8) gives F5 A3 01 E3 A8 83 A8 6E 7D 5C. In the
// block scheme the key starts over at 1024 and 2048; run through the whole file it does not.
// Row 0 by hand: 0x1E swapped is 0xE1, XOR 0x40 is 0xA1, NOT is 0x5E.
TEST(Obfuscation, StoredBytesDecodeToKnownAnswers) {
    struct Vector {
        std::size_t at;
        unsigned char stored;
        unsigned char setupBlocks, setupWhole, wideBlocks, wideWhole;  // the content each way
    };
    const Vector vectors[] = {
        {0, 0x1E, 0x5E, 0x5E, 0xEB, 0xEB},  // key byte 0 of both names
        {1, 0xA7, 0xD5, 0xD5, 0x26, 0x26},    {2, 0x3C, 0xCE, 0xCE, 0x3D, 0x3D}, {5, 0x5B, 0x51, 0x51, 0xC9, 0xC9},
        {8, 0xD2, 0xA8, 0xA8, 0xAF, 0xAF},     // the last of "Setup.ini"'s nine key bytes
        {9, 0x69, 0x29, 0x29, 0x35, 0x35},     // "Setup.ini" wraps to key byte 0; the other name's byte 9
        {1023, 0xF0, 0x1F, 0x1F, 0x13, 0x13},  // key bytes 6 and 3
        {1024, 0x84, 0xF7, 0xDE, 0x42, 0x1F},  // blocks: key byte 0 again; whole: 7 and 4
        {1025, 0x2D, 0x7D, 0x57, 0x8E, 0xAE},  // blocks: 1; whole: 8 and 5
        {2050, 0xC1, 0x11, 0x8A, 0xE2, 0x16},  // blocks: 2; whole: 7 and 0
    };
    Bytes stored(2100, 0);
    for (const Vector& v : vectors) stored[v.at] = v.stored;
    const std::string wideName = "\xE6\x96\x87\xE4\xBB\xB6.ini";
    const std::vector<LauncherFile> files = {{"Setup.ini", stored, true}, {wideName, stored, true}};
    for (LauncherStyle style : {LauncherStyle::kObfuscatedBlocks, LauncherStyle::kObfuscatedWhole}) {
        SCOPED_TRACE(fixtures::StyleName(style));
        const bool blocks = style == LauncherStyle::kObfuscatedBlocks;
        auto source =
            std::make_shared<SharedBytesSource>(fixtures::WrapInLauncher(fixtures::ProgramImage(), files, style));
        Launcher launcher;
        ASSERT_TRUE(ReadLauncher(*source, launcher).ok());
        ASSERT_EQ(launcher.files.size(), 2u);
        for (std::size_t f = 0; f < 2; ++f) {
            EXPECT_EQ(launcher.files[f].name, files[f].name);
            auto content = OpenEmbedded(source, launcher.files[f]);
            const Bytes whole = ReadAll(*content);
            ASSERT_EQ(whole.size(), stored.size());
            for (const Vector& v : vectors) {
                const unsigned char expected =
                    f == 0 ? (blocks ? v.setupBlocks : v.setupWhole) : (blocks ? v.wideBlocks : v.wideWhole);
                EXPECT_EQ(whole[v.at], expected) << "file " << f << " at " << v.at;
            }
            // Read in pieces that start anywhere in the key, the same bytes come out.
            Bytes pieces(whole.size());
            for (std::size_t at = 0; at < pieces.size(); at += 333)
                ASSERT_TRUE(content->ReadAt(at, pieces.data() + at, std::min<std::size_t>(333, pieces.size() - at)));
            EXPECT_EQ(pieces, whole);
        }
    }
}

// A real "ISSetupStream" launcher that nobody here made (InstallShield 2015 Limited Edition),
// decoded through the launcher layer to its files, their sizes and their first bytes.
TEST(RealLauncher, TheStreamSampleDecodesToItsKnownFiles) {
    const std::string path = std::string(QF_SAMPLES_DIR) + "/gols/setup.exe";
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr) << path;
    Bytes exe;
    unsigned char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) exe.insert(exe.end(), chunk, chunk + n);
    std::fclose(file);
    ASSERT_EQ(exe.size(), 1762138u);
    auto source = std::make_shared<SharedBytesSource>(exe);

    Launcher launcher;
    Status status = ReadLauncher(*source, launcher);
    ASSERT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(launcher.layout, LauncherLayout::kStream);
    // The stored sizes are the launcher's; the inflated ones what zlib makes of the decoded
    // streams. Both .ini files are UTF-16 text with a byte-order mark, opening with a section.
    struct Expected {
        const char* name;
        std::uint64_t stored, size;
        Bytes head;
    };
    const Expected expected[] = {
        {"0x0409.ini", 4610, 22490, {0xFF, 0xFE, '[', 0, '0', 0, 'x', 0, '0', 0, '4', 0, '0', 0, '9', 0}},
        {"Game of Life Simulator.msi",
         463148,
         984576,
         {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}},  // a compound file
        {"Setup.ini", 1372, 5346, {0xFF, 0xFE, '[', 0, 'I', 0, 'n', 0, 'f', 0, 'o', 0, ']', 0}},
    };
    ASSERT_EQ(launcher.files.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(launcher.files[i].name, expected[i].name);
        EXPECT_EQ(launcher.files[i].storedSize, expected[i].stored);
        auto content = OpenEmbedded(source, launcher.files[i]);
        EXPECT_EQ(content->Size(), expected[i].size);
        const Bytes all = ReadAll(*content);
        ASSERT_EQ(all.size(), expected[i].size);
        EXPECT_TRUE(std::equal(expected[i].head.begin(), expected[i].head.end(), all.begin()));
    }
}

// The overlay and its checks against the file's size.
TEST(Overlay, IsFoundFromTheSectionTableAndStopsAtTheSignature) {
    fixtures::ImageLayout layout;
    const Bytes image = fixtures::ProgramImage(4, &layout);
    Bytes exe = fixtures::WrapInLauncher(image, SampleFiles(), LauncherStyle::kPlain);
    const std::size_t unsignedSize = exe.size();
    fixtures::AppendSignature(exe, 800);
    SharedBytesSource source(exe);
    Overlay overlay;
    ASSERT_TRUE(FindOverlay(source, overlay).ok());
    EXPECT_EQ(overlay.begin, layout.sectionEnds.back());
    EXPECT_GE(overlay.end, unsignedSize);
    EXPECT_EQ(overlay.end, exe.size() - 800);
}

// An unstripped mingw-w64 image keeps a COFF symbol table and its string table after its
// sections: still the program's, not setup data.
TEST(Overlay, BeginsPastACoffSymbolTable) {
    fixtures::ImageLayout layout;
    Bytes image = fixtures::ProgramImage(2, &layout);
    const std::uint32_t symbols = std::uint32_t(image.size());
    Bytes table(3 * 18, 0x41);
    const unsigned char stringsSize[4] = {10, 0, 0, 0};
    table.insert(table.end(), stringsSize, stringsSize + 4);
    table.insert(table.end(), {'a', 0, 'b', 0, 'c', 0});
    image.insert(image.end(), table.begin(), table.end());
    const std::size_t coff = layout.peOffset + 4;
    for (int i = 0; i < 4; ++i) {
        image[coff + 8 + i] = static_cast<unsigned char>(symbols >> (8 * i));
        image[coff + 12 + i] = static_cast<unsigned char>(i == 0 ? 3 : 0);
    }
    const std::vector<LauncherFile> files = SampleFiles();
    SharedBytesSource source(fixtures::WrapInLauncher(image, files, LauncherStyle::kPlain));
    Launcher launcher;
    Status status = ReadLauncher(source, launcher);
    ASSERT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(launcher.overlay.begin, image.size());
    EXPECT_EQ(launcher.files.size(), files.size());
}

TEST(Overlay, BadImagesAreRefusedWithAMessage) {
    fixtures::ImageLayout layout;
    const Bytes image = fixtures::ProgramImage(3, &layout);
    const Bytes exe = fixtures::WrapInLauncher(image, SampleFiles(), LauncherStyle::kObfuscatedBlocks);
    auto patched = [&](std::size_t at, std::uint32_t value, int width, const Bytes* base = nullptr) {
        Bytes copy = base ? *base : exe;
        for (int i = 0; i < width; ++i) copy[at + i] = static_cast<unsigned char>(value >> (8 * i));
        return copy;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        const char* says;
    };
    std::vector<Case> cases = {
        {"empty", Bytes{}, "too short"},
        {"no MZ", patched(0, 'X', 1), "MZ"},
        {"no PE", patched(layout.peOffset, 'X', 1), "PE signature"},
        {"PE offset past the end", patched(0x3C, 0x7FFFFFF0, 4), "runs past"},
        {"no sections", patched(layout.peOffset + 6, 0, 2), "sections"},
        {"too many sections", patched(layout.peOffset + 6, 5000, 2), "sections"},
        {"section table past the end", patched(layout.peOffset + 20, 0xFFF0, 2, &image), "section table"},
        {"section data past the end", patched(layout.sectionTable + 40 + 20, 0xFFFFFF00, 4), "runs past"},
        {"section size past the end", patched(layout.sectionTable + 2 * 40 + 16, 0x7FFFFFFF, 4), "runs past"},
        {"bad optional header", patched(layout.peOffset + 24, 0x1234, 2), "magic"},
        {"no setup data", image, "no setup data"},
    };
    // Truncation at every section boundary: one byte short, and exactly at it (then nothing is
    // appended, or the next section is missing).
    for (std::uint32_t end : layout.sectionEnds) {
        cases.push_back({"cut before a section end", Bytes(exe.begin(), exe.begin() + end - 1), ""});
        if (end != layout.sectionEnds.back())
            cases.push_back({"cut at a section end", Bytes(exe.begin(), exe.begin() + end), ""});
    }
    cases.push_back(
        {"cut inside the section table", Bytes(exe.begin(), exe.begin() + layout.sectionTable + 50), "section table"});
    cases.push_back({"cut inside the PE header", Bytes(exe.begin(), exe.begin() + layout.peOffset + 10), ""});
    cases.push_back(
        {"cut at the image end", Bytes(exe.begin(), exe.begin() + layout.sectionEnds.back()), "no setup data"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SharedBytesSource source(c.bytes);
        Launcher launcher;
        Status status = ReadLauncher(source, launcher);
        EXPECT_FALSE(status.ok());
        EXPECT_NE(status.message.find(c.says), std::string::npos) << status.message;
        EXPECT_TRUE(launcher.files.empty());
    }
}

// Declared entries running past the data, cut files and damaged streams: an error, never a read
// outside the file, never a file reported whole that is not.
TEST(LauncherEntries, SizesBeyondTheDataAreRefused) {
    const Bytes image = fixtures::ProgramImage();
    const std::vector<LauncherFile> files = SampleFiles();
    struct Case {
        LauncherStyle style;
        std::size_t sizeAt;  // offset of the first entry's size field after the image
        int width;
    };
    // Plain: the size text; header layouts: the stored size field of the first entry.
    for (const Case& c :
         {Case{LauncherStyle::kObfuscatedBlocks, 46 + 268, 4}, Case{LauncherStyle::kStream, 46 + 10, 4}}) {
        SCOPED_TRACE(fixtures::StyleName(c.style));
        Bytes exe = fixtures::WrapInLauncher(image, files, c.style);
        for (int i = 0; i < c.width; ++i) exe[image.size() + c.sizeAt + i] = 0xFF;
        SharedBytesSource source(exe);
        Launcher launcher;
        Status status = ReadLauncher(source, launcher);
        EXPECT_FALSE(status.ok());
        EXPECT_NE(status.message.find("runs past the end of the setup data"), std::string::npos) << status.message;
    }
    Bytes plain = fixtures::WrapInLauncher(image, files, LauncherStyle::kPlainShort);
    const std::string sizeText = std::to_string(files[0].data.size());
    auto at = std::search(plain.begin() + image.size(), plain.end(), sizeText.begin(), sizeText.end());
    ASSERT_NE(at, plain.end());
    const std::size_t index = std::size_t(at - plain.begin());
    const std::string huge = "99999999999";
    plain.erase(plain.begin() + index, plain.begin() + index + sizeText.size());
    plain.insert(plain.begin() + index, huge.begin(), huge.end());
    SharedBytesSource source(plain);
    Launcher launcher;
    Status status = ReadLauncher(source, launcher);
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.message.find("runs past"), std::string::npos) << status.message;
}

TEST(LauncherEntries, EveryCutOfTheSetupDataFailsOrStaysInsideTheFile) {
    const Bytes image = fixtures::ProgramImage();
    const std::vector<LauncherFile> files = SampleFiles();
    for (LauncherStyle style : fixtures::kAllLauncherStyles) {
        SCOPED_TRACE(fixtures::StyleName(style));
        const Bytes exe = fixtures::WrapInLauncher(image, files, style);
        for (std::size_t cut = image.size() + 1; cut < exe.size(); cut += 211) {
            auto source = std::make_shared<SharedBytesSource>(Bytes(exe.begin(), exe.begin() + cut));
            Launcher launcher;
            Status status = ReadLauncher(*source, launcher);
            if (!status.ok()) {
                EXPECT_FALSE(status.message.empty());
                continue;
            }
            // Only a plain layout cut between two files still parses: to the files before the cut.
            EXPECT_TRUE(style == LauncherStyle::kPlain || style == LauncherStyle::kPlainShort ||
                        style == LauncherStyle::kPlainAfterDebug)
                << cut;
            ASSERT_LT(launcher.files.size(), files.size()) << cut;
            for (std::size_t i = 0; i < launcher.files.size(); ++i) {
                EXPECT_LE(launcher.files[i].offset + launcher.files[i].storedSize, cut);
                EXPECT_EQ(ReadAll(*OpenEmbedded(source, launcher.files[i])), files[i].data);
            }
        }
    }
}

TEST(LauncherEntries, APlainCabinetMustBeginAsOne) {
    std::vector<LauncherFile> files = SampleFiles();
    files[2].data[0] = 'X';
    SharedBytesSource source(fixtures::WrapInLauncher(fixtures::ProgramImage(), files, LauncherStyle::kPlain));
    Launcher launcher;
    Status status = ReadLauncher(source, launcher);
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.message.find("data1.cab"), std::string::npos) << status.message;
    EXPECT_NE(status.message.find("does not begin as a cabinet"), std::string::npos) << status.message;
}

TEST(LauncherEntries, AppendedTextThatIsNoLayoutIsRefused) {
    Bytes exe = fixtures::ProgramImage();
    const std::string junk = "just some text appended\r\n";
    exe.insert(exe.end(), junk.begin(), junk.end());
    SharedBytesSource source(exe);
    Launcher launcher;
    Status status = ReadLauncher(source, launcher);
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.message.find("no known setup launcher layout"), std::string::npos) << status.message;
}

TEST(LauncherEntries, ADamagedCompressedFileFailsItsReads) {
    const Bytes image = fixtures::ProgramImage();
    std::vector<LauncherFile> files = {{"data1.cab", CabinetLike(200000, 5)}};
    Bytes exe = fixtures::WrapInLauncher(image, files, LauncherStyle::kStream);
    Launcher launcher;
    {
        SharedBytesSource probe(exe);
        ASSERT_TRUE(ReadLauncher(probe, launcher).ok());
    }
    // Damage the middle of the compressed data (obfuscation keeps the damage local).
    const EmbeddedFile& file = launcher.files[0];
    for (std::size_t i = 0; i < 64; ++i) exe[file.offset + file.storedSize / 2 + i] ^= 0xA5;
    auto source = std::make_shared<SharedBytesSource>(exe);
    auto content = OpenEmbedded(source, file);
    Bytes all(files[0].data.size());
    const bool whole = content->ReadAt(0, all.data(), all.size());
    EXPECT_TRUE(!whole || all != files[0].data) << "damage went unnoticed";
    EXPECT_FALSE(whole && content->Size() == all.size() && all == files[0].data);
    // Size() after damage terminates and reads past it fail.
    const std::uint64_t size = content->Size();
    Bytes tail(16);
    EXPECT_FALSE(content->ReadAt(size, tail.data(), tail.size()));
}

}  // namespace
