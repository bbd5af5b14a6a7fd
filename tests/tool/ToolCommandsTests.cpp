// SPDX-License-Identifier: MIT
// quillfen-extract's command line as GNU tools read one, and the commands it shares with Debian's
// unshield (test, groups, components, a group's or component's files, patterns, -d, -j, -q): the
// built tool run as a process on generated cabinets and on the real samples, with unshield itself
// the judge where it has the same command.
#include "fixtures/CabinetWriter.h"
#include "fixtures/HostFolders.h"
#include "fixtures/LauncherWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <map>
#include <pty.h>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::CabinetEntry;
using fixtures::CabinetOptions;
using hostfiles::Quote;
using hostfiles::ReadText;
using hostfiles::TempFolder;

// One finished process run: exitCode starts at -1 and takes whatever hostfiles::RunCommand
// returns; out and err hold the full text the process wrote to stdout and stderr.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A word quoted for the shell (single quotes, an inner one closed and escaped).
std::string ShellWord(const std::string& word) {
    // The word is wrapped in single quotes, so the shell expands nothing inside it, not even *.zip
    // or spaces.
    std::string quoted = "'";
    // An inner single quote cannot sit inside single quotes, so it becomes '\'' to close the run,
    // add an escaped quote and reopen; for example it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs `program` with `args` in `folder`, stdout and stderr into files.
ToolRun RunIn(const fs::path& folder, const std::string& program, const std::vector<std::string>& args) {
    // The command first changes into folder so that relative operands such as cab/data1.hdr and
    // relative output folders such as out resolve there; the program and every argument reach the
    // process as literal words.
    std::string command = "cd " + Quote(folder) + " && " + ShellWord(program);
    for (const std::string& arg : args) command += " " + ShellWord(arg);
    // The capture files sit inside the run folder, so they must be gone before a test lists that
    // folder again.
    const fs::path out = folder / ".run-out", err = folder / ".run-err";
    ToolRun run;
    // stdin comes from /dev/null, so a process that tries to read input gets end of file at once
    // instead of waiting on the test's own input.
    run.exitCode = hostfiles::RunCommand(command + " </dev/null", out, err);
    run.out = ReadText(out);
    run.err = ReadText(err);
    // Removing both capture files keeps them out of the before-and-after listings and the Tree
    // comparisons that tests take of the same folder.
    fs::remove(out);
    fs::remove(err);
    return run;
}

// Both helpers run in the folder given: Tool runs the built tool from QF_TOOL_PATH, and Unshield
// runs the reference program at hostfiles::kUnshield.
ToolRun Tool(const fs::path& folder, const std::vector<std::string>& args) { return RunIn(folder, QF_TOOL_PATH, args); }
ToolRun Unshield(const fs::path& folder, const std::vector<std::string>& args) {
    return RunIn(folder, hostfiles::kUnshield, args);
}

// Missing parent folders are made first, then the bytes are written raw in binary mode over any
// file already at that path; tests use this both to make launchers and to write damaged headers
// back.
void WriteFile(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The file is read as text and its chars are copied one for one into Bytes, so binary headers and
// volumes come back byte for byte.
Bytes ReadFile(const fs::path& path) {
    const std::string text = ReadText(path);
    return Bytes(text.begin(), text.end());
}

// getline splits on '\n' and drops it, so a trailing newline gives no empty last line and empty
// text gives no lines at all.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every file below `root`, by its path below it, with its bytes.
std::map<std::string, Bytes> Tree(const fs::path& root) {
    // Keys are paths relative to root in the host's spelling (with '/'), and std::map keeps them
    // sorted, so two trees compare equal only when they hold the same paths with the same bytes.
    std::map<std::string, Bytes> tree;
    // A missing root gives an empty map instead of an iterator error, so a run that wrote nothing
    // still compares cleanly against an expected tree.
    if (!fs::exists(root)) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) tree[fs::relative(entry.path(), root).string()] = ReadFile(entry.path());
    return tree;
}

// This is the DIRECTORY\NAME form that --list prints and --test names; for example ("notes.txt",
// "Docs\\More") gives Docs\More\notes.txt, and an entry in the root directory gives its name
// alone.
std::string PathOf(const CabinetEntry& e) { return e.directory.empty() ? e.name : e.directory + "\\" + e.name; }

// The cabinet written into `folder` as its files (data1.hdr, data1.cab ...).
fixtures::CabinetReport WriteCabinetFiles(const fs::path& folder, const std::vector<CabinetEntry>& entries,
                                          const CabinetOptions& options = {}) {
    // The folder must exist before FolderOutput writes into it. A writer failure fails the current
    // test with its error text, but the report is still returned, so callers go on with whatever
    // was written.
    fs::create_directories(folder);
    fixtures::FolderOutput output(folder.string());
    fixtures::CabinetReport report;
    std::string error;
    EXPECT_TRUE(fixtures::WriteCabinet(options, entries, output, &report, &error)) << error;
    return report;
}

// Files in several groups and directories, two of one name in two directories.
std::vector<CabinetEntry> MixedEntries() {
    // The tests below rely on these eight entries. setup.ini appears twice, in Disk1 and Other,
    // which is the clash that --flat must refuse. a[1].dat holds brackets that a pattern matches
    // only through [[]. Four groups are used, and several later tests pick files by their index.
    // The last two MakeEntry arguments become e.size and e.seed, from which PatternBytes(seed,
    // size) rebuilds a file's expected bytes.
    return {
        fixtures::MakeEntry("setup.inx", "", "Program Executable Files", 3000, 1),
        fixtures::MakeEntry("setup.ini", "Disk1", "Program Executable Files", 200, 2),
        fixtures::MakeEntry("Readme.TXT", "Docs", "Documents", 5000, 3),
        fixtures::MakeEntry("notes.txt", "Docs\\More", "Documents", 70000, 4),
        fixtures::MakeEntry("rom.zip", "", fixtures::kSupportGroup, 90000, 5),
        fixtures::MakeEntry("setup.ini", "Other", fixtures::kSupportGroup, 100, 6),
        fixtures::MakeEntry("a[1].dat", "Data", "Data Files", 10, 7),
        fixtures::MakeEntry("b.dat", "Data", "Data Files", 20, 8),
    };
}

// An RUU around a cabinet: a setup.ini of its own and the cabinet's parts.
std::string WriteRuu(const fs::path& folder, const std::map<std::string, Bytes>& cabinet,
                     const char* name = "RUU.exe") {
    // The launcher holds its own setup.ini first and then every cabinet part under its part name.
    // With a one-volume cabinet, --list therefore shows three launcher files (setup.ini, data1.cab
    // and data1.hdr) beside the cabinet's entries.
    std::vector<fixtures::LauncherFile> files = {{"setup.ini", Bytes{'[', 'x', ']'}}};
    // std::map yields the parts in name order, so the launcher's file order does not depend on the
    // order in which the writer produced them.
    for (const auto& [part, bytes] : cabinet) files.push_back({part, bytes});
    WriteFile(folder / name,
              fixtures::WrapInLauncher(fixtures::ProgramImage(), files, fixtures::LauncherStyle::kPlain));
    return (folder / name).string();
}

// The cabinet is written the same way as WriteCabinetFiles, but into memory, and comes back as
// part name mapped to bytes, ready for WriteRuu; options is taken by value and no report is kept.
std::map<std::string, Bytes> CabinetInMemory(const std::vector<CabinetEntry>& entries, CabinetOptions options = {}) {
    fixtures::MemoryOutput output;
    std::string error;
    EXPECT_TRUE(fixtures::WriteCabinet(options, entries, output, nullptr, &error)) << error;
    return output.files;
}

// The paths --list printed (its second column).
std::vector<std::string> ListedPaths(const std::string& out) {
    // Each --list line is read as SIZE, a tab, PATH, a tab and GROUP. The path is whatever lies
    // between the first and the last tab, so a line with fewer than two tabs is skipped.
    std::vector<std::string> paths;
    for (const std::string& line : Lines(out)) {
        const std::size_t first = line.find('\t'), second = line.rfind('\t');
        // second > first also rejects a line with a single tab, where find and rfind return the
        // same position.
        if (first != std::string::npos && second > first) paths.push_back(line.substr(first + 1, second - first - 1));
    }
    return paths;
}

// "中文.txt" in GBK (D6D0 CEC4) and in UTF-8: a name of an older cabinet in its builder's code page.
const char kGbkName[] = "\xD6\xD0\xCE\xC4.txt";
const char kUtf8Name[] = "\xE4\xB8\xAD\xE6\x96\x87.txt";

TEST(ToolCommandLine, ReadsLongAndShortOptionsByGnuRules) {
    TempFolder temp;
    std::vector<CabinetEntry> entries = MixedEntries();
    entries.push_back(fixtures::MakeEntry(kGbkName, "Docs", "Data Files", 40, 9));
    CabinetOptions options;
    options.major = 6;  // names stored as bytes in the code page
    WriteCabinetFiles(temp.path / "cab", entries, options);
    const std::string file = "cab/data1.hdr";

    // This run is the reference that every spelling below must match byte for byte on stdout.
    const ToolRun reference = Tool(temp.path, {"--encoding=GBK", "--list", file});
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    // This check proves that --encoding really converted the name, so the comparisons below cannot
    // pass on output where the encoding was ignored.
    ASSERT_NE(reference.out.find(std::string("Docs\\") + kUtf8Name), std::string::npos) << reference.out;
    // Each form here is one that getopt_long accepts: the value as the next word or attached,
    // grouped short options, unique prefixes of long options, options after the operand, and --
    // ending the options. --workers is included to show that the thread count leaves the listing
    // unchanged.
    const std::vector<std::vector<std::string>> same = {
        {"--encoding", "GBK", "--list", file},
        {"-e", "GBK", "-l", file},
        {"-eGBK", "-l", file},
        {"-le", "GBK", file},  // short options grouped, the last one taking the next word
        {"--enc", "GBK", "--li", file},
        {"--enc=GBK", file, "--list"},  // options after the operand
        {"--list", file, "-e", "GBK", "--workers", "2"},
        {"--list", "--workers=3", "--encoding=GBK", "--", file},
    };
    for (const auto& args : same) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ToolRun run = Tool(temp.path, args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, reference.out);
    }
    // Options after the operand even where the environment asks getopt to stop at the first one.
    const ToolRun posix = RunIn(temp.path, "env", {"POSIXLY_CORRECT=1", QF_TOOL_PATH, file, "-e", "GBK", "-l"});
    EXPECT_EQ(posix.exitCode, 0) << posix.err;
    EXPECT_EQ(posix.out, reference.out);
    // -V and --version alike; -h and --help alike.
    const ToolRun version = Tool(temp.path, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // rfind with position 0 checks only whether the text starts with the given prefix; the same
    // idiom is used throughout this file.
    EXPECT_EQ(version.out.rfind("quillfen-extract ", 0), 0u) << version.out;
    EXPECT_EQ(Tool(temp.path, {"-V"}).out, version.out);
    // The short and long spellings of help and of version must print exactly the same text.
    EXPECT_EQ(Tool(temp.path, {"-h"}).out, Tool(temp.path, {"--help"}).out);
}

TEST(ToolCommandLine, NamesAWrongOptionAndShowsTheUsageLine) {
    TempFolder temp;
    WriteCabinetFiles(temp.path / "cab", MixedEntries());
    const std::string file = "cab/data1.hdr";
    // The usage line is taken from the first line of --help's own output, so the expectation
    // follows whatever usage text the tool prints.
    const std::string usageLine = Lines(Tool(temp.path, {"--help"}).out).at(0);
    ASSERT_EQ(usageLine.rfind("Usage: quillfen-extract ", 0), 0u) << usageLine;
    // The cases cover unknown long and short options (including one inside a group, -lx), prefixes
    // that fit two long options, a value given to a flag, a value missing from an option that
    // needs one, --workers outside 1 to 1024 or not a number, and two modes given at once.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--frobnicate", file}, "unknown option --frobnicate"},
        {{"--list", file, "--frob=1"}, "unknown option --frob"},
        {{"--gr", "x", "--list", file}, "ambiguous option --gr (--groups, --group)"},
        {{"--in", file}, "ambiguous option --in (--info, --include)"},
        {{"--com", file}, "ambiguous option --com (--components, --component)"},
        {{"-x", file}, "unknown option -x"},
        {{"-lx", file}, "unknown option -x"},
        {{"--list=yes", file}, "option --list takes no value"},
        {{file, "--encoding"}, "option --encoding wants a value"},
        {{file, "--all", "-d"}, "option -d wants a value"},
        {{file, "--workers", "0"}, "--workers wants a number of threads from 1 to 1024"},
        {{file, "--workers=-1"}, "--workers wants a number"},
        {{"--list", "--all", file}, "--list, --all, --test, --info, --groups and --components exclude each other"},
        {{"-t", "--groups", file}, "--list, --all, --test"},
    };
    // Every wrong command line must exit 1 and print nothing on stdout, with the message first on
    // stderr and the usage line second.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolRun run = Tool(temp.path, c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        const std::vector<std::string> lines = Lines(run.err);
        ASSERT_GE(lines.size(), 2u) << run.err;
        // Only the start of the first line is compared, so says may be a leading part of a longer
        // message, as in the last case, which gives only the first three modes.
        EXPECT_EQ(lines[0].rfind(std::string("quillfen-extract: ") + c.says, 0), 0u) << run.err;
        EXPECT_EQ(lines[1], usageLine);
    }
}

