// SPDX-License-Identifier: MIT
// quillfen-extract end to end: the built tool run as a process on generated RUUs and cabinets in
// fresh temporary folders; its outputs, exit codes and the files it leaves.
#include "fixtures/CabinetWriter.h"
#include "fixtures/LauncherWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <ftw.h>
#include <pty.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using fixtures::Bytes;
using fixtures::CabinetEntry;
using fixtures::CabinetOptions;
using FileMap = std::map<std::string, std::vector<std::uint8_t>>;

class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qf-tool-XXXXXX";
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() {
        if (!path_.empty())
            nftw(
                path_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return std::remove(p); }, 16,
                FTW_DEPTH | FTW_PHYS);
    }
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Bytes ReadBytes(const std::string& path) {
    const std::string text = ReadText(path);
    return Bytes(text.begin(), text.end());
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs the tool (or `program`, built from its sources) in `folder` with stdout and stderr sent
// to files (never a terminal), with the environment variable `setting` ("NAME=value") when given.
ToolRun RunTool(const std::string& folder, const std::vector<std::string>& args, const char* program = QF_TOOL_PATH,
                const char* setting = nullptr) {
    const std::string outPath = folder + "/.tool-stdout", errPath = folder + "/.tool-stderr";
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(folder.c_str()) != 0) _exit(127);
        if (setting) putenv(const_cast<char*>(setting));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    ToolRun run;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.out = ReadText(outPath);
    run.err = ReadText(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return run;
}

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

CabinetEntry Entry(const char* name, const char* directory, const char* group, std::uint64_t size, std::uint32_t seed) {
    return fixtures::MakeEntry(name, directory, group, size, seed);
}

FileMap Cabinet(const std::vector<CabinetEntry>& entries, fixtures::CabinetReport* report = nullptr,
                CabinetOptions options = {}) {
    fixtures::MemoryOutput output;
    std::string error;
    EXPECT_TRUE(fixtures::WriteCabinet(options, entries, output, report, &error)) << error;
    return output.files;
}

// What WriteRuu puts in the launcher's table, in its order: a setup.ini, then the cabinet's parts.
std::vector<fixtures::LauncherFile> LauncherFilesAround(const FileMap& cabinet) {
    std::vector<fixtures::LauncherFile> files = {{"setup.ini", Bytes{'[', 'x', ']'}}};
    for (const auto& [name, bytes] : cabinet) files.push_back({name, bytes});
    return files;
}

std::string WriteRuu(const TempFolder& temp, const FileMap& cabinet, fixtures::LauncherStyle style,
                     const std::string& name = "RUU_Test.exe") {
    const std::string path = temp / name;
    WriteBytes(path, fixtures::WrapInLauncher(fixtures::ProgramImage(), LauncherFilesAround(cabinet), style));
    return path;
}

// Runs a command as root of a user and mount namespace of its own, where it may mount a file
// system of a given size or read-only that binds root as it binds anyone.
constexpr char kUnshare[] = "/usr/bin/unshare";

bool MountNamespacesAllowed() {
    TempFolder probe;
    return access(kUnshare, X_OK) == 0 && RunTool(probe.Path(), {"-rm", "true"}, kUnshare).exitCode == 0;
}

// A group's folder as unshield names it by default: spaces, <, >, [ and ] made _.
std::string GroupFolder(const std::string& group) {
    std::string folder = group;
    for (char& c : folder)
        if (c == ' ' || c == '<' || c == '>' || c == '[' || c == ']') c = '_';
    return folder;
}

TEST(Tool, PlacesThePackageInTheCurrentFolderByDefault) {
    TempFolder temp;
    const std::vector<CabinetEntry> entries = fixtures::StandardEntries(false);
    const std::string ruu = WriteRuu(temp, Cabinet(entries), fixtures::LauncherStyle::kObfuscatedBlocks);
    ASSERT_EQ(mkdir((temp / "here").c_str(), 0755), 0);
    const ToolRun run = RunTool(temp / "here", {ruu});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "rom.zip\n");
    EXPECT_EQ(run.err.find("extracting"), std::string::npos) << "progress only on a terminal";
    EXPECT_EQ(Listing(temp / "here"), std::vector<std::string>{"rom.zip"});
    const CabinetEntry& rom = entries[6];
    ASSERT_EQ(rom.name, "rom.zip");
    EXPECT_EQ(ReadBytes(temp / "here/rom.zip"), fixtures::PatternBytes(rom.seed, rom.size));
}

// FILE as most people type it, a bare name in the current folder, and a name starting with '-'
// after "--", which without it is read as options (-dash.exe is -d ash.exe, by GNU rules).
TEST(Tool, TakesABareFileNameAndOperandsAfterADoubleDash) {
    TempFolder temp;
    const std::vector<CabinetEntry> entries = fixtures::StandardEntries(false);
    WriteRuu(temp, Cabinet(entries), fixtures::LauncherStyle::kPlain, "RUU_Test.exe");
    WriteRuu(temp, Cabinet(entries), fixtures::LauncherStyle::kPlain, "-dash.exe");
    const CabinetEntry& rom = entries[6];
    ASSERT_EQ(rom.name, "rom.zip");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* placedIn;  // the folder rom.zip must be in; null: none
        const char* words;     // in stdout (exit 0) or stderr
    } cases[] = {
        {{"RUU_Test.exe", "bare"}, 0, "bare", "rom.zip"},
        {{"--", "-dash.exe", "dashed"}, 0, "dashed", "rom.zip"},
        {{"--list", "--", "-dash.exe"}, 0, nullptr, "rom.zip"},
        {{"-dash.exe", "refused"}, 2, nullptr, "refused: No such file"},
        {{"-xdash.exe"}, 1, nullptr, "unknown option -x"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunTool(temp.Path(), c.args);
        const std::string label = testing::PrintToString(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << label << ": " << run.err;
        EXPECT_NE((c.exitCode == 0 ? run.out : run.err).find(c.words), std::string::npos) << label;
        if (c.placedIn)
            EXPECT_EQ(ReadBytes(temp / (std::string(c.placedIn) + "/rom.zip")),
                      fixtures::PatternBytes(rom.seed, rom.size))
                << label;
    }
    EXPECT_EQ(Listing(temp.Path()), (std::vector<std::string>{"-dash.exe", "RUU_Test.exe", "bare", "dashed"}));
}

// The number of inflating threads changes nothing of what is placed.
TEST(Tool, AnyWorkerCountPlacesTheSameBytes) {
    TempFolder temp;
    CabinetOptions options;
    options.blockSize = 0x400;
    const std::vector<CabinetEntry> entries = {Entry("rom.zip", "", fixtures::kSupportGroup, 300000, 5)};
    const std::string ruu = WriteRuu(temp, Cabinet(entries, nullptr, options), fixtures::LauncherStyle::kStream);
    for (const char* workers : {"--workers=1", "--workers=7"}) {
        SCOPED_TRACE(workers);
        const ToolRun run = RunTool(temp.Path(), {workers, ruu, temp.Path()});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ReadBytes(temp / "rom.zip"), fixtures::PatternBytes(5, 300000));
        std::remove((temp / "rom.zip").c_str());
    }
}

