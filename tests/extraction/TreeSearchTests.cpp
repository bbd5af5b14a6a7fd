// SPDX-License-Identifier: MIT
// The package walk over real folder trees: which files are met, what is done, what is returned.
#include "extraction/TreeSearch.h"
#include "platform/Files.h"
#include "support/TempFolder.h"
#include "support/WineHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <vector>

using namespace extraction;
using platform::FileExists;
using platform::SpecialFolder;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;

namespace {

// The walk for one name, then each hit placed on the desktop as the run places its hits; true
// when a hit lay directly inside one of the root's immediate subfolders.
bool Place(const std::string& root, const std::string& name, PlacementReport* report = nullptr) {
    PlacementReport local;
    NameHits found = FindInTree(root, {name}).front();
    PlaceOnDesktop(found, name, report ? *report : local);
    return found.direct;
}

// The clean-up for one name; the walk's answer for it, asked before anything is deleted.
bool Delete(const std::string& root, const std::string& name) {
    bool direct = FindInTree(root, {name}).front().direct;
    DeleteFromTree(root, std::vector<std::string>{name});
    return direct;
}

// A Temp tree and a desktop of the test's own.
class TreeSearch : public ::testing::Test {
protected:
    void SetUp() override {
        root = temp.MakeFolder("Temp");
        desktop = temp.MakeFolder("Desktop");
        platform::RedirectSpecialFolder(SpecialFolder::Desktop, desktop);
    }
    void TearDown() override { platform::RedirectSpecialFolder(SpecialFolder::Desktop, std::nullopt); }

    std::string File(const std::string& relative, const std::string& contents = "package") {
        return temp.MakeFile("Temp\\" + relative, contents);
    }
    std::string Folder(const std::string& relative) { return temp.MakeFolder("Temp\\" + relative); }

    // The platform's listing order of a folder's subfolders, dot entries left out: the walk
    // takes that order, and on a Unix file system it is not the order of creation.
    std::vector<std::string> Order(const std::string& relative = "") {
        std::vector<std::string> names;
        platform::EntrySearchState state;
        for (std::string e = platform::EntrySearchBegin(root + relative + "*.*", FILE_ATTRIBUTE_DIRECTORY, state);
             !e.empty(); e = platform::EntrySearchNext(state)) {
            if (e[0] != '.') names.push_back(e);
        }
        platform::EntrySearchEnd(state);
        return names;
    }

    std::vector<std::string> Hits(const std::string& name) { return FindInTree(root, {name}).front().hits; }

    TempFolder temp;
    std::string root;
    std::string desktop;
};

}  // namespace

TEST_F(TreeSearch, FilesOfTheRootItselfAreNeverMet) {
    File("rom.zip");
    EXPECT_FALSE(Place(root, "rom.zip"));
    EXPECT_FALSE(Delete(root, "rom.zip"));
    EXPECT_TRUE(FileExists(root + "rom.zip"));
    EXPECT_FALSE(FileExists(desktop + "rom.zip"));
}

TEST_F(TreeSearch, HitInAnImmediateSubfolderEndsTheRootsListing) {
    for (const char* name : {"A", "B", "C", "D"}) File(std::string(name) + "\\rom.zip", name);
    std::vector<std::string> order = Order();
    ASSERT_EQ(order.size(), 4u);

    PlacementReport report;
    EXPECT_TRUE(Place(root, "rom.zip", &report));
    EXPECT_EQ(report.hits, 1);
    EXPECT_EQ(report.placed, 1);
    EXPECT_EQ(ReadFileBytes(desktop + "rom.zip"), order[0]);

    EXPECT_TRUE(Delete(root, "rom.zip"));
    EXPECT_FALSE(FileExists(root + order[0] + "\\rom.zip"));
    for (size_t i = 1; i < order.size(); ++i) EXPECT_TRUE(FileExists(root + order[i] + "\\rom.zip")) << order[i];
}