// FILE, then DIR where the run extracts and -d has not named it, then the patterns.
TEST(ToolCommandLine, TakesDirAndPatternsByOneRule) {
    TempFolder temp;
    const std::vector<CabinetEntry> entries = MixedEntries();
    WriteCabinetFiles(temp.path / "cab", entries);
    const std::string file = "cab/data1.hdr";
    // With --all a file lands below a folder for its group, so the one-file cases expect rom.zip
    // under that folder.
    const auto zips = std::map<std::string, Bytes>{
        {"_Support_Language_Independent_OS_Independent_Files/rom.zip", fixtures::PatternBytes(5, 90000)}};
    // The cases follow one rule. When the run extracts and -d is absent, the word after FILE is
    // DIR, and any further words are patterns. A pattern standing where DIR goes, an extra word, a
    // repeated -d, -d on a run that does not extract, and --flat without --all are all refused.
    // The run with no mode option and only -d still writes exactly one file, rom.zip, straight
    // into package with no group folder.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* folder;  // where the files went; null for none
        std::size_t files;   // how many
        const char* says;    // on stderr, for a failure
    } cases[] = {
        {{"--all", file, "positional"}, 0, "positional", entries.size(), nullptr},
        {{"--all", file, "-d", "named"}, 0, "named", entries.size(), nullptr},
        {{"-d", "zips1", "--all", file, "*.zip"}, 0, "zips1", 1, nullptr},
        {{"--all", file, "zips2", "*.zip"}, 0, "zips2", 1, nullptr},
        {{"--all", file, "zips3", "--include=*.ZIP"}, 0, "zips3", 1, nullptr},
        {{"--all", "--directory", "zips4", file, "--", "*.zip"}, 0, "zips4", 1, nullptr},
        {{file, "-d", "package"}, 0, "package", 1, nullptr},
        {{"--all", file, "*.zip"}, 1, nullptr, 0, "stands where DIR goes"},
        {{file, "package2", "-d", "package3"}, 1, nullptr, 0, "too many operands"},
        {{file, "package4", "rom.zip"}, 1, nullptr, 0, "too many operands"},
        {{"--list", file, "-d", "x"}, 1, nullptr, 0, "only when extracting"},
        {{"-d", "a", "-d", "b", "--all", file}, 1, nullptr, 0, "given twice"},
        {{"--info", file, "x"}, 1, nullptr, 0, "too many operands"},
        {{"--groups", file, "--group=Documents"}, 1, nullptr, 0, "--list, --all and --test only"},
        {{file, "*.zip", "-d", "package5"}, 1, nullptr, 0, "too many operands"},
        {{"--flat", file}, 1, nullptr, 0, "--flat (-j) goes with --all only"},
        {{"--all"}, 1, nullptr, 0, "FILE is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // The listing is taken before each run so that a refused run can be shown to have made
        // nothing at all in the folder.
        const std::vector<std::string> before = [&] {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(temp.path)) names.push_back(entry.path().filename());
            std::sort(names.begin(), names.end());
            return names;
        }();
        const ToolRun run = Tool(temp.path, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.says) EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        if (c.folder) {
            const auto tree = Tree(temp.path / c.folder);
            EXPECT_EQ(tree.size(), c.files);
            // Every one-file case except package must have written rom.zip under its group folder
            // with the bytes PatternBytes(5, 90000) rebuilds.
            if (c.files == 1 && std::string(c.folder) != "package") EXPECT_EQ(tree, zips);
            if (std::string(c.folder) == "package")
                EXPECT_EQ(tree, (std::map<std::string, Bytes>{{"rom.zip", fixtures::PatternBytes(5, 90000)}}));
        } else {
            std::vector<std::string> after;
            for (const auto& entry : fs::directory_iterator(temp.path)) after.push_back(entry.path().filename());
            std::sort(after.begin(), after.end());
            EXPECT_EQ(after, before) << "nothing made";
        }
    }
}

