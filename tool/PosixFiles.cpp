// The tool's platform over POSIX: pread for the source, *at() calls below one folder descriptor
// for the target so that no path ever leaves the folder, whatever the cabinet says; stdio out.
#include "setupreader/BufferedPendingFile.h"
#include "tool/ToolFiles.h"

#include <cerrno>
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
using setupreader::FolderTarget;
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

// The input cannot be read, and DIR cannot be had: the two kinds of failure the platform's
// openers report.
Status Unreadable(const std::string& message) { return Status::Fail(message, Status::Kind::kUnreadable); }
Status FolderFailure(const std::string& message) { return Status::Fail(message, Status::Kind::kNoFolder); }

Status OpenRegular(const std::string& path, std::unique_ptr<ByteSource>& out) {
    Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return Unreadable(path + ": " + std::strerror(errno));
    struct stat info{};
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return Unreadable(path + ": not a regular file");
    out = std::make_unique<FileSource>(std::move(fd), std::uint64_t(info.st_size));
    return Status::Success();
}

std::vector<std::string> SplitPath(const std::string& path) {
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

// Names are matched component by component: exactly first, then in any case, the first match
// of a folder listing winning, as unshield finds a cabinet's parts.
class Siblings : public FileOpener {
public:
    explicit Siblings(std::string folder) : folder_(std::move(folder)) {}
    std::unique_ptr<ByteSource> Open(const std::string& name) override {
        std::string path = folder_;
        for (const std::string& component : SplitPath(name)) {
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

class PosixFolderTarget : public FolderTarget {
public:
    // `root` is open, or `missing` lists the folders to make when the first file comes: the
    // missing parents of DIR from the outermost, then DIR.
    PosixFolderTarget(Descriptor root, std::vector<std::string> missing)
        : root_(std::move(root)), missing_(std::move(missing)) {}

    // A run that placed nothing leaves none of the folders it made (the empty ones: a file that
    // is not ours keeps its folder), DIR and its parents included.
    ~PosixFolderTarget() override {
        if (committedOne_) return;
        for (auto made = madeFolders_.rbegin(); made != madeFolders_.rend(); ++made)
            unlinkat(root_.Get(), made->c_str(), AT_REMOVEDIR);
        root_.Reset();
        for (auto made = madeRoot_.rbegin(); made != madeRoot_.rend(); ++made) rmdir(made->c_str());
    }

    std::unique_ptr<PendingFile> Create(const std::string& path, setupreader::Status& failure) override {
        if (!root_.Valid()) {
            for (const std::string& folder : missing_) {
                if (mkdir(folder.c_str(), 0777) == 0) {
                    madeRoot_.push_back(folder);
                } else if (errno != EEXIST) {
                    failure =
                        FolderFailure(missing_.back() + ": cannot be made, " + folder + ": " + std::strerror(errno));
                    return nullptr;
                }
            }
            root_ = Descriptor(open(missing_.back().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!root_.Valid()) {
                failure = FolderFailure(missing_.back() + ": " + std::strerror(errno));
                return nullptr;
            }
        }
        std::string name;
        Descriptor folder = OpenParent(path, true, name, failure);
        if (!folder.Valid()) return nullptr;
        // Beside the final name, so that the rename stays on one file system; short and of its
        // own, so that it fits wherever the final name does (a name of 255 bytes with anything
        // added to it would not).
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            const std::string temporary = ".qf" + std::to_string(getpid()) + "-" + std::to_string(++counter_) + ".part";
            Descriptor file(
                openat(folder.Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
            if (file.Valid())
                return std::make_unique<PosixPendingFile>(std::move(folder), std::move(file), temporary, name,
                                                          committedOne_);
            if (errno != EEXIST) {
                failure = setupreader::Status::Fail(std::strerror(errno));
                return nullptr;
            }
        }
        failure = setupreader::Status::Fail("no free temporary name beside it");
        return nullptr;
    }

    bool Remove(const std::string& path) override {
        if (!root_.Valid()) return false;
        std::string name;
        setupreader::Status ignored;
        Descriptor folder = OpenParent(path, false, name, ignored);
        return folder.Valid() && unlinkat(folder.Get(), name.c_str(), 0) == 0;
    }

private:
    // The folder that will hold `path`, made as needed when `make`; never follows a link and
    // refuses the components that climb. `name` receives the last component; `failure` why the
    // folder cannot be had.
    Descriptor OpenParent(const std::string& path, bool make, std::string& name, setupreader::Status& failure) {
        std::vector<std::string> parts = SplitPath(path);
        if (parts.empty()) {
            failure = setupreader::Status::Fail("an empty path");
            return Descriptor();
        }
        for (const std::string& part : parts) {
            if (part == "." || part == "..") {
                failure = setupreader::Status::Fail("a \"" + part + "\" component, which climbs out of the folder");
                return Descriptor();
            }
        }
        name = parts.back();
        parts.pop_back();
        Descriptor folder(fcntl(root_.Get(), F_DUPFD_CLOEXEC, 0));
        std::string relative;
        for (const std::string& part : parts) {
            relative += (relative.empty() ? "" : "/") + part;
            if (make && mkdirat(folder.Get(), part.c_str(), 0777) == 0) {
                madeFolders_.push_back(relative);
            } else if (make && errno != EEXIST) {
                failure = setupreader::Status::Fail("cannot make the folder " + relative + ": " + std::strerror(errno));
                return Descriptor();
            }
            Descriptor next(openat(folder.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next.Valid()) {
                const int openError = errno;
                struct stat info{};
                // O_NOFOLLOW's ELOOP reads "too many levels of symbolic links": say what it means here.
                const bool link =
                    fstatat(folder.Get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
                failure = setupreader::Status::Fail(
                    "cannot open the folder " + relative + ": " +
                    (link ? std::string("a symbolic link, which is not followed out of the target folder")
                          : std::strerror(openError)));
                return Descriptor();
            }
            folder = std::move(next);
        }
        return folder;
    }

    Descriptor root_;
    std::vector<std::string> missing_;
    std::vector<std::string> madeRoot_;     // DIR and its parents made here, outermost first
    std::vector<std::string> madeFolders_;  // below root, in the order made
    bool committedOne_ = false;
    unsigned counter_ = 0;
};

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

}  // namespace

Status OpenInputFile(const std::string& path, std::unique_ptr<ByteSource>& out) { return OpenRegular(path, out); }

std::unique_ptr<FileOpener> OpenSiblings(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return std::make_unique<Siblings>(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
}

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0), argv + argc);
}

Status OpenFolderTarget(const std::string& root, std::unique_ptr<FolderTarget>& out) {
    Descriptor fd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid()) {
        out = std::make_unique<PosixFolderTarget>(std::move(fd), std::vector<std::string>());
        return Status::Success();
    }
    const int openError = errno;
    if (openError != ENOENT) return FolderFailure(root + ": " + std::strerror(openError));
    // Made later, by the first file, with its missing parents (as unshield -d and unzip -d do):
    // the nearest one that exists must be a folder now.
    std::vector<std::string> missing;
    for (std::string folder = WithoutTrailingSlashes(root);;) {
        missing.insert(missing.begin(), folder);
        const std::string parent = ParentOf(folder);
        struct stat info{};
        if (stat(parent.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return FolderFailure(root + ": cannot be made, " + parent + " is not a folder");
            out = std::make_unique<PosixFolderTarget>(Descriptor(), std::move(missing));
            return Status::Success();
        }
        if (errno != ENOENT || parent == folder)
            return FolderFailure(root + ": cannot be made, " + parent + ": " + std::strerror(errno));
        folder = parent;
    }
}

bool WriteOut(const std::string& text) { return std::fwrite(text.data(), 1, text.size(), stdout) == text.size(); }

bool WriteError(const std::string& text) { return std::fwrite(text.data(), 1, text.size(), stderr) == text.size(); }

bool FlushOut() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

bool ErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace tool
