// SPDX-License-Identifier: MIT
#include "FolderPolicy.h"

#include <utility>

namespace tool {

using setupreader::PendingFile;
using setupreader::Status;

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

PolicyFolderTarget::~PolicyFolderTarget() {
    if (committedOne_) return;
    for (auto made = madeFolders_.rbegin(); made != madeFolders_.rend(); ++made) seam_->RemoveFolder(*made);
    seam_->RemoveMadeRoot();
}

Status PolicyFolderTarget::Refusal(const std::string& path) { return seam_->Refusal(seam_->Named(path)); }

bool PolicyFolderTarget::WalkToFolder(const std::vector<std::string>& parts, bool make, Status& failure) {
    if (parts.empty()) {
        failure = Status::Fail("an empty path");
        return false;
    }
    for (const std::string& part : parts) {
        if (part == "." || part == "..") {
            failure = Status::Fail("a \"" + part + "\" component, which climbs out of the folder");
            return false;
        }
    }
    seam_->StartAtRoot();
    const char separator = seam_->Separator();
    std::string shown;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        shown += (shown.empty() ? "" : std::string(1, separator)) + parts[i];
        std::string reason;
        bool made = false;
        if (make && !seam_->MakeFolder(parts[i], made, reason)) {
            failure = Status::Fail("cannot make the folder " + shown + ": " + reason);
            return false;
        }
        if (made) madeFolders_.emplace_back(parts.begin(), parts.begin() + std::ptrdiff_t(i + 1));
        if (!seam_->EnterFolder(parts[i], reason)) {
            failure = Status::Fail("cannot open the folder " + shown + ": " + reason);
            return false;
        }
    }
    return true;
}

std::unique_ptr<PendingFile> PolicyFolderTarget::Create(const std::string& path, Status& failure) {
    const std::string named = seam_->Named(path);
    const Status refusal = seam_->Refusal(named);
    if (!refusal.ok()) {
        failure = refusal;
        return nullptr;
    }
    if (!rootReady_) {
        const Status made = seam_->MakeRoot();
        if (!made.ok()) {
            failure = made;
            return nullptr;
        }
        rootReady_ = true;
    }
    const std::vector<std::string> parts = PathComponents(named);
    if (!WalkToFolder(parts, true, failure)) return nullptr;
    // Beside the final name, so that the rename stays on one volume; short and of its own, so
    // that it fits wherever the final name does (a name of 255 bytes with anything added to it
    // would not).
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        bool taken = false;
        std::string reason;
        std::unique_ptr<PendingFile> file =
            seam_->CreatePending(parts.back(), ++counter_, committedOne_, taken, reason);
        if (file) return file;
        if (!taken) {
            failure = Status::Fail(reason);
            return nullptr;
        }
    }
    failure = Status::Fail("no free temporary name beside it");
    return nullptr;
}

bool PolicyFolderTarget::Remove(const std::string& path) {
    const std::string named = seam_->Named(path);
    if (!rootReady_ || !seam_->Refusal(named).ok()) return false;
    const std::vector<std::string> parts = PathComponents(named);
    Status ignored;
    return WalkToFolder(parts, false, ignored) && seam_->RemoveFile(parts.back());
}

}  // namespace tool
