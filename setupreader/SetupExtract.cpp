// Bringing files out of an opened setup into a folder: the flash package, or everything.
#include "setupreader/Setup.h"

namespace setupreader {

namespace {

bool SameNameIgnoringCase(const std::string& a, const char* b) {
    const std::size_t length = std::char_traits<char>::length(b);
    if (a.size() != length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        char x = a[i], y = b[i];
        x = char(x >= 'A' && x <= 'Z' ? x + 32 : x);
        y = char(y >= 'A' && y <= 'Z' ? y + 32 : y);
        if (x != y)
            return false;
    }
    return true;
}

// The file carrying `name`, the one in the package group when several do; null when none does.
const CabinetFile* FindPackageFile(const std::vector<CabinetFile>& files, const char* name) {
    const CabinetFile* found = nullptr;
    for (const CabinetFile& file : files) {
        if (!SameNameIgnoringCase(file.name, name))
            continue;
        if (file.group == kPackageGroup)
            return &file;
        if (!found)
            found = &file;
    }
    return found;
}

// Counts the bytes of the whole extraction for the progress callback.
class ProgressCounter {
public:
    ProgressCounter(const Progress& progress, std::uint64_t total) : progress_(progress), total_(total) {}
    std::function<void(std::uint64_t)> Callback() {
        return [this](std::uint64_t bytes) {
            done_ += bytes;
            if (progress_)
                progress_(done_, total_);
        };
    }

private:
    const Progress& progress_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
};

Status ExtractInto(Setup& setup, const CabinetFile& file, PendingFile& pending, const std::string& path,
                   ProgressCounter& counter) {
    Status status = setup.Extract(file, pending, counter.Callback());
    if (!status.ok())
        return Status::Fail(path + ": " + status.message);
    return Status::Ok();
}

}  // namespace

std::string SafeRelativePath(const std::string& cabinetPath) {
    std::string result;
    std::string component;
    auto flush = [&]() -> bool {
        if (component.empty())
            return true;  // "a\\\\b" collapses; a leading separator is refused below
        bool allDots = true;
        for (char c : component)
            allDots = allDots && c == '.';
        // "." and ".." climb; names of dots only or ending in a dot or space are not what
        // Windows would create either.
        if (allDots || component.back() == ' ' || component.back() == '.')
            return false;
        if (!result.empty())
            result += '\\';
        result += component;
        component.clear();
        return true;
    };
    if (cabinetPath.empty() || cabinetPath[0] == '\\' || cabinetPath[0] == '/')
        return {};
    for (unsigned char c : cabinetPath) {
        if (c < 0x20 || c == ':' || c == 0x7F)
            return {};  // a drive ("C:"), an alternate data stream, control characters
        if (c == '\\' || c == '/') {
            if (!flush())
                return {};
        } else {
            component += char(c);
        }
    }
    if (!flush())
        return {};
    return result;
}

Status ExtractPackages(Setup& setup, FolderTarget& target, const Progress& progress,
                       std::vector<std::string>* placed) {
    std::vector<std::pair<const CabinetFile*, std::string>> packages;
    if (const CabinetFile* whole = FindPackageFile(setup.Files(), kPackageName)) {
        packages.emplace_back(whole, kPackageName);
    } else {
        const CabinetFile* first = FindPackageFile(setup.Files(), kPackageHalves[0]);
        const CabinetFile* second = FindPackageFile(setup.Files(), kPackageHalves[1]);
        if (first && second) {
            packages.emplace_back(first, kPackageHalves[0]);
            packages.emplace_back(second, kPackageHalves[1]);
        } else {
            std::string message = std::string(kNoPackage) + " (rom.zip, or rom_01.zip and rom_02.zip) in the cabinet";
            if (first || second)
                message += ": only " + std::string(first ? kPackageHalves[0] : kPackageHalves[1]) + " is there";
            return Status::Fail(message);
        }
    }

    std::uint64_t total = 0;
    for (const auto& package : packages)
        total += package.first->expandedSize;
    ProgressCounter counter(progress, total);

    // Every half is written and checked before any is committed: a package is never left half
    // new, half old, nor under its name unchecked.
    std::vector<std::unique_ptr<PendingFile>> pending;
    for (const auto& [file, name] : packages) {
        std::unique_ptr<PendingFile> out = target.Create(name);
        if (!out)
            return Status::Fail("cannot create a temporary file for " + name + " in the target folder");
        Status status = ExtractInto(setup, *file, *out, name, counter);
        if (!status.ok())
            return status;  // the pending files are destroyed, removing their temporary files
        pending.push_back(std::move(out));
    }
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (!pending[i]->Commit()) {
            for (std::size_t k = 0; k < i; ++k)
                target.Remove(packages[k].second);
            return Status::Fail("cannot put " + packages[i].second + " in place in the target folder");
        }
    }
    if (placed)
        for (const auto& package : packages)
            placed->push_back(package.second);
    return Status::Ok();
}

Status ExtractAll(Setup& setup, FolderTarget& target, const Progress& progress,
                  std::vector<std::string>* placed) {
    std::vector<std::string> paths;
    std::uint64_t total = 0;
    for (const CabinetFile& file : setup.Files()) {
        std::string path = SafeRelativePath(file.Path());
        if (path.empty())
            return Status::Fail("refusing the unsafe path \"" + file.Path() + "\" of file " + std::to_string(file.index) +
                                " in the cabinet; nothing was extracted");
        const std::string refusal = target.Refusal(path);
        if (!refusal.empty())
            return Status::Fail("refusing the path \"" + file.Path() + "\" of file " + std::to_string(file.index) +
                                " in the cabinet: " + refusal + "; nothing was extracted");
        paths.push_back(std::move(path));
        total += file.expandedSize;
    }
    ProgressCounter counter(progress, total);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::unique_ptr<PendingFile> out = target.Create(paths[i]);
        if (!out)
            return Status::Fail("cannot create " + paths[i] + " in the target folder");
        Status status = ExtractInto(setup, setup.Files()[i], *out, paths[i], counter);
        if (!status.ok())
            return status;
        if (!out->Commit())
            return Status::Fail("cannot put " + paths[i] + " in place in the target folder");
        if (placed)
            placed->push_back(paths[i]);
    }
    return Status::Ok();
}

}  // namespace setupreader
