// quillfen-extract: the flash package (or every file) straight out of an HTC RUU or an
// InstallShield cabinet, without running anything.
#include "package/Package.h"
#include "tool/DecodedNames.h"
#include "tool/ExitCodes.h"
#include "tool/Info.h"
#include "tool/Print.h"
#include "tool/Platform.h"
#include "tool/Usage.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

using Kind = setupreader::Status::Kind;
using tool::ExitCode;
using tool::kExitOk;
using tool::kExitUsage;

enum class Mode { kPackage, kList, kAll, kInfo };

struct Options {
    Mode mode = Mode::kPackage;
    unsigned workers = 0;  // 0: one per core
    std::string encoding;
    std::unique_ptr<tool::NameDecoder> names;  // --encoding's decoder (the ANSI code page's on Windows)
    std::vector<std::string> operands;         // FILE [DIR]
};

const char kOutOfMemory[] = "out of memory: the setup needs more than the system gives";

// A percentage on one terminal line, redrawn only when it changes.
class TerminalProgress {
public:
    TerminalProgress() : enabled_(tool::ErrorIsTerminal()) {}
    ~TerminalProgress() {
        if (shown_) tool::WriteError("\n");
    }
    setupreader::Progress Callback() {
        if (!enabled_) return {};
        return [this](std::uint64_t done, std::uint64_t total) {
            const int percent = total == 0 ? 100 : int(done * 100 / total);
            if (percent == last_) return;
            last_ = percent;
            shown_ = true;
            tool::PrintToStderr("\rextracting: %3d%%", percent);
        };
    }

private:
    bool enabled_;
    bool shown_ = false;
    int last_ = -1;
};

// Reads one option into `options`; the exit code when the run ends with it (--help, --version,
// a wrong option).
std::optional<int> ReadOption(const std::string& arg, Options& options) {
    if (arg == "--help" || arg == "-h") {
        tool::WriteOut(tool::kUsage);
        tool::FlushOut();
        return kExitOk;
    }
    if (arg == "--version") {
        // QUILLFEN_EXTRACT_VERSION comes from the build: the project's version (CMakeLists.txt).
        tool::PrintOut("quillfen-extract %s\n", QUILLFEN_EXTRACT_VERSION);
        tool::FlushOut();
        return kExitOk;
    }
    if (arg == "--list" || arg == "--all" || arg == "--info") {
        const Mode wanted = arg == "--list" ? Mode::kList : arg == "--all" ? Mode::kAll : Mode::kInfo;
        if (options.mode != Mode::kPackage && options.mode != wanted) {
            tool::ReportError("--list, --all and --info exclude each other");
            return kExitUsage;
        }
        options.mode = wanted;
    } else if (arg.rfind("--workers=", 0) == 0) {
        char* end = nullptr;
        const unsigned long count = std::strtoul(arg.c_str() + 10, &end, 10);
        if (end == arg.c_str() + 10 || *end != '\0' || count == 0 || count > 1024) {
            tool::ReportError("--workers wants a number of threads from 1 to 1024");
            return kExitUsage;
        }
        options.workers = unsigned(count);
    } else if (arg.rfind("--encoding=", 0) == 0) {
        options.encoding = arg.substr(11);
        if (options.encoding.empty()) {
            tool::ReportError("--encoding wants the name of an encoding, such as GBK");
            return kExitUsage;
        }
    } else {
        tool::ReportError("unknown option " + arg + " (see --help)");
        return kExitUsage;
    }
    return std::nullopt;
}

// Reads the command line into `options`; the exit code when the run ends there.
std::optional<int> ReadArguments(const std::vector<std::string>& arguments, Options& options) {
    bool optionsEnded = false;
    for (const std::string& arg : arguments) {
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (std::optional<int> exit = ReadOption(arg, options)) return exit;
        } else {
            options.operands.push_back(arg);
        }
    }
    const bool oneOperand = options.mode == Mode::kList || options.mode == Mode::kInfo;
    if (options.operands.empty() || options.operands.size() > 2 || (oneOperand && options.operands.size() > 1)) {
        tool::WriteError(tool::kUsage);
        return kExitUsage;
    }
    // An encoding that is not known is a wrong argument like any other, told before FILE is opened.
    const setupreader::Status names = tool::OpenNameDecoder(options.encoding, options.names);
    if (!names.ok()) {
        tool::ReportError(names.message);
        return kExitUsage;
    }
    return std::nullopt;
}

// Names kept as bytes that are no UTF-8 most likely stand in a code page: --encoding reads them so.
void NoteNamesNotUtf8(const setupreader::Setup& setup) {
    std::string first;
    const std::size_t count = tool::NamesNotUtf8(setup, first);
    if (count > 0)
        tool::ReportError("note: " + std::to_string(count) +
                          (count == 1 ? " file has a name that is" : " files have names that are") +
                          " no UTF-8, such as \"" + first +
                          "\"; --encoding=NAME reads them in the setup's code page (GBK, SHIFT_JIS, CP1252, ...)");
}

