// SPDX-License-Identifier: MIT
// Bringing files out of an opened setup into a folder: a set of files placed together, or everything.
#include "setupreader/Setup.h"
#include "setupreader/Names.h"

#include <cstring>
#include <map>

namespace setupreader {

namespace {

// Counts the bytes of the whole extraction for the progress callback.
class ProgressCounter {
public:
    ProgressCounter(const Progress& progress, std::uint64_t total) : progress_(progress), total_(total) {}
    std::function<void(std::uint64_t)> Callback() {
        return [this](std::uint64_t bytes) {
            done_ += bytes;
            if (progress_) progress_(done_, total_);
        };
    }

private:
    const Progress& progress_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
};

// Why `path` could not be begun in the target: the folder itself as the target tells it, a file's
// failure named after the file.
Status CreateFailure(const std::string& path, const Status& failure) {
    if (failure.kind == Status::Kind::kNoFolder) return failure;
    return Status::Fail("cannot create " + path + " in the target folder: " + failure.message);
}

// Why `path`, written and checked, could not take its place in the target.
Status CommitFailure(const std::string& path, const Status& failure) {
    return Status::Fail("cannot put " + path + " in place in the target folder: " + failure.message);
}

// One file to bring out: a cabinet file or one of the launcher's own, with the bytes the
// progress counts for it (a compressed launcher file counts its stored bytes: its content size
// is not known before it is inflated).
struct Source {
    const CabinetFile* cabinet = nullptr;
    const LauncherEntry* launcher = nullptr;

    std::uint64_t ProgressBytes() const { return cabinet ? cabinet->expandedSize : launcher->storedSize; }
    std::string Describe() const {
        return cabinet ? "cabinet file " + std::to_string(cabinet->index) + " (" + cabinet->Path() + ", group \"" +
                             cabinet->group + "\")"
                       : "launcher file " + std::to_string(launcher->index) + " (" + launcher->name + ")";
    }
    Status ExtractTo(Setup& setup, ByteSink& sink, const std::function<void(std::uint64_t)>& onBytes) const {
        return cabinet ? setup.Extract(*cabinet, sink, onBytes) : setup.ExtractLauncherFile(*launcher, sink, onBytes);
    }
};

Status ExtractInto(Setup& setup, const Source& source, PendingFile& pending, const std::string& path,
                   ProgressCounter& counter) {
    Status status = source.ExtractTo(setup, pending, counter.Callback());
    if (!status.ok()) return Status::Fail(path + ": " + status.message);
    return Status::Success();
}

}  // namespace

std::string SafeRelativePath(const std::string& cabinetPath) {
    std::string result;
    std::string component;
    auto flush = [&]() -> bool {
        if (component.empty()) return true;  // "a\\\\b" collapses; a leading separator is refused below
        bool allDots = true;
        for (char c : component) allDots = allDots && c == '.';
        // "." and ".." climb; names of dots only or ending in a dot or space are not what
        // Windows would create either.
        if (allDots || component.back() == ' ' || component.back() == '.') return false;
        if (!result.empty()) result += '\\';
        result += component;
        component.clear();
        return true;
    };
    if (cabinetPath.empty() || cabinetPath[0] == '\\' || cabinetPath[0] == '/') return {};
    for (unsigned char c : cabinetPath) {
        if (c < 0x20 || c == ':' || c == 0x7F)
            return {};  // a drive ("C:"), an alternate data stream, control characters
        if (c == '\\' || c == '/') {
            if (!flush()) return {};
        } else {
            component += char(c);
        }
    }
    if (!flush()) return {};
    return result;
}

std::string FolderNameOfGroup(const std::string& group) {
    std::string folder = group;
    for (char& c : folder) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::strchr(" <>[]:\"/\\|?*", c) != nullptr) c = '_';
    }
    for (std::size_t i = folder.size(); i > 0 && folder[i - 1] == '.'; --i)
        folder[i - 1] = '_';  // "." and ".." would climb; Windows drops trailing dots
    return folder;
}

Status PlaceTogether(Setup& setup, FolderTarget& target, const std::vector<Placement>& files, const Progress& progress,
                     std::vector<std::string>* placed) {
    std::uint64_t total = 0;
    for (const Placement& file : files) total += Source{file.cabinet, file.launcher}.ProgressBytes();
    ProgressCounter counter(progress, total);

    // Every file is written and checked before any is committed: a package is never left half
    // new, half old, nor under its name unchecked.
    std::vector<std::unique_ptr<PendingFile>> pending;
    for (const Placement& file : files) {
        std::unique_ptr<PendingFile> out;
        const Status created = target.Create(file.path, out);
        if (!created.ok()) return CreateFailure(file.path, created);
        Status status = ExtractInto(setup, Source{file.cabinet, file.launcher}, *out, file.path, counter);
        if (!status.ok()) return status;  // the pending files are destroyed, removing their temporary files
        pending.push_back(std::move(out));
    }
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const Status committed = pending[i]->Commit();
        if (!committed.ok()) {
            for (std::size_t k = 0; k < i; ++k) target.Remove(files[k].path);
            return CommitFailure(files[i].path, committed);
        }
    }
    if (placed)
        for (const Placement& file : files) placed->push_back(file.path);
    return Status::Success();
}

