#include "extraction/SetupFiles.h"

#include "platform/Handle.h"
#include "setupreader/BufferedPendingFile.h"
#include "setupreader/win/WindowsFileSource.h"

#include <algorithm>
#include <climits>

namespace extraction {

using platform::UniqueFile;

namespace {

// A package file in the folder: written by handle, renamed within the folder.
class DesktopPendingFile : public setupreader::BufferedPendingFile {
public:
    DesktopPendingFile(UniqueFile file, std::string temporary, std::string final)
        : file_(std::move(file)), temporary_(std::move(temporary)), final_(std::move(final)) {}

    ~DesktopPendingFile() override {
        if (Committed()) return;
        file_.Reset();
        DeleteFileA(temporary_.c_str());
    }

private:
    bool WriteAll(const char* bytes, std::size_t length) override {
        while (length > 0) {
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
            DWORD written = 0;
            if (!WriteFile(file_.Get(), bytes, chunk, &written, nullptr) || written != chunk) return false;
            bytes += written;
            length -= written;
        }
        return true;
    }

    bool CloseFile() override { return CloseHandle(file_.Release()) != FALSE; }

    bool RenameOverFinal() override {
        // A read-only package stays the user's, as with a link or a copy. Windows' rename would
        // refuse it on its own; Wine's replaces it, so it is asked first.
        DWORD attributes = GetFileAttributesA(final_.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return false;
        // Replacing in one rename: an open target makes it fail and stays untouched.
        return MoveFileExA(temporary_.c_str(), final_.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
    }

    UniqueFile file_;
    std::string temporary_;
    std::string final_;
};

}  // namespace

std::unique_ptr<setupreader::ByteSource> OpenFileForReading(const std::string& path) {
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return nullptr;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0) return nullptr;
    return std::make_unique<setupreader::WindowsFileSource>(file.Release(), static_cast<std::uint64_t>(size.QuadPart));
}

DesktopTarget::DesktopTarget(std::string folder) : folder_(std::move(folder)) {}

namespace {

// The window places only the package files, which lie directly in the folder.
bool PlainName(const std::string& name) {
    return !name.empty() && name.find_first_of("\\/:") == std::string::npos && name != "." && name != "..";
}

}  // namespace

std::unique_ptr<setupreader::PendingFile> DesktopTarget::Create(const std::string& path, setupreader::Status&) {
    if (folder_.empty() || !PlainName(path)) return nullptr;
    char temporary[MAX_PATH] = {};
    // GetTempFileNameA creates the file, so the name is ours and cannot race another writer.
    if (!GetTempFileNameA(folder_.c_str(), "qf", 0, temporary)) return nullptr;
    UniqueFile file(CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        DeleteFileA(temporary);
        return nullptr;
    }
    try {
        return std::make_unique<DesktopPendingFile>(std::move(file), temporary, folder_ + path);
    } catch (...) {
        // Out of memory for the pending file itself: its temporary file must not stay behind.
        file.Reset();
        DeleteFileA(temporary);
        throw;
    }
}

FolderFiles::FolderFiles(std::string folder) : folder_(std::move(folder)) {}

std::unique_ptr<setupreader::ByteSource> FolderFiles::Open(const std::string& name) {
    // Only a plain name beside the first volume: a name from the input never leads elsewhere.
    if (!PlainName(name)) return nullptr;
    return OpenFileForReading(folder_ + name);
}

bool DesktopTarget::Remove(const std::string& path) {
    if (folder_.empty() || !PlainName(path)) return false;
    return DeleteFileA((folder_ + path).c_str()) != FALSE;
}

}  // namespace extraction
