// SPDX-License-Identifier: MIT
// The file and folder services against real folders.
#include "platform/Files.h"
#include "platform/FolderListing.h"
#include "support/TempFolder.h"
#include "support/WineHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace platform;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;

namespace {

std::vector<std::string> ListAll(const std::string& pattern, unsigned long mask) {
    std::vector<std::string> names;
    EntrySearchState state;
    for (std::string e = EntrySearchBegin(pattern, mask, state); !e.empty(); e = EntrySearchNext(state)) {
        names.push_back(e);
    }
    EntrySearchEnd(state);
    return names;
}

}  // namespace

TEST(SpecialFolders, TempIsThePlatformsTempPathUnchanged) {
    char buffer[MAX_PATH] = {};
    ASSERT_GT(GetTempPathA(MAX_PATH, buffer), 0u);
    EXPECT_EQ(GetSpecialFolder(SpecialFolder::Temp), buffer);
    EXPECT_EQ(GetSpecialFolder(SpecialFolder::Temp).back(), '\\');
}

TEST(SpecialFolders, DesktopEndsInBackslashAndExists) {
    std::string desktop = GetSpecialFolder(SpecialFolder::Desktop);
    ASSERT_FALSE(desktop.empty());
    EXPECT_EQ(desktop.back(), '\\');
    DWORD attributes = GetFileAttributesA(desktop.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(SpecialFolders, RedirectionAddsTheBackslashAndCanBeUndone) {
    std::string platformDesktop = GetSpecialFolder(SpecialFolder::Desktop);
    RedirectSpecialFolder(SpecialFolder::Desktop, std::string("C:\\somewhere"));
    EXPECT_EQ(GetSpecialFolder(SpecialFolder::Desktop), "C:\\somewhere\\");
    RedirectSpecialFolder(SpecialFolder::Desktop, std::string());
    EXPECT_EQ(GetSpecialFolder(SpecialFolder::Desktop), "");
    RedirectSpecialFolder(SpecialFolder::Desktop, std::nullopt);
    EXPECT_EQ(GetSpecialFolder(SpecialFolder::Desktop), platformDesktop);
}

TEST(FileServices, ExistenceAndDelete) {
    TempFolder temp;
    std::string file = temp.MakeFile("a.bin", "new bytes");
    std::string folder = temp.MakeFolder("sub");
    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(FileExists(folder.substr(0, folder.size() - 1)));  // a folder counts
    EXPECT_FALSE(FileExists(temp.Path() + "missing.bin"));
    EXPECT_TRUE(FileExists(temp.Path() + "A.BIN"));  // matched as the file system matches names

    std::string target = temp.MakeFile("b.bin", "old");
    EXPECT_TRUE(DeleteFileAt(target));
    EXPECT_FALSE(FileExists(target));
    EXPECT_FALSE(DeleteFileAt(target));
    EXPECT_FALSE(DeleteFileAt(folder.substr(0, folder.size() - 1)));  // folders are not deleted
}

TEST(FileServices, ReadOnlyFileIsNotDeleted) {
    TempFolder temp;
    std::string file = temp.MakeFile("ro.zip");
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(DeleteFileAt(file));
    EXPECT_TRUE(FileExists(file));
}

TEST(EntrySearch, FolderMaskListsOnlyFoldersDotsIncluded) {
    TempFolder temp;
    temp.MakeFile("file1.txt");
    temp.MakeFile("file2.zip");
    EXPECT_EQ(ListAll(temp.Path() + "*.*", FILE_ATTRIBUTE_DIRECTORY), (std::vector<std::string>{".", ".."}));

    temp.MakeFolder("Sub");
    std::string hidden = temp.MakeFolder("Hid");
    SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY);
    std::vector<std::string> names = ListAll(temp.Path() + "*.*", FILE_ATTRIBUTE_DIRECTORY);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "Hid", "Sub"}));
}

