// quillfen-extract: the flash package (or every file) straight out of an HTC RUU or an
// InstallShield cabinet, without running anything.
#include "tool/DecodedNames.h"
#include "tool/Info.h"
#include "tool/ToolFiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Exit codes, documented in --help and the README.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitInput = 2;      // the file cannot be read, or is no setup or cabinet we can read
constexpr int kExitNoPackage = 3;  // a readable setup without rom.zip (or both halves)
constexpr int kExitExtract = 4;    // a file failed its check (size, MD5, damaged data) or could not be written,
                                   // or two files would land on one path, or memory ran out
constexpr int kExitFolder = 5;     // DIR cannot be opened, or made (a file stands where it or a parent must go)
constexpr int kExitNoDetails = 6;  // --info: the package holds no details this tool can read

const char kHelp[] =
    "Usage: quillfen-extract [--list | --all | --info] [--workers=N] [--encoding=NAME] FILE [DIR]\n"
    "\n"
    "Reads an HTC RUU (an InstallShield setup launcher .exe, with or without a cabinet inside) or\n"
    "an InstallShield cabinet given directly (data1.hdr, or data1.cab with its volumes beside it;\n"
    "a set of another name by its own: _sys1.hdr or _sys1.cab, then _sys2.cab ...) without\n"
    "running anything.\n"
    "\n"
    "  (default)  extract the flash package, rom.zip or rom_01.zip and rom_02.zip, into DIR\n"
    "             (default: the current folder; made with its missing parents when needed);\n"
    "             the names placed are printed on stdout\n"
    "  --list     print the layout found on stderr and, on stdout, one line per file: size in\n"
    "             bytes, TAB, directory\\name as the setup gives them, TAB, file group. The\n"
    "             launcher's own files come first, in the group <launcher>; then the cabinet's\n"
    "  --all      extract every file into DIR: a cabinet file to GROUP/DIRECTORY/NAME (the\n"
    "             group's name with spaces, <, >, [, ] and characters Windows forbids made _),\n"
    "             the launcher's own files to _launcher_/NAME; two files that would land on\n"
    "             one path are refused before anything is written\n"
    "  --info     print what the flash package is for, read from its android-info.txt, as\n"
    "             key: value lines in UTF-8: model, cid (one line each), version, sdcard-name\n"
    "             (the name the bootloader looks for on the memory card), then the other keys\n"
    "             as the package gives them. FILE may also be the package zip itself. Only\n"
    "             the blocks holding the zip's end and that one entry are inflated\n"
    "  --workers=N  inflate with N threads (default: one per core)\n"
    "  --encoding=NAME  read the names of an older cabinet (stored in the code page of the\n"
    "             setup's builder) in NAME before they are split into folders, as unshield -e\n"
    "             does: an iconv name on Linux (GBK, SHIFT_JIS, CP1252; a bare number N is CPN),\n"
    "             a code page's number or name on Windows (936, GBK, 932, Shift_JIS). Without\n"
    "             it Windows reads them in its ANSI code page, and Linux keeps them as bytes\n"
    "             split at each 0x5C, as unshield does, with a note when one is no UTF-8.\n"
    "             Names stored as UTF-16 are read as such either way\n"
    "  --help     show this text\n"
    "  --version  print the version\n"
    "\n"
    "A file is placed only when its size and MD5 (where the cabinet records one) check out, or\n"
    "its compressed stream ends whole; it is written under a temporary name first. Progress goes\n"
    "to stderr when it is a terminal.\n"
    "\n"
    "Exit codes: 0 done; 1 wrong arguments; 2 FILE cannot be read or is no setup or cabinet this\n"
    "tool reads, or a name in it is no text in the encoding given; 3 no flash package in it; 4 a\n"
    "file failed its check or could not be written, or two files would land on one path, or\n"
    "memory ran out; 5 DIR cannot be opened or made; 6 (--info) the package holds no details\n"
    "this tool can read (encrypted, not a standard zip, damaged, or no android-info.txt), the\n"
    "reason on stderr.\n";

