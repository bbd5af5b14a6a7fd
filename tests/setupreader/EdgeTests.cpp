// SPDX-License-Identifier: MIT
// Every bound the reader checks on a crafted input, at its edge: the last byte inside is taken,
// the first byte outside is refused with its message. Only a crafted input reaches these bounds,
// so each is built here by moving one structure of a written setup to the very end of its file.
#include "fixtures/CabinetWriter.h"
#include "fixtures/LauncherWriter.h"
#include "fixtures/LittleEndianPut.h"
#include "setupreader/Cabinet.h"
#include "launcher/Launcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

using fixtures::Bytes;
using fixtures::CabinetEntry;
using fixtures::LauncherFile;
using fixtures::LauncherStyle;
using fixtures::Put32;
using setupreader::Status;
using Files = std::map<std::string, std::vector<std::uint8_t>>;

std::uint32_t Get32(const std::vector<std::uint8_t>& bytes, std::uint64_t at) {
    return bytes.at(at) | (bytes.at(at + 1) << 8) | (bytes.at(at + 2) << 16) |
           (static_cast<std::uint32_t>(bytes.at(at + 3)) << 24);
}
std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// The cabinet header's structures, each reached through an offset: one of them is copied to the
// end of data1.hdr and its offset pointed at the copy, so that it ends exactly at the header's
// end. `Move` returns the copy's offset in the file. The InstallShield 5 file table (offsets of
// the directory names, then of the file descriptors) cannot move, since everything it points
// at must lie after it: the header is cut at its end instead, leaving the names behind it.
struct HeaderCase {
    const char* what;  // the region as the reader's message names it
    unsigned major;
    std::function<std::uint64_t(std::vector<std::uint8_t>& hdr, std::uint64_t descriptor)> move;
    const char* atTheEdge;  // null: the cabinet opens and every file comes out
};

std::uint64_t CopyToEnd(std::vector<std::uint8_t>& hdr, std::uint64_t from, std::size_t length) {
    const std::uint64_t at = hdr.size();
    hdr.insert(hdr.end(), hdr.begin() + static_cast<std::ptrdiff_t>(from),
               hdr.begin() + static_cast<std::ptrdiff_t>(from + length));
    return at;
}

std::uint64_t MoveGroupEntry(std::vector<std::uint8_t>& hdr, std::uint64_t d) {
    const std::uint64_t at = CopyToEnd(hdr, d + Get32(hdr, d + 0x3e), 12);
    Put32(hdr, d + 0x3e, static_cast<std::uint32_t>(at - d));
    return at;
}

// A group descriptor is read up to its file range: the name's offset, 0x12 (version 6) or 0x48
// (version 5) bytes, then the first and the last file.
std::function<std::uint64_t(std::vector<std::uint8_t>&, std::uint64_t)> MoveGroupDescriptor(std::size_t length) {
    return [length](std::vector<std::uint8_t>& hdr, std::uint64_t d) {
        const std::uint64_t entry = d + Get32(hdr, d + 0x3e);
        const std::uint64_t at = CopyToEnd(hdr, d + Get32(hdr, entry + 4), length);
        Put32(hdr, entry + 4, static_cast<std::uint32_t>(at - d));
        return at;
    };
}

// Version 6: the descriptors' table, 0x57 bytes a file, found from the file table.
std::uint64_t MoveDescriptorTable(std::vector<std::uint8_t>& hdr, std::uint64_t d) {
    const std::uint64_t table = d + Get32(hdr, d + 0x0c);
    const std::uint64_t at = CopyToEnd(hdr, table + Get32(hdr, d + 0x2c), 0x57 * Get32(hdr, d + 0x28));
    Put32(hdr, d + 0x2c, static_cast<std::uint32_t>(at - table));
    return at;
}

