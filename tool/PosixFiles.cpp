// SPDX-License-Identifier: MIT
// The tool's platform over POSIX: pread for the source, *at() calls below one folder descriptor
// for the target so that no path ever leaves the folder, whatever the cabinet says; stdio out.
#include "setupreader/BufferedPendingFile.h"
#include "tool/Platform.h"

#include "FolderPolicy.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tool {

using setupreader::ByteSource;
using setupreader::FileOpener;
using setupreader::PendingFile;
using setupreader::Status;

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

class FileSource : public ByteSource {
public:
    FileSource(Descriptor fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
        if (offset > size_ || length > size_ - offset) return false;
        auto* out = static_cast<char*>(buffer);
        while (length > 0) {
            const ssize_t got = pread(fd_.Get(), out, length, off_t(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            out += got;
            offset += std::uint64_t(got);
            length -= std::size_t(got);
        }
        return true;
    }

private:
    Descriptor fd_;
    std::uint64_t size_;
};

Status OpenRegular(const std::string& path, std::unique_ptr<ByteSource>& out) {
    Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return Status::Unreadable(path + ": " + std::strerror(errno));
    struct stat info{};
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return Status::Unreadable(path + ": not a regular file");
    out = std::make_unique<FileSource>(std::move(fd), std::uint64_t(info.st_size));
    return Status::Success();
}

// Names are matched component by component: exactly first, then in any case, the first match
// of a folder listing winning, as unshield finds a cabinet's parts.
class Siblings : public FileOpener {
public:
    explicit Siblings(std::string folder) : folder_(std::move(folder)) {}
    std::unique_ptr<ByteSource> Open(const std::string& name) override {
        std::string path = folder_;
        for (const std::string& component : PathComponents(name)) {
            if (component == "." || component == "..") return nullptr;
            path = Find(path, component);
            if (path.empty()) return nullptr;
        }
        std::unique_ptr<ByteSource> file;
        if (path != folder_) OpenRegular(path, file);
        return file;
    }

private:
    static std::string Find(const std::string& folder, const std::string& name) {
        struct stat info{};
        if (lstat((folder + "/" + name).c_str(), &info) == 0) return folder + "/" + name;
        DIR* dir = opendir(folder.c_str());
        if (!dir) return {};
        std::string match;
        while (dirent* entry = readdir(dir)) {
            if (strcasecmp(entry->d_name, name.c_str()) == 0) {
                match = folder + "/" + entry->d_name;
                break;
            }
        }
        closedir(dir);
        return match;
    }

    std::string folder_;
};

// A file below the target: written by descriptor, renamed within its folder.
class PosixPendingFile : public setupreader::BufferedPendingFile {
public:
    PosixPendingFile(Descriptor folder, Descriptor file, std::string temporary, std::string final, bool& committedOne)
        : folder_(std::move(folder)),
          file_(std::move(file)),
          temporary_(std::move(temporary)),
          final_(std::move(final)),
          committedOne_(committedOne) {}
    ~PosixPendingFile() override {
        if (!Committed()) {
            file_.Reset();
            unlinkat(folder_.Get(), temporary_.c_str(), 0);
        }
    }

private:
    setupreader::Status WriteAll(const char* bytes, std::size_t length) override {
        while (length > 0) {
            const ssize_t put = write(file_.Get(), bytes, length);
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return setupreader::Status::Fail(std::strerror(errno));
            // A write of a positive count that takes no byte: no errno tells why.
            if (put == 0) return setupreader::Status::Fail("the file took no more bytes");
            bytes += put;
            length -= std::size_t(put);
        }
        return setupreader::Status::Success();
    }

    setupreader::Status CloseFile() override {
        if (close(file_.Release()) != 0) return setupreader::Status::Fail(std::strerror(errno));
        return setupreader::Status::Success();
    }

    setupreader::Status RenameOverFinal() override {
        if (renameat(folder_.Get(), temporary_.c_str(), folder_.Get(), final_.c_str()) != 0)
            return setupreader::Status::Fail(std::strerror(errno));
        committedOne_ = true;
        return setupreader::Status::Success();
    }

    Descriptor folder_;
    Descriptor file_;
    std::string temporary_;
    std::string final_;
    bool& committedOne_;
};

// The folder policy's calls over POSIX: every folder is entered by descriptor from DIR's, with
// O_NOFOLLOW, so that no path ever leaves DIR, whatever the cabinet says.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// "a/b" -> "a", "b" -> ".", "/b" -> "/".
std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : WithoutTrailingSlashes(path.substr(0, slash));
}

class PosixFolderSeam : public FolderSeam {
public:
    // `root` is open, or `missing` lists the folders to make when the first file comes: the
    // missing parents of DIR from the outermost, then DIR.
    PosixFolderSeam(Descriptor root, std::vector<std::string> missing, std::string rootPath)
        : root_(std::move(root)), missing_(std::move(missing)), rootPath_(std::move(rootPath)) {}

