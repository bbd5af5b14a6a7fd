// SPDX-License-Identifier: MIT
#include "platform/Files.h"

#include <shlobj.h>

#include <memory>
#include <mutex>
#include <new>

namespace platform {

namespace {

std::mutex gRedirectLock;
std::optional<std::string> gRedirectedDesktop;
std::optional<std::string> gRedirectedTemp;

std::optional<std::string>& RedirectFor(SpecialFolder kind) {
    return kind == SpecialFolder::Desktop ? gRedirectedDesktop : gRedirectedTemp;
}

bool Accepted(const WIN32_FIND_DATAA& entry, unsigned long mask) { return (entry.dwFileAttributes & mask) != 0; }

// Reads on from the current entry until one is accepted; closes the listing at its end.
std::string NextAccepted(EntrySearchState& state, WIN32_FIND_DATAA& entry, bool haveEntry) {
    while (state.handle) {
        if (!haveEntry && !FindNextFileA(state.handle.Get(), &entry)) {
            state.handle.Reset();
            break;
        }
        haveEntry = false;
        if (Accepted(entry, state.mask)) return entry.cFileName;
    }
    return {};
}

// Copies in large blocks and reports after each one. CopyFileExA would do, but Wine never
// calls its progress routine, and the bar must move during a long copy on any system.
bool CopyWithProgress(const std::string& source, const std::string& target, std::uint64_t total,
                      const CopyProgress& progress) {
    UniqueFile in(CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in) return false;
    UniqueFile out(CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!out) return false;

    // 1 MiB: as fast as larger blocks once running (measured from 64 KiB to 4 MiB), and a
    // fresh buffer's first touch, paid before the first byte is written, costs a quarter of 4 MiB's.
    constexpr DWORD kBlock = 1024 * 1024;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBlock]);
    bool ok = buffer != nullptr;
    std::uint64_t done = 0;
    while (ok) {
        DWORD got = 0;
        if (!ReadFile(in.Get(), buffer.get(), kBlock, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        DWORD written = 0;
        ok = WriteFile(out.Get(), buffer.get(), got, &written, nullptr) && written == got;
        done += got;
        if (ok && progress) progress(done, total);
    }
    FILETIME created, accessed, written;
    if (ok && GetFileTime(in.Get(), &created, &accessed, &written)) SetFileTime(out.Get(), nullptr, nullptr, &written);
    out.Reset();
    if (!ok) DeleteFileA(target.c_str());  // no half package left behind under the package's name
    return ok;
}

// The 64-bit size of a file, false when it cannot be read (or is a folder).
bool GetFileSize64(const std::string& path, std::uint64_t& size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

}  // namespace

std::string GetSpecialFolder(SpecialFolder kind) {
    {
        std::lock_guard<std::mutex> lock(gRedirectLock);
        const std::optional<std::string>& redirected = RedirectFor(kind);
        if (redirected) return *redirected;
    }
    char buffer[MAX_PATH] = {};
    if (kind == SpecialFolder::Desktop) {
        if (!SHGetSpecialFolderPathA(nullptr, buffer, CSIDL_DESKTOPDIRECTORY, FALSE)) return {};
    } else {
        // A result above the buffer size is the length needed: the path did not fit.
        DWORD length = GetTempPathA(MAX_PATH, buffer);
        if (length == 0 || length > MAX_PATH) return {};
    }
    std::string path = buffer;
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path;
}

void RedirectSpecialFolder(SpecialFolder kind, std::optional<std::string> path) {
    if (path && !path->empty() && path->back() != '\\') *path += '\\';
    std::lock_guard<std::mutex> lock(gRedirectLock);
    RedirectFor(kind) = std::move(path);
}

bool FileExists(const std::string& path) {
    WIN32_FIND_DATAA entry;
    UniqueFind find(FindFirstFileA(path.c_str(), &entry));
    return static_cast<bool>(find);
}

bool DeleteFileAt(const std::string& path) { return DeleteFileA(path.c_str()) != FALSE; }

std::string EntrySearchBegin(const std::string& pattern, unsigned long mask, EntrySearchState& state) {
    state.handle.Reset();
    state.mask = mask;
    WIN32_FIND_DATAA entry;
    state.handle.Reset(FindFirstFileA(pattern.c_str(), &entry));
    return NextAccepted(state, entry, true);
}

std::string EntrySearchNext(EntrySearchState& state) {
    WIN32_FIND_DATAA entry;
    return NextAccepted(state, entry, false);
}

void EntrySearchEnd(EntrySearchState& state) { state.handle.Reset(); }

bool GetFileIdentity(const std::string& path, FileIdentity& identity) {
    // Folders open only with FILE_FLAG_BACKUP_SEMANTICS; no access right is needed to read
    // the file index, and full sharing keeps the walk from disturbing anyone.
    UniqueFile file(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.Get(), &info)) return false;
    identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

bool LinkOrCopyFile(const std::string& source, const std::string& target, const CopyProgress& progress) {
    std::uint64_t sourceSize = 0;
    if (!GetFileSize64(source, sourceSize)) return false;

    // A hard link cannot replace a name, so the old target goes first. This is also what
    // makes linking over a name that already links to the same file work, where a copy
    // onto a link of its own source fails. A target that will not go (read-only, in use)
    // stays as it is: neither link nor copy may replace it behind the user's back.
    if (!DeleteFileA(target.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    if (!CreateHardLinkA(target.c_str(), source.c_str(), nullptr) &&
        !CopyWithProgress(source, target, sourceSize, progress)) {
        return false;
    }
    std::uint64_t targetSize = 0;
    return GetFileSize64(target, targetSize) && targetSize == sourceSize;
}

}  // namespace platform