// Version 5 (word 0x01005201): the last file's 0x3A-byte descriptor, found through its slot in
// the file table after the directories'.
std::uint64_t MoveLastDescriptorV5(std::vector<std::uint8_t>& hdr, std::uint64_t d) {
    const std::uint64_t table = d + Get32(hdr, d + 0x0c);
    const std::uint64_t slot = table + 4 * (Get32(hdr, d + 0x1c) + Get32(hdr, d + 0x28) - 1);
    const std::uint64_t at = CopyToEnd(hdr, table + Get32(hdr, slot), 0x3a);
    Put32(hdr, slot, static_cast<std::uint32_t>(at - table));
    return at;
}

// The file table cut at its end: 4 bytes a directory and, in version 5, 4 a file.
std::function<std::uint64_t(std::vector<std::uint8_t>&, std::uint64_t)> CutAfterFileTable(bool withFiles) {
    return [withFiles](std::vector<std::uint8_t>& hdr, std::uint64_t d) {
        const std::uint64_t table = d + Get32(hdr, d + 0x0c);
        hdr.resize(table + 4 * (Get32(hdr, d + 0x1c) + (withFiles ? Get32(hdr, d + 0x28) : 0)));
        return table;
    };
}

TEST(Edges, EachRegionOfTheCabinetHeaderEndingAtTheHeadersEnd) {
    const HeaderCase cases[] = {
        {"file group entry", 6, MoveGroupEntry, nullptr},
        {"file group entry", 5, MoveGroupEntry, nullptr},
        {"file group descriptor", 6, MoveGroupDescriptor(4 + 0x12 + 8), nullptr},
        {"file group descriptor", 5, MoveGroupDescriptor(4 + 0x48 + 8), nullptr},
        {"file descriptors", 6, MoveDescriptorTable, nullptr},
        {"descriptor of file 2", 5, MoveLastDescriptorV5, nullptr},
        {"file table", 5, CutAfterFileTable(true), "directory name at"},
        {"file table", 6, CutAfterFileTable(false), "directory name at"},
    };
    const std::vector<CabinetEntry> entries = {fixtures::MakeEntry("a.txt", "", "Files", 3000, 1),
                                               fixtures::MakeEntry("b.txt", "Docs", "Files", 200, 2),
                                               fixtures::MakeEntry("c.txt", "Docs", "Files", 70000, 3)};
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", version " + std::to_string(c.major));
        fixtures::CabinetOptions options;
        options.major = c.major;
        fixtures::MemoryOutput output;
        fixtures::CabinetReport report;
        ASSERT_TRUE(fixtures::WriteCabinet(options, entries, output, &report));
        std::vector<std::uint8_t>& hdr = output.files.at("data1.hdr");
        const std::uint64_t at = c.move(hdr, report.descriptorOffset);
        for (bool oneByteShort : {false, true}) {
            SCOPED_TRACE(oneByteShort ? "one byte past the end" : "ending at the end");
            Files files = output.files;
            std::vector<std::uint8_t>& cut = files.at("data1.hdr");
            if (oneByteShort) cut.pop_back();
            // The common header declares the cabinet descriptor to end no later than the file.
            const std::uint64_t room = cut.size() - report.descriptorOffset;
            if (Get32(cut, 16) > room) Put32(cut, 16, static_cast<std::uint32_t>(room));
            fixtures::MemoryVolumes volumes(files);
            std::unique_ptr<setupreader::Cabinet> cabinet;
            const Status opened = setupreader::OpenCabinet(volumes, cabinet);
            if (oneByteShort) {
                EXPECT_NE(
                    opened.message.find(std::string(c.what) + " at " + Hex(at) + " runs past the end of data1.hdr"),
                    std::string::npos)
                    << opened.message;
            } else if (c.atTheEdge) {
                EXPECT_NE(opened.message.find(c.atTheEdge), std::string::npos) << opened.message;
            } else {
                ASSERT_TRUE(opened.ok()) << opened.message;
                ASSERT_EQ(cabinet->Files().size(), entries.size());
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    fixtures::VectorSink sink;
                    EXPECT_TRUE(cabinet->Extract(cabinet->Files()[i], sink).ok()) << i;
                    EXPECT_EQ(sink.bytes_, fixtures::PatternBytes(entries[i].seed, entries[i].size)) << i;
                }
            }
        }
    }
}

