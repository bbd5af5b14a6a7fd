// SPDX-License-Identifier: MIT
// quillfen-extract: the flash package (or every file) straight out of an HTC RUU or an
// InstallShield cabinet, without running anything.
#include "package/Package.h"
#include "tool/CommandLine.h"
#include "tool/DecodedNames.h"
#include "tool/ExitCodes.h"
#include "tool/Info.h"
#include "tool/Print.h"
#include "tool/Platform.h"
#include "tool/Selection.h"

#include <cstdio>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Kind = setupreader::Status::Kind;
using tool::ExitCode;
using tool::kExitOk;
using tool::kExitUsage;
using tool::Mode;
using tool::Options;

const char kOutOfMemory[] = "out of memory: the setup needs more than the system gives";

// A percentage on one terminal line, redrawn only when it changes; none with --quiet.
class TerminalProgress {
public:
    TerminalProgress(const char* doing, bool quiet) : doing_(doing), enabled_(!quiet && tool::ErrorIsTerminal()) {}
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
            tool::PrintToStderr("\r%s: %3d%%", doing_, percent);
        };
    }

private:
    const char* doing_;
    bool enabled_;
    bool shown_ = false;
    int last_ = -1;
};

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

// FILE opened as a setup, by its own name and with its names read in `names` (the encoding asked
// for), the one way every mode opens it; null, with the reason told and `exit` set, when it
// cannot be. With `notSetup` given, a FILE that is readable but no setup is not told: its reason
// goes there, and `exit` stays kExitOk, so that --info can read FILE as the package zip itself.
// `siblings` opens the files beside FILE and must outlive the setup, which opens a file kept
// beside its cabinet only when it is read.
std::unique_ptr<setupreader::Setup> OpenInput(const Options& options, tool::NameDecoder* names, int& exit,
                                              std::unique_ptr<setupreader::FileOpener>& siblings,
                                              std::string* notSetup = nullptr) {
    const std::string& input = options.file;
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
        if (names && setup->NamesInCodePage()) {
            const std::string encoding = options.encoding.empty() ? "the ANSI code page" : options.encoding;
            status = tool::WithDecodedNames(setup, *names, encoding);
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
    const bool namesShown = options.mode == Mode::kList || options.mode == Mode::kAll || options.mode == Mode::kTest;
    if (!names && !options.quiet && namesShown) NoteNamesNotUtf8(*setup);
    return setup;
}

// The launcher's own files first, in the group column kLauncherGroup, then the cabinet's.
int List(setupreader::Setup& setup, const Options& options, const setupreader::Selection& chosen) {
    if (!options.quiet) tool::WriteError(setup.Description() + "\n");
    Kind result = Kind::kNone;
    for (const setupreader::LauncherEntry& file : setup.LauncherFiles()) {
        if (!chosen.launcherFile(file)) continue;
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
        if (chosen.cabinetFile(file))
            tool::PrintOut("%llu\t%s\t%s\n", static_cast<unsigned long long>(file.expandedSize), file.Path().c_str(),
                           file.group.c_str());
    return ExitCode(tool::FlushOut() ? result : Kind::kFailed);
}

// Each group with its files and their expanded bytes, as --list would count them: the launcher's
// own first, then the cabinet's in its header's order, then the files in no group (no name).
int Groups(setupreader::Setup& setup) {
    Kind result = Kind::kNone;
    const auto print = [](std::size_t files, std::uint64_t bytes, const std::string& name) {
        tool::PrintOut("%llu\t%llu\t%s\n", static_cast<unsigned long long>(files),
                       static_cast<unsigned long long>(bytes), name.c_str());
    };
    if (!setup.LauncherFiles().empty()) {
        std::uint64_t bytes = 0;
        for (const setupreader::LauncherEntry& file : setup.LauncherFiles()) {
            std::uint64_t size = 0;
            const setupreader::Status status = setup.LauncherFileSize(file, size);
            if (!status.ok()) {
                tool::ReportError(file.name + ": " + status.message);
                result = Kind::kFailed;
            }
            bytes += size;
        }
        print(setup.LauncherFiles().size(), bytes, setupreader::kLauncherGroup);
    }
    std::vector<std::string> names = setup.GroupNames();
    bool inNone = false;
    for (const setupreader::CabinetFile& file : setup.CabinetFiles()) inNone = inNone || file.group.empty();
    if (inNone) names.push_back("");
    std::set<std::string> shown;  // a name the header gives twice holds its files once
    for (const std::string& name : names) {
        if (!shown.insert(name).second) continue;
        std::size_t files = 0;
        std::uint64_t bytes = 0;
        for (const setupreader::CabinetFile& file : setup.CabinetFiles())
            if (file.group == name) {
                ++files;
                bytes += file.expandedSize;
            }
        print(files, bytes, name);
    }
    return ExitCode(tool::FlushOut() ? result : Kind::kFailed);
}

// Each component on a line, its groups after it, a TAB before each name. Where there are none
// the answer says why, and is no failure.
int Components(setupreader::Setup& setup, const Options& options) {
    if (!setup.ComponentProblem().empty()) {
        tool::ReportError(options.file + ": " + setup.ComponentProblem());
        return ExitCode(Kind::kUnreadable);
    }
    if (setup.Components().empty()) {
        tool::ReportError(options.file + (setup.HasCabinet() ? ": the cabinet records no components"
                                                             : ": no cabinet, so no components"));
        return kExitOk;
    }
    for (const setupreader::CabinetComponent& component : setup.Components()) {
        std::string line = component.name;
        for (const std::string& group : component.groups) line += "\t" + group;
        tool::WriteOut(line + "\n");
    }
    return ExitCode(tool::FlushOut() ? Kind::kNone : Kind::kFailed);
}

// Every file chosen read and checked, nothing written: each that checks out named on stdout,
// each that fails on stderr with why.
int Test(setupreader::Setup& setup, const Options& options, const setupreader::Selection& chosen) {
    setupreader::Status status;
    {
        TerminalProgress progress("testing", options.quiet);
        status = setupreader::CheckAll(setup, chosen, progress.Callback(),
                                       [](const std::string& name, const setupreader::Status& result) {
                                           if (result.ok())
                                               tool::WriteOut(name + "\n");
                                           else
                                               tool::ReportError(name + ": " + result.message);
                                       });
    }
    const bool written = tool::FlushOut();
    if (!status.ok()) tool::ReportError(options.file + ": " + status.message);
    return ExitCode(status.ok() && !written ? Kind::kFailed : status.kind);
}

// The package (or every file chosen, with --all) into DIR; the names placed on the standard output.
int Extract(setupreader::Setup& setup, const Options& options, const setupreader::Selection& chosen) {
    std::unique_ptr<setupreader::FolderTarget> target;
    const setupreader::Status opened = tool::OpenFolderTarget(options.directory, target);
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
        TerminalProgress progress("extracting", options.quiet);
        // Out of memory midway: the files placed so far are named all the same.
        try {
            if (options.mode == Mode::kAll) {
                const setupreader::Status status =
                    setupreader::ExtractAll(setup, *target, progress.Callback(), &placed, chosen);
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
    if (exit != kExitOk) tool::ReportError(folderFailed ? failure : options.file + ": " + failure);
    return exit;
}

int Run(int argc, char** argv) {
    Options options;
    if (std::optional<int> exit = tool::ReadCommandLine(tool::Arguments(argc, argv), options)) return *exit;
    // An encoding that is not known is a wrong argument like any other, told before FILE is opened.
    std::unique_ptr<tool::NameDecoder> names;  // the ANSI code page's on Windows without --encoding
    const setupreader::Status decoder = tool::OpenNameDecoder(options.encoding, names);
    if (!decoder.ok()) {
        tool::ReportError(decoder.message);
        return kExitUsage;
    }
    int exit = kExitOk;
    std::string notSetup;
    std::unique_ptr<setupreader::FileOpener> siblings;
    std::unique_ptr<setupreader::Setup> setup =
        OpenInput(options, names.get(), exit, siblings, options.mode == Mode::kInfo ? &notSetup : nullptr);
    if (options.mode == Mode::kInfo) {
        if (setup) return tool::PrintSetupPackageInfo(options.file, *setup);
        if (exit != kExitOk) return exit;
        return tool::PrintZipPackageInfo(options.file, notSetup);
    }
    if (!setup) return exit;
    if (options.mode == Mode::kGroups) return Groups(*setup);
    if (options.mode == Mode::kComponents) return Components(*setup, options);
    if (options.mode == Mode::kPackage) return Extract(*setup, options, {});
    std::vector<std::string> problems;
    const setupreader::Selection chosen = tool::ChooseFiles(*setup, options, problems);
    if (!problems.empty()) {
        for (const std::string& problem : problems) tool::ReportError(problem);
        return kExitUsage;
    }
    if (options.mode == Mode::kList) return List(*setup, options, chosen);
    if (options.mode == Mode::kTest) return Test(*setup, options, chosen);
    return Extract(*setup, options, chosen);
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