TEST_F(TreeSearch, DeeperHitIsActedOnButGivesFalse) {
    File("A\\B\\rom.zip", "deep");
    Folder("C\\D");
    PlacementReport report;
    EXPECT_FALSE(Place(root, "rom.zip", &report));
    EXPECT_EQ(report.hits, 1);
    EXPECT_EQ(ReadFileBytes(desktop + "rom.zip"), "deep");
    EXPECT_FALSE(Delete(root, "rom.zip"));
    EXPECT_FALSE(FileExists(root + "A\\B\\rom.zip"));
}

TEST_F(TreeSearch, EveryDeepCopyIsMetAndTheLastOneWinsOnTheDesktop) {
    File("A\\X\\rom.zip", "from A");
    File("C\\Y\\rom.zip", "from C");
    std::vector<std::string> order = Order();
    ASSERT_EQ(order.size(), 2u);
    std::string firstSub = order[0] == "A" ? "X" : "Y";
    std::string secondSub = order[0] == "A" ? "Y" : "X";

    EXPECT_EQ(Hits("rom.zip"), (std::vector<std::string>{root + order[0] + "\\" + firstSub + "\\rom.zip",
                                                         root + order[1] + "\\" + secondSub + "\\rom.zip"}));
    PlacementReport report;
    EXPECT_FALSE(Place(root, "rom.zip", &report));
    EXPECT_EQ(report.hits, 2);
    EXPECT_EQ(report.placed, 2);
    EXPECT_EQ(ReadFileBytes(desktop + "rom.zip"), "from " + order[1]);
}

TEST_F(TreeSearch, CandidateIsTestedBeforeTheDescentAndStopsOnlyItsLevel) {
    // P holds the file directly and deeper down: the direct one ends P's listing.
    File("P\\rom.zip", "direct");
    File("P\\Q\\rom.zip", "below");
    EXPECT_EQ(Hits("rom.zip"), (std::vector<std::string>{root + "P\\rom.zip"}));

    // Inside A the first listed subfolder that holds the file ends A's loop, while the walk
    // of the root goes on to B.
    TempFolder other;
    root = other.MakeFolder("T");
    File("A\\S1\\rom.zip");
    File("A\\S2\\rom.zip");
    File("B\\S3\\rom.zip");
    std::vector<std::string> inA = Order("A\\");
    std::vector<std::string> top = Order();
    std::vector<std::string> expected;
    for (const std::string& t : top) {
        expected.push_back(t == "A" ? root + "A\\" + inA[0] + "\\rom.zip" : root + "B\\S3\\rom.zip");
    }
    EXPECT_EQ(Hits("rom.zip"), expected);
}

TEST_F(TreeSearch, DotFoldersArePassedOverAtAnyDepth) {
    File(".cache\\rom.zip");
    File(".cache\\deep\\rom.zip");
    File("A\\.hidden\\rom.zip");
    EXPECT_TRUE(Hits("rom.zip").empty());
    EXPECT_FALSE(Delete(root, "rom.zip"));
    EXPECT_TRUE(FileExists(root + ".cache\\rom.zip"));
    EXPECT_TRUE(FileExists(root + "A\\.hidden\\rom.zip"));
}

TEST_F(TreeSearch, HiddenAndSystemFoldersAreWalked) {
    std::string hidden = Folder("H");
    File("H\\I\\rom.zip");
    SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    EXPECT_EQ(Hits("rom.zip"), (std::vector<std::string>{root + "H\\I\\rom.zip"}));
}

TEST_F(TreeSearch, PackageNamesMatchAsTheFileSystemMatches) {
    File("A\\ROM_01.ZIP", "upper");
    EXPECT_TRUE(Place(root, "rom_01.zip"));
    EXPECT_EQ(ReadFileBytes(desktop + "rom_01.zip"), "upper");
}

TEST_F(TreeSearch, AFolderNamedLikeThePackageIsAHitThatPlacesNothing) {
    Folder("A\\rom.zip");
    Folder("B");
    PlacementReport report;
    EXPECT_TRUE(Place(root, "rom.zip", &report));
    EXPECT_EQ(report.hits, 1);
    EXPECT_EQ(report.placed, 0);
    EXPECT_FALSE(FileExists(desktop + "rom.zip"));
    EXPECT_TRUE(Delete(root, "rom.zip"));
    EXPECT_TRUE(FileExists(root + "A\\rom.zip"));
}

