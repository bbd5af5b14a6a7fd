// SPDX-License-Identifier: MIT
// quillfen-extract.exe under Wine, as a process: beside the Linux tool (started on the host) on
// the same generated setups and the real samples, where both must give the same listings, the
// same exit codes and the same bytes in the same tree; names Windows cannot hold refused before
// anything is written; paths past MAX_PATH, Chinese names, DIR made when missing, and readable
// output on a console whose code page has no Chinese.
#include "fixtures/ZipWriter.h"
#include "support/GeneratedRuu.h"
#include "support/ReleaseVersion.h"
#include "support/TempFolder.h"
#include "support/WineHost.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using fixtures::Bytes;
using fixtures::CabinetEntry;
using fixtures::CabinetOptions;
using fixtures::LauncherStyle;
using testsupport::ShellQuote;
using testsupport::TempFolder;

std::wstring Wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), n, nullptr, nullptr);
    return text;
}

// The host's path for a Windows path; testsupport::UnixPathOf takes ANSI text, which cannot
// carry every name these tests use.
std::string UnixPathOf(const std::wstring& path) {
    using UnixFileNameFn = char*(CDECL*)(LPCWSTR);
    const auto toUnix = reinterpret_cast<UnixFileNameFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    char* unixPath = toUnix ? toUnix(path.c_str()) : nullptr;
    if (!unixPath) return {};
    std::string result = unixPath;
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}

// The \\?\ form of a full path: the test reads what the tool wrote past MAX_PATH too.
std::wstring Long(const std::wstring& full) { return full.rfind(L"\\\\?\\", 0) == 0 ? full : L"\\\\?\\" + full; }

