// SPDX-License-Identifier: MIT
// The names the Windows tool refuses, checked natively: a table of what Windows' documentation
// ("Naming Files, Paths, and Namespaces") says it cannot hold or reads as something else, names
// close to them that it holds, and the extraction of everything asking its target about every
// path before it writes anything.
#include "fixtures/CabinetWriter.h"
#include "fixtures/LauncherWriter.h"
#include "setupreader/Setup.h"
#include "tool/WindowsNames.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using fixtures::Bytes;

// A path and a piece of the message the tool must give for it; the check is a substring search, so
// because need only be a fragment such as "drive" or a quoted character.
struct Refused {
    const char* path;
    const char* because;  // a part of the reason given
};

// Device names are caught with or without an extension, in any case and in any folder component
// (Docs\CON\readme.txt); a trailing dot or space is refused on a folder (dir.\file.txt) as well as
// on the last name.
const Refused kRefused[] = {
    {"CON", "reserved device"},
    {"con", "reserved device"},
    {"PRN.txt", "reserved device"},
    {"aux.tar.gz", "reserved device"},
    {"Nul", "reserved device"},
    {"NUL .txt", "reserved device"},
    {"COM1", "reserved device"},
    {"com9.log", "reserved device"},
    {"COM0", "reserved device"},
    {"LPT1", "reserved device"},
    {"lpt9.zip", "reserved device"},
    {"COM\xC2\xB9", "reserved device"},  // COM with a superscript one
    {"CONOUT$", "reserved device"},
    {"Docs\\CON\\readme.txt", "reserved device"},
    {"Docs\\aux", "reserved device"},
    {"file.txt:stream", "\":\""},
    {"file.txt::$DATA", "\":\""},
    {"C:\\Windows\\evil.dll", "drive"},
    {"C:evil.dll", "drive"},
    {"\\Windows\\evil.dll", "absolute"},
    {"/etc/passwd", "absolute"},
    {"..\\evil.txt", "climbs"},
    {"Docs\\..\\..\\evil.txt", "climbs"},
    {".\\x", "climbs"},
    {"trailing.", "dot or a space"},
    {"trailing ", "dot or a space"},
    {"dir.\\file.txt", "dot or a space"},
    {"dir \\file.txt", "dot or a space"},
    {"...", "dot or a space"},
    {"a<b", "'<'"},
    {"a>b", "'>'"},
    {"a\"b", "'\"'"},
    {"a|b", "'|'"},
    {"a?b", "'?'"},
    {"a*b", "'*'"},
    {"a/b", "'/'"},
    {"tab\there", "control character"},
    {"bell\x07", "control character"},
    {"Docs\\\\x", "empty name"},
    {"Docs\\", "empty name"},
    {"", "empty"},
};

// Names that come close and that Windows holds as they are.
const char* const kHeld[] = {
    "rom.zip",
    "Disk1\\setup.ini",
    "CONSOLE.txt",
    "conf",
    "COM10",
    "LPT",
    "NULL.dat",
    "my con.txt",
    "CON_backup",
    ".hidden",
    "..name",
    "a.b.c",
    " leading space",
    "\xE4\xB8\xAD\xE6\x96\x87\\\xE8\xAF\xB4\xE6\x98\x8E.txt",  // 中文\说明.txt
    "[brackets] & {braces} #1 %TEMP% ~$x",
};

// An empty problem string means the path is held; a refused path must yield a message containing
// its row's fragment, and SCOPED_TRACE tags any failure with that path.
TEST(WindowsNames, RefusedWithTheirReason) {
    for (const Refused& r : kRefused) {
        SCOPED_TRACE(r.path);
        const std::string problem = tool::WindowsPathProblem(r.path);
        EXPECT_NE(problem.find(r.because), std::string::npos) << problem;
    }
}

// Each near miss must come back as the empty string, the same value the refusal table reads as
// held.
TEST(WindowsNames, CloseNamesAreHeld) {
    for (const char* path : kHeld) EXPECT_EQ(tool::WindowsPathProblem(path), "") << path;
}

// The limit counts UTF-16 units per component, not bytes: 255 'x' pass and 256 fail, and 255
// three-byte characters (765 bytes) after the "Docs\" folder still pass, while one more 'x' makes
// 256 units.
TEST(WindowsNames, ComponentsUpTo255Utf16UnitsAreHeld) {
    EXPECT_EQ(tool::WindowsPathProblem(std::string(255, 'x')), "");
    EXPECT_NE(tool::WindowsPathProblem(std::string(256, 'x')), "");
    // 中 is one UTF-16 unit in three bytes; 😀 two units in four.
    std::string chinese;
    for (int i = 0; i < 255; ++i) chinese += "\xE4\xB8\xAD";
    EXPECT_EQ(tool::WindowsPathProblem("Docs\\" + chinese), "");
    EXPECT_NE(tool::WindowsPathProblem("Docs\\" + chinese + "x"), "");
    // 128 four-byte characters are 256 units; dropping the first four bytes removes one whole
    // character, leaving 127 × 2 = 254 units.
    std::string emoji;
    for (int i = 0; i < 128; ++i) emoji += "\xF0\x9F\x98\x80";
    EXPECT_NE(tool::WindowsPathProblem(emoji), "") << "256 units";
    EXPECT_EQ(tool::WindowsPathProblem(emoji.substr(4)), "") << "254 units";
}