TEST_F(TreeSearch, ReadOnlyPackageIsMetButStays) {
    std::string file = File("A\\rom_02.zip");
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(Delete(root, "rom_02.zip"));
    EXPECT_TRUE(FileExists(file));
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(TreeSearch, FailedPlacementStillCountsAsAHit) {
    File("A\\rom.zip");
    platform::RedirectSpecialFolder(SpecialFolder::Desktop, temp.Path() + "NoSuchDesktop");
    PlacementReport report;
    EXPECT_TRUE(Place(root, "rom.zip", &report));
    EXPECT_EQ(report.hits, 1);
    EXPECT_EQ(report.placed, 0);

    // No desktop folder at all: nothing is placed anywhere, the hit still counts.
    platform::RedirectSpecialFolder(SpecialFolder::Desktop, std::string());
    report = {};
    EXPECT_TRUE(Place(root, "rom.zip", &report));
    EXPECT_EQ(report.placed, 0);
    EXPECT_FALSE(FileExists(testsupport::ProgramFolder() + "rom.zip"));
}

TEST_F(TreeSearch, MissingOrEmptyRootDoesNothing) {
    File("A\\rom.zip");
    EXPECT_FALSE(Place(root + "Missing\\", "rom.zip"));
    EXPECT_FALSE(Delete(root + "Missing\\", "rom.zip"));
    // With an empty root the pattern would name the current folder: nothing is walked.
    ASSERT_TRUE(SetCurrentDirectoryA(root.c_str()));
    EXPECT_FALSE(Delete("", "rom.zip"));
    SetCurrentDirectoryA(testsupport::ProgramFolder().c_str());
    EXPECT_TRUE(FileExists(root + "A\\rom.zip"));
    EXPECT_FALSE(FileExists(desktop + "rom.zip"));
}

TEST_F(TreeSearch, CandidateBeyondThePathLimitTestsAbsent) {
    // Build a chain whose candidate path passes 260 bytes with the wide \\?\ calls, which have
    // no such limit; the walk, bound to the ANSI calls, must neither meet nor delete it.
    std::string folder = root;
    while (folder.size() < 240) folder += std::string(20, 'd') + "\\";
    std::wstring wide = L"\\\\?\\" + std::wstring(folder.begin(), folder.end());
    std::wstring built = L"\\\\?\\" + std::wstring(root.begin(), root.end());
    for (size_t at = built.size(); at < wide.size(); at = wide.find(L'\\', at) + 1) {
        CreateDirectoryW(wide.substr(0, wide.find(L'\\', at)).c_str(), nullptr);
    }
    std::wstring deeper = wide + L"eeeeeeeeeeeeeeeeeeeeeeeeeeeeee\\";
    ASSERT_TRUE(CreateDirectoryW(deeper.c_str(), nullptr));
    std::wstring package = deeper + L"rom.zip";
    HANDLE file = CreateFileW(package.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);

    EXPECT_TRUE(Hits("rom.zip").empty());
    EXPECT_FALSE(Delete(root, "rom.zip"));
    EXPECT_NE(GetFileAttributesW(package.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(package.c_str());
}

TEST_F(TreeSearch, LinkCyclesAreWalkedOnce) {
    if (!testsupport::RunningUnderWine()) GTEST_SKIP() << "needs host symlinks";
    File("A\\B\\C\\rom.zip");
    Folder("D");
    // Two links back up the tree at different levels: followed blindly they would make the
    // walk double at every level until the path limit.
    ASSERT_TRUE(testsupport::MakeUnixSymlink(root + "A\\up", root));
    ASSERT_TRUE(testsupport::MakeUnixSymlink(root + "A\\B\\back", root + "A"));
    ASSERT_TRUE(testsupport::MakeUnixSymlink(root + "D\\again", root + "A\\B"));
    // Under Wine the link lists as a folder, so the walk really meets it.
    std::vector<std::string> inA = Order("A\\");
    ASSERT_NE(std::find(inA.begin(), inA.end(), "up"), inA.end());

    std::vector<std::string> hits = Hits("rom.zip");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NE(hits[0].find("\\C\\rom.zip"), std::string::npos);
    EXPECT_FALSE(Delete(root, "rom.zip"));
    EXPECT_FALSE(FileExists(root + "A\\B\\C\\rom.zip"));
}

// --- One walk for several names against one walk per name -----------------------------------

namespace {

const std::vector<std::string> kNames = {"rom.zip", "rom_01.zip", "rom_02.zip"};

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// A random Temp tree: plain, dot, hidden and package-named folders, a name outside the ANSI code
// page, package files in any case at any depth, files that merely look like packages, links
// back up and across (under Wine), and a chain of folders that passes the path limit with a
// package at every level around it.
class GeneratedTree {
public:
    GeneratedTree(const std::string& root, unsigned seed) : root_(Wide(root)), rootAnsi_(root), random_(seed) {
        std::vector<std::wstring> folders = {L""};
        for (int i = 0; i < 60; ++i) {
            const std::wstring& parent = folders[Pick(folders.size())];
            std::wstring name = FolderName(i);
            std::wstring path = parent + name + L"\\";
            if (!CreateDirectoryW((root_ + path).c_str(), nullptr)) continue;
            folders.push_back(path);
            if (Pick(10) == 0) SetFileAttributesW((root_ + path).c_str(), FILE_ATTRIBUTE_HIDDEN);
            if (IsAscii(path)) asciiFolders_.push_back(path);
        }
        static const wchar_t* kFiles[] = {L"rom.zip",    L"ROM.ZIP",     L"rom_01.zip", L"Rom_01.Zip", L"ROM_02.zip",
                                          L"rom_02.ZIP", L"rom.zip.bak", L"xrom.zip",   L"rom_03.zip"};
        for (const std::wstring& folder : folders) {
            for (int k = 0; k < 2; ++k) {
                if (Pick(3) == 0) PutFile(folder + kFiles[Pick(std::size(kFiles))]);
            }
        }
        if (testsupport::RunningUnderWine()) {
            for (int k = 0; k < 3; ++k) {
                std::wstring from = asciiFolders_[Pick(asciiFolders_.size())];
                std::wstring to = asciiFolders_[Pick(asciiFolders_.size())];
                std::string link = rootAnsi_ + Narrow(from) + "link" + std::to_string(k);
                testsupport::MakeUnixSymlink(link, rootAnsi_ + Narrow(to));
            }
        }
        std::wstring chain = asciiFolders_[Pick(asciiFolders_.size())];
        while ((root_ + chain).size() < MAX_PATH + 30) {
            chain += std::wstring(9 + Pick(4), L'k') + L"\\";
            CreateDirectoryW((L"\\\\?\\" + root_ + chain).c_str(), nullptr);
            if ((root_ + chain).size() > MAX_PATH - 40) PutFile(chain + kFiles[Pick(6)]);
        }
    }
    ~GeneratedTree() { testsupport::RemoveTreeWide(L"\\\\?\\" + root_); }

private:
    size_t Pick(size_t count) { return static_cast<size_t>(random_() % count); }

    std::wstring FolderName(int i) {
        std::wstring number = std::to_wstring(i);
        switch (Pick(12)) {
        case 0: return L"." + number;
        case 1: return Pick(2) ? L"rom.zip" : L"ROM_01.ZIP";
        case 2: return L"\u0E01\u0E02" + number;  // Thai: in neither code page 1252 nor 936
        case 3: return L"Dir" + number;
        default: return L"d" + number;
        }
    }

    void PutFile(const std::wstring& relative) {
        HANDLE file =
            CreateFileW((L"\\\\?\\" + root_ + relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }

    static bool IsAscii(const std::wstring& text) {
        return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x80; });
    }
    static std::string Narrow(const std::wstring& ascii) { return std::string(ascii.begin(), ascii.end()); }

    std::wstring root_;
    std::string rootAnsi_;
    std::mt19937 random_;
    std::vector<std::wstring> asciiFolders_ = {L""};
};

}  // namespace

namespace {

// The reference the walk is held to: its rules written out plainly over the bare ANSI calls,
// sharing no code with it. In each folder the subfolders are taken in listing order, dot folders
// passed over; a subfolder met before (by its identity, through a link) is skipped; its
// candidate is looked up before any descent into it, and a hit ends the folder's loop.
class NaiveWalk {
public:
    explicit NaiveWalk(std::string name) : name_(std::move(name)) {}

    NameHits Run(const std::string& root) {
        FirstVisit(root);
        Visit(root, true);
        return result_;
    }

private:
    static bool Exists(const std::string& path) {
        WIN32_FIND_DATAA entry;
        HANDLE find = FindFirstFileA(path.c_str(), &entry);
        if (find == INVALID_HANDLE_VALUE) return false;
        FindClose(find);
        return true;
    }

    // False for a folder already visited; a folder without a readable identity is walked.
    bool FirstVisit(const std::string& folder) {
        HANDLE handle = CreateFileA(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return true;
        BY_HANDLE_FILE_INFORMATION info;
        bool known = GetFileInformationByHandle(handle, &info);
        CloseHandle(handle);
        if (!known) return true;
        std::string key = std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
                          std::to_string(info.nFileIndexLow);
        if (std::find(seen_.begin(), seen_.end(), key) != seen_.end()) return false;
        seen_.push_back(key);
        return true;
    }

    void Visit(const std::string& folder, bool atRoot) {
        std::vector<std::string> subfolders;
        WIN32_FIND_DATAA entry;
        HANDLE find = FindFirstFileA((folder + "*.*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) subfolders.push_back(entry.cFileName);
            } while (FindNextFileA(find, &entry));
            FindClose(find);
        }
        for (const std::string& sub : subfolders) {
            if (sub[0] == '.') continue;
            std::string child = folder + sub + "\\";
            if (!FirstVisit(child)) continue;
            if (Exists(child + name_)) {
                result_.hits.push_back(child + name_);
                if (atRoot) result_.direct = true;
                return;
            }
            Visit(child, false);
        }
    }

    std::string name_;
    std::vector<std::string> seen_;
    NameHits result_;
};

}  // namespace

TEST_F(TreeSearch, OneWalkForAllNamesMeetsWhatOneWalkPerNameMeets) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        TempFolder area;
        std::string tree = area.MakeFolder("T");
        GeneratedTree generated(tree, seed);

        std::vector<NameHits> together = FindInTree(tree, kNames);
        ASSERT_EQ(together.size(), kNames.size());
        size_t total = 0;
        for (size_t n = 0; n < kNames.size(); ++n) {
            // The reference: the naive walk for the name alone. The walk for one name, and the walk
            // that looks every candidate up by its path, must meet the same.
            NameHits alone = NaiveWalk(kNames[n]).Run(tree);
            EXPECT_EQ(together[n].hits, alone.hits) << "seed " << seed << ", " << kNames[n];
            EXPECT_EQ(together[n].direct, alone.direct) << "seed " << seed << ", " << kNames[n];
            EXPECT_EQ(FindInTree(tree, {kNames[n]}).front().hits, alone.hits) << "seed " << seed << ", " << kNames[n];
            EXPECT_EQ(FindInTree(tree, {kNames[n]}, Lookup::ByPath).front().hits, alone.hits)
                << "seed " << seed << ", " << kNames[n];
            total += alone.hits.size();
        }
        // The run's search may end at a direct hit of the whole package: its own result stays
        // exact, and the halves' results are exact whenever it asks for them.
        std::vector<NameHits> search = FindInTree(tree, kNames, Lookup::FromListing, true);
        EXPECT_EQ(search[0].hits, together[0].hits) << "seed " << seed;
        EXPECT_EQ(search[0].direct, together[0].direct) << "seed " << seed;
        if (!together[0].direct) {
            EXPECT_EQ(search[1].hits, together[1].hits) << "seed " << seed;
            EXPECT_EQ(search[2].hits, together[2].hits) << "seed " << seed;
        }
        EXPECT_GT(total, 0u) << "seed " << seed << " made a tree without a hit";
    }
}