std::string ReadWide(const std::wstring& path) {
    HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<cannot open>";
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

bool WriteWide(const std::wstring& path, const Bytes& bytes) {
    HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return ok;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(Long(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Every file below `folder`: its path ("a/b.txt", UTF-8) and bytes; folders as "a/".
using Tree = std::map<std::string, std::string>;

void Walk(const std::wstring& folder, const std::string& prefix, Tree& tree) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(Long(folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::string relative = prefix + Utf8(name);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            tree[relative + "/"] = "";
            Walk(folder + L"\\" + name, relative + "/", tree);
        } else {
            tree[relative] = ReadWide(folder + L"\\" + name);
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

Tree TreeOf(const std::wstring& folder) {
    Tree tree;
    Walk(folder, "", tree);
    return tree;
}

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// CommandLineToArgvW's rules: backslashes double only before a quote.
std::wstring Quote(const std::wstring& arg) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// Where the tools' outputs go: a folder apart from the trees they write.
class Logs {
public:
    std::wstring Out() const { return Wide(folder_.Path()) + L"out.txt"; }
    std::wstring Err() const { return Wide(folder_.Path()) + L"err.txt"; }
    std::string UnixOut() const { return UnixPathOf(Out()); }
    std::string UnixErr() const { return UnixPathOf(Err()); }

private:
    TempFolder folder_;
};

HANDLE Inheritable(const std::wstring& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, 0,
                       nullptr);
}

std::wstring WindowsTool() { return Wide(testsupport::ProgramFolder()) + L"quillfen-extract.exe"; }

// Runs quillfen-extract.exe in `folder` with `handles` as its standard output and error (the
// files of `logs` when none are given).
ToolRun RunWindowsTool(const std::wstring& folder, const std::vector<std::wstring>& args, const Logs& logs,
                       HANDLE console = nullptr) {
    std::wstring line = Quote(WindowsTool());
    for (const std::wstring& arg : args) line += L" " + Quote(arg);
    ToolRun run;
    HANDLE out = console ? console : Inheritable(logs.Out());
    HANDLE err = console ? console : Inheritable(logs.Err());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup, &process)) {
        if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            run.exitCode = int(code);
        } else {
            TerminateProcess(process.hProcess, 99);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    if (!console) {
        CloseHandle(out);
        CloseHandle(err);
        run.out = ReadWide(logs.Out());
        run.err = ReadWide(logs.Err());
    }
    return run;
}

// The Linux tool of the native build (scripts/build-native.sh), as the host sees it.
std::string LinuxTool() {
    char buffer[4096] = {};
    const DWORD n = GetEnvironmentVariableA("QF_NATIVE_TOOL", buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer) : std::string(QF_NATIVE_TOOL);
}

// Makes the host locale `language` (ja_JP) with UTF-8 in the host folder `folder` (LOCPATH), as
// glibc's localedef does without touching the system's locales. False when it could not.
bool MakeHostLocale(const std::string& folder, const std::string& language) {
    const std::string locale = folder + "/" + language + ".UTF-8";
    return testsupport::RunHostCommand("localedef -i " + language + " -f UTF-8 " + ShellQuote(locale) +
                                           " >/dev/null 2>&1; test -f " + ShellQuote(locale + "/LC_CTYPE"),
                                       true, 60000) == 0;
}

// A host command line that starts a tool, run with the arguments in UTF-8 and its output sent to
// the logs (files: a pipe would stay open behind a Wine process that outlives the tool).
ToolRun RunOnHost(std::string command, const std::vector<std::wstring>& args, const Logs& logs) {
    for (const std::wstring& arg : args) command += " " + ShellQuote(Utf8(arg));
    command += " >" + ShellQuote(logs.UnixOut()) + " 2>" + ShellQuote(logs.UnixErr()) + " </dev/null";
    ToolRun run;
    run.exitCode = testsupport::RunHostCommand(command, true, 120000);
    run.out = ReadWide(logs.Out());
    run.err = ReadWide(logs.Err());
    return run;
}

// Runs quillfen-extract.exe as a new Wine process started from the host in the locale
// `language`.UTF-8 found in the host folder `locales` (ASCII arguments only; LOCPATH is a list
// split at colons, so the folder goes by its real path, not through dosdevices/c:). Wine gives a process
// the ANSI code page of the locale it starts in (932 for ja_JP, 936 for zh_CN), while one started
// from this process would inherit this one's; and only with the locale there can it write names
// past ASCII.
ToolRun RunWindowsToolInLocale(const std::wstring& folder, const std::vector<std::wstring>& args, const Logs& logs,
                               const std::string& locales, const std::string& language) {
    // The prefix the tests run in: C: is <prefix>/dosdevices/c:.
    std::string prefix = UnixPathOf(L"C:\\");
    const std::size_t devices = prefix.rfind("/dosdevices/");
    if (devices == std::string::npos) return {};
    prefix.resize(devices);
    std::string command = "cd " + ShellQuote(UnixPathOf(folder)) + " && WINEPREFIX=" + ShellQuote(prefix) +
                          " WINEDEBUG=-all LOCPATH=\"$(realpath " + ShellQuote(locales) + ")\" LANG=" + language +
                          ".UTF-8 LC_ALL=" + language + ".UTF-8 wine " + ShellQuote(UnixPathOf(WindowsTool()));
    return RunOnHost(command, args, logs);
}

// Runs the Linux tool on the host in the same folder with the same (UTF-8) arguments.
ToolRun RunLinuxTool(const std::wstring& folder, const std::vector<std::wstring>& args, const Logs& logs) {
    return RunOnHost("cd " + ShellQuote(UnixPathOf(folder)) + " && " + ShellQuote(LinuxTool()), args, logs);
}

class ExtractTool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::RunningUnderWine()) << "the Linux tool is started through Wine";
        ASSERT_TRUE(Exists(WindowsTool())) << Utf8(WindowsTool());
        ASSERT_EQ(testsupport::RunHostCommand("test -x " + ShellQuote(LinuxTool())), 0)
            << LinuxTool() << " is missing: build the native tree first (scripts/build-native.sh)";
        folder_ = Wide(temp_.Path());
        folder_.pop_back();
    }

    // Runs both tools in the case's folder and expects the same from them: exit code, standard
    // output and error, and the tree below each one's DIR (the last argument, with a suffix).
    void ExpectSame(const std::wstring& caseFolder, std::vector<std::wstring> args, bool writes) {
        std::vector<std::wstring> windowsArgs = args, linuxArgs = args;
        if (writes) {
            windowsArgs.back() += L"-windows";
            linuxArgs.back() += L"-linux";
        }
        const ToolRun windows = RunWindowsTool(caseFolder, windowsArgs, logs_);
        const ToolRun linux = RunLinuxTool(caseFolder, linuxArgs, logs_);
        EXPECT_EQ(windows.exitCode, linux.exitCode) << windows.err << "\n" << linux.err;
        EXPECT_EQ(windows.out, linux.out);
        EXPECT_EQ(windows.err, linux.err);
        if (writes) {
            // DIR may be given with either separator; the \\?\\ paths below take only one.
            std::wstring windowsDir = caseFolder + L"\\" + windowsArgs.back();
            std::wstring linuxDir = caseFolder + L"\\" + linuxArgs.back();
            std::replace(windowsDir.begin(), windowsDir.end(), L'/', L'\\');
            std::replace(linuxDir.begin(), linuxDir.end(), L'/', L'\\');
            EXPECT_EQ(Exists(windowsDir), Exists(linuxDir));
            const Tree windowsTree = TreeOf(windowsDir), linuxTree = TreeOf(linuxDir);
            EXPECT_EQ(windowsTree.size(), linuxTree.size());
            for (const auto& [path, bytes] : linuxTree) {
                const auto found = windowsTree.find(path);
                if (found == windowsTree.end())
                    ADD_FAILURE() << path << " is missing from the Windows tool's tree";
                else
                    EXPECT_TRUE(found->second == bytes) << path << " differs";
            }
        }
    }

    // The four modes on one input, each that writes into a DIR of its own that does not exist yet.
    void ExpectSameInEveryMode(const std::wstring& caseFolder, const std::wstring& input) {
        {
            SCOPED_TRACE("--list");
            ExpectSame(caseFolder, {L"--list", input}, false);
        }
        {
            SCOPED_TRACE("--info");
            ExpectSame(caseFolder, {L"--info", input}, false);
        }
        {
            SCOPED_TRACE("package");
            ExpectSame(caseFolder, {input, L"package"}, true);
        }
        {
            SCOPED_TRACE("--all");
            ExpectSame(caseFolder, {L"--all", input, L"all"}, true);
        }
    }

    std::wstring MakeCaseFolder(const std::wstring& name) {
        const std::wstring path = folder_ + L"\\" + name;
        CreateDirectoryW(Long(path).c_str(), nullptr);
        return path;
    }

    TempFolder temp_;
    std::wstring folder_;
    Logs logs_;
};

std::map<std::string, Bytes> Cabinet(const std::vector<CabinetEntry>& entries, CabinetOptions options = {}) {
    fixtures::MemoryOutput output;
    std::string error;
    EXPECT_TRUE(fixtures::WriteCabinet(options, entries, output, nullptr, &error)) << error;
    return output.files;
}

Bytes Ruu(const std::vector<CabinetEntry>& entries, LauncherStyle style, unsigned major = 6) {
    CabinetOptions options;
    options.major = major;
    std::vector<fixtures::LauncherFile> files = {{"setup.ini", Bytes{'[', 'x', ']'}}};
    for (const auto& [name, bytes] : Cabinet(entries, options)) files.push_back({name, bytes});
    return fixtures::WrapInLauncher(fixtures::ProgramImage(), files, style);
}

// A setup whose one package fails its MD5 check once every byte is written.
Bytes DamagedPackageRuu() {
    std::vector<CabinetEntry> entries = {fixtures::MakeEntry("rom.zip", "", fixtures::kSupportGroup, 30000, 5)};
    entries[0].compressed = false;
    fixtures::CabinetReport report;
    fixtures::MemoryOutput output;
    EXPECT_TRUE(fixtures::WriteCabinet({}, entries, output, &report, nullptr));
    output.files.at(report.entries[0].volumeFile).at(report.entries[0].dataOffset + 29999) ^= 0x40;
    std::vector<fixtures::LauncherFile> files;
    for (const auto& [name, bytes] : output.files) files.push_back({name, bytes});
    return fixtures::WrapInLauncher(fixtures::ProgramImage(), files, LauncherStyle::kPlain);
}

// Chinese directories and names in a cabinet that stores UTF-16 (UTF-8 in the entries).
std::vector<CabinetEntry> ChineseEntries() {
    std::vector<CabinetEntry> entries = fixtures::StandardEntries(false);
    entries.push_back(fixtures::MakeEntry("\xE8\xAF\xB4\xE6\x98\x8E.txt",
                                          "\xE4\xB8\xAD\xE6\x96\x87\xE7\x9B\xAE\xE5\xBD\x95", "Tail Files", 300,
                                          31));  // 中文目录\说明.txt
    entries.push_back(
        fixtures::MakeEntry("Stra\xC3\x9F"
                            "e \xC3\xA9t\xC3\xA9.txt",
                            "", "Tail Files", 20, 32));  // Straße été
    return entries;
}

TEST_F(ExtractTool, GivesTheLinuxToolsListingsAndBytesInEveryLauncherLayout) {
    for (LauncherStyle style : fixtures::kAllLauncherStyles) {
        SCOPED_TRACE(fixtures::StyleName(style));
        const std::wstring caseFolder = MakeCaseFolder(Wide(fixtures::StyleName(style)));
        ASSERT_TRUE(WriteWide(caseFolder + L"\\RUU.exe", Ruu(fixtures::StandardEntries(false), style)));
        ExpectSameInEveryMode(caseFolder, L"RUU.exe");
    }
}

// A package zip that carries its details, inside an RUU and given directly.
TEST_F(ExtractTool, GivesTheLinuxToolsPackageDetails) {
    const std::string info = "modelid: PG5813000\r\ncidnum: HTC__001\r\nmainver: 1.47.401.4\r\nnote: \xE4\xB8\xAD\r\n";
    const Bytes zip = fixtures::WriteZip({{"android-info.txt", Bytes(info.begin(), info.end()), true}});
    CabinetEntry rom = fixtures::MakeEntry("rom.zip", "", fixtures::kSupportGroup, zip.size(), 9);
    rom.fill = [&zip](std::uint64_t offset, std::uint8_t* out, std::size_t length) {
        std::copy(zip.begin() + std::ptrdiff_t(offset), zip.begin() + std::ptrdiff_t(offset + length), out);
    };
    const std::wstring caseFolder = MakeCaseFolder(L"details");
    ASSERT_TRUE(WriteWide(caseFolder + L"\\RUU.exe", Ruu({rom}, LauncherStyle::kPlain)));
    ASSERT_TRUE(WriteWide(caseFolder + L"\\rom.zip", zip));
    for (const wchar_t* input : {L"RUU.exe", L"rom.zip"}) {
        SCOPED_TRACE(Utf8(input));
        ExpectSame(caseFolder, {L"--info", input}, false);
        const ToolRun windows = RunWindowsTool(caseFolder, {L"--info", input}, logs_);
        EXPECT_EQ(windows.exitCode, 0) << windows.err;
        EXPECT_EQ(windows.out,
                  "model: PG5813000\ncid: HTC__001\nversion: 1.47.401.4\nsdcard-name: PG58IMG.zip\n"
                  "note: \xE4\xB8\xAD\n");
    }
}

TEST_F(ExtractTool, GivesTheLinuxToolsResultsForCabinetsGivenDirectlyAndChineseNames) {
    {
        SCOPED_TRACE("data1.hdr with its volumes, version 5");
        const std::wstring caseFolder = MakeCaseFolder(L"direct");
        CreateDirectoryW((caseFolder + L"\\Disk1").c_str(), nullptr);
        CabinetOptions options;
        options.major = 5;
        for (const auto& [name, bytes] : Cabinet(fixtures::StandardEntries(false), options))
            ASSERT_TRUE(WriteWide(caseFolder + L"\\Disk1\\" + Wide(name), bytes));
        ExpectSameInEveryMode(caseFolder, L"Disk1/data1.hdr");
    }
    {
        SCOPED_TRACE("UTF-16 names");
        const std::wstring caseFolder = MakeCaseFolder(L"\u4E2D\u6587 folder");
        ASSERT_TRUE(
            WriteWide(caseFolder + L"\\RUU \u4E2D\u6587.exe", Ruu(ChineseEntries(), LauncherStyle::kStream, 17)));
        ExpectSameInEveryMode(caseFolder, L"RUU \u4E2D\u6587.exe");
        EXPECT_EQ(
            ReadWide(caseFolder + L"\\all-windows\\Tail_Files\\\u4E2D\u6587\u76EE\u5F55\\\u8BF4\u660E.txt").size(),
            300u);
        EXPECT_EQ(ReadWide(caseFolder + L"\\all-windows\\Tail_Files\\Stra\u00DFe \u00E9t\u00E9.txt").size(), 20u);
    }
    {
        SCOPED_TRACE("a damaged package");
        const std::wstring caseFolder = MakeCaseFolder(L"damaged");
        ASSERT_TRUE(WriteWide(caseFolder + L"\\RUU.exe", DamagedPackageRuu()));
        ExpectSame(caseFolder, {L"RUU.exe", L"out"}, true);
        EXPECT_FALSE(Exists(caseFolder + L"\\out-windows")) << "a run that placed nothing made no folder";
    }
}

// An InstallShield 5 cabinet that keeps files beside itself, named in other cases on disk than in
// its listing, one of them longer on disk than its stored bytes: the Windows tool finds them as
// the Linux tool does, and both refuse alike once one is taken away.
TEST_F(ExtractTool, ReadsFilesBesideACabinetAsTheLinuxToolDoes) {
    std::vector<CabinetEntry> entries = {fixtures::MakeEntry("setup.inx", "", "Base", 5000, 11),
                                         fixtures::MakeEntry("Readme.TXT", "Extras", "Base", 3000, 31),
                                         fixtures::MakeEntry("data.bin", "Sub\\Deep", "Base", 3 * 0x8000 + 5, 32),
                                         fixtures::MakeEntry("tail.dat", "", "Base", 700, 35)};
    entries[1].outside = "EXTRAS/readme.txt";
    entries[2].outside = "sub/DEEP/DATA.BIN";
    entries[2].outsideExtra = 1000;
    CabinetOptions options;
    options.major = 5;
    const std::wstring caseFolder = MakeCaseFolder(L"beside");
    for (const wchar_t* folder : {L"\\cd", L"\\cd\\EXTRAS", L"\\cd\\sub", L"\\cd\\sub\\DEEP"})
        CreateDirectoryW((caseFolder + folder).c_str(), nullptr);
    for (const auto& [name, bytes] : Cabinet(entries, options)) {
        std::wstring path = caseFolder + L"\\cd\\" + Wide(name);
        std::replace(path.begin(), path.end(), L'/', L'\\');  // the \\?\\ paths take only one separator
        ASSERT_TRUE(WriteWide(path, bytes));
    }
    ExpectSame(caseFolder, {L"--list", L"cd/data1.hdr"}, false);
    ExpectSame(caseFolder, {L"--all", L"cd/data1.hdr", L"all"}, true);
    EXPECT_EQ(ReadWide(caseFolder + L"\\all-windows\\Base\\Sub\\Deep\\data.bin").size(), 3u * 0x8000 + 5);
    ASSERT_TRUE(DeleteFileW((caseFolder + L"\\cd\\EXTRAS\\readme.txt").c_str()));
    const ToolRun missing = RunWindowsTool(caseFolder, {L"--all", L"cd/data1.hdr", L"gone"}, logs_);
    EXPECT_EQ(missing.exitCode, 4);
    EXPECT_NE(missing.err.find("lies outside the cabinet as Extras/Readme.TXT beside it, which is not there"),
              std::string::npos)
        << missing.err;
    ExpectSame(caseFolder, {L"--all", L"cd/data1.hdr", L"again"}, true);
}

// As unshield -d and unzip -d do, both tools make DIR with its missing parents, and a run that
// places nothing takes away every folder it made.
TEST_F(ExtractTool, MakesDirWithItsMissingParentsAsTheLinuxToolDoes) {
    const std::wstring caseFolder = MakeCaseFolder(L"parents");
    ASSERT_TRUE(WriteWide(caseFolder + L"\\RUU.exe", Ruu(fixtures::StandardEntries(false), LauncherStyle::kPlain)));
    ASSERT_TRUE(WriteWide(caseFolder + L"\\Damaged.exe", DamagedPackageRuu()));
    ExpectSame(caseFolder, {L"RUU.exe", L"made/with/package"}, true);
    ExpectSame(caseFolder, {L"--all", L"RUU.exe", L"made/deeper/all"}, true);
    EXPECT_EQ(ReadWide(caseFolder + L"\\made\\with\\package-windows\\rom.zip").size(), 2u * 0x8000);
    ExpectSame(caseFolder, {L"Damaged.exe", L"gone/a/b"}, true);
    ExpectSame(caseFolder, {L"Damaged.exe", L"made/gone/b"}, true);
    EXPECT_FALSE(Exists(caseFolder + L"\\gone")) << "the parents made for a run that placed nothing are gone";
    EXPECT_FALSE(Exists(caseFolder + L"\\made\\gone"));
    EXPECT_TRUE(Exists(caseFolder + L"\\made\\with"));
    // The nearest folder that exists is a file: nothing to make, nothing made.
    const ToolRun below = RunWindowsTool(caseFolder, {L"RUU.exe", L"RUU.exe/sub/out"}, logs_);
    EXPECT_EQ(below.exitCode, 5) << below.err;
    EXPECT_NE(below.err.find("RUU.exe"), std::string::npos) << below.err;
}

// The real installers of ../shared/samples/installers, copied into the case folder so that both
// tools are given the same relative path.
TEST_F(ExtractTool, GivesTheLinuxToolsResultsOnTheRealSamples) {
    const std::wstring samples = L"Z:" + Wide(QF_SAMPLES_DIR);
    struct Sample {
        const wchar_t* folder;
        std::vector<const wchar_t*> files;
        const wchar_t* input;
        const wchar_t* caseName;  // a case folder per input: the copies keep the samples' read-only mark
    };
    // The InstallShield 5 sets hold their headers in their volumes, each set by its own name.
    const std::vector<const wchar_t*> kGoom = {L"data1.cab", L"_sys1.cab", L"_user1.cab"};
    const std::vector<const wchar_t*> kLicitamatic = {L"_sys1.cab", L"_user1.cab"};
    const Sample kSamples[] = {
        {L"pl2303-v1.12.0",
         {L"PL2303_Prolific_DriverInstaller_v1.12.0.exe"},
         L"PL2303_Prolific_DriverInstaller_v1.12.0.exe",
         L"pl2303-v1.12.0"},
        {L"gols", {L"setup.exe"}, L"setup.exe", L"gols"},
        {L"simedit-disk1", {L"data1.hdr", L"data1.cab", L"data2.cab"}, L"data1.hdr", L"simedit-disk1"},
        {L"is5-goom", kGoom, L"data1.cab", L"is5-goom-data"},
        {L"is5-goom", kGoom, L"_sys1.cab", L"is5-goom-sys"},
        {L"is5-goom", kGoom, L"_user1.cab", L"is5-goom-user"},
        {L"is5-licitamatic", kLicitamatic, L"_sys1.cab", L"is5-licitamatic-sys"},
        {L"is5-licitamatic", kLicitamatic, L"_user1.cab", L"is5-licitamatic-user"},
    };
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(Utf8(sample.caseName));
        const std::wstring caseFolder = MakeCaseFolder(sample.caseName);
        for (const wchar_t* file : sample.files) {
            std::wstring from = samples + L"\\" + sample.folder + L"\\" + file;
            for (wchar_t& c : from) c = c == L'/' ? L'\\' : c;
            ASSERT_TRUE(CopyFileW(from.c_str(), (caseFolder + L"\\" + file).c_str(), FALSE)) << Utf8(from);
        }
        ExpectSameInEveryMode(caseFolder, sample.input);
    }
    // The samples are what their README says, so the comparison above compared something.
    const ToolRun list = RunWindowsTool(folder_ + L"\\simedit-disk1", {L"--list", L"data1.hdr"}, logs_);
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 75);
    EXPECT_FALSE(TreeOf(folder_ + L"\\pl2303-v1.12.0\\all-windows").empty());
    const auto files = [](const Tree& tree) {
        return std::count_if(tree.begin(), tree.end(), [](const auto& entry) { return entry.first.back() != '/'; });
    };
    EXPECT_EQ(files(TreeOf(folder_ + L"\\is5-licitamatic-user\\all-windows")), 4);
    EXPECT_EQ(files(TreeOf(folder_ + L"\\is5-goom-sys\\all-windows")), 3);
}