namespace {

using PathPlan = std::vector<std::pair<Source, std::string>>;

// Every file the selection takes with the path it takes in the target: the launcher's under
// their own folder, the cabinet's under their group's; flat, each under its name alone.
Status PlanPaths(Setup& setup, const Selection& selection, PathPlan& plan, std::uint64_t& total) {
    const auto refuse = [](const std::string& path, const Source& source) {
        return Status::Fail("refusing the unsafe path \"" + path + "\" of " + source.Describe() +
                            "; nothing was extracted");
    };
    const auto place = [&](const std::string& folder, const std::string& path) {
        if (selection.flat) return path.substr(path.rfind('\\') + 1);  // npos + 1: the whole path
        return folder.empty() ? path : folder + "\\" + path;
    };
    const std::string launcherFolder = FolderNameOfGroup(kLauncherGroup);
    for (const LauncherEntry& file : setup.LauncherFiles()) {
        if (selection.launcherFile && !selection.launcherFile(file)) continue;
        const Source source{nullptr, &file};
        const std::string path = SafeRelativePath(file.name);
        if (path.empty()) return refuse(file.name, source);
        plan.push_back({source, place(launcherFolder, path)});
        total += source.ProgressBytes();
    }
    for (const CabinetFile& file : setup.CabinetFiles()) {
        if (selection.cabinetFile && !selection.cabinetFile(file)) continue;
        const Source source{&file, nullptr};
        const std::string path = SafeRelativePath(file.Path());
        if (path.empty()) return refuse(file.Path(), source);
        plan.push_back({source, place(FolderNameOfGroup(file.group), path)});
        total += source.ProgressBytes();
    }
    return Status::Success();
}

Status CheckTargetRefusals(FolderTarget& target, const PathPlan& plan) {
    for (const auto& [source, path] : plan) {
        const Status refusal = target.Refusal(path);
        if (!refusal.ok())
            return Status::Fail("refusing the path \"" + path + "\" of " + source.Describe() + ": " + refusal.message +
                                "; nothing was extracted");
    }
    return Status::Success();
}

// No two files on one path, and no file where another needs a folder: either would lose a file,
// or fail halfway. Windows and most macOS volumes ignore case, so names are compared so.
Status CheckClashes(const PathPlan& plan) {
    std::map<std::string, std::size_t> files;
    std::map<std::string, std::size_t> folders;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const std::string key = LowerAscii(plan[i].second);
        const auto clash = [&](std::size_t other) {
            return Status::Fail("two files would land on \"" + plan[i].second + "\": " + plan[other].first.Describe() +
                                " and " + plan[i].first.Describe() + "; nothing was extracted");
        };
        const auto [at, fresh] = files.emplace(key, i);
        if (!fresh) return clash(at->second);
        const auto folder = folders.find(key);
        if (folder != folders.end()) return clash(folder->second);
        for (std::size_t slash = key.find('\\'); slash != std::string::npos; slash = key.find('\\', slash + 1)) {
            const std::string prefix = key.substr(0, slash);
            const auto file = files.find(prefix);
            if (file != files.end()) return clash(file->second);
            folders.emplace(prefix, i);
        }
    }
    return Status::Success();
}

}  // namespace

Status ExtractAll(Setup& setup, FolderTarget& target, const Progress& progress, std::vector<std::string>* placed,
                  const Selection& selection) {
    PathPlan plan;
    std::uint64_t total = 0;
    Status status = PlanPaths(setup, selection, plan, total);
    if (status.ok()) status = CheckTargetRefusals(target, plan);
    if (status.ok()) status = CheckClashes(plan);
    if (!status.ok()) return status;

    ProgressCounter counter(progress, total);
    for (const auto& [source, path] : plan) {
        std::unique_ptr<PendingFile> out;
        const Status created = target.Create(path, out);
        if (!created.ok()) return CreateFailure(path, created);
        status = ExtractInto(setup, source, *out, path, counter);
        if (!status.ok()) return status;
        status = out->Commit();
        if (!status.ok()) return CommitFailure(path, status);
        if (placed) placed->push_back(path);
    }
    return Status::Success();
}

namespace {

// The bytes a check reads go nowhere.
class DiscardSink : public ByteSink {
public:
    Status Write(const void*, std::size_t) override { return Status::Success(); }
};

}  // namespace

Status CheckAll(Setup& setup, const Selection& selection, const Progress& progress,
                const std::function<void(const std::string& name, const Status& result)>& checked) {
    std::vector<Source> sources;
    std::uint64_t total = 0;
    for (const LauncherEntry& file : setup.LauncherFiles())
        if (!selection.launcherFile || selection.launcherFile(file)) sources.push_back({nullptr, &file});
    for (const CabinetFile& file : setup.CabinetFiles())
        if (!selection.cabinetFile || selection.cabinetFile(file)) sources.push_back({&file, nullptr});
    for (const Source& source : sources) total += source.ProgressBytes();

    ProgressCounter counter(progress, total);
    std::size_t failed = 0;
    for (const Source& source : sources) {
        DiscardSink sink;
        const Status status = source.ExtractTo(setup, sink, counter.Callback());
        if (!status.ok()) ++failed;
        if (checked) checked(source.cabinet ? source.cabinet->Path() : source.launcher->name, status);
    }
    if (failed == 0) return Status::Success();
    return Status::Fail(std::to_string(failed) + " of " + std::to_string(sources.size()) +
                        (sources.size() == 1 ? " file" : " files") + " failed the check");
}

}  // namespace setupreader