TEST(EntrySearch, ListingEndsCleanlyAndRestarts) {
    TempFolder temp;
    temp.MakeFolder("only");
    EntrySearchState state;
    std::vector<std::string> first;
    for (std::string e = EntrySearchBegin(temp.Path() + "*.*", FILE_ATTRIBUTE_DIRECTORY, state); !e.empty();
         e = EntrySearchNext(state)) {
        first.push_back(e);
    }
    EXPECT_EQ(first.size(), 3u);
    EXPECT_FALSE(state.handle);             // closed itself at the end
    EXPECT_EQ(EntrySearchNext(state), "");  // and stays ended
    EntrySearchEnd(state);                  // harmless afterwards

    // Begin on a state still open mid-listing starts over from the first entry.
    std::string firstName = EntrySearchBegin(temp.Path() + "*.*", FILE_ATTRIBUTE_DIRECTORY, state);
    EntrySearchNext(state);
    EXPECT_EQ(EntrySearchBegin(temp.Path() + "*.*", FILE_ATTRIBUTE_DIRECTORY, state), firstName);
    EntrySearchEnd(state);
    EXPECT_FALSE(state.handle);
}

TEST(EntrySearch, MissingFolderAndOverlongPatternListNothing) {
    TempFolder temp;
    EntrySearchState state;
    EXPECT_EQ(EntrySearchBegin(temp.Path() + "nope\\*.*", FILE_ATTRIBUTE_DIRECTORY, state), "");
    EXPECT_FALSE(state.handle);
    std::string longPattern = temp.Path() + std::string(300, 'x') + "\\*.*";
    EXPECT_EQ(EntrySearchBegin(longPattern, FILE_ATTRIBUTE_DIRECTORY, state), "");
    EXPECT_FALSE(FileExists(temp.Path() + std::string(300, 'x')));
}

TEST(LinkOrCopy, SameVolumeGivesAHardLinkThatOutlivesTheSource) {
    TempFolder temp;
    std::string source = temp.MakeFile("tmp\\rom.zip", "package bytes");
    std::string desktop = temp.MakeFolder("desk");
    std::string target = desktop + "rom.zip";
    temp.MakeFile("desk\\rom.zip", "an older package");

    ASSERT_TRUE(LinkOrCopyFile(source, target));
    FileIdentity a, b;
    ASSERT_TRUE(GetFileIdentity(source, a));
    ASSERT_TRUE(GetFileIdentity(target, b));
    EXPECT_EQ(a, b);  // one file, two names

    // Linking again over a name that is already a link to the same file still works; a plain
    // copy onto a link of its own source would fail.
    EXPECT_FALSE(CopyFileA(source.c_str(), target.c_str(), FALSE));
    EXPECT_TRUE(LinkOrCopyFile(source, target));

    ASSERT_TRUE(DeleteFileAt(source));
    EXPECT_EQ(ReadFileBytes(target), "package bytes");
}

TEST(LinkOrCopy, AnotherDeviceFallsBackToACopyWithProgress) {
    std::string other = testsupport::MakeFolderOnOtherDevice();
    if (other.empty()) GTEST_SKIP() << "no second device";
    TempFolder temp;
    // Bytes that tell every position apart (offset mod 251, a prime, so no power-of-two block
    // repeats them), and a size that is no whole number of blocks.
    std::string contents(3 * 1024 * 1024 + 1234, '\0');
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i % 251);
    std::string source = temp.MakeFile("rom.zip", contents);
    std::uint64_t lastDone = 0, total = 0;
    int calls = 0;
    bool ok = LinkOrCopyFile(source, other + "rom.zip", [&](std::uint64_t done, std::uint64_t all) {
        EXPECT_GE(done, lastDone);
        lastDone = done;
        total = all;
        ++calls;
    });
    FileIdentity a, b;
    bool sameFile = GetFileIdentity(source, a) && GetFileIdentity(other + "rom.zip", b) && a == b;
    std::string copied = ReadFileBytes(other + "rom.zip");
    testsupport::RemoveTree(other);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(sameFile);
    EXPECT_TRUE(copied == contents) << "the copy differs from its source";
    EXPECT_GT(calls, 0);
    EXPECT_EQ(total, contents.size());
    EXPECT_EQ(lastDone, contents.size());
}