enum class Mode { kPackage, kList, kAll, kInfo };

const char kOutOfMemory[] = "out of memory: the setup needs more than the system gives";

void PrintError(const std::string& message) { tool::WriteError("quillfen-extract: " + message + "\n"); }

// A percentage on one terminal line, redrawn only when it changes.
class TerminalProgress {
public:
    TerminalProgress() : enabled_(tool::ErrorIsTerminal()) {}
    ~TerminalProgress() {
        if (shown_)
            tool::WriteError("\n");
    }
    setupreader::Progress Callback() {
        if (!enabled_)
            return {};
        return [this](std::uint64_t done, std::uint64_t total) {
            const int percent = total == 0 ? 100 : int(done * 100 / total);
            if (percent == last_)
                return;
            last_ = percent;
            shown_ = true;
            tool::PrintError("\rextracting: %3d%%", percent);
        };
    }

private:
    bool enabled_;
    bool shown_ = false;
    int last_ = -1;
};

// Names kept as bytes that are no UTF-8 most likely stand in a code page: --encoding reads them so.
void NoteNamesNotUtf8(const setupreader::Setup& setup) {
    std::string first;
    const std::size_t count = tool::NamesNotUtf8(setup, first);
    if (count > 0)
        PrintError("note: " + std::to_string(count) + (count == 1 ? " file has a name that is" : " files have names that are") +
                   " no UTF-8, such as \"" + first +
                   "\"; --encoding=NAME reads them in the setup's code page (GBK, SHIFT_JIS, CP1252, ...)");
}

// The launcher's own files first, in the group column kLauncherGroup, then the cabinet's.
int List(setupreader::Setup& setup) {
    int result = kExitOk;
    for (const setupreader::LauncherEntry& file : setup.LauncherFiles()) {
        std::uint64_t size = 0;
        const setupreader::Status status = setup.LauncherFileSize(file, size);
        if (!status.ok()) {
            PrintError(file.name + ": " + status.message);
            result = kExitExtract;
            continue;
        }
        tool::PrintOut("%llu\t%s\t%s\n", static_cast<unsigned long long>(size), file.name.c_str(),
                       setupreader::kLauncherGroup);
    }
    for (const setupreader::CabinetFile& file : setup.Files())
        tool::PrintOut("%llu\t%s\t%s\n", static_cast<unsigned long long>(file.expandedSize), file.Path().c_str(),
                       file.group.c_str());
    return tool::FlushOut() ? result : kExitExtract;
}

}  // namespace