// What the tools say of themselves: the same help and version from both, the version being the
// release's, as CHANGELOG's newest entry names it (not the build's, so that the build's copy of it
// is checked too).
TEST_F(ExtractTool, GivesTheLinuxToolsHelpAndVersion) {
    const std::wstring caseFolder = MakeCaseFolder(L"about");
    for (const wchar_t* option : {L"--help", L"--version"}) {
        SCOPED_TRACE(Utf8(option));
        ExpectSame(caseFolder, {option}, false);
    }
    const ToolRun version = RunWindowsTool(caseFolder, {L"--version"}, logs_);
    EXPECT_EQ(version.exitCode, 0);
    ASSERT_FALSE(testsupport::ChangelogVersion().empty());
    EXPECT_EQ(version.out, "quillfen-extract " + testsupport::ChangelogVersion() + "\n");
}

struct Hostile {
    const char* name;
    const char* directory;
    unsigned major;  // 17 and later store UTF-16 names
};

const Hostile kHostile[] = {
    {"CON", "", 6},
    {"con.txt", "", 6},
    {"PRN.log", "Docs", 6},
    {"aux.tar.gz", "", 6},
    {"NUL .txt", "", 6},
    {"COM1", "", 6},
    {"lpt9.zip", "", 6},
    {"readme.txt", "LPT1", 6},
    {"COM\xC2\xB9.txt", "", 17},  // COM with a superscript one
    {"readme.txt:hidden", "", 6},
    {"trailing.", "", 6},
    {"trailing ", "", 6},
    {"readme.txt", "Docs.", 17},
    {"a<b.txt", "", 6},
    {"a>b.txt", "", 6},
    {"a\"b.txt", "", 6},
    {"a|b.txt", "", 6},
    {"a?b.txt", "", 6},
    {"a*.txt", "", 17},
    {"tab\tname.txt", "", 6},
    {"evil.txt", "..\\..", 6},
    {"evil.txt", "\\Windows", 6},
    {"evil.txt", "C:\\Windows", 6},
};