// Patterns chosen as glibc's fnmatch chooses (no escapes; * crosses the backslash) with ASCII
// letters folded and "/" read as "\": the reference the tool's own matcher is held to.
TEST(ToolSelection, PatternsChooseTheFilesFnmatchChooses) {
    TempFolder temp;
    const std::vector<CabinetEntry> entries = MixedEntries();
    // The cabinet is wrapped in an RUU so that patterns are also matched against the launcher's
    // own files.
    const std::string ruu = WriteRuu(temp.path, CabinetInMemory(entries));
    const ToolRun all = Tool(temp.path, {"--list", ruu});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    const std::vector<std::string> paths = ListedPaths(all.out);  // the launcher's files and the cabinet's
    ASSERT_EQ(paths.size(), entries.size() + 3);                  // setup.ini, data1.cab, data1.hdr

    // ASCII A to Z are folded to lower case and '/' becomes '\', while other bytes stay as they
    // are; for example docs/more/NOTES.* becomes docs\more\notes.*, which lets fnmatch ignore case
    // and slash style as the tool must.
    const auto lower = [](std::string text) {
        for (char& c : text) c = c >= 'A' && c <= 'Z' ? char(c + 32) : c == '/' ? '\\' : c;
        return text;
    };
    // The sets cover * and ? wildcards, ranges and negated classes, directory prefixes written
    // with either slash, [[] for a literal bracket, several patterns in one run, and patterns that
    // reach the launcher's files.
    const std::vector<std::vector<std::string>> patternSets = {
        {"*.zip"},
        {"SETUP.*"},
        {"*setup.ini"},
        {"disk1/*"},
        {"Docs\\*"},
        {"*\\*.txt"},
        {"?etup.in[a-x]"},
        {"[!s]*"},
        {"*[0-9]*"},
        {"Data\\a[[]1].dat"},
        {"*"},
        {"*.txt", "*.zip"},
        {"docs/more/NOTES.*"},
        {"data1.?ab"},
        {"[A-D]*"},
        {"*.dat", "Data\\b.dat"},
    };
    for (const auto& patterns : patternSets) {
        SCOPED_TRACE(testing::PrintToString(patterns));
        std::vector<std::string> expected;
        // expected keeps the order of the full listing and takes a path once even when several
        // patterns fit it, because the loop breaks at the first match.
        for (const std::string& path : paths)
            for (const std::string& pattern : patterns)
                if (fnmatch(lower(pattern).c_str(), lower(path).c_str(), FNM_NOESCAPE) == 0) {
                    expected.push_back(path);
                    break;
                }
        // A set that matched nothing would make an error run, as the next test shows, so each set
        // must select at least one file.
        ASSERT_FALSE(expected.empty());
        std::vector<std::string> args = {"--list", ruu};
        args.insert(args.end(), patterns.begin(), patterns.end());
        const ToolRun run = Tool(temp.path, args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ListedPaths(run.out), expected);
        // The same through --include, and with --test, which names the files it checked.
        std::vector<std::string> included = {"--list", ruu};
        for (const std::string& pattern : patterns) included.push_back("--include=" + pattern);
        EXPECT_EQ(ListedPaths(Tool(temp.path, included).out), expected);
        // The same arguments are reused with --test, which prints one checked path per line, so
        // its stdout must equal the expected paths exactly.
        args[0] = "--test";
        const ToolRun test = Tool(temp.path, args);
        EXPECT_EQ(test.exitCode, 0) << test.err;
        EXPECT_EQ(Lines(test.out), expected);
    }
}

