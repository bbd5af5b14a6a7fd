// The setup reader's Win32 inputs and outputs: offset reads, and files that appear under their
// names only when committed.
#include "extraction/SetupFiles.h"
#include "support/TempFolder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

using testsupport::ReadFileBytes;
using testsupport::TempFolder;

namespace {

// Lists only plain files directly inside the folder, not subfolders, so a temporary file left
// beside a package is counted. The folder must end in a backslash because "*" is appended
// directly. A failed search returns an empty list, and the names come back in whatever order the
// search gives.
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

}  // namespace

// ReadAt succeeds only when the whole range lies inside the file. A zero-length read at offset 10,
// equal to Size(), is allowed. Reading 3 bytes at 8 would need byte 10 and fails outright rather
// than returning 2. 0xFFFFFFFFFFFFFFF0 + 0x20 overflows 64 bits and must also be refused.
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

// Only a bare name resolves, relative to the cabinet's folder. Parent steps with either separator,
// a drive path, ".." and the empty name all give null, and secret.txt one level up would show any
// escape.
TEST(SetupFiles, FolderFilesOpenOnlyPlainNamesBesideTheCabinet) {
    TempFolder folder;
    folder.MakeFile("cab\\data2.cab", "volume 2");
    folder.MakeFile("secret.txt", "not a volume");
    extraction::FolderFiles siblings(folder.Path() + "cab\\");
    EXPECT_NE(siblings.Open("data2.cab"), nullptr);
    for (const char* name : {"..\\secret.txt", "../secret.txt", "C:\\Windows\\win.ini", "..", ""}) {
        EXPECT_EQ(siblings.Open(name), nullptr) << name;
    }
}

// Create writes into a temporary file in the same folder, and only Commit puts it under the
// requested name.
TEST(SetupFiles, APendingFileAppearsUnderItsNameOnlyWhenCommitted) {
    TempFolder folder;
    folder.MakeFile("rom.zip", "old package");
    extraction::DesktopTarget target(folder.Path());
    setupreader::Status failure;
    {
        auto pending = target.Create("rom.zip", failure);
        ASSERT_TRUE(pending);
        ASSERT_TRUE(pending->Write("new ", 4));
        ASSERT_TRUE(pending->Write("package", 7));
        // Until the commit the old file stands, whole, beside the temporary one.
        EXPECT_EQ(ReadFileBytes(folder.Path() + "rom.zip"), "old package");
        // The two files are the untouched old rom.zip and the pending temporary file.
        EXPECT_EQ(FilesIn(folder.Path()).size(), 2u);
        ASSERT_TRUE(pending->Commit());
    }
    EXPECT_EQ(ReadFileBytes(folder.Path() + "rom.zip"), "new package");
    // After the pending object is destroyed past its commit, only the committed name remains and
    // the temporary file is gone.
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::string>{"rom.zip"});
}

// Destroying an uncommitted pending file removes its temporary file, and a failed commit leaves
// neither a change nor a leftover.
TEST(SetupFiles, AnAbandonedOrRefusedFileLeavesTheFolderAsItWas) {
    TempFolder folder;
    extraction::DesktopTarget target(folder.Path());
    setupreader::Status failure;
    {
        auto pending = target.Create("rom_01.zip", failure);
        ASSERT_TRUE(pending);
        ASSERT_TRUE(pending->Write("half", 4));
    }  // never committed
    EXPECT_TRUE(FilesIn(folder.Path()).empty());

    // A read-only package the user keeps is not replaced, and no temporary file stays behind.
    std::string kept = folder.MakeFile("rom.zip", "kept");
    SetFileAttributesA(kept.c_str(), FILE_ATTRIBUTE_READONLY);
    {
        auto pending = target.Create("rom.zip", failure);
        ASSERT_TRUE(pending);
        ASSERT_TRUE(pending->Write("new", 3));
        EXPECT_FALSE(pending->Commit());
    }
    EXPECT_EQ(ReadFileBytes(kept), "kept");
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::string>{"rom.zip"});
    // Clears read-only so the temporary folder can be deleted at the end of the test.
    SetFileAttributesA(kept.c_str(), FILE_ATTRIBUTE_NORMAL);

    // Any name with a separator, a drive prefix (even drive-relative) or no characters is refused
    // before a file is made.
    for (const char* path : {"..\\rom.zip", "sub\\rom.zip", "C:rom.zip", ""}) {
        EXPECT_EQ(target.Create(path, failure), nullptr) << path;
    }
    // A target with an empty folder path refuses every name.
    EXPECT_EQ(extraction::DesktopTarget("").Create("rom.zip", failure), nullptr);
}