TEST(LinkOrCopy, FailuresAreReported) {
    TempFolder temp;
    std::string source = temp.MakeFile("rom.zip");
    EXPECT_FALSE(LinkOrCopyFile(temp.Path() + "missing.zip", temp.Path() + "out.zip"));
    EXPECT_FALSE(LinkOrCopyFile(source, temp.Path() + "no\\such\\folder\\rom.zip"));
    // A folder is no package: nothing to link or copy.
    std::string folder = temp.MakeFolder("dir.zip");
    EXPECT_FALSE(LinkOrCopyFile(folder.substr(0, folder.size() - 1), temp.Path() + "out.zip"));
    // A read-only file in the way cannot be replaced.
    std::string blocked = temp.MakeFile("desk\\rom.zip", "old");
    SetFileAttributesA(blocked.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(LinkOrCopyFile(source, blocked));
    EXPECT_EQ(ReadFileBytes(blocked), "old");
}

// --- Listings read from an open folder ------------------------------------------------------

TEST(FolderListing, EntriesMatchWhatALookupByPathFinds) {
    TempFolder temp;
    std::string folder = temp.MakeFolder("F");
    temp.MakeFile("F\\ROM.ZIP");
    temp.MakeFile("F\\A rather long file name.package");
    temp.MakeFolder("F\\Sub");
    OpenFolder open = OpenFolder::AtPath(folder);
    ASSERT_TRUE(open);
    std::vector<ListedEntry> entries;
    ASSERT_TRUE(open.List(entries));
    ASSERT_EQ(entries.size(), 3u);  // "." and ".." are left out

    // Each entry's identity is the one GetFileIdentity reports for its path.
    FileIdentity own;
    ASSERT_TRUE(open.Identity(own));
    for (const ListedEntry& entry : entries) {
        std::string ansi;
        ASSERT_TRUE(AnsiEntryName(entry.name, ansi));
        FileIdentity byPath;
        ASSERT_TRUE(GetFileIdentity(folder + ansi, byPath)) << ansi;
        EXPECT_EQ(byPath, (FileIdentity{own.volume, static_cast<unsigned long>(entry.fileId >> 32),
                                        static_cast<unsigned long>(entry.fileId & 0xFFFFFFFFu)}))
            << ansi;
    }

    // A name matches an entry exactly when a lookup of folder\name finds something: any case,
    // the short name of a long one, and names merely alike do not.
    wchar_t shortPath[MAX_PATH] = {};
    ASSERT_GT(
        GetShortPathNameW(std::wstring(folder.begin(), folder.end()).append(L"A rather long file name.package").c_str(),
                          shortPath, MAX_PATH),
        0u);
    std::wstring shortName = shortPath;
    shortName = shortName.substr(shortName.rfind(L'\\') + 1);
    for (std::wstring name :
         {std::wstring(L"rom.zip"), std::wstring(L"Rom.Zip"), std::wstring(L"rom.zi"), std::wstring(L"rom.zip.bak"),
          std::wstring(L"sub"), shortName, std::wstring(L"a rather long file name.PACKAGE")}) {
        std::string ansi(name.begin(), name.end());
        bool listed =
            std::any_of(entries.begin(), entries.end(), [&](const ListedEntry& e) { return EntryNamed(e, name); });
        EXPECT_EQ(listed, FileExists(folder + ansi)) << ansi;
    }

    // Opened inside its parent by the listed name, a subfolder is the same folder.
    auto sub = std::find_if(entries.begin(), entries.end(), [](const ListedEntry& e) { return e.name == L"Sub"; });
    ASSERT_NE(sub, entries.end());
    FileIdentity inside, byPath;
    ASSERT_TRUE(OpenFolder::Inside(open, sub->name).Identity(inside));
    ASSERT_TRUE(GetFileIdentity(folder + "Sub", byPath));
    EXPECT_EQ(inside, byPath);
    EXPECT_FALSE(OpenFolder::Inside(open, L"Missing"));
}

TEST(FolderListing, AnsiNamesComeBackOnlyWhenTheCodePageHoldsThem) {
    std::string ansi;
    EXPECT_TRUE(AnsiEntryName(L"Plain_Name 1", ansi));
    EXPECT_EQ(ansi, "Plain_Name 1");
    EXPECT_FALSE(AnsiEntryName(L"\u0E01\u0E02", ansi));  // Thai: in neither code page 1252 nor 936
    EXPECT_FALSE(AnsiEntryName(L"", ansi));
}
