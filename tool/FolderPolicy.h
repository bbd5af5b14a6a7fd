// SPDX-License-Identifier: MIT
// The folder the tool writes into, kept alike by both of its file sides: DIR made with its missing
// parents only when the first file comes, the folders a file needs made one component at a time
// and never entered through a link, each file written under a temporary name beside its final
// one, and, when nothing was committed, every folder made here removed again. The platform gives
// the few calls underneath through FolderSeam (tool/PosixFiles.cpp over *at() calls below one
// folder descriptor, tool/WindowsFiles.cpp over wide paths), as setupreader::BufferedPendingFile
// does for the pending files.
#pragma once

#include "setupreader/Setup.h"

#include <memory>
#include <string>
#include <vector>

namespace tool {

// What one platform does for the policy. The walk is the folder a file goes in: it starts at DIR
// and steps down one component at a time.
class FolderSeam {
public:
    virtual ~FolderSeam() = default;

    // The path as this platform names its files (Windows: read as UTF-8, or else in the ANSI code
    // page, and given back as UTF-8); the policy splits it and names it in its messages.
    virtual std::string Named(const std::string& path) { return path; }
    // How the platform writes a path below a folder, in the policy's messages.
    virtual char Separator() const { return '/'; }
    // Why the platform cannot hold `path` (as Named gives it) below DIR; success when it can.
    virtual setupreader::Status Refusal(const std::string& path) {
        static_cast<void>(path);
        return setupreader::Status::Success();
    }
    // Makes DIR's missing parents and DIR, outermost first, and opens DIR. Fails (kNoFolder)
    // naming the folder that could not be made.
    virtual setupreader::Status MakeRoot() = 0;
    virtual void StartAtRoot() = 0;
    // Makes the folder `name` in the walk's folder; `made` is false when it was there already.
    // A failure gives the system's words alone: the policy names the folder.
    virtual setupreader::Status MakeFolder(const std::string& name, bool& made) = 0;
    // Steps the walk into its folder `name`, a plain folder (no link, no junction).
    virtual setupreader::Status EnterFolder(const std::string& name) = 0;
    // Creates the temporary file number `number` in the walk's folder, to become `name` there on
    // Commit, which sets `committedOne`. A failure gives the system's words and sets `taken`
    // when it was only that this temporary name is in use, so that the next number is tried.
    virtual setupreader::Status CreatePending(const std::string& name, unsigned number, bool& committedOne,
                                              std::unique_ptr<setupreader::PendingFile>& out, bool& taken) = 0;
    // Removes the file `name` of the walk's folder.
    virtual bool RemoveFile(const std::string& name) = 0;
    // Removes the folder at `components` below DIR, made by this run, when it is empty.
    virtual void RemoveFolder(const std::vector<std::string>& components) = 0;
    // Removes what MakeRoot made, innermost first, where it is empty.
    virtual void RemoveMadeRoot() = 0;
};

class PolicyFolderTarget final : public setupreader::FolderTarget {
public:
    // With `rootExists` false, DIR is made at the first file (FolderSeam::MakeRoot).
    PolicyFolderTarget(std::unique_ptr<FolderSeam> seam, bool rootExists);
    // A run that placed nothing leaves none of the folders it made (the empty ones: a file that is
    // not ours keeps its folder), DIR and its parents included.
    ~PolicyFolderTarget() override;

    setupreader::Status Create(const std::string& path, std::unique_ptr<setupreader::PendingFile>& out) override;
    bool Remove(const std::string& path) override;
    setupreader::Status Refusal(const std::string& path) override;

private:
    // The walk to the folder of the file `parts` names, making its folders when `make`. `parts`
    // keeps the file's own name last.
    setupreader::Status WalkToFolder(const std::vector<std::string>& parts, bool make);

    std::unique_ptr<FolderSeam> seam_;
    bool rootReady_;
    std::vector<std::vector<std::string>> madeFolders_;  // below DIR, in the order made
    bool committedOne_ = false;
    unsigned counter_ = 0;
};

// The components of a path below the folder, split at '\\' and '/', empty ones left out.
std::vector<std::string> PathComponents(const std::string& path);

}  // namespace tool