    // Asked about every path before the first file is made: a name or a path the file system
    // cannot take would otherwise fail halfway, with the files before it already placed.
    Status Refusal(const std::string& path) override {
        const long nameMax = NameMax();
        std::string whole = rootPath_;
        for (const std::string& part : PathComponents(path)) {
            if (nameMax > 0 && part.size() > static_cast<std::size_t>(nameMax))
                return Status::Fail("its name \"" + part + "\" is " + std::to_string(part.size()) +
                                    " bytes long, more than the " + std::to_string(nameMax) + " a name may have in " +
                                    rootPath_);
            whole += "/" + part;
        }
        // PATH_MAX counts the terminating NUL.
        if (whole.size() >= PATH_MAX)
            return Status::Fail("in " + rootPath_ + " its whole path is " + std::to_string(whole.size()) +
                                " bytes long, more than the " + std::to_string(PATH_MAX - 1) +
                                " a path may have (PATH_MAX)");
        return Status::Success();
    }

    Status MakeRoot() override {
        for (const std::string& folder : missing_) {
            if (mkdir(folder.c_str(), 0777) == 0) {
                madeRoot_.push_back(folder);
            } else if (errno != EEXIST) {
                return Status::NoFolder(missing_.back() + ": cannot be made, " + folder + ": " + std::strerror(errno));
            }
        }
        root_ = Descriptor(open(missing_.back().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root_.Valid()) return Status::NoFolder(missing_.back() + ": " + std::strerror(errno));
        return Status::Success();
    }

    void StartAtRoot() override { walk_ = Descriptor(fcntl(root_.Get(), F_DUPFD_CLOEXEC, 0)); }

    Status MakeFolder(const std::string& name, bool& made) override {
        made = mkdirat(walk_.Get(), name.c_str(), 0777) == 0;
        if (made || errno == EEXIST) return Status::Success();
        return Status::Fail(std::strerror(errno));
    }

    Status EnterFolder(const std::string& name) override {
        Descriptor next(openat(walk_.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.Valid()) {
            const int openError = errno;
            struct stat info{};
            // O_NOFOLLOW's ELOOP reads "too many levels of symbolic links": say what it means here.
            const bool link =
                fstatat(walk_.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
            return Status::Fail(link ? "a symbolic link, which is not followed out of the target folder"
                                     : std::strerror(openError));
        }
        walk_ = std::move(next);
        return Status::Success();
    }

    Status CreatePending(const std::string& name, unsigned number, bool& committedOne,
                         std::unique_ptr<PendingFile>& out, bool& taken) override {
        const std::string temporary = ".qf" + std::to_string(getpid()) + "-" + std::to_string(number) + ".part";
        Descriptor file(
            openat(walk_.Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        // The pending file takes the walk's folder, to rename within it; a later walk starts anew.
        if (file.Valid()) {
            out = std::make_unique<PosixPendingFile>(std::move(walk_), std::move(file), temporary, name, committedOne);
            return Status::Success();
        }
        taken = errno == EEXIST;
        return Status::Fail(std::strerror(errno));
    }

    bool RemoveFile(const std::string& name) override { return unlinkat(walk_.Get(), name.c_str(), 0) == 0; }

    void RemoveFolder(const std::vector<std::string>& components) override {
        std::string relative;
        for (const std::string& part : components) relative += (relative.empty() ? "" : "/") + part;
        unlinkat(root_.Get(), relative.c_str(), AT_REMOVEDIR);
    }

    void RemoveMadeRoot() override {
        walk_.Reset();
        root_.Reset();
        for (auto made = madeRoot_.rbegin(); made != madeRoot_.rend(); ++made) rmdir(made->c_str());
    }

private:
    // The longest name DIR takes, asked of DIR or, when it is still to be made, of the folder
    // it will be made in; 0 when the file system sets no limit or will not say.
    long NameMax() {
        if (nameMax_ >= 0) return nameMax_;
        errno = 0;
        const long max = root_.Valid() ? fpathconf(root_.Get(), _PC_NAME_MAX)
                                       : pathconf(ParentOf(missing_.front()).c_str(), _PC_NAME_MAX);
        nameMax_ = max > 0 ? max : 0;
        return nameMax_;
    }

    Descriptor root_;
    Descriptor walk_;
    std::vector<std::string> missing_;
    std::vector<std::string> madeRoot_;  // DIR and its parents made here, outermost first
    std::string rootPath_;               // DIR from the root of the file system, for the length of a whole path
    long nameMax_ = -1;                  // not asked yet
};

}  // namespace

Status OpenInputFile(const std::string& path, std::unique_ptr<ByteSource>& out) { return OpenRegular(path, out); }

std::unique_ptr<FileOpener> OpenSiblings(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return std::make_unique<Siblings>(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
}

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0), argv + argc);
}

Status OpenFolderTarget(const std::string& root, std::unique_ptr<setupreader::FolderTarget>& out) {
    std::string rootPath = WithoutTrailingSlashes(root);
    if (rootPath.empty() || rootPath[0] != '/') {
        std::vector<char> cwd(PATH_MAX);
        rootPath =
            (getcwd(cwd.data(), cwd.size()) != nullptr ? std::string(cwd.data()) : std::string(".")) + "/" + rootPath;
    }
    Descriptor fd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid()) {
        out = std::make_unique<PolicyFolderTarget>(
            std::make_unique<PosixFolderSeam>(std::move(fd), std::vector<std::string>(), rootPath), true);
        return Status::Success();
    }
    const int openError = errno;
    if (openError != ENOENT) return Status::NoFolder(root + ": " + std::strerror(openError));
    // Made later, by the first file, with its missing parents (as unshield -d and unzip -d do):
    // the nearest one that exists must be a folder now.
    std::vector<std::string> missing;
    for (std::string folder = WithoutTrailingSlashes(root);;) {
        missing.insert(missing.begin(), folder);
        const std::string parent = ParentOf(folder);
        struct stat info{};
        if (stat(parent.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return Status::NoFolder(root + ": cannot be made, " + parent + " is not a folder");
            out = std::make_unique<PolicyFolderTarget>(
                std::make_unique<PosixFolderSeam>(Descriptor(), std::move(missing), rootPath), false);
            return Status::Success();
        }
        if (errno != ENOENT || parent == folder)
            return Status::NoFolder(root + ": cannot be made, " + parent + ": " + std::strerror(errno));
        folder = parent;
    }
}

bool WriteOut(const std::string& text) { return std::fwrite(text.data(), 1, text.size(), stdout) == text.size(); }

bool WriteError(const std::string& text) { return std::fwrite(text.data(), 1, text.size(), stderr) == text.size(); }

bool FlushOut() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

bool ErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace tool