static int Run(int argc, char** argv) {
    Mode mode = Mode::kPackage;
    unsigned workers = 0;
    std::string encoding;
    std::vector<std::string> operands;
    bool options = true;
    for (const std::string& arg : tool::Arguments(argc, argv)) {
        if (options && (arg == "--help" || arg == "-h")) {
            tool::WriteOut(kHelp);
            tool::FlushOut();
            return kExitOk;
        }
        if (options && arg == "--version") {
            // QUILLFEN_EXTRACT_VERSION comes from the build, which reads it from ui/Version.h.
            tool::PrintOut("quillfen-extract %s\n", QUILLFEN_EXTRACT_VERSION);
            tool::FlushOut();
            return kExitOk;
        }
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--list" || arg == "--all" || arg == "--info")) {
            const Mode wanted = arg == "--list" ? Mode::kList : arg == "--all" ? Mode::kAll : Mode::kInfo;
            if (mode != Mode::kPackage && mode != wanted) {
                PrintError("--list, --all and --info exclude each other");
                return kExitUsage;
            }
            mode = wanted;
        } else if (options && arg.rfind("--workers=", 0) == 0) {
            char* end = nullptr;
            const unsigned long count = std::strtoul(arg.c_str() + 10, &end, 10);
            if (end == arg.c_str() + 10 || *end != '\0' || count == 0 || count > 1024) {
                PrintError("--workers wants a number of threads from 1 to 1024");
                return kExitUsage;
            }
            workers = unsigned(count);
        } else if (options && arg.rfind("--encoding=", 0) == 0) {
            encoding = arg.substr(11);
            if (encoding.empty()) {
                PrintError("--encoding wants the name of an encoding, such as GBK");
                return kExitUsage;
            }
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            PrintError("unknown option " + arg + " (see --help)");
            return kExitUsage;
        } else {
            operands.push_back(arg);
        }
    }
    if (operands.empty() || operands.size() > 2 || ((mode == Mode::kList || mode == Mode::kInfo) && operands.size() > 1)) {
        tool::WriteError(kHelp);
        return kExitUsage;
    }

    if (mode == Mode::kInfo) {
        switch (tool::PrintPackageInfo(operands[0], workers)) {
            case tool::InfoOutcome::kPrinted: return kExitOk;
            case tool::InfoOutcome::kUnreadable: return kExitInput;
            case tool::InfoOutcome::kNoPackage: return kExitNoPackage;
            case tool::InfoOutcome::kNoDetails: return kExitNoDetails;
            case tool::InfoOutcome::kWriteFailed: return kExitExtract;
        }
    }
    std::string error;
    std::unique_ptr<tool::NameDecoder> names = tool::OpenNameDecoder(encoding, error);
    if (!error.empty()) {
        PrintError(error);
        return kExitUsage;
    }

    const std::string& input = operands[0];
    std::unique_ptr<setupreader::ByteSource> source = tool::OpenFileSource(input, error);
    if (!source) {
        PrintError(error);
        return kExitInput;
    }
    std::unique_ptr<setupreader::FileOpener> siblings = tool::OpenSiblings(input);
    std::unique_ptr<setupreader::Setup> setup;
    setupreader::Status status = setupreader::OpenSetup(std::move(source), siblings.get(), setup, input);
    if (!status.ok()) {
        PrintError(input + ": " + status.message);
        return kExitInput;
    }
    setup->SetInflateWorkers(workers);
    if (names && setup->NamesInCodePage()) {
        setup = tool::WithDecodedNames(std::move(setup), *names, encoding.empty() ? "the ANSI code page" : encoding, error);
        if (!setup) {
            PrintError(input + ": " + error);
            return kExitInput;
        }
    }
    if (!names && mode != Mode::kPackage)
        NoteNamesNotUtf8(*setup);
    if (mode == Mode::kList) {
        tool::WriteError(setup->Description() + "\n");
        return List(*setup);
    }

    const std::string folder = operands.size() > 1 ? operands[1] : ".";
    std::unique_ptr<setupreader::FolderTarget> target = tool::OpenFolderTarget(folder, error);
    if (!target) {
        PrintError(error);
        return kExitFolder;
    }
    std::vector<std::string> placed;
    {
        TerminalProgress progress;
        // Out of memory midway: the files placed so far are named all the same.
        try {
            status = mode == Mode::kAll ? setupreader::ExtractAll(*setup, *target, progress.Callback(), &placed)
                                        : setupreader::ExtractPackages(*setup, *target, progress.Callback(), &placed);
        } catch (const std::bad_alloc&) {
            status = setupreader::Status::Fail(kOutOfMemory);
        }
    }
    for (std::string path : placed) {
        for (char& c : path)
            c = c == '\\' ? '/' : c;
        tool::WriteOut(path + "\n");
    }
    tool::FlushOut();
    if (!status.ok()) {
        PrintError(input + ": " + status.message);
        return std::strncmp(status.message.c_str(), setupreader::kNoPackage, std::strlen(setupreader::kNoPackage)) == 0
                   ? kExitNoPackage
                   : kExitExtract;
    }
    return kExitOk;
}

// The reader's buffers come from operator new: a setup that needs more memory than the system
// gives ends here with a word and exit code 4, not in std::terminate.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        PrintError(kOutOfMemory);
        return kExitExtract;
    }
}