// As unzip says "filename not matched": a pattern that matches nothing is a wrong argument, told
// before anything is listed, checked or written.
TEST(ToolSelection, APatternGroupOrComponentThatMatchesNothingIsAnError) {
    TempFolder temp;
    CabinetOptions options;
    // The component is named Docs, but the -c docs case uses lower case, so component names are
    // matched without regard to case.
    options.components = {{"Docs", {"Documents"}}};
    WriteCabinetFiles(temp.path / "cab", MixedEntries(), options);
    const std::string file = "cab/data1.hdr";
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--list", file, "*.exe"}, "\"*.exe\" matches no file"},
        {{"--list", file, "*.zip", "nothing*"}, "\"nothing*\" matches no file"},
        {{"--test", file, "--group=Documents", "*.zip"}, "\"*.zip\" matches no file of the groups chosen"},
        {{"--all", file, "out", "--group=Nope"}, "no file group \"Nope\""},
        {{"--all", file, "out", "--component=Nope"}, "no component \"Nope\""},
        {{"--list", file, "-c", "docs", "--include=rom.zip"}, "\"rom.zip\" matches no file of the groups chosen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolRun run = Tool(temp.path, c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // The check applies to the extracting cases, which name out as DIR. For the others it
        // holds trivially, since nothing names that folder.
        EXPECT_FALSE(fs::exists(temp.path / "out"));
    }
}