// Each cabinet holds a harmless file first and then the hostile one: the tool must stop before
// writing either, say which name it refused, and leave no DIR behind.
TEST_F(ExtractTool, RefusesNamesWindowsCannotHoldBeforeWritingAnything) {
    int index = 0;
    for (const Hostile& hostile : kHostile) {
        const std::string path =
            *hostile.directory ? std::string(hostile.directory) + "\\" + hostile.name : hostile.name;
        // Refused by its path as --all would write it: below its group's folder, or earlier
        // as unsafe by the cabinet's path.
        SCOPED_TRACE(path);
        const std::wstring caseFolder = MakeCaseFolder(L"case" + std::to_wstring(index++));
        const std::vector<CabinetEntry> entries = {
            fixtures::MakeEntry("first.txt", "", "Files", 100, 1),
            fixtures::MakeEntry(hostile.name, hostile.directory, "Files", 100, 2)};
        ASSERT_TRUE(WriteWide(caseFolder + L"\\RUU.exe", Ruu(entries, LauncherStyle::kPlain, hostile.major)));
        const ToolRun run = RunWindowsTool(caseFolder, {L"--all", L"RUU.exe", L"out"}, logs_);
        EXPECT_EQ(run.exitCode, 4) << run.err;
        EXPECT_TRUE(run.err.find("\"Files\\" + path + "\"") != std::string::npos ||
                    run.err.find("\"" + path + "\"") != std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("nothing was extracted"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(TreeOf(caseFolder), (Tree{{"RUU.exe", ReadWide(caseFolder + L"\\RUU.exe")}}));
    }
    // A DIR that exists stays as it was; the same cabinet without the hostile name is written.
    const std::wstring caseFolder = MakeCaseFolder(L"kept");
    CreateDirectoryW((caseFolder + L"\\out").c_str(), nullptr);
    ASSERT_TRUE(WriteWide(caseFolder + L"\\RUU.exe", Ruu({fixtures::MakeEntry("first.txt", "", "Files", 100, 1),
                                                          fixtures::MakeEntry("CON.txt", "", "Files", 100, 2)},
                                                         LauncherStyle::kPlain)));
    EXPECT_EQ(RunWindowsTool(caseFolder, {L"--all", L"RUU.exe", L"out"}, logs_).exitCode, 4);
    EXPECT_EQ(TreeOf(caseFolder + L"\\out"), Tree{});
    ASSERT_TRUE(WriteWide(caseFolder + L"\\RUU.exe", Ruu({fixtures::MakeEntry("first.txt", "", "Files", 100, 1),
                                                          fixtures::MakeEntry("CONSOLE.txt", "", "Files", 100, 2)},
                                                         LauncherStyle::kPlain)));
    const ToolRun run = RunWindowsTool(caseFolder, {L"--all", L"RUU.exe", L"out"}, logs_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "_launcher_/setup.ini\n_launcher_/data1.cab\n_launcher_/data1.hdr\nFiles/first.txt\nFiles/CONSOLE.txt\n");
}

// Past MAX_PATH on every side: the input, DIR as the user gives it and the cabinet's folders.
TEST_F(ExtractTool, ReadsAndWritesPathsPastMaxPath) {
    const std::string segment(60, 'd');
    std::string directory;
    for (int i = 0; i < 5; ++i) directory += (i ? "\\" : "") + segment + std::to_string(i);
    std::vector<CabinetEntry> entries = fixtures::StandardEntries(false);
    entries.push_back(fixtures::MakeEntry("deep.txt", directory.c_str(), "Tail Files", 5000, 41));
    std::wstring deep = MakeCaseFolder(L"long");
    for (int i = 0; i < 4; ++i) {
        deep += L"\\" + std::wstring(60, L'u') + std::to_wstring(i);
        ASSERT_TRUE(CreateDirectoryW(Long(deep).c_str(), nullptr));
    }
    ASSERT_GT(deep.size(), std::size_t(MAX_PATH));
    ASSERT_TRUE(WriteWide(deep + L"\\RUU.exe", Ruu(entries, LauncherStyle::kObfuscatedBlocks)));

    const ToolRun all = RunWindowsTool(folder_, {L"--all", deep + L"\\RUU.exe", deep + L"\\all"}, logs_);
    EXPECT_EQ(all.exitCode, 0) << all.err;
    const std::wstring deepFile = deep + L"\\all\\Tail_Files\\" + Wide(directory) + L"\\deep.txt";
    ASSERT_GT(deepFile.size(), std::size_t(2 * MAX_PATH));
    const Bytes expected = fixtures::PatternBytes(41, 5000);
    EXPECT_TRUE(ReadWide(deepFile) == std::string(expected.begin(), expected.end()));
    EXPECT_NE(all.out.find(segment + "4/deep.txt\n"), std::string::npos) << all.out;

    // Windows keeps no current folder past MAX_PATH: the input's path is given whole again.
    const ToolRun package = RunWindowsTool(folder_, {deep + L"\\RUU.exe", deep + L"\\package\\"}, logs_);
    EXPECT_EQ(package.exitCode, 0) << package.err;
    EXPECT_EQ(package.out, "rom.zip\n");
    const std::string rom = ReadWide(deep + L"\\package\\rom.zip");
    EXPECT_EQ(rom.size(), 2u * 0x8000);
    EXPECT_TRUE(rom == ReadWide(deep + L"\\all\\_Support_Language_Independent_OS_Independent_Files\\rom.zip"));
    testsupport::RemoveTreeWide(Long(folder_ + L"\\long\\"));
}

// A cabinet of the older header generation stores the setup's ANSI bytes. Here "中文" in GBK:
// the tool reads a name that is no UTF-8 in the ANSI code page, as the setup's Windows did.
TEST_F(ExtractTool, ReadsAnsiNamesInTheAnsiCodePage) {
    // The four bytes D6 D0 CE C4 in the code pages' published tables.
    const std::map<UINT, std::wstring> kNames = {
        {936, L"\u4E2D\u6587.txt"},               // 中文
        {1252, L"\u00D6\u00D0\u00CE\u00C4.txt"},  // ÖÐÎÄ
        {932, L"\uFF96\uFF90\uFF8E\uFF84.txt"},   // ﾖﾐﾎﾄ (half-width katakana)
    };
    const auto expected = kNames.find(GetACP());
    if (expected == kNames.end()) GTEST_SKIP() << "no known answer for the ANSI code page " << GetACP();
    const std::wstring caseFolder = MakeCaseFolder(L"ansi");
    ASSERT_TRUE(
        WriteWide(caseFolder + L"\\RUU.exe",
                  Ruu({fixtures::MakeEntry("\xD6\xD0\xCE\xC4.txt", "", "Files", 100, 1)}, LauncherStyle::kPlain)));
    const ToolRun list = RunWindowsTool(caseFolder, {L"--list", L"RUU.exe"}, logs_);
    EXPECT_EQ(list.exitCode, 0) << list.err;
    // The cabinet's one row comes last, after the launcher's own files.
    ASSERT_GE(list.out.size(), 2u);
    EXPECT_EQ(list.out.substr(list.out.rfind('\n', list.out.size() - 2) + 1),
              "100\t" + Utf8(expected->second) + "\tFiles\n");
    const ToolRun all = RunWindowsTool(caseFolder, {L"--all", L"RUU.exe", L"out"}, logs_);
    EXPECT_EQ(all.exitCode, 0) << all.err;
    const Bytes bytes = fixtures::PatternBytes(1, 100);
    Tree tree = TreeOf(caseFolder + L"\\out");
    EXPECT_EQ(tree.count("Files/"), 1u);
    EXPECT_EQ(tree["Files/" + Utf8(expected->second)], std::string(bytes.begin(), bytes.end()));
}

// Names of an older cabinet in Shift-JIS and GBK, each with a character whose second byte is 0x5C
// ("ソフト\表示.txt" is 83 5C 83 74 83 67 5C 95 5C 8E A6 .txt in Shift-JIS). The UTF-8 is what
// Python's codecs give for the same bytes.
struct CodePageCabinet {
    const wchar_t* encoding;
    std::vector<CabinetEntry> entries;
    std::vector<std::string> utf8Paths;  // where --all puts each entry
};

std::vector<CodePageCabinet> CodePageCabinets() {
    const std::vector<CabinetEntry> shiftJis = {
        fixtures::MakeEntry("\x95\x5C\x8E\xA6.txt", "\x83\x5C\x83t\x83g", "Files", 1061, 61),
        fixtures::MakeEntry("\x88\xEA\x97\x97\x95\x5C", "\x83\x5C\x83t\x83g\\\x95\x5C", "\x83\x5C\x83t\x83g", 1062,
                            62)};
    const std::vector<std::string> shiftJisPaths = {
        "Files/\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88/\xE8\xA1\xA8\xE7\xA4\xBA.txt",  // Files/ソフト/表示.txt
        "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88/\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88/\xE8\xA1\xA8/"
        "\xE4\xB8\x80\xE8\xA6\xA7\xE8\xA1\xA8"};  // ソフト/ソフト/表/一覧表
    const std::vector<CabinetEntry> gbk = {
        fixtures::MakeEntry("\xD5\x5C\xD0\xC5.txt", "\x81\x5C\xBF\xCD", "\xCE\xC4\xBC\xFE\xD7\xE9", 1063, 63),
        fixtures::MakeEntry("\xBF\xCD\x81\x5C", "", "Files", 1064, 64)};
    const std::vector<std::string> gbkPaths = {
        "\xE6\x96\x87\xE4\xBB\xB6\xE7\xBB\x84/\xE4\xB9\x97\xE5\xAE\xA2/\xE8\xAA\xA0\xE4\xBF\xA1.txt",  // 文件组/乗客/誠信.txt
        "Files/\xE5\xAE\xA2\xE4\xB9\x97"};                                                             // Files/客乗
    return {{L"SHIFT_JIS", shiftJis, shiftJisPaths},
            {L"932", shiftJis, shiftJisPaths},
            {L"GBK", gbk, gbkPaths},
            {L"936", gbk, gbkPaths}};
}

// --encoding on both tools: the same listing and the same tree, every file whole in its folder.
TEST_F(ExtractTool, ReadsNamesInTheEncodingGivenBeforeSplittingThemAsTheLinuxToolDoes) {
    int index = 0;
    for (const CodePageCabinet& cabinet : CodePageCabinets()) {
        SCOPED_TRACE(Utf8(cabinet.encoding));
        const std::wstring caseFolder = MakeCaseFolder(L"encoding" + std::to_wstring(index++));
        ASSERT_TRUE(WriteWide(caseFolder + L"\\RUU.exe", Ruu(cabinet.entries, LauncherStyle::kPlain)));
        const std::wstring option = L"--encoding=" + std::wstring(cabinet.encoding);
        ExpectSame(caseFolder, {option, L"--list", L"RUU.exe"}, false);
        ExpectSame(caseFolder, {option, L"--all", L"RUU.exe", L"all"}, true);
        const Tree tree = TreeOf(caseFolder + L"\\all-windows");
        for (std::size_t i = 0; i < cabinet.entries.size(); ++i) {
            const Bytes expected = fixtures::PatternBytes(cabinet.entries[i].seed, cabinet.entries[i].size);
            const auto found = tree.find(cabinet.utf8Paths[i]);
            ASSERT_NE(found, tree.end()) << cabinet.utf8Paths[i];
            EXPECT_TRUE(found->second == std::string(expected.begin(), expected.end())) << cabinet.utf8Paths[i];
        }
    }
    const ToolRun unknown = RunWindowsTool(folder_ + L"\\encoding0", {L"--encoding=no-such-page", L"RUU.exe"}, logs_);
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("unknown encoding no-such-page"), std::string::npos) << unknown.err;
}

// The commands it shares with unshield and GNU's reading of the command line, on both tools:
// the same answers, exit codes and trees from the Windows tool's wide command line as from the
// Linux tool's arguments.
TEST_F(ExtractTool, GivesTheLinuxToolsResultsForEveryCommandAndOptionSpelling) {
    const std::wstring caseFolder = MakeCaseFolder(L"commands");
    const std::vector<CabinetEntry> entries = {
        fixtures::MakeEntry("setup.inx", "", "Program Executable Files", 3000, 1),
        fixtures::MakeEntry("setup.ini", "Disk1", "Program Executable Files", 200, 2),
        fixtures::MakeEntry("Readme.TXT", "Docs", "Documents", 5000, 3),
        fixtures::MakeEntry("notes.txt", "Docs\\More", "Documents", 70000, 4),
        fixtures::MakeEntry("rom.zip", "", fixtures::kSupportGroup, 90000, 5),
        fixtures::MakeEntry("setup.ini", "Other", fixtures::kSupportGroup, 100, 6),
        fixtures::MakeEntry("b.dat", "Data", "Data Files", 20, 8),
    };
    CabinetOptions options;
    options.components = {{"Program", {"Program Executable Files", "Data Files"}}, {"Help", {"Documents"}}};
    CreateDirectoryW((caseFolder + L"\\cab").c_str(), nullptr);
    CreateDirectoryW((caseFolder + L"\\gbk").c_str(), nullptr);
    std::vector<fixtures::LauncherFile> launcher = {{"setup.ini", Bytes{'[', 'x', ']'}}};
    for (const auto& [name, bytes] : Cabinet(entries, options)) {
        launcher.push_back({name, bytes});
        ASSERT_TRUE(WriteWide(caseFolder + L"\\cab\\" + Wide(name), bytes));
    }
    ASSERT_TRUE(WriteWide(caseFolder + L"\\RUU.exe",
                          fixtures::WrapInLauncher(fixtures::ProgramImage(), launcher, LauncherStyle::kPlain)));
    ASSERT_TRUE(WriteWide(caseFolder + L"\\Damaged.exe", DamagedPackageRuu()));
    // Names in GBK ("\u4E2D\u6587.txt"), read with -e.
    for (const auto& [name, bytes] :
         Cabinet({fixtures::MakeEntry("\xD6\xD0\xCE\xC4.txt", "Docs", "Files", 40, 9)}, CabinetOptions{}))
        ASSERT_TRUE(WriteWide(caseFolder + L"\\gbk\\" + Wide(name), bytes));

    const struct {
        std::vector<std::wstring> args;
        bool writes;  // the last argument is a DIR
        int exitCode;
    } cases[] = {
        {{L"--test", L"RUU.exe"}, false, 0},
        {{L"-t", L"Damaged.exe"}, false, 4},
        {{L"--test", L"cab/data1.hdr", L"--group=Documents"}, false, 0},
        {{L"--groups", L"RUU.exe"}, false, 0},
        {{L"--components", L"RUU.exe"}, false, 0},
        {{L"--components", L"gbk/data1.hdr"}, false, 0},
        {{L"--list", L"-g", L"Documents", L"RUU.exe"}, false, 0},
        {{L"-l", L"RUU.exe", L"--component=help", L"-q"}, false, 0},
        {{L"--list", L"RUU.exe", L"*.TXT", L"disk1/*"}, false, 0},
        {{L"--list", L"RUU.exe", L"--include", L"[!s]*"}, false, 0},
        {{L"--list", L"RUU.exe", L"nothing*"}, false, 1},
        {{L"--list", L"RUU.exe", L"--group=Nope"}, false, 1},
        {{L"--all", L"RUU.exe", L"*.dat", L"-d", L"chosen"}, true, 0},
        {{L"-a", L"-j", L"cab/data1.hdr", L"--component", L"Program", L"--directory", L"flat"}, true, 0},
        {{L"-a", L"-j", L"cab/data1.hdr", L"clash"}, true, 4},
        {{L"--all", L"RUU.exe", L"*.zip"}, false, 1},
        {{L"RUU.exe", L"-d", L"package"}, true, 0},
        {{L"--encoding", L"GBK", L"--list", L"gbk/data1.hdr"}, false, 0},
        {{L"-e", L"GBK", L"-l", L"gbk/data1.hdr"}, false, 0},
        {{L"--workers", L"2", L"--li", L"RUU.exe"}, false, 0},
        {{L"--frobnicate", L"RUU.exe"}, false, 1},
        {{L"--gr", L"x", L"RUU.exe"}, false, 1},
        {{L"-lx", L"RUU.exe"}, false, 1},
        {{L"--list=1", L"RUU.exe"}, false, 1},
        {{L"RUU.exe", L"-e"}, false, 1},
        {{L"-V"}, false, 0},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const std::wstring& arg : c.args) label += " " + Utf8(arg);
        SCOPED_TRACE(label);
        ExpectSame(caseFolder, c.args, c.writes);
        std::vector<std::wstring> args = c.args;
        if (c.writes) args.back() += L"-windows";
        EXPECT_EQ(RunWindowsTool(caseFolder, args, logs_).exitCode, c.exitCode);
    }
    // -e GBK -l reads as --encoding=GBK --list, the name whole.
    const ToolRun joined = RunWindowsTool(caseFolder, {L"--encoding=GBK", L"--list", L"gbk/data1.hdr"}, logs_);
    EXPECT_NE(joined.out.find("Docs\\\xE4\xB8\xAD\xE6\x96\x87.txt"), std::string::npos) << joined.out;
    EXPECT_EQ(RunWindowsTool(caseFolder, {L"-e", L"GBK", L"-l", L"gbk/data1.hdr"}, logs_).out, joined.out);
    EXPECT_EQ(RunWindowsTool(caseFolder, {L"--encoding", L"GBK", L"--list", L"gbk/data1.hdr"}, logs_).out, joined.out);
    // What the trees hold: the .dat file alone, and the component's files flat.
    EXPECT_EQ(TreeOf(caseFolder + L"\\chosen-windows").count("Data_Files/Data/b.dat"), 1u);
    const Tree flat = TreeOf(caseFolder + L"\\flat-windows");
    for (const char* name : {"setup.inx", "setup.ini", "b.dat"}) EXPECT_EQ(flat.count(name), 1u) << name;
    EXPECT_EQ(flat.size(), 3u);
    EXPECT_FALSE(Exists(caseFolder + L"\\clash-windows"));
}

