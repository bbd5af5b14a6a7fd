// quillfen-extract: the flash package (or every file) straight out of an HTC RUU or an
// InstallShield cabinet, without running anything.
#include "tool/PosixFiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Exit codes, documented in --help and the README.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitInput = 2;      // the file cannot be read, or is no setup or cabinet we can read
constexpr int kExitNoPackage = 3;  // a readable setup without rom.zip (or both halves)
constexpr int kExitExtract = 4;    // a file failed its check (size, MD5, damaged data) or could not be written
constexpr int kExitFolder = 5;     // DIR cannot be opened

const char kHelp[] =
    "Usage: quillfen-extract [--list | --all] [--workers=N] FILE [DIR]\n"
    "\n"
    "Reads an HTC RUU (an InstallShield setup launcher .exe) or an InstallShield cabinet given\n"
    "directly (data1.hdr, or data1.cab with its volumes beside it) without running anything.\n"
    "\n"
    "  (default)  extract the flash package, rom.zip or rom_01.zip and rom_02.zip, into DIR\n"
    "             (default: the current folder); the names placed are printed on stdout\n"
    "  --list     print the layout found on stderr and, on stdout, one line per file of the\n"
    "             cabinet: size in bytes, TAB, directory\\name as the cabinet gives them, TAB,\n"
    "             file group\n"
    "  --all      extract every file of the cabinet into DIR, keeping its directories\n"
    "  --workers=N  inflate with N threads (default: one per core)\n"
    "  --help     show this text\n"
    "\n"
    "A file is placed only when its size and MD5 (where the cabinet records one) check out; it is\n"
    "written under a temporary name first. Progress goes to stderr when it is a terminal.\n"
    "\n"
    "Exit codes: 0 done; 1 wrong arguments; 2 FILE cannot be read or is no setup or cabinet this\n"
    "tool reads; 3 no flash package in it; 4 a file failed its check or could not be written;\n"
    "5 DIR cannot be opened.\n";

enum class Mode { kPackage, kList, kAll };

void PrintError(const std::string& message) { std::fprintf(stderr, "quillfen-extract: %s\n", message.c_str()); }

// A percentage on one terminal line, redrawn only when it changes.
class TerminalProgress {
public:
    TerminalProgress() : enabled_(isatty(STDERR_FILENO) == 1) {}
    ~TerminalProgress() {
        if (shown_)
            std::fputc('\n', stderr);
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
            std::fprintf(stderr, "\rextracting: %3d%%", percent);
            std::fflush(stderr);
        };
    }

private:
    bool enabled_;
    bool shown_ = false;
    int last_ = -1;
};

int List(setupreader::Setup& setup) {
    for (const setupreader::CabinetFile& file : setup.Files())
        std::printf("%llu\t%s\t%s\n", static_cast<unsigned long long>(file.expandedSize), file.Path().c_str(),
                    file.group.c_str());
    return std::fflush(stdout) == 0 ? kExitOk : kExitExtract;
}

}  // namespace

int main(int argc, char** argv) {
    Mode mode = Mode::kPackage;
    unsigned workers = 0;
    std::vector<std::string> operands;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && (arg == "--help" || arg == "-h")) {
            std::fputs(kHelp, stdout);
            return kExitOk;
        }
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--list" || arg == "--all")) {
            const Mode wanted = arg == "--list" ? Mode::kList : Mode::kAll;
            if (mode != Mode::kPackage && mode != wanted) {
                PrintError("--list and --all exclude each other");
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
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            PrintError("unknown option " + arg + " (see --help)");
            return kExitUsage;
        } else {
            operands.push_back(arg);
        }
    }
    if (operands.empty() || operands.size() > 2 || (mode == Mode::kList && operands.size() > 1)) {
        std::fputs(kHelp, stderr);
        return kExitUsage;
    }

    const std::string& input = operands[0];
    std::string error;
    std::unique_ptr<setupreader::ByteSource> source = tool::OpenFileSource(input, error);
    if (!source) {
        PrintError(error);
        return kExitInput;
    }
    std::unique_ptr<setupreader::FileOpener> siblings = tool::OpenSiblings(input);
    std::unique_ptr<setupreader::Setup> setup;
    setupreader::Status status = setupreader::OpenSetup(std::move(source), siblings.get(), setup);
    if (!status.ok()) {
        PrintError(input + ": " + status.message);
        return kExitInput;
    }
    setup->SetInflateWorkers(workers);
    if (mode == Mode::kList) {
        std::fprintf(stderr, "%s\n", setup->Description().c_str());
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
        status = mode == Mode::kAll ? setupreader::ExtractAll(*setup, *target, progress.Callback(), &placed)
                                    : setupreader::ExtractPackages(*setup, *target, progress.Callback(), &placed);
    }
    for (std::string path : placed) {
        for (char& c : path)
            c = c == '\\' ? '/' : c;
        std::printf("%s\n", path.c_str());
    }
    std::fflush(stdout);
    if (!status.ok()) {
        PrintError(input + ": " + status.message);
        return std::strncmp(status.message.c_str(), setupreader::kNoPackage, std::strlen(setupreader::kNoPackage)) == 0
                   ? kExitNoPackage
                   : kExitExtract;
    }
    return kExitOk;
}