// unshield -g GROUP l and x: the same files, with the same bytes, for every group of a real
// cabinet and of a generated one; and --groups counts what unshield lists in each.
TEST(ToolSelection, AGroupHoldsTheFilesUnshieldFindsInIt) {
    // The comparison needs the reference program installed, so the test stops at once without it.
    ASSERT_TRUE(fs::exists(hostfiles::kUnshield));
    TempFolder temp;
    WriteCabinetFiles(temp.path / "generated", MixedEntries());
    for (const fs::path& cabinet :
         {fs::path(QF_SAMPLES_DIR) / "simedit-disk1/data1.hdr", temp.path / "generated/data1.hdr"}) {
        SCOPED_TRACE(cabinet.string());
        const ToolRun groups = Tool(temp.path, {"--groups", cabinet.string()});
        ASSERT_EQ(groups.exitCode, 0) << groups.err;
        const ToolRun unshieldGroups = Unshield(temp.path, {"g", cabinet.string()});
        ASSERT_EQ(unshieldGroups.exitCode, 0) << unshieldGroups.err;
        // unshield g: "Cabinet: ..." then a name a line, then "-------" and a count.
        std::vector<std::string> names;
        // Lines before the count marker are group names; the Cabinet: line is skipped.
        for (const std::string& line : Lines(unshieldGroups.out)) {
            if (line.rfind("Cabinet:", 0) == 0) continue;
            if (line.rfind("-------", 0) == 0) break;
            names.push_back(line);
        }
        std::vector<std::string> ours;
        // Our --groups lines are COUNT, a tab, BYTES, a tab and NAME; the name is what follows the
        // last tab.
        for (const std::string& line : Lines(groups.out)) ours.push_back(line.substr(line.rfind('\t') + 1));
        EXPECT_EQ(ours, names) << "the groups in the header's order";
        ASSERT_FALSE(names.empty());

        // Index i lines up with our --groups output only because the check above proved that both
        // list the groups in the same order.
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string& group = names[i];
            SCOPED_TRACE(group);
            // unshield -g G l: "   SIZE  GROUP\DIRECTORY\NAME" per file.
            const ToolRun listed = Unshield(temp.path, {"-g", group, "l", cabinet.string()});
            ASSERT_EQ(listed.exitCode, 0) << listed.err;
            std::vector<std::string> expected;
            std::uint64_t bytes = 0;
            // A line whose first field is not a number, or that lacks two spaces then GROUP\, is
            // skipped, such as the count at the end.
            for (const std::string& line : Lines(listed.out)) {
                std::istringstream fields(line);
                std::uint64_t size = 0;
                const std::size_t at = line.find("  " + group + "\\");
                if (!(fields >> size) || at == std::string::npos) continue;  // the count at the end
                // The two spaces, the group name and its backslash are cut off; for example, "
                // 5000  Documents\Docs\Readme.TXT" with group Documents leaves Docs\Readme.TXT.
                expected.push_back(line.substr(at + 2 + group.size() + 1));
                bytes += size;
            }
            // Line i of our --groups output must carry the file count and the sum of the sizes
            // that unshield listed for the same group.
            EXPECT_EQ(Lines(groups.out)[i],
                      std::to_string(expected.size()) + "\t" + std::to_string(bytes) + "\t" + group);
            // A group holding no files is only counted; there is nothing to list or extract for
            // it.
            if (expected.empty()) continue;
            const ToolRun run = Tool(temp.path, {"--list", "--group=" + group, cabinet.string()});
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(ListedPaths(run.out), expected);

            // The bytes: unshield -g G -d DIR x against --all --group=G -d DIR, each below its
            // group's folder.
            const TempFolder out;
            const fs::path theirs = out.path / "unshield", mine = out.path / "tool";
            ASSERT_EQ(Unshield(temp.path, {"-g", group, "-d", theirs.string(), "x", cabinet.string()}).exitCode, 0);
            const ToolRun all = Tool(temp.path, {"--all", "-g", group, "-d", mine.string(), cabinet.string()});
            EXPECT_EQ(all.exitCode, 0) << all.err;
            std::map<std::string, Bytes> theirFiles, myFiles;
            // The first path component is dropped from each file, so the files are compared by
            // their paths below the group folder each extractor made.
            for (auto& [path, data] : Tree(theirs)) theirFiles[path.substr(path.find('/') + 1)] = data;
            for (auto& [path, data] : Tree(mine)) myFiles[path.substr(path.find('/') + 1)] = data;
            // The size check keeps the equality below from passing when both trees come out empty.
            EXPECT_EQ(myFiles.size(), expected.size());
            EXPECT_TRUE(myFiles == theirFiles);
        }
    }
}

TEST(ToolSelection, GroupsAndComponentsCountAndChooseWhatTheCabinetHolds) {
    TempFolder temp;
    const std::vector<CabinetEntry> entries = MixedEntries();
    CabinetOptions options;
    // Empty has no groups at all, and Program spans two, so choosing by component must handle
    // both.
    options.components = {{"Program", {"Program Executable Files", "Data Files"}},
                          {"Help", {"Documents"}},
                          {"Empty", {}},
                          {"Package", {fixtures::kSupportGroup}}};
    const std::string ruu = WriteRuu(temp.path, CabinetInMemory(entries, options));

    // --groups: the launcher's files, then each group with its files and their bytes.
    std::map<std::string, std::pair<std::size_t, std::uint64_t>> counts;
    std::vector<std::string> order;
    for (const CabinetEntry& e : entries) {
        if (!counts.count(e.group)) order.push_back(e.group);
        counts[e.group].first++;
        counts[e.group].second += e.size;
    }
    const ToolRun list = Tool(temp.path, {"--list", ruu});
    std::uint64_t launcherBytes = 0;
    std::size_t launcherFiles = 0;
    // A launcher line ends in a tab then <launcher>, which is eleven characters; stoull reads the
    // size at the start of the line and stops at the first tab.
    for (const std::string& line : Lines(list.out))
        if (line.size() > 11 && line.compare(line.size() - 11, 11, "\t<launcher>") == 0) {
            launcherBytes += std::stoull(line);
            ++launcherFiles;
        }
    std::string expected = std::to_string(launcherFiles) + "\t" + std::to_string(launcherBytes) + "\t<launcher>\n";
    for (const std::string& group : order)
        expected +=
            std::to_string(counts[group].first) + "\t" + std::to_string(counts[group].second) + "\t" + group + "\n";
    const ToolRun groups = Tool(temp.path, {"--groups", ruu});
    EXPECT_EQ(groups.exitCode, 0) << groups.err;
    EXPECT_EQ(groups.out, expected);

    // --components: each with its groups, as written.
    const ToolRun components = Tool(temp.path, {"--components", ruu});
    EXPECT_EQ(components.exitCode, 0) << components.err;
    std::string written;
    // The components must come back in the order they were written, each followed by its groups,
    // one tab before each group.
    for (const auto& component : options.components) {
        written += component.name;
        for (const std::string& group : component.groups) written += "\t" + group;
        written += "\n";
    }
    EXPECT_EQ(components.out, written);

    // The files a choice takes: every kind given must take a file.
    const auto pathsIn = [&](const std::set<std::string>& groupNames) {
        std::vector<std::string> paths;
        for (const CabinetEntry& e : entries)
            if (groupNames.count(e.group)) paths.push_back(PathOf(e));
        return paths;
    };
    // Names fold case (help, PACKAGE, documents). A component together with a group keeps only the
    // files in both, so Program with Data Files gives only Data Files. A pattern narrows further,
    // so *.ini takes Disk1\setup.ini but not Other\setup.ini. Empty chooses no files and still
    // exits 0. <launcher> chooses the launcher's own files.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> paths;
    } cases[] = {
        {{"--component=Program"}, pathsIn({"Program Executable Files", "Data Files"})},
        {{"-c", "help", "-c", "PACKAGE"}, pathsIn({"Documents", fixtures::kSupportGroup})},
        {{"--group=documents", "-g", "Data Files"}, pathsIn({"Documents", "Data Files"})},
        {{"--component=Program", "--group=Data Files"}, pathsIn({"Data Files"})},
        {{"--component=Program", "*.ini"}, {"Disk1\\setup.ini"}},
        {{"--component=Empty"}, {}},
        {{"--group=<launcher>", "*.cab"}, {"data1.cab"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"--list", ruu};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = Tool(temp.path, args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ListedPaths(run.out), c.paths);
    }
}