// A launcher file's data ends where the setup data ends: at the file's end, or where an
// Authenticode signature begins. The signature here begins right after the last file's data, or
// one byte before its end; unsigned, the file is cut one byte short instead.
TEST(Edges, ALauncherFilesDataEndingAtTheEndOfTheSetupData) {
    fixtures::ImageLayout layout;
    const Bytes image = fixtures::ProgramImage(3, &layout);
    const std::vector<LauncherFile> files = {{"setup.ini", Bytes(40, 's')}, {"rom.zip", fixtures::NoiseBytes(3000, 8)}};
    for (LauncherStyle style : fixtures::kAllLauncherStyles) {
        const Bytes unsignedExe = fixtures::WrapInLauncher(image, files, style);
        for (bool signedExe : {false, true}) {
            for (std::size_t past : {0, 1}) {
                SCOPED_TRACE(std::string(fixtures::StyleName(style)) + (signedExe ? ", signed" : "") +
                             (past ? ", one byte past" : ", ending at the end"));
                Bytes exe = unsignedExe;
                const std::uint64_t end = exe.size() - past;
                if (signedExe) {
                    exe.insert(exe.end(), 64, 0x30);
                    Put32(exe, layout.securityEntry, static_cast<std::uint32_t>(end));
                    Put32(exe, layout.securityEntry + 4, static_cast<std::uint32_t>(exe.size() - end));
                } else {
                    exe.resize(end);
                }
                auto source = std::make_shared<fixtures::SharedBytesSource>(exe);
                setupreader::launcher::Launcher launcher;
                const Status status = setupreader::launcher::ReadLauncher(*source, launcher);
                if (past) {
                    EXPECT_NE(status.message.find("embedded file \"rom.zip\""), std::string::npos) << status.message;
                    EXPECT_NE(status.message.find("runs past the end of the setup data at " + Hex(end)),
                              std::string::npos)
                        << status.message;
                    continue;
                }
                ASSERT_TRUE(status.ok()) << status.message;
                ASSERT_EQ(launcher.files.size(), 2u);
                auto content = setupreader::launcher::OpenEmbedded(source, launcher.files[1]);
                Bytes read(files[1].data.size());
                ASSERT_EQ(content->Size(), read.size());
                ASSERT_TRUE(content->ReadAt(0, read.data(), read.size()));
                EXPECT_EQ(read, files[1].data);
            }
        }
    }
}

// An "ISSetupStream" entry's UTF-16 name is read into a buffer of the ceiling's size: 260
// characters are read, 261 refused before a byte of the name is.
TEST(Edges, AStreamEntrysNameAtItsCeiling) {
    const std::size_t ceiling = setupreader::launcher::kMaxEmbeddedName / 2;
    for (LauncherStyle style : {LauncherStyle::kStream, LauncherStyle::kStreamV4}) {
        for (std::size_t length : {ceiling, ceiling + 1}) {
            SCOPED_TRACE(std::string(fixtures::StyleName(style)) + ", " + std::to_string(length) + " characters");
            const std::string name = std::string(length - 4, 'n') + ".ini";
            fixtures::SharedBytesSource source(
                fixtures::WrapInLauncher(fixtures::ProgramImage(), {{name, Bytes(10, 'x')}}, style));
            setupreader::launcher::Launcher launcher;
            const Status status = setupreader::launcher::ReadLauncher(source, launcher);
            if (length > ceiling) {
                EXPECT_NE(status.message.find("declares a name of " + std::to_string(2 * length) + " bytes"),
                          std::string::npos)
                    << status.message;
                continue;
            }
            ASSERT_TRUE(status.ok()) << status.message;
            ASSERT_EQ(launcher.files.size(), 1u);
            EXPECT_EQ(launcher.files[0].name, name);
        }
    }
}

}  // namespace