// Without --encoding the Windows tool reads the names in its ANSI code page before it splits
// them, as the setup's own Windows did: under a Japanese locale (code page 932) the Shift-JIS
// names, under a Chinese one (936) the GBK names, land whole.
TEST_F(ExtractTool, ReadsNamesInTheAnsiCodePageBeforeSplittingThem) {
    struct Locale {
        const char* language;
        const wchar_t* encoding;  // the cabinet of CodePageCabinets() in that code page
    };
    const std::wstring localesFolder = MakeCaseFolder(L"locales");
    const std::string locales = UnixPathOf(localesFolder);
    int index = 0;
    for (const Locale& locale : {Locale{"ja_JP", L"SHIFT_JIS"}, Locale{"zh_CN", L"GBK"}}) {
        SCOPED_TRACE(locale.language);
        ASSERT_TRUE(MakeHostLocale(locales, locale.language)) << "localedef (package locales) makes it";
        for (const CodePageCabinet& cabinet : CodePageCabinets()) {
            if (std::wstring(cabinet.encoding) != locale.encoding) continue;
            const std::wstring caseFolder = MakeCaseFolder(L"ansi" + std::to_wstring(index++));
            ASSERT_TRUE(WriteWide(caseFolder + L"\\RUU.exe", Ruu(cabinet.entries, LauncherStyle::kPlain)));
            const ToolRun run =
                RunWindowsToolInLocale(caseFolder, {L"--all", L"RUU.exe", L"out"}, logs_, locales, locale.language);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            const Tree tree = TreeOf(caseFolder + L"\\out");
            for (std::size_t i = 0; i < cabinet.entries.size(); ++i) {
                const Bytes expected = fixtures::PatternBytes(cabinet.entries[i].seed, cabinet.entries[i].size);
                const auto found = tree.find(cabinet.utf8Paths[i]);
                ASSERT_NE(found, tree.end()) << cabinet.utf8Paths[i] << "\n" << run.out;
                EXPECT_TRUE(found->second == std::string(expected.begin(), expected.end())) << cabinet.utf8Paths[i];
                EXPECT_NE(run.out.find(cabinet.utf8Paths[i] + "\n"), std::string::npos) << run.out;
            }
            EXPECT_EQ(run.err.find("--encoding"), std::string::npos) << run.err;
        }
    }
}