// Components as every header generation stores them, and as unshield c names them on the real
// samples; where there are none, the answer says so.
TEST(ToolSelection, ComponentsAreReadInEveryGenerationAndTheirAbsenceSaid) {
    TempFolder temp;
    // Each header generation the writer knows is written with the same two components and must
    // read back alike.
    for (unsigned major : {5u, 6u, 17u}) {
        SCOPED_TRACE(major);
        CabinetOptions options;
        options.major = major;
        options.components = {{"Main \xC3\xA9", {"Documents", "Data Files"}}, {"Other", {"Program Executable Files"}}};
        // Below 17 the name is plain ASCII, so the expected output is exactly the bytes the writer
        // was given.
        if (major < 17) options.components[0].name = "Main";  // a code page's bytes otherwise
        const fs::path folder = temp.path / ("v" + std::to_string(major));
        WriteCabinetFiles(folder, MixedEntries(), options);
        const ToolRun run = Tool(temp.path, {"--components", (folder / "data1.hdr").string()});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, options.components[0].name + "\tDocuments\tData Files\nOther\tProgram Executable Files\n");
    }
    for (const char* sample :
         {"simedit-disk1/data1.hdr", "is5-goom/data1.cab", "is5-goom/_sys1.cab", "is5-licitamatic/_user1.cab"}) {
        SCOPED_TRACE(sample);
        const std::string path = (fs::path(QF_SAMPLES_DIR) / sample).string();
        const ToolRun theirs = Unshield(temp.path, {"c", path});
        ASSERT_EQ(theirs.exitCode, 0) << theirs.err;
        std::vector<std::string> names;
        for (const std::string& line : Lines(theirs.out)) {
            if (line.rfind("Cabinet:", 0) == 0) continue;
            if (line.rfind("-------", 0) == 0) break;
            names.push_back(line);
        }
        const ToolRun mine = Tool(temp.path, {"--components", path});
        EXPECT_EQ(mine.exitCode, 0) << mine.err;
        std::vector<std::string> ours;
        // Only the component name, before the first tab, is compared with unshield's list.
        for (const std::string& line : Lines(mine.out)) ours.push_back(line.substr(0, line.find('\t')));
        EXPECT_EQ(ours, names);
        EXPECT_FALSE(names.empty());
    }
    // A component table that points past the header: the components cannot be read and say why,
    // the files still can.
    {
        CabinetOptions options;
        options.components = {{"Main", {"Documents"}}};
        // The report gives the header's file name and where its descriptor lies, from which the
        // component slot is found.
        const fixtures::CabinetReport report = WriteCabinetFiles(temp.path / "broken", MixedEntries(), options);
        const fs::path header = temp.path / "broken" / report.headerFile;
        Bytes bytes = ReadFile(header);
        const std::uint64_t slot = report.descriptorOffset + 0x15a;  // the first component slot
        ASSERT_LT(slot + 4, bytes.size());
        // Only the fourth byte of the slot changes, leaving the file table intact, so the plain
        // --list further down must still read all eight files.
        bytes[slot + 3] = 0x7F;  // an offset far past the header's end
        WriteFile(header, bytes);
        const ToolRun components = Tool(temp.path, {"--components", "broken/data1.hdr"});
        // A damaged table fails --components with exit 2, while asking for a component on the same
        // header fails the selection with exit 1.
        EXPECT_EQ(components.exitCode, 2);
        EXPECT_NE(components.err.find("component entry at"), std::string::npos) << components.err;
        const ToolRun chosen = Tool(temp.path, {"--list", "-c", "Main", "broken/data1.hdr"});
        EXPECT_EQ(chosen.exitCode, 1);
        EXPECT_NE(chosen.err.find("component entry at"), std::string::npos) << chosen.err;
        const ToolRun list = Tool(temp.path, {"--list", "broken/data1.hdr"});
        EXPECT_EQ(list.exitCode, 0) << list.err;
        EXPECT_EQ(ListedPaths(list.out).size(), MixedEntries().size());
    }
    WriteCabinetFiles(temp.path / "none", MixedEntries());
    const ToolRun none = Tool(temp.path, {"--components", "none/data1.hdr"});
    // A cabinet with no components is not an error: exit 0, nothing on stdout, and a note on
    // stderr. Asking for a component there, however, exits 1.
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("none/data1.hdr: the cabinet records no components"), std::string::npos) << none.err;
    // The gols sample is a setup.exe without a cabinet, and --components reports that on stderr
    // without failing.
    const std::string gols = (fs::path(QF_SAMPLES_DIR) / "gols/setup.exe").string();
    const ToolRun noCabinet = Tool(temp.path, {"--components", gols});
    EXPECT_EQ(noCabinet.exitCode, 0);
    EXPECT_NE(noCabinet.err.find("no cabinet, so no components"), std::string::npos) << noCabinet.err;
    const ToolRun asked = Tool(temp.path, {"--list", "--component=Main", "none/data1.hdr"});
    EXPECT_EQ(asked.exitCode, 1);
    EXPECT_NE(asked.err.find("none/data1.hdr records none"), std::string::npos) << asked.err;
}

