// SPDX-License-Identifier: MIT
#include "FolderPolicy.h"

#include <utility>

namespace tool {

using setupreader::PendingFile;
using setupreader::Status;

// Doubled, leading and trailing separators leave no empty parts. For example, "/a\\b//c/" gives
// {"a","b","c"}, and an empty path gives none, which WalkToFolder refuses.
std::vector<std::string> PathComponents(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

PolicyFolderTarget::PolicyFolderTarget(std::unique_ptr<FolderSeam> seam, bool rootExists)
    : seam_(std::move(seam)), rootReady_(rootExists) {}

// Runs only when no file was committed. Folders go innermost first, reverse of making, so a parent
// is tried after its children, and DIR's own made parts go last.
PolicyFolderTarget::~PolicyFolderTarget() {
    if (committedOne_) return;
    for (auto made = madeFolders_.rbegin(); made != madeFolders_.rend(); ++made) seam_->RemoveFolder(*made);
    seam_->RemoveMadeRoot();
}

Status PolicyFolderTarget::Refusal(const std::string& path) { return seam_->Refusal(seam_->Named(path)); }

Status PolicyFolderTarget::WalkToFolder(const std::vector<std::string>& parts, bool make) {
    if (parts.empty()) return Status::Fail("an empty path");
    for (const std::string& part : parts) {
        // Checked before any folder is made, so a refused path leaves nothing behind.
        if (part == "." || part == "..")
            return Status::Fail("a \"" + part + "\" component, which climbs out of the folder");
    }
    seam_->StartAtRoot();
    const char separator = seam_->Separator();
    std::string shown;
    // Stops before the last part, the file's own name. For parts {"a","b","f"} with both folders
    // new, madeFolders_ gains {"a"} then {"a","b"}.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        shown += (shown.empty() ? "" : std::string(1, separator)) + parts[i];
        bool made = false;
        if (make) {
            const Status madeFolder = seam_->MakeFolder(parts[i], made);
            if (!madeFolder.ok()) return Status::Fail("cannot make the folder " + shown + ": " + madeFolder.message);
        }
        if (made) madeFolders_.emplace_back(parts.begin(), parts.begin() + std::ptrdiff_t(i + 1));
        const Status entered = seam_->EnterFolder(parts[i]);
        if (!entered.ok()) return Status::Fail("cannot open the folder " + shown + ": " + entered.message);
    }
    return Status::Success();
}

Status PolicyFolderTarget::Create(const std::string& path, std::unique_ptr<PendingFile>& out) {
    out.reset();
    const std::string named = seam_->Named(path);
    const Status refusal = seam_->Refusal(named);
    if (!refusal.ok()) return refusal;
    // DIR is made only after the first path passes Refusal. A run whose every path is refused thus
    // makes no folder.
    if (!rootReady_) {
        const Status made = seam_->MakeRoot();
        if (!made.ok()) return made;
        rootReady_ = true;
    }
    const std::vector<std::string> parts = PathComponents(named);
    const Status walked = WalkToFolder(parts, true);
    if (!walked.ok()) return walked;
    // Beside the final name, so that the rename stays on one volume; short and of its own, so
    // that it fits wherever the final name does (a name of 255 bytes with anything added to it
    // would not).
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        bool taken = false;
        const Status created = seam_->CreatePending(parts.back(), ++counter_, committedOne_, out, taken);
        if (created.ok() || !taken) return created;
    }
    return Status::Fail("no free temporary name beside it");
}

bool PolicyFolderTarget::Remove(const std::string& path) {
    const std::string named = seam_->Named(path);
    // Before DIR exists there is nothing to remove. The walk here makes no folder.
    if (!rootReady_ || !seam_->Refusal(named).ok()) return false;
    const std::vector<std::string> parts = PathComponents(named);
    return WalkToFolder(parts, false).ok() && seam_->RemoveFile(parts.back());
}

}  // namespace tool
