// SPDX-License-Identifier: MIT
// The window's Win32 input and output for the setup reader: offset reads of the RUU, and files
// on the desktop that appear under their names only when committed.
#include "extraction/DesktopTarget.h"
#include "support/TempFolder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using testsupport::ReadFileBytes;
using testsupport::TempFolder;

namespace {

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((folder + "*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(entry.cFileName);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    return names;
}

// Windows' words for an error code, as FormatMessage gives them, without the closing full stop:
// the reference the pending file's reasons are held against.
std::string SystemWords(DWORD code) {
    char* buffer = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = buffer ? buffer : "";
    LocalFree(buffer);
    while (!text.empty() && std::strchr("\r\n .", text.back()) != nullptr) text.pop_back();
    return text;
}

}  // namespace

TEST(SetupFiles, ReadsExactRangesAndRefusesWhatIsNotThere) {
    TempFolder folder;
    std::string path = folder.MakeFile("setup.exe", "0123456789");
    auto source = extraction::OpenFileForReading(path);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->Size(), 10u);
    char buffer[8] = {};
    ASSERT_TRUE(source->ReadAt(3, buffer, 4));
    EXPECT_EQ(std::string(buffer, 4), "3456");
    EXPECT_TRUE(source->ReadAt(10, buffer, 0));
    EXPECT_FALSE(source->ReadAt(8, buffer, 3));                         // runs past the end: no partial success
    EXPECT_FALSE(source->ReadAt(0xFFFFFFFFFFFFFFF0ull, buffer, 0x20));  // offset + length wraps
    EXPECT_EQ(extraction::OpenFileForReading(folder.Path() + "missing.exe"), nullptr);
}

TEST(SetupFiles, APendingFileAppearsUnderItsNameOnlyWhenCommitted) {
    TempFolder folder;
    folder.MakeFile("rom.zip", "old package");
    extraction::DesktopTarget target(folder.Path());
    {
        std::unique_ptr<setupreader::PendingFile> pending;
        ASSERT_TRUE(target.Create("rom.zip", pending).ok());
        ASSERT_TRUE(pending);
        ASSERT_TRUE(pending->Write("new ", 4).ok());
        ASSERT_TRUE(pending->Write("package", 7).ok());
        // Until the commit the old file stands, whole, beside the temporary one.
        EXPECT_EQ(ReadFileBytes(folder.Path() + "rom.zip"), "old package");
        EXPECT_EQ(FilesIn(folder.Path()).size(), 2u);
        ASSERT_TRUE(pending->Commit().ok());
    }
    EXPECT_EQ(ReadFileBytes(folder.Path() + "rom.zip"), "new package");
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::string>{"rom.zip"});
}

TEST(SetupFiles, AnAbandonedOrRefusedFileLeavesTheFolderAsItWas) {
    TempFolder folder;
    extraction::DesktopTarget target(folder.Path());
    {
        std::unique_ptr<setupreader::PendingFile> pending;
        ASSERT_TRUE(target.Create("rom_01.zip", pending).ok());
        ASSERT_TRUE(pending);
        ASSERT_TRUE(pending->Write("half", 4).ok());
    }  // never committed
    EXPECT_TRUE(FilesIn(folder.Path()).empty());

    // A read-only package the user keeps is not replaced, and no temporary file stays behind.
    std::string kept = folder.MakeFile("rom.zip", "kept");
    SetFileAttributesA(kept.c_str(), FILE_ATTRIBUTE_READONLY);
    {
        std::unique_ptr<setupreader::PendingFile> pending;
        ASSERT_TRUE(target.Create("rom.zip", pending).ok());
        ASSERT_TRUE(pending);
        ASSERT_TRUE(pending->Write("new", 3).ok());
        const setupreader::Status committed = pending->Commit();
        EXPECT_FALSE(committed.ok());
        EXPECT_NE(committed.message.find("read-only"), std::string::npos) << committed.message;
    }
    EXPECT_EQ(ReadFileBytes(kept), "kept");
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::string>{"rom.zip"});
    SetFileAttributesA(kept.c_str(), FILE_ATTRIBUTE_NORMAL);

    std::unique_ptr<setupreader::PendingFile> refused;
    for (const char* path : {"..\\rom.zip", "sub\\rom.zip", "C:rom.zip", ""}) {
        EXPECT_FALSE(target.Create(path, refused).ok()) << path;
        EXPECT_EQ(refused, nullptr) << path;
    }
    EXPECT_FALSE(extraction::DesktopTarget("").Create("rom.zip", refused).ok());
    EXPECT_EQ(refused, nullptr);
}

// A name that cannot be replaced keeps what is there, leaves no temporary file, and the failed
// commit says why: a package another program holds open (an archiver reading it) in Windows' own
// words, a folder of that name in the program's.
TEST(SetupFiles, ACommitThatCannotReplaceSaysWhy) {
    TempFolder folder;
    const std::string held = folder.MakeFile("rom.zip", "held");
    folder.MakeFolder("rom_01.zip");
    HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const struct {
        const char* name;
        std::vector<std::string> reasons;  // any of them
    } cases[] = {
        // Windows refuses the rename as a sharing violation, Wine as a denied access.
        {"rom.zip", {SystemWords(ERROR_SHARING_VIOLATION), SystemWords(ERROR_ACCESS_DENIED)}},
        {"rom_01.zip", {"a folder of that name is there"}},
    };
    extraction::DesktopTarget target(folder.Path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<setupreader::PendingFile> pending;
        ASSERT_TRUE(target.Create(c.name, pending).ok());
        ASSERT_TRUE(pending);
        ASSERT_TRUE(pending->Write("new", 3).ok());
        const setupreader::Status committed = pending->Commit();
        EXPECT_FALSE(committed.ok());
        EXPECT_NE(std::find(c.reasons.begin(), c.reasons.end(), committed.message), c.reasons.end())
            << committed.message;
    }
    CloseHandle(holder);
    EXPECT_EQ(ReadFileBytes(held), "held");
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::string>{"rom.zip"}) << "no temporary file stays";
}