// On a console whose code page has no Chinese (437, the US one), the Chinese names of --list
// still show as Chinese: the tool writes UTF-16 to a console. The test reads the screen back.
TEST_F(ExtractTool, WritesReadableChineseToAConsoleOfAnyCodePage) {
    const std::wstring caseFolder = MakeCaseFolder(L"console");
    ASSERT_TRUE(WriteWide(caseFolder + L"\\RUU.exe", Ruu(ChineseEntries(), LauncherStyle::kPlainUnicode, 17)));

    const HANDLE savedOut = GetStdHandle(STD_OUTPUT_HANDLE), savedErr = GetStdHandle(STD_ERROR_HANDLE),
                 savedIn = GetStdHandle(STD_INPUT_HANDLE);
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    SetConsoleOutputCP(437);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    const ToolRun run = RunWindowsTool(caseFolder, {L"--list", L"RUU.exe"}, logs_, console);
    const UINT codePage = GetConsoleOutputCP();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(console, &info);
    std::wstring screen;
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
        std::wstring line(std::size_t(info.dwSize.X), L' ');
        DWORD got = 0;
        ReadConsoleOutputCharacterW(console, line.data(), DWORD(line.size()), COORD{0, row}, &got);
        line.resize(got);
        screen += line + L"\n";
    }
    CloseHandle(console);
    FreeConsole();
    SetStdHandle(STD_OUTPUT_HANDLE, savedOut);
    SetStdHandle(STD_ERROR_HANDLE, savedErr);
    SetStdHandle(STD_INPUT_HANDLE, savedIn);

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(codePage, 437u);
    EXPECT_NE(screen.find(L"\u4E2D\u6587\u76EE\u5F55\\\u8BF4\u660E.txt"), std::wstring::npos) << Utf8(screen);
    EXPECT_NE(screen.find(L"Stra\u00DFe \u00E9t\u00E9.txt"), std::wstring::npos) << Utf8(screen);
    EXPECT_NE(screen.find(L"plain layout, UTF-16 names"), std::wstring::npos) << Utf8(screen);
}

}  // namespace