// FILE opened as a setup, by its own name and with its names read in the encoding asked for, the
// one way every mode opens it; null, with the reason told and `exit` set, when it cannot be. With
// `notSetup` given, a FILE that is readable but no setup is not told: its reason goes there, and
// `exit` stays kExitOk, so that --info can read FILE as the package zip itself. `siblings` opens
// the files beside FILE and must outlive the setup, which opens a file kept beside its cabinet
// only when it is read.
std::unique_ptr<setupreader::Setup> OpenInput(const Options& options, int& exit,
                                              std::unique_ptr<setupreader::FileOpener>& siblings,
                                              std::string* notSetup = nullptr) {
    const std::string& input = options.operands[0];
    std::unique_ptr<setupreader::ByteSource> source;
    setupreader::Status status = tool::OpenInputFile(input, source);
    if (!status.ok()) {
        tool::ReportError(status.message);  // it names FILE already
        exit = ExitCode(status);
        return nullptr;
    }
    siblings = tool::OpenSiblings(input);
    std::unique_ptr<setupreader::Setup> setup;
    status = setupreader::OpenSetup(std::move(source), siblings.get(), setup, input);
    if (status.ok()) {
        setup->SetInflateWorkers(options.workers);
        if (options.names && setup->NamesInCodePage()) {
            const std::string encoding = options.encoding.empty() ? "the ANSI code page" : options.encoding;
            status = tool::WithDecodedNames(setup, *options.names, encoding);
        }
    } else if (notSetup && status.kind == Kind::kUnreadable) {
        *notSetup = status.message;
        return nullptr;
    }
    if (!status.ok()) {
        tool::ReportError(input + ": " + status.message);
        exit = ExitCode(status);
        return nullptr;
    }
    if (!options.names && (options.mode == Mode::kList || options.mode == Mode::kAll)) NoteNamesNotUtf8(*setup);
    return setup;
}

// The launcher's own files first, in the group column kLauncherGroup, then the cabinet's.
int List(setupreader::Setup& setup) {
    tool::WriteError(setup.Description() + "\n");
    Kind result = Kind::kNone;
    for (const setupreader::LauncherEntry& file : setup.LauncherFiles()) {
        std::uint64_t size = 0;
        const setupreader::Status status = setup.LauncherFileSize(file, size);
        if (!status.ok()) {
            tool::ReportError(file.name + ": " + status.message);
            result = Kind::kFailed;
            continue;
        }
        tool::PrintOut("%llu\t%s\t%s\n", static_cast<unsigned long long>(size), file.name.c_str(),
                       setupreader::kLauncherGroup);
    }
    for (const setupreader::CabinetFile& file : setup.CabinetFiles())
        tool::PrintOut("%llu\t%s\t%s\n", static_cast<unsigned long long>(file.expandedSize), file.Path().c_str(),
                       file.group.c_str());
    return ExitCode(tool::FlushOut() ? result : Kind::kFailed);
}

// The package (or every file, with --all) into DIR; the names placed on the standard output.
int Extract(setupreader::Setup& setup, const Options& options) {
    const std::string folder = options.operands.size() > 1 ? options.operands[1] : ".";
    std::unique_ptr<setupreader::FolderTarget> target;
    const setupreader::Status opened = tool::OpenFolderTarget(folder, target);
    if (!opened.ok()) {
        tool::ReportError(opened.message);  // it names DIR already
        return ExitCode(opened);
    }
    std::vector<std::string> placed;
    // How it ended: the message and exit code of a failure, DIR's own failure named apart.
    std::string failure;
    int exit = kExitOk;
    bool folderFailed = false;
    {
        TerminalProgress progress;
        // Out of memory midway: the files placed so far are named all the same.
        try {
            if (options.mode == Mode::kAll) {
                const setupreader::Status status =
                    setupreader::ExtractAll(setup, *target, progress.Callback(), &placed);
                failure = status.message;
                exit = ExitCode(status);
                folderFailed = status.kind == Kind::kNoFolder;
            } else {
                const package::Result result = package::ExtractPackages(setup, *target, progress.Callback(), &placed);
                failure = result.reason;
                exit = ExitCode(result);
                folderFailed = result.setupKind == Kind::kNoFolder;
            }
        } catch (const std::bad_alloc&) {
            failure = kOutOfMemory;
            exit = tool::kExitOutOfMemory;
        }
    }
    for (std::string path : placed) {
        for (char& c : path) c = c == '\\' ? '/' : c;
        tool::WriteOut(path + "\n");
    }
    tool::FlushOut();
    // DIR's own failure names DIR; any other names FILE.
    if (exit != kExitOk) tool::ReportError(folderFailed ? failure : options.operands[0] + ": " + failure);
    return exit;
}

int Run(int argc, char** argv) {
    Options options;
    if (std::optional<int> exit = ReadArguments(tool::Arguments(argc, argv), options)) return *exit;
    int exit = kExitOk;
    std::string notSetup;
    std::unique_ptr<setupreader::FileOpener> siblings;
    std::unique_ptr<setupreader::Setup> setup =
        OpenInput(options, exit, siblings, options.mode == Mode::kInfo ? &notSetup : nullptr);
    if (options.mode == Mode::kInfo) {
        if (setup) return tool::PrintSetupPackageInfo(options.operands[0], *setup);
        if (exit != kExitOk) return exit;
        return tool::PrintZipPackageInfo(options.operands[0], notSetup);
    }
    if (!setup) return exit;
    return options.mode == Mode::kList ? List(*setup) : Extract(*setup, options);
}

}  // namespace

// The reader's buffers come from operator new: a setup that needs more memory than the system
// gives ends here with a word and exit code 4, not in std::terminate.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        tool::ReportError(kOutOfMemory);
        return tool::kExitOutOfMemory;
    }
}