// What a damaged cabinet is, from the outside: the fixture's bytes changed where its report says
// a file's data lies.
struct Damage {
    // A label for SCOPED_TRACE.
    const char* what;
    // Changes the cabinet's bytes inside folder, using the offsets that the report gives for each
    // entry.
    std::function<void(const fs::path& folder, const fixtures::CabinetReport& report)> apply;
    std::vector<std::string> failing;  // the files both readers must fail, by DIRECTORY\NAME
};

// XOR with 0x55 changes the byte whatever it held. The offset must lie inside the file, or the
// ASSERT fails the test and returns before anything is written.
void Flip(const fs::path& file, std::uint64_t offset) {
    Bytes bytes = ReadFile(file);
    ASSERT_LT(offset, bytes.size());
    bytes[offset] ^= 0x55;
    WriteFile(file, bytes);
}

// unshield t against --test on the same damaged cabinets: the same verdict, the same files named.
TEST(ToolTest, ChecksEveryFileAndNamesThoseUnshieldFails) {
    ASSERT_TRUE(fs::exists(hostfiles::kUnshield));
    std::vector<CabinetEntry> entries = MixedEntries();
    // Index 0 is setup.inx. Storing it uncompressed means its damage hits raw file data rather
    // than deflate data.
    entries[0].compressed = false;  // setup.inx: a stored file, damaged in its data
    entries[3].md5 = true;
    // The offsets stay inside each file's data: 100 bytes into setup.inx's 3000, the middle of
    // notes.txt's stored data, 40 bytes into Readme.TXT, and 30 bytes before the end of rom.zip's
    // stored data.
    const Damage damages[] = {
        {"none", [](const fs::path&, const fixtures::CabinetReport&) {}, {}},
        {"a stored file's byte",
         [](const fs::path& folder, const fixtures::CabinetReport& report) {
             Flip(folder / report.entries[0].volumeFile, report.entries[0].dataOffset + 100);
         },
         {"setup.inx"}},
        {"a compressed file's deflate data",
         [](const fs::path& folder, const fixtures::CabinetReport& report) {
             Flip(folder / report.entries[3].volumeFile, report.entries[3].dataOffset + report.entries[3].stored / 2);
         },
         {"Docs\\More\\notes.txt"}},
        {"two files",
         [](const fs::path& folder, const fixtures::CabinetReport& report) {
             Flip(folder / report.entries[2].volumeFile, report.entries[2].dataOffset + 40);
             Flip(folder / report.entries[4].volumeFile, report.entries[4].dataOffset + report.entries[4].stored - 30);
         },
         {"Docs\\Readme.TXT", "rom.zip"}},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        TempFolder temp;
        const fs::path folder = temp.path / "cab";
        const fixtures::CabinetReport report = WriteCabinetFiles(folder, entries);
        damage.apply(folder, report);
        const std::string file = (folder / "data1.hdr").string();

        const ToolRun theirs = Unshield(temp.path, {"t", file});
        std::vector<std::string> theirFailures;
        // unshield reports each failure on stderr as Failed to extract file ' followed by the name
        // and a closing quote; the name between the quotes is collected.
        for (const std::string& line : Lines(theirs.err)) {
            const std::string mark = "Failed to extract file '";
            if (line.rfind(mark, 0) == 0)
                theirFailures.push_back(line.substr(mark.size(), line.find('\'', mark.size()) - mark.size()));
        }
        std::vector<std::string> expectedNames;  // unshield names a file by its name alone
        // damage.failing uses DIRECTORY\NAME, so everything up to the last '\' is cut to compare
        // with unshield's bare names.
        for (const std::string& path : damage.failing) expectedNames.push_back(path.substr(path.rfind('\\') + 1));
        ASSERT_EQ(theirFailures, expectedNames) << theirs.out << theirs.err;
        // These ASSERTs establish that the reference program fails exactly the damaged files
        // before the tool is judged against it.
        ASSERT_EQ(theirs.exitCode != 0, !damage.failing.empty());

        // The whole folder is captured so that --test can be shown to leave every file untouched.
        const auto before = Tree(temp.path);
        const ToolRun mine = Tool(temp.path, {"--test", file});
        // Exit code 4 means that some files failed the check; a cabinet that checks out whole
        // exits 0.
        EXPECT_EQ(mine.exitCode, damage.failing.empty() ? 0 : 4) << mine.err;
        std::vector<std::string> failed, passed;
        // Lines about the cabinet file itself, and lines without a later ": ", are skipped. Every
        // other line names a failed file between the tool's prefix and the next ": ".
        for (const std::string& line : Lines(mine.err)) {
            const std::string prefix = "quillfen-extract: ";
            const std::size_t colon = line.find(": ", prefix.size());
            if (line.rfind(prefix + file, 0) == 0 || colon == std::string::npos) continue;
            failed.push_back(line.substr(prefix.size(), colon - prefix.size()));
        }
        EXPECT_EQ(failed, damage.failing) << mine.err;
        // Every file that was not damaged must be printed on stdout, in entry order, as one that
        // passed the check.
        for (const CabinetEntry& e : entries)
            if (std::find(damage.failing.begin(), damage.failing.end(), PathOf(e)) == damage.failing.end())
                passed.push_back(PathOf(e));
        EXPECT_EQ(Lines(mine.out), passed);
        if (!damage.failing.empty())
            EXPECT_NE(mine.err.find(std::to_string(damage.failing.size()) + " of 8 files failed the check"),
                      std::string::npos)
                << mine.err;
        EXPECT_TRUE(Tree(temp.path) == before) << "--test writes nothing";
    }
    // The real samples check out whole, as unshield finds them.
    TempFolder temp;
    for (const char* sample : {"simedit-disk1/data1.hdr", "is5-licitamatic/_sys1.cab"}) {
        SCOPED_TRACE(sample);
        const std::string path = (fs::path(QF_SAMPLES_DIR) / sample).string();
        EXPECT_EQ(Unshield(temp.path, {"t", path}).exitCode, 0);
        const ToolRun mine = Tool(temp.path, {"-t", path});
        EXPECT_EQ(mine.exitCode, 0) << mine.err;
        EXPECT_FALSE(mine.out.empty());
    }
}

