// SPDX-License-Identifier: MIT
#include "support/TempFolder.h"
#include "support/WineHost.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace testsupport {

namespace {

// GetTempPathA returns 0 on failure and the size it needs when the buffer is too small, so n >=
// MAX_PATH means the path did not fit; either case throws rather than building folders under a
// cut-off path.
std::string SystemTemp() {
    char buffer[MAX_PATH] = {};
    DWORD n = GetTempPathA(MAX_PATH, buffer);
    if (n == 0 || n >= MAX_PATH) throw std::runtime_error("no temp folder");
    return buffer;
}

}  // namespace

TempFolder::TempFolder() {
    // Shared by every TempFolder in the process; atomic, so tests on several threads never draw
    // the same number.
    static std::atomic<unsigned> counter{0};
    std::string base = SystemTemp();
    // Each attempt takes a new counter value, so a name already taken (e.g. one left by an earlier
    // run with the same process id) is skipped; after 100 failures it throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        // The trailing backslash makes path_ end in "\", which MakeFolder and MakeFile rely on
        // when they append relative names directly.
        std::snprintf(name, sizeof name, "qf-%lu-%u-%lu\\", GetCurrentProcessId(), counter++, GetTickCount());
        std::string candidate = base + name;
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempFolder::~TempFolder() { RemoveTree(path_); }

std::string TempFolder::MakeFolder(const std::string& relative) const {
    std::string path = path_;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('\\', start);
        if (end == std::string::npos) end = relative.size();
        path += relative.substr(start, end - start) + "\\";
        CreateDirectoryA(path.c_str(), nullptr);
        start = end + 1;
    }
    return path;
}

// Parent folders are made first; CREATE_ALWAYS empties an existing file of that name before the
// contents are written.
std::string TempFolder::MakeFile(const std::string& relative, const std::string& contents) const {
    size_t slash = relative.rfind('\\');
    if (slash != std::string::npos) MakeFolder(relative.substr(0, slash));
    std::string path = path_ + relative;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path);
    DWORD written = 0;
    WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
    CloseHandle(file);
    return path;
}

// An unopenable file and an empty one both give "", so callers cannot tell them apart.
std::string ReadFileBytes(const std::string& path) {
    // Shared for writing too: the tests poll logs that another process appends to, and a
    // reader that denied writing would make that process's append fail and its line vanish.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

std::uint64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    // The size arrives as two 32-bit halves: high 1 and low 5 give 4294967301.
    return (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// folder must end in "\", since "*" and each child name are appended to it directly.
void RemoveTreeWide(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = folder + name;
            // Clears read-only and similar attributes first, so DeleteFileW and RemoveDirectoryW
            // are not refused.
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            bool linked = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            // Reparse points are never walked into: a link is removed itself, by DeleteFileW, or
            // by RemoveDirectoryW when it is a folder link, and its target stays untouched.
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !linked) {
                RemoveTreeWide(child + L"\\");
            } else if (!DeleteFileW(child.c_str())) {
                RemoveDirectoryW(child.c_str());
            }
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(folder.c_str());
}

void RemoveTree(const std::string& path) {
    if (path.empty()) return;
    // Under Wine a Unix symlink to a folder looks like a plain folder that cannot be removed,
    // and walking into it would empty what it points at: the host's rm knows links.
    if (RunningUnderWine()) {
        std::string unixPath = UnixPathOf(path);
        // The empty and "/" guards keep rm -rf off the host's root; if the host command fails, the
        // Windows walk below still runs.
        if (!unixPath.empty() && unixPath != "/" && RunHostCommand("rm -rf " + ShellQuote(unixPath)) == 0) return;
    }
    std::string folder = path.back() == '\\' ? path : path + "\\";
    // With -1 the count includes the terminating null, which resize(n - 1) then drops.
    int n = MultiByteToWideChar(CP_ACP, 0, folder.c_str(), -1, nullptr, 0);
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, folder.c_str(), -1, wide.data(), n);
    wide.resize(n - 1);
    RemoveTreeWide(L"\\\\?\\" + wide);
}

std::string ProgramFolder() {
    char buffer[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    std::string path = buffer;
    // Keeps everything up to and including the last backslash.
    return path.substr(0, path.rfind('\\') + 1);
}

}  // namespace testsupport