TEST(Tool, PlacesBothHalvesInDirAndReplacesOldOnes) {
    TempFolder temp;
    const std::vector<CabinetEntry> entries = {Entry("setup.inx", "", "Program Executable Files", 300, 1),
                                               Entry("rom_01.zip", "", fixtures::kSupportGroup, 90000, 2),
                                               Entry("rom_02.zip", "", fixtures::kSupportGroup, 40000, 3)};
    const std::string ruu = WriteRuu(temp, Cabinet(entries), fixtures::LauncherStyle::kStream);
    ASSERT_EQ(mkdir((temp / "out").c_str(), 0755), 0);
    WriteBytes(temp / "out/rom_01.zip", {'o', 'l', 'd'});
    const ToolRun run = RunTool(temp.Path(), {ruu, "out"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "rom_01.zip\nrom_02.zip\n");
    EXPECT_EQ(Listing(temp / "out"), (std::vector<std::string>{"rom_01.zip", "rom_02.zip"}));
    EXPECT_EQ(ReadBytes(temp / "out/rom_01.zip"), fixtures::PatternBytes(2, 90000));
    EXPECT_EQ(ReadBytes(temp / "out/rom_02.zip"), fixtures::PatternBytes(3, 40000));
}

TEST(Tool, ListsTheLaunchersFilesThenTheCabinetsSizePathAndGroupPerLine) {
    TempFolder temp;
    const std::vector<CabinetEntry> entries = fixtures::StandardEntries(true);
    const FileMap cabinet = Cabinet(entries);
    const std::string ruu = WriteRuu(temp, cabinet, fixtures::LauncherStyle::kPlain);
    const ToolRun run = RunTool(temp.Path(), {"--list", ruu});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string expected;
    for (const fixtures::LauncherFile& file : LauncherFilesAround(cabinet))
        expected += std::to_string(file.data.size()) + "\t" + file.name + "\t<launcher>\n";
    for (const CabinetEntry& e : entries)
        expected += std::to_string(e.size) + "\t" + (e.directory.empty() ? e.name : e.directory + "\\" + e.name) +
                    "\t" + e.group + "\n";
    EXPECT_EQ(run.out, expected);
    EXPECT_NE(run.err.find("plain layout"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("cabinet header version 6"), std::string::npos) << run.err;
    EXPECT_EQ(Listing(temp.Path()), std::vector<std::string>{"RUU_Test.exe"}) << "--list writes nothing";
}

TEST(Tool, AllPutsCabinetFilesUnderTheirGroupsAndTheLaunchersFilesApart) {
    TempFolder temp;
    const std::vector<CabinetEntry> entries = fixtures::StandardEntries(false);
    const FileMap cabinet = Cabinet(entries);
    const std::string ruu = WriteRuu(temp, cabinet, fixtures::LauncherStyle::kPlainUnicode);
    ASSERT_EQ(mkdir((temp / "all").c_str(), 0755), 0);
    const ToolRun run = RunTool(temp.Path(), {"--all", ruu, "all"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const CabinetEntry& e : entries) {
        std::string path = GroupFolder(e.group) + "/" + (e.directory.empty() ? e.name : e.directory + "/" + e.name);
        for (char& c : path) c = c == '\\' ? '/' : c;
        EXPECT_EQ(ReadBytes(temp / ("all/" + path)), fixtures::PatternBytes(e.seed, e.size)) << path;
        EXPECT_NE(run.out.find(path + "\n"), std::string::npos) << path;
    }
    std::vector<std::string> launcherNames;
    for (const fixtures::LauncherFile& file : LauncherFilesAround(cabinet)) {
        EXPECT_EQ(ReadBytes(temp / ("all/_launcher_/" + file.name)), file.data) << file.name;
        launcherNames.push_back(file.name);
    }
    std::sort(launcherNames.begin(), launcherNames.end());
    EXPECT_EQ(Listing(temp / "all/_launcher_"), launcherNames);
    EXPECT_EQ(Listing(temp / "all"),
              (std::vector<std::string>{"Program_Executable_Files", "Tail_Files",
                                        "_Support_Language_Independent_OS_Independent_Files", "_launcher_"}));
}

// Files of one name in several groups (a setup's language DLLs, a driver for each system) each
// keep their own bytes; two that would still land on one path stop everything before a write.
TEST(Tool, AllNeverWritesTwoFilesToOnePath) {
    struct Case {
        const char* what;
        std::vector<CabinetEntry> entries;
        const char* clash;  // null: no clash, every file lands
    };
    const Case cases[] = {
        {"one name in two groups",
         {Entry("ser2pl.sys", "", "Vista_Backup", 300, 1), Entry("ser2pl.sys", "", "Win2K_XP", 200, 2)},
         nullptr},
        {"names differing only in case",
         {Entry("Readme.txt", "Docs", "Files", 30, 1), Entry("README.TXT", "docs", "Files", 20, 2)},
         "Files/docs/README.TXT"},
        {"groups that make one folder",
         {Entry("a.dll", "", "<Support>English Files", 30, 1), Entry("a.dll", "", "_Support_English_Files", 20, 2)},
         "_Support_English_Files/a.dll"},
        {"a file where a folder must go",
         {Entry("Docs", "", "Files", 30, 1), Entry("a.txt", "Docs", "Files", 20, 2)},
         "Files/Docs/a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const std::string ruu = WriteRuu(temp, Cabinet(c.entries), fixtures::LauncherStyle::kPlain);
        ASSERT_EQ(mkdir((temp / "all").c_str(), 0755), 0);
        const ToolRun run = RunTool(temp.Path(), {"--all", ruu, "all"});
        if (!c.clash) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            for (const CabinetEntry& e : c.entries)
                EXPECT_EQ(ReadBytes(temp / ("all/" + GroupFolder(e.group) + "/" + e.name)),
                          fixtures::PatternBytes(e.seed, e.size));
            continue;
        }
        EXPECT_EQ(run.exitCode, 4) << run.err;
        std::string clash = c.clash;
        std::replace(clash.begin(), clash.end(), '/', '\\');
        EXPECT_NE(run.err.find("two files would land on \"" + clash + "\""), std::string::npos) << run.err;
        for (const CabinetEntry& e : c.entries)  // both sources named
            EXPECT_NE(run.err.find(e.name + ", group \"" + e.group + "\""), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Listing(temp / "all"), std::vector<std::string>{}) << "nothing written";
    }
}

TEST(Tool, TakesACabinetDirectlyWithItsVolumesBeside) {
    for (bool headerInCabinet : {false, true}) {
        SCOPED_TRACE(headerInCabinet ? "data1.cab with its header" : "data1.hdr");
        TempFolder temp;
        ASSERT_EQ(mkdir((temp / "Disk1").c_str(), 0755), 0);
        CabinetOptions options;
        options.major = 5;
        options.headerInCabinet = headerInCabinet;
        const std::vector<CabinetEntry> entries = fixtures::StandardEntries(false);
        for (auto& [name, bytes] : Cabinet(entries, nullptr, options)) {
            std::string upper = name;  // volumes found regardless of case
            if (name == "data2.cab") upper = "DATA2.CAB";
            WriteBytes(temp / ("Disk1/" + upper), bytes);
        }
        const ToolRun run = RunTool(temp.Path(), {headerInCabinet ? "Disk1/data1.cab" : "Disk1/data1.hdr"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ReadBytes(temp / "rom.zip"), fixtures::PatternBytes(entries[6].seed, entries[6].size));
        const ToolRun all = RunTool(temp.Path(), {"--all", "Disk1/data1.cab", "Disk1"});
        EXPECT_EQ(all.exitCode, 0) << all.err;
    }
}

TEST(Tool, ErrorsHaveClearMessagesAndTheirExitCodes) {
    TempFolder temp;
    const std::string ruu = WriteRuu(temp, Cabinet(fixtures::StandardEntries(false)), fixtures::LauncherStyle::kPlain);
    WriteRuu(temp, Cabinet({Entry("setup.inx", "", "Program Executable Files", 100, 1)}),
             fixtures::LauncherStyle::kPlain, "nopackage.exe");
    WriteBytes(temp / "bare.exe", fixtures::ProgramImage());
    WriteBytes(temp / "notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* says;  // on stderr (or stdout for --help)
    };
    const Case cases[] = {
        {"help", {"--help"}, 0, "Exit codes"},
        {"no arguments", {}, 1, "Usage"},
        {"unknown option", {"--frobnicate", ruu}, 1, "unknown option"},
        {"--list and --all", {"--list", "--all", ruu}, 1, "exclude"},
        {"no worker", {"--workers=0", ruu}, 1, "--workers"},
        {"a worker count that is no number", {"--workers=many", ruu}, 1, "--workers"},
        {"too many operands", {ruu, "a", "b"}, 1, "Usage"},
        {"missing file", {temp / "absent.exe"}, 2, "No such file"},
        {"a folder", {temp.Path()}, 2, "not a regular file"},
        {"text file", {temp / "notes.txt"}, 2, "neither a Windows program"},
        {"program without setup data", {temp / "bare.exe"}, 2, "no setup data"},
        {"no package", {temp / "nopackage.exe"}, 3, "no flash package"},
        {"DIR below a file", {ruu, temp / "notes.txt/sub"}, 5, "notes.txt"},
        {"DIR below a file, its parents missing", {ruu, temp / "notes.txt/sub/deeper"}, 5, "notes.txt"},
        {"DIR that is a file", {ruu, temp / "notes.txt"}, 5, "notes.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = RunTool(temp.Path(), c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE((run.err + run.out).find(c.says), std::string::npos) << run.err;
        if (c.exitCode != 0) EXPECT_EQ(run.out, "") << "nothing placed";
    }
    EXPECT_EQ(Listing(temp.Path()),
              (std::vector<std::string>{"RUU_Test.exe", "bare.exe", "nopackage.exe", "notes.txt"}));
}

// As unshield -d and unzip -d do: a missing DIR is made with its missing parents, and only when
// something is placed in it.
TEST(Tool, MakesAMissingDirWithItsParents) {
    TempFolder temp;
    const std::string ruu = WriteRuu(temp, Cabinet(fixtures::StandardEntries(false)), fixtures::LauncherStyle::kPlain);
    WriteRuu(temp, Cabinet({Entry("setup.inx", "", "Program Executable Files", 100, 1)}),
             fixtures::LauncherStyle::kPlain, "nopackage.exe");

    const ToolRun run = RunTool(temp.Path(), {ruu, "new"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Listing(temp / "new"), std::vector<std::string>{"rom.zip"});
    const ToolRun all = RunTool(temp.Path(), {"--all", ruu, temp / "new/all/"});
    EXPECT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(Listing(temp / "new/all"),
              (std::vector<std::string>{"Program_Executable_Files", "Tail_Files",
                                        "_Support_Language_Independent_OS_Independent_Files", "_launcher_"}));
    const ToolRun parents = RunTool(temp.Path(), {ruu, "new/a/b//c/"});
    EXPECT_EQ(parents.exitCode, 0) << parents.err;
    EXPECT_EQ(Listing(temp / "new/a/b/c"), std::vector<std::string>{"rom.zip"});
    EXPECT_EQ(ReadBytes(temp / "new/a/b/c/rom.zip"), ReadBytes(temp / "new/rom.zip"));
    const ToolRun absolute = RunTool(temp / "new", {"--all", ruu, temp / "x/y/all"});
    EXPECT_EQ(absolute.exitCode, 0) << absolute.err;
    EXPECT_EQ(Listing(temp / "x/y/all"), Listing(temp / "new/all"));
    // A setup without a package leaves no empty folder behind, nor the parents made for it.
    for (const char* dir : {"none", "none/deeper/still"}) {
        SCOPED_TRACE(dir);
        const ToolRun none = RunTool(temp.Path(), {temp / "nopackage.exe", dir});
        EXPECT_EQ(none.exitCode, 3) << none.err;
        EXPECT_EQ(Listing(temp.Path()), (std::vector<std::string>{"RUU_Test.exe", "new", "nopackage.exe", "x"}));
    }
}

TEST(Tool, AnMd5MismatchLeavesNothingUnderThePackageName) {
    TempFolder temp;
    std::vector<CabinetEntry> entries = {Entry("rom.zip", "", fixtures::kSupportGroup, 30000, 5)};
    entries[0].compressed = false;
    fixtures::CabinetReport report;
    FileMap cabinet = Cabinet(entries, &report);
    cabinet.at(report.entries[0].volumeFile).at(report.entries[0].dataOffset + 29999) ^= 0x40;
    const std::string ruu = WriteRuu(temp, cabinet, fixtures::LauncherStyle::kObfuscatedWhole);
    ASSERT_EQ(mkdir((temp / "out").c_str(), 0755), 0);
    WriteBytes(temp / "out/rom.zip", {'o', 'l', 'd'});
    const ToolRun run = RunTool(temp.Path(), {ruu, "out"});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("rom.zip"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("MD5"), std::string::npos) << run.err;
    // The old file stays as it was, and no temporary file remains.
    EXPECT_EQ(Listing(temp / "out"), std::vector<std::string>{"rom.zip"});
    EXPECT_EQ(ReadBytes(temp / "out/rom.zip"), (Bytes{'o', 'l', 'd'}));
    // Into a DIR that was missing: the folders made for the package go with it.
    // Parents that existed stay; only those made for the run go.
    for (const char* dir : {"fresh", "fresh/with/parents", "out/made/here"}) {
        const ToolRun fresh = RunTool(temp.Path(), {ruu, dir});
        EXPECT_EQ(fresh.exitCode, 4) << fresh.err;
        EXPECT_EQ(Listing(temp.Path()), (std::vector<std::string>{"RUU_Test.exe", "out"})) << dir;
        EXPECT_EQ(Listing(temp / "out"), std::vector<std::string>{"rom.zip"}) << dir;
    }
}

// OpenSSL that offers no MD5 (a FIPS-only system, here a configuration that loads only the base
// provider): a file with a digest cannot be checked, which the tool says in those words, never
// as a digest that does not match, and no such file is placed. (--all places the launcher's own
// files, which carry no digest, before the first cabinet file stops it.)
TEST(Tool, AnMd5TheSystemCannotComputeIsSaidSoAndPlacesNothing) {
    TempFolder temp;
    const std::vector<CabinetEntry> entries = fixtures::StandardEntries(false);
    const std::string ruu = WriteRuu(temp, Cabinet(entries), fixtures::LauncherStyle::kPlain);
    const std::string config = temp / "no-md5.cnf";
    std::ofstream(config) << "openssl_conf = openssl_init\n[openssl_init]\nproviders = provider_sect\n"
                             "[provider_sect]\nbase = base_sect\n[base_sect]\nactivate = 1\n";
    const std::string setting = "OPENSSL_CONF=" + config;
    for (const char* mode : {"", "--all"}) {
        SCOPED_TRACE(*mode ? mode : "the package");
        std::vector<std::string> args = {ruu, *mode ? "all" : "package"};
        if (*mode) args.insert(args.begin(), mode);
        const ToolRun run = RunTool(temp.Path(), args, QF_TOOL_PATH, setting.c_str());
        EXPECT_EQ(run.exitCode, 4) << run.err;
        EXPECT_NE(run.err.find("cannot compute the MD5"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("does not match"), std::string::npos) << run.err;
        std::istringstream placed(run.out);
        for (std::string line; std::getline(placed, line);)
            EXPECT_EQ(line.rfind("_launcher_/", 0), 0u) << "a file with a digest was placed: " << line;
    }
    EXPECT_EQ(Listing(temp.Path()), (std::vector<std::string>{"RUU_Test.exe", "all", "no-md5.cnf"}));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp / "all"))
        if (!entry.is_directory())
            EXPECT_EQ(entry.path().lexically_relative(temp / "all").string().rfind("_launcher_/", 0), 0u)
                << entry.path();
}

// Names up to the file system's limit of 255 bytes a component: the file is written under a
// temporary name of its own beside the final one, which must fit as well as the name does.
TEST(Tool, WritesNamesOfUpTo255Bytes) {
    std::string chinese;
    for (int i = 0; i < 85; ++i) chinese += "\xE4\xB8\xAD";  // 中, three bytes in UTF-8
    struct Case {
        const char* what;
        std::string name;
        std::string directory;
        unsigned major;  // 17 and later store UTF-16 names, given out as UTF-8
    };
    const Case cases[] = {
        {"255 ASCII bytes", std::string(251, 'n') + ".txt", "", 6},
        {"241 ASCII bytes", std::string(237, 'n') + ".bin", "Docs", 6},
        {"255 bytes of UTF-8", chinese, "", 17},
        {"a folder of 255 bytes", "short.txt", std::string(255, 'd'), 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.name.size(), 255u);
        TempFolder temp;
        CabinetOptions options;
        options.major = c.major;
        const std::vector<CabinetEntry> entries = {Entry(c.name.c_str(), c.directory.c_str(), "Files", 3000, 9)};
        const std::string ruu = WriteRuu(temp, Cabinet(entries, nullptr, options), fixtures::LauncherStyle::kPlain);
        const ToolRun run = RunTool(temp.Path(), {"--all", ruu, "out"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::string folder = temp / ("out/Files" + (c.directory.empty() ? "" : "/" + c.directory));
        EXPECT_EQ(Listing(folder), std::vector<std::string>{c.name}) << "no temporary file left";
        EXPECT_EQ(ReadBytes(folder + "/" + c.name), fixtures::PatternBytes(9, 3000));
    }
}

TEST(Tool, PathTraversalIsRefused) {
    for (const char* directory : {"..\\..", "sub\\..\\..\\..", "\\tmp"}) {
        SCOPED_TRACE(directory);
        TempFolder temp;
        const std::vector<CabinetEntry> entries = {Entry("ok.txt", "", "Files", 10, 1),
                                                   Entry("evil.txt", directory, "Files", 10, 2)};
        const std::string ruu = WriteRuu(temp, Cabinet(entries), fixtures::LauncherStyle::kPlain);
        ASSERT_EQ(mkdir((temp / "a").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((temp / "a/b").c_str(), 0755), 0);
        const ToolRun run = RunTool(temp.Path(), {"--all", ruu, "a/b"});
        EXPECT_EQ(run.exitCode, 4) << run.err;
        EXPECT_NE(run.err.find("unsafe path"), std::string::npos) << run.err;
        EXPECT_TRUE(Listing(temp / "a/b").empty());
        EXPECT_EQ(Listing(temp / "a"), std::vector<std::string>{"b"});
        EXPECT_EQ(Listing(temp.Path()), (std::vector<std::string>{"RUU_Test.exe", "a"}));
    }
}

// A launcher file whose name climbs out of DIR is refused before anything is written, as a
// cabinet file's is: not after the launcher's files before it are placed.
TEST(Tool, AllRefusesAnUnsafeLauncherNameBeforeWritingAnything) {
    for (const char* name : {"..\\x", "Disk1\\..\\..\\x", "C:x", "\\x"}) {
        SCOPED_TRACE(name);
        TempFolder temp;
        std::vector<fixtures::LauncherFile> files = LauncherFilesAround(Cabinet({Entry("a.txt", "", "Files", 10, 1)}));
        files.push_back({name, Bytes{'x'}});
        for (fixtures::LauncherStyle style : {fixtures::LauncherStyle::kPlain, fixtures::LauncherStyle::kStream}) {
            WriteBytes(temp / "RUU_Test.exe", fixtures::WrapInLauncher(fixtures::ProgramImage(), files, style));
            const ToolRun run = RunTool(temp.Path(), {"--all", "RUU_Test.exe", "out"});
            EXPECT_EQ(run.exitCode, 4) << run.err;
            EXPECT_NE(run.err.find("unsafe path \"" + std::string(name) + "\""), std::string::npos) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(Listing(temp.Path()), std::vector<std::string>{"RUU_Test.exe"}) << "nothing written";
        }
    }
}

// A name longer than DIR's file system takes (pathconf's NAME_MAX, asked here of the system
// directly) or a whole path past PATH_MAX would fail halfway, after the files before it: --all
// refuses it before it writes anything, and DIR stays as it was, empty or not made.
TEST(Tool, AllRefusesNamesAndPathsTheFileSystemCannotTakeBeforeWritingAnything) {
    TempFolder probe;
    const long nameMax = pathconf(probe.Path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 0);
    const std::string longName(static_cast<std::size_t>(nameMax) + 1, 'n');
    // A cabinet's directory names are held under 4,096 bytes: 20 folders of 200 bytes and a name
    // of 250 reach past PATH_MAX (4,096 with its NUL) below any DIR.
    std::string deep;
    for (int i = 0; i < 20; ++i) deep += (deep.empty() ? "" : "\\") + std::string(200, 'd');
    struct Case {
        const char* what;
        std::string name;
        std::string directory;
        const char* words;
    };
    const Case cases[] = {
        {"a name one byte past NAME_MAX", longName, "", "bytes long, more than the"},
        {"a folder one byte past NAME_MAX", "x.txt", "Docs\\" + longName, "bytes long, more than the"},
        {"a whole path past PATH_MAX", std::string(250, 'n'), deep, "(PATH_MAX)"},
    };
    for (const Case& c : cases) {
        for (const bool dirExists : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (dirExists ? ", DIR there" : ", DIR to be made"));
            TempFolder temp;
            const std::vector<CabinetEntry> entries = {Entry("first.txt", "", "Files", 3000, 1),
                                                       Entry(c.name.c_str(), c.directory.c_str(), "Files", 3000, 2)};
            const std::string ruu = WriteRuu(temp, Cabinet(entries), fixtures::LauncherStyle::kPlain);
            if (dirExists) ASSERT_EQ(mkdir((temp / "out").c_str(), 0755), 0);
            const ToolRun run = RunTool(temp.Path(), {"--all", ruu, "out"});
            EXPECT_EQ(run.exitCode, 4) << run.err;
            EXPECT_NE(run.err.find("refusing the path"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("nothing was extracted"), std::string::npos) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(Listing(temp / "out").empty()) << "nothing written in DIR";
            EXPECT_EQ(Listing(temp.Path()), dirExists ? (std::vector<std::string>{"RUU_Test.exe", "out"})
                                                      : std::vector<std::string>{"RUU_Test.exe"});
        }
    }
}

// --all checks each file on its own: one that fails its MD5 is never placed under its name, the
// files before it stay and the extraction stops there.
TEST(Tool, AllNeverPlacesAFileThatFailsItsCheck) {
    TempFolder temp;
    std::vector<CabinetEntry> entries = {Entry("a.txt", "", "Files", 3000, 1), Entry("bad.bin", "", "Files", 3000, 2),
                                         Entry("c.txt", "", "Files", 3000, 3)};
    entries[1].compressed = false;
    fixtures::CabinetReport report;
    FileMap cabinet = Cabinet(entries, &report);
    cabinet.at(report.entries[1].volumeFile).at(report.entries[1].dataOffset + 1500) ^= 0x01;
    const std::string ruu = WriteRuu(temp, cabinet, fixtures::LauncherStyle::kPlain);
    const ToolRun run = RunTool(temp.Path(), {"--all", ruu, "out"});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("Files\\bad.bin: MD5"), std::string::npos) << run.err;
    EXPECT_EQ(Listing(temp / "out/Files"), std::vector<std::string>{"a.txt"}) << "no bad.bin, no temporary file";
    EXPECT_EQ(ReadBytes(temp / "out/Files/a.txt"), fixtures::PatternBytes(1, 3000));
}

// DIR on a read-only file system: made only when the first file comes, it still ends in exit 5
// (DIR), not 4, and the error carries the system's reason. Root ignores permissions, so the file
// system itself is read-only: a tmpfs mounted in a mount namespace of the run's own
// (unshare -rm) and remounted read-only, which refuses root too.
TEST(Tool, AFolderOnAReadOnlyFileSystemIsRefusedWithTheSystemsReason) {
    if (!MountNamespacesAllowed()) GTEST_SKIP() << "no unshare -rm here: user and mount namespaces are not allowed";
    struct Case {
        const char* what;
        std::vector<std::string> mode;  // before FILE
        const char* dir;                // below the read-only mount; "exists" is made before it turns read-only
        int exitCode;
        const char* says;  // besides the system's reason
    };
    const Case cases[] = {
        {"the package into a missing DIR", {}, "new", 5, "new: cannot be made"},
        {"--all into a missing DIR and parent", {"--all"}, "new/deeper", 5, "new/deeper: cannot be made"},
        {"the package into DIR that is there", {}, "exists", 4, "cannot create rom.zip in the target folder"},
        {"--all into DIR that is there", {"--all"}, "exists", 4, "cannot make the folder"},
    };
    const std::string reason = std::strerror(EROFS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const std::string ruu =
            WriteRuu(temp, Cabinet(fixtures::StandardEntries(false)), fixtures::LauncherStyle::kPlain);
        ASSERT_EQ(mkdir((temp / "ro").c_str(), 0755), 0);
        const std::string dir = temp / ("ro/" + std::string(c.dir));
        std::string command =
            "mount -t tmpfs none \"$1\" && mkdir \"$1/exists\" && mount -o remount,ro \"$1\" && "
            "shift && exec \"$@\"";
        std::vector<std::string> args = {"-rm", "sh", "-c", command, "sh", temp / "ro", QF_TOOL_PATH};
        args.insert(args.end(), c.mode.begin(), c.mode.end());
        args.push_back(ruu);
        args.push_back(dir);
        const ToolRun run = RunTool(temp.Path(), args, kUnshare);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// A group folder in DIR that is a symbolic link is not followed out of DIR (it is refused, exit 4),
// and the error says why in words of its own: the system's ELOOP ("too many levels of symbolic
// links") would not.
// A disk that fills while the package is written (a 512 KiB tmpfs of a mount namespace of its
// own, which binds root too): exit 4, and nothing is left in DIR, neither a temporary file nor
// the half of a split package that did fit.
TEST(Tool, ADiskThatFillsMidWriteLeavesNothingBehind) {
    if (!MountNamespacesAllowed()) GTEST_SKIP() << "no unshare -rm here: user and mount namespaces are not allowed";
    const struct {
        const char* what;
        std::vector<CabinetEntry> package;
        const char* failing;  // the file the disk fills under
    } cases[] = {
        {"one package past the space", {Entry("rom.zip", "", fixtures::kSupportGroup, 2000000, 71)}, "rom.zip"},
        {"a first half that fits, a second that does not",
         {Entry("rom_01.zip", "", fixtures::kSupportGroup, 100000, 72),
          Entry("rom_02.zip", "", fixtures::kSupportGroup, 2000000, 73)},
         "rom_02.zip"},
    };
    // The system's own words for a full disk end the message, after the file it filled under.
    const std::string reason = std::string(": ") + std::strerror(ENOSPC) + "\n";
    // The folder's contents are listed inside the namespace, after the tool, on stderr's last line.
    const std::string command =
        "mount -t tmpfs -o size=512k none \"$1\" && d=\"$1\" && shift && \"$@\"; rc=$?; "
        "echo \"left:$(ls -A \"$d\" | tr '\\n' ' ')\" >&2; exit $rc";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const std::string ruu = WriteRuu(temp, Cabinet(c.package), fixtures::LauncherStyle::kPlain);
        ASSERT_EQ(mkdir((temp / "small").c_str(), 0755), 0);
        const ToolRun run =
            RunTool(temp.Path(), {"-rm", "sh", "-c", command, "sh", temp / "small", QF_TOOL_PATH, ruu, temp / "small"},
                    kUnshare);
        EXPECT_EQ(run.exitCode, 4) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("left:\n"), std::string::npos) << run.err;
        const std::size_t named = run.err.find(std::string(": ") + c.failing + ": cannot write ");
        ASSERT_NE(named, std::string::npos) << run.err;
        const std::size_t lineEnd = run.err.find('\n', named);
        ASSERT_NE(lineEnd, std::string::npos) << run.err;
        EXPECT_EQ(run.err.substr(lineEnd + 1 - reason.size(), reason.size()), reason) << run.err;
    }
}

TEST(Tool, AllRefusesASymlinkedGroupFolderSayingWhy) {
    TempFolder temp;
    const std::string ruu =
        WriteRuu(temp, Cabinet({Entry("a.txt", "", "Files", 10, 1)}), fixtures::LauncherStyle::kPlain);
    ASSERT_EQ(mkdir((temp / "out").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((temp / "elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(symlink((temp / "elsewhere").c_str(), (temp / "out/Files").c_str()), 0);
    const ToolRun run = RunTool(temp.Path(), {"--all", ruu, "out"});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("cannot open the folder Files: a symbolic link"), std::string::npos) << run.err;
    EXPECT_TRUE(Listing(temp / "elsewhere").empty());
}

// --list sizes a compressed launcher file by inflating it: one whose stream is damaged is named on
// stderr and the listing exits 4, the other files still listed.
TEST(Tool, ListExits4OnADamagedLauncherFile) {
    TempFolder temp;
    const std::vector<fixtures::LauncherFile> files = {{"setup.ini", Bytes(100, 's')},
                                                       {"big.bin", fixtures::NoiseBytes(50000, 4)}};
    Bytes exe = fixtures::WrapInLauncher(fixtures::ProgramImage(), files, fixtures::LauncherStyle::kStream);
    for (std::size_t i = 1; i <= 64; ++i) exe[exe.size() - 2000 - i] ^= 0x5A;  // inside big.bin's stream
    WriteBytes(temp / "RUU_Test.exe", exe);
    const ToolRun run = RunTool(temp.Path(), {"--list", "RUU_Test.exe"});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("big.bin: "), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "100\tsetup.ini\t<launcher>\n");
}

// When memory runs out (here: every allocation of 256 KiB or more fails, as the package's
// buffers do when the system has no more to give), the tool says so and exits 4, leaving no
// package and no folder it made. The same program with no ceiling places the package, so the
// ceiling is what failed it.
TEST(Tool, RunningOutOfMemoryExits4WithAMessage) {
    TempFolder temp;
    const std::vector<CabinetEntry> entries = {Entry("setup.inx", "", "Program Executable Files", 300, 1),
                                               Entry("rom.zip", "", fixtures::kSupportGroup, 3000000, 5)};
    const std::string ruu = WriteRuu(temp, Cabinet(entries), fixtures::LauncherStyle::kStream);
    for (const char* args : {"package", "--all"}) {
        SCOPED_TRACE(args);
        std::vector<std::string> arguments = {ruu, "out/dir"};
        if (std::string(args) == "--all") arguments.insert(arguments.begin(), "--all");
        const ToolRun run = RunTool(temp.Path(), arguments, QF_LIMITED_TOOL_PATH, "QF_ALLOCATION_CEILING=262144");
        EXPECT_EQ(run.exitCode, 4) << run.err;
        EXPECT_NE(run.err.find("out of memory"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("rom.zip"), std::string::npos) << run.out;
        EXPECT_EQ(Listing(temp.Path()), std::vector<std::string>{"RUU_Test.exe"}) << "nothing placed, no folder left";
    }
    const ToolRun unlimited = RunTool(temp.Path(), {ruu, "out"}, QF_LIMITED_TOOL_PATH);
    EXPECT_EQ(unlimited.exitCode, 0) << unlimited.err;
    EXPECT_EQ(ReadBytes(temp / "out/rom.zip"), fixtures::PatternBytes(5, 3000000));
}

// Names of older cabinets in the builder's code page, each with the byte 0x5C as the second byte
// of a character: "ソフト\表示.txt" in Shift-JIS is 83 5C 83 74 83 67 5C 95 5C 8E A6 2E 74 78 74.
// The UTF-8 expected is what Python's codecs give for the same bytes.
struct CodePageName {
    const char* directory;
    const char* name;
    const char* group;
    const char* utf8Directory;
    const char* utf8Name;
    const char* utf8Group;
};

const CodePageName kShiftJisNames[] = {
    {"\x83\x5C\x83t\x83g", "\x95\x5C\x8E\xA6.txt", "Files",  // ソフト\表示.txt
     "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88", "\xE8\xA1\xA8\xE7\xA4\xBA.txt", "Files"},
    {"\x83\x5C\x83t\x83g\\\x95\x5C", "\x88\xEA\x97\x97\x95\x5C", "\x83\x5C\x83t\x83g",  // ソフト\表\一覧表 in ソフト
     "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88\\\xE8\xA1\xA8", "\xE4\xB8\x80\xE8\xA6\xA7\xE8\xA1\xA8",
     "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88"},
};
const CodePageName kGbkNames[] = {
    {"\x81\x5C\xBF\xCD", "\xD5\x5C\xD0\xC5.txt", "\xCE\xC4\xBC\xFE\xD7\xE9",  // 乗客\誠信.txt in 文件组
     "\xE4\xB9\x97\xE5\xAE\xA2", "\xE8\xAA\xA0\xE4\xBF\xA1.txt", "\xE6\x96\x87\xE4\xBB\xB6\xE7\xBB\x84"},
    {"", "\xBF\xCD\x81\x5C", "Files", "", "\xE5\xAE\xA2\xE4\xB9\x97", "Files"},  // 客乗
};

template <std::size_t N>
std::vector<CabinetEntry> CodePageEntries(const CodePageName (&names)[N]) {
    std::vector<CabinetEntry> entries;
    std::uint32_t seed = 60;
    for (const CodePageName& n : names) {
        entries.push_back(Entry(n.name, n.directory, n.group, 1000 + seed, seed));
        ++seed;
    }
    return entries;
}

// With --encoding the names are read in their code page first and split afterwards: each file
// lands whole in its folder, and --list shows the names as UTF-8.
TEST(Tool, EncodingReadsNamesInTheirCodePageBeforeSplittingThem) {
    struct Case {
        const char* encoding;
        const CodePageName* names;
        std::size_t count;
    };
    const Case cases[] = {
        {"--encoding=SHIFT_JIS", kShiftJisNames, 2},
        {"--encoding=CP932", kShiftJisNames, 2},
        {"--encoding=932", kShiftJisNames, 2},
        {"--encoding=GBK", kGbkNames, 2},
        {"--encoding=936", kGbkNames, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        TempFolder temp;
        const std::vector<CabinetEntry> entries =
            c.names == kGbkNames ? CodePageEntries(kGbkNames) : CodePageEntries(kShiftJisNames);
        const FileMap cabinet = Cabinet(entries);
        const std::string ruu = WriteRuu(temp, cabinet, fixtures::LauncherStyle::kPlain);

        const ToolRun list = RunTool(temp.Path(), {c.encoding, "--list", ruu});
        EXPECT_EQ(list.exitCode, 0) << list.err;
        std::string rows;
        for (std::size_t i = 0; i < c.count; ++i) {
            const CodePageName& n = c.names[i];
            rows += std::to_string(entries[i].size) + "\t" +
                    (*n.utf8Directory ? std::string(n.utf8Directory) + "\\" : "") + n.utf8Name + "\t" + n.utf8Group +
                    "\n";
        }
        ASSERT_GE(list.out.size(), rows.size());
        EXPECT_EQ(list.out.substr(list.out.size() - rows.size()), rows);
        EXPECT_EQ(list.err.find("--encoding"), std::string::npos) << list.err;

        const ToolRun all = RunTool(temp.Path(), {"--all", c.encoding, ruu, "out"});
        EXPECT_EQ(all.exitCode, 0) << all.err;
        std::vector<std::string> groups = {"_launcher_"};
        for (std::size_t i = 0; i < c.count; ++i) {
            const CodePageName& n = c.names[i];
            std::string directory = n.utf8Directory;
            std::replace(directory.begin(), directory.end(), '\\', '/');
            const std::string path =
                std::string(n.utf8Group) + "/" + (directory.empty() ? "" : directory + "/") + n.utf8Name;
            EXPECT_EQ(ReadBytes(temp / ("out/" + path)), fixtures::PatternBytes(entries[i].seed, entries[i].size))
                << path;
            EXPECT_NE(all.out.find(path + "\n"), std::string::npos) << all.out;
            if (std::find(groups.begin(), groups.end(), n.utf8Group) == groups.end()) groups.push_back(n.utf8Group);
            if (!directory.empty())
                EXPECT_EQ(Listing(temp / ("out/" + std::string(n.utf8Group) + "/" + directory)),
                          std::vector<std::string>{n.utf8Name});
        }
        std::sort(groups.begin(), groups.end());
        EXPECT_EQ(Listing(temp / "out"), groups) << "no folder split off a name";
    }
}

// Without --encoding the Linux tool keeps the names as bytes and splits them at each 0x5C, as
// unshield does, and says on stderr, from --list and --all, that --encoding may be wanted. Names
// stored as UTF-16 are UTF-8 whatever the option, and need no note.
TEST(Tool, NamesStayBytesWithoutEncodingWithANote) {
    TempFolder temp;
    const std::vector<CabinetEntry> entries = CodePageEntries(kShiftJisNames);
    const std::string ruu = WriteRuu(temp, Cabinet(entries), fixtures::LauncherStyle::kPlain);
    const ToolRun list = RunTool(temp.Path(), {"--list", ruu});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("1060\t\x83\x5C\x83t\x83g\\\x95\x5C\x8E\xA6.txt\tFiles\n"), std::string::npos) << list.out;
    EXPECT_NE(list.err.find("2 files have names that are no UTF-8"), std::string::npos) << list.err;
    EXPECT_NE(list.err.find("--encoding=NAME"), std::string::npos) << list.err;
    const ToolRun all = RunTool(temp.Path(), {"--all", ruu, "out"});
    EXPECT_EQ(all.exitCode, 0) << all.err;
    EXPECT_NE(all.err.find("--encoding=NAME"), std::string::npos) << all.err;
    EXPECT_EQ(ReadBytes(temp / "out/Files/\x83/\x83t\x83g/\x95/\x8E\xA6.txt"), fixtures::PatternBytes(60, 1060));
    const ToolRun package = RunTool(temp.Path(), {ruu, "package"});
    EXPECT_EQ(package.err.find("--encoding"), std::string::npos) << package.err;

    // UTF-16 names (header version 17): the same with or without --encoding, and no note.
    CabinetOptions unicode;
    unicode.major = 17;
    const std::vector<CabinetEntry> utf8 = {Entry("\xE8\xA1\xA8\xE7\xA4\xBA.txt", "\xE3\x82\xBD", "Files", 500, 3)};
    const std::string ruu17 =
        WriteRuu(temp, Cabinet(utf8, nullptr, unicode), fixtures::LauncherStyle::kPlain, "v17.exe");
    for (const char* option : {"--list", "--encoding=GBK"}) {
        SCOPED_TRACE(option);
        const ToolRun run =
            RunTool(temp.Path(), std::string(option) == "--list" ? std::vector<std::string>{"--list", ruu17}
                                                                 : std::vector<std::string>{"--list", option, ruu17});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("500\t\xE3\x82\xBD\\\xE8\xA1\xA8\xE7\xA4\xBA.txt\tFiles\n"), std::string::npos)
            << run.out;
        EXPECT_EQ(run.err.find("--encoding"), std::string::npos) << run.err;
    }
}

TEST(Tool, EncodingErrorsHaveTheirExitCodes) {
    TempFolder temp;
    const std::string ruu = WriteRuu(temp, Cabinet(CodePageEntries(kShiftJisNames)), fixtures::LauncherStyle::kPlain);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {"an unknown encoding",
         {"--encoding=NO-SUCH-CODE-PAGE", "--all", ruu, "out"},
         1,
         "unknown encoding NO-SUCH-CODE-PAGE"},
        {"an empty encoding", {"--encoding=", "--all", ruu, "out"}, 1, "--encoding"},
        // 95 5C is no UTF-8: the name is named, with its bytes and its file's index.
        {"names that are no text in it",
         {"--encoding=UTF-8", "--all", ruu, "out"},
         2,
         "\"\\x95\\\\x8E\\xA6.txt\" of cabinet file 0 is no text in UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = RunTool(temp.Path(), c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Listing(temp.Path()), std::vector<std::string>{"RUU_Test.exe"});
    }
}

// With stderr on a terminal the tool shows its progress there, and only there.
TEST(Tool, ShowsProgressOnATerminal) {
    TempFolder temp;
    const std::string ruu = WriteRuu(temp, Cabinet(fixtures::StandardEntries(false)), fixtures::LauncherStyle::kPlain);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string outPath = temp / ".out";
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, 1) < 0 || dup2(slave, 2) < 0 || chdir(temp.Path().c_str()) != 0) _exit(127);
        execl(QF_TOOL_PATH, QF_TOOL_PATH, ruu.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave);
    std::string terminal;
    char buffer[4096];
    for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;)
        terminal.append(buffer, std::size_t(got));  // ends with EIO once the child has gone
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << terminal;
    EXPECT_NE(terminal.find("extracting: 100%"), std::string::npos) << terminal;
    EXPECT_EQ(ReadText(outPath), "rom.zip\n");
}

}  // namespace