// A folder in memory that refuses what Windows would, and records every file begun in it.
class WindowsLikeTarget : public setupreader::FolderTarget {
public:
    // Every path handed to Create lands here, so an empty set proves no file was started.
    std::set<std::string> begun;

    // Refuses exactly what WindowsPathProblem refuses, with its message as the failure text.
    setupreader::Status Refusal(const std::string& path) override {
        const std::string problem = tool::WindowsPathProblem(path);
        return problem.empty() ? setupreader::Status::Success() : setupreader::Status::Fail(problem);
    }
    // Accepts every path and hands back a pending file that throws its bytes away; only the path
    // matters to these tests.
    setupreader::Status Create(const std::string& path, std::unique_ptr<setupreader::PendingFile>& out) override {
        begun.insert(path);
        out = std::make_unique<Pending>();
        return setupreader::Status::Success();
    }
    bool Remove(const std::string&) override { return true; }

private:
    class Pending : public setupreader::PendingFile {
    public:
        setupreader::Status Write(const void*, std::size_t) override { return setupreader::Status::Success(); }
        setupreader::Status Commit() override { return setupreader::Status::Success(); }
    };
};

// Writes a cabinet in memory from the entries, wraps every file the writer produced into a plain
// launcher around a program image, and opens that as a setup; a failure at either step is reported
// through EXPECT, and callers check the pointer before use.
std::unique_ptr<setupreader::Setup> OpenRuu(const std::vector<fixtures::CabinetEntry>& entries) {
    fixtures::MemoryOutput output;
    std::string error;
    EXPECT_TRUE(fixtures::WriteCabinet({}, entries, output, nullptr, &error)) << error;
    std::vector<fixtures::LauncherFile> files;
    for (const auto& [name, bytes] : output.files) files.push_back({name, bytes});
    auto source = std::make_unique<fixtures::SharedBytesSource>(
        fixtures::WrapInLauncher(fixtures::ProgramImage(), files, fixtures::LauncherStyle::kPlain));
    std::unique_ptr<setupreader::Setup> setup;
    const setupreader::Status status = setupreader::OpenSetup(std::move(source), nullptr, setup);
    EXPECT_TRUE(status.ok()) << status.message;
    return setup;
}

// Each cabinet pairs a harmless first file with one hostile name or folder, so a refusal that came
// only after writing would leave "first.txt" in begun.
TEST(WindowsNames, EverythingIsRefusedBeforeAnyFileIsBegun) {
    for (const auto& [name, directory] : {std::pair<const char*, const char*>{"CON.txt", ""},
                                          {"x.txt", "LPT1"},
                                          {"a:b", ""},
                                          {"end.", "Docs"},
                                          {"q?.txt", ""}}) {
        SCOPED_TRACE(name);
        const auto setup = OpenRuu({fixtures::MakeEntry("first.txt", "", "Files", 100, 1),
                                    fixtures::MakeEntry(name, directory, "Files", 100, 2)});
        ASSERT_TRUE(setup);
        WindowsLikeTarget target;
        std::vector<std::string> placed;
        // placed collects what extraction reports as written; it must stay empty when the run is
        // refused.
        const setupreader::Status status = setupreader::ExtractAll(*setup, target, {}, &placed);
        // The message must name the hostile file and also say that nothing was extracted.
        EXPECT_NE(status.message.find(name), std::string::npos) << status.message;
        EXPECT_NE(status.message.find("nothing was extracted"), std::string::npos) << status.message;
        // The streamed name is only built when the check fails, so begin() is read only when the
        // set holds something.
        EXPECT_TRUE(target.begun.empty()) << *target.begun.begin();
        EXPECT_TRUE(placed.empty());
    }
    // The same cabinet without the hostile file is extracted whole: the refusal is the name's.
    const auto setup = OpenRuu({fixtures::MakeEntry("first.txt", "", "Files", 100, 1),
                                fixtures::MakeEntry("CONSOLE.txt", "Docs", "Files", 100, 2)});
    ASSERT_TRUE(setup);
    WindowsLikeTarget target;
    EXPECT_TRUE(setupreader::ExtractAll(*setup, target, {}, nullptr).ok());
    // Paths come back under the "Files" group with the entry's folder between, and the launcher's
    // own cabinet and header are placed under "_launcher_" too.
    EXPECT_EQ(target.begun, (std::set<std::string>{"Files\\first.txt", "Files\\Docs\\CONSOLE.txt",
                                                   "_launcher_\\data1.cab", "_launcher_\\data1.hdr"}));
}

}  // namespace