TEST(ToolAll, FlatPutsEveryFileInDirAndRefusesNamesThatWouldMeet) {
    TempFolder temp;
    const std::vector<CabinetEntry> entries = MixedEntries();
    WriteCabinetFiles(temp.path / "cab", entries);
    const std::string file = "cab/data1.hdr";
    // Two setup.ini in two directories would share one name: refused before anything is written.
    const ToolRun clash = Tool(temp.path, {"--all", "--flat", file, "-d", "flat"});
    EXPECT_EQ(clash.exitCode, 4);
    EXPECT_NE(clash.err.find("two files would land on \"setup.ini\""), std::string::npos) << clash.err;
    EXPECT_FALSE(fs::exists(temp.path / "flat"));
    // Without one of them every file lands in DIR itself.
    const ToolRun run = Tool(temp.path, {"-a", "-j", file, "flat", "--group=Program Executable Files", "-g",
                                         "Documents", "-g", "Data Files"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::map<std::string, Bytes> expected;
    std::string placed;
    // The expected tree is keyed by name alone, with no folders, and stdout must list each placed
    // name in entry order.
    for (const CabinetEntry& e : entries) {
        if (e.group == fixtures::kSupportGroup) continue;
        expected[e.name] = fixtures::PatternBytes(e.seed, e.size);
        placed += e.name + "\n";
    }
    EXPECT_TRUE(Tree(temp.path / "flat") == expected);
    EXPECT_EQ(run.out, placed);
    // Names that differ in case only meet as well, as on Windows.
    std::vector<CabinetEntry> cased = {fixtures::MakeEntry("Setup.ini", "A", "G", 10, 1),
                                       fixtures::MakeEntry("SETUP.INI", "B", "G", 10, 2)};
    WriteCabinetFiles(temp.path / "cased", cased);
    const ToolRun casedRun = Tool(temp.path, {"--all", "-j", "cased/data1.hdr", "casedout"});
    EXPECT_EQ(casedRun.exitCode, 4);
    EXPECT_FALSE(fs::exists(temp.path / "casedout"));
}

// --quiet leaves stderr to errors: no layout line, no note on names, no progress on a terminal.
TEST(ToolCommandLine, QuietLeavesOnlyErrors) {
    TempFolder temp;
    std::vector<CabinetEntry> entries = MixedEntries();
    // A GBK-named file in the root, read without --encoding, produces the note about names that
    // the loud run checks for.
    entries.push_back(fixtures::MakeEntry(kGbkName, "", "Data Files", 40, 9));
    WriteCabinetFiles(temp.path / "cab", entries);
    const std::string file = (temp.path / "cab/data1.hdr").string();
    // The loud run proves that both notes are really printed, so an empty stderr under -q means
    // they were silenced.
    const ToolRun loud = Tool(temp.path, {"--list", file});
    EXPECT_NE(loud.err.find("cabinet header version"), std::string::npos) << loud.err;
    EXPECT_NE(loud.err.find("no UTF-8"), std::string::npos) << loud.err;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--list", "-q", file}, std::vector<std::string>{"--quiet", "--test", file},
          std::vector<std::string>{"-qa", file, "out"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ToolRun quiet = Tool(temp.path, args);
        EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
        EXPECT_EQ(quiet.err, "");
        EXPECT_FALSE(quiet.out.empty());
    }
    // An error is still reported under -q, here with exit 2 for a file that does not exist.
    const ToolRun error = Tool(temp.path, {"-q", "--list", "missing.hdr"});
    EXPECT_EQ(error.exitCode, 2);
    EXPECT_NE(error.err.find("missing.hdr"), std::string::npos);

    // On a terminal: progress for --test and --all, none with -q.
    for (const std::vector<const char*>& args :
         {std::vector<const char*>{"--test", file.c_str()}, std::vector<const char*>{"-q", "--test", file.c_str()},
          std::vector<const char*>{"--all", "-d", "terminal", file.c_str()},
          std::vector<const char*>{"--all", "-q", "-d", "quiet", file.c_str()}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        int master = -1, slave = -1;
        // stderr is connected to the pseudo-terminal's slave so that the tool sees a terminal
        // there, while stdout goes to a file and so only stderr text reaches the master.
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        const std::string outPath = (temp.path / ".out").string();
        const pid_t child = fork();
        if (child == 0) {
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // If any setup step in the child fails, it exits with 127, which fails the exit-status
            // check instead of running the tool with the wrong streams.
            if (out < 0 || dup2(out, 1) < 0 || dup2(slave, 2) < 0 || chdir(temp.path.c_str()) != 0) _exit(127);
            // argv[0] is the tool's own path, followed by the case's arguments and the terminating
            // null that execv needs.
            std::vector<char*> argv = {const_cast<char*>(QF_TOOL_PATH)};
            for (const char* arg : args) argv.push_back(const_cast<char*>(arg));
            argv.push_back(nullptr);
            execv(QF_TOOL_PATH, argv.data());
            _exit(127);
        }
        // The parent closes its copy of the slave, so reading the master ends once the child has
        // exited and closed its side; otherwise the loop would block forever.
        close(slave);
        std::string terminal;
        char buffer[4096];
        // The loop stops at the first read that returns zero or less, which is how the end of the
        // terminal's output shows up.
        for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) terminal.append(buffer, std::size_t(got));
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(master);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << terminal;
        // Only the first two arguments are examined, which is enough because every case puts -q or
        // --test in one of those places.
        const bool quiet = std::string(args[0]) == "-q" || std::string(args[1]) == "-q";
        const std::string progress =
            std::string(args[0]) == "--test" || std::string(args[1]) == "--test" ? "testing: 100%" : "extracting: 100%";
        if (quiet)
            EXPECT_EQ(terminal, "");
        else
            EXPECT_NE(terminal.find(progress), std::string::npos) << terminal;
    }
}

}  // namespace
