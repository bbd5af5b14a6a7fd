// SPDX-License-Identifier: MIT
// The tool's platform over the wide Win32 calls: every path goes to Windows as UTF-16, and as a
// \\?\ path once it passes the old MAX_PATH limit, so that any name a cabinet holds can be written
// and any path the user types can be read.
//
// Texts inside the tool are UTF-8: the arguments are read from the UTF-16 command line, and a
// cabinet's names are read in their code page before they come here (tool/WindowsEncoding.cpp).
// A text that is no UTF-8 all the same is read in the ANSI code page.
//
// Output: to a console through WriteConsoleW, which shows Chinese and Latin text whatever the
// console's code page (bytes through WriteFile would be read in that code page); to a file or
// a pipe as UTF-8, with the same bytes and line ends as the Linux tool.
#include "tool/Platform.h"
#include "tool/WindowsNames.h"
#include "tool/WindowsText.h"

#include "FolderPolicy.h"

#include "platform/CodePages.h"
#include "platform/Handle.h"
#include "setupreader/win/WindowsFileSource.h"
#include "setupreader/Unicode.h"
#include "setupreader/win/WindowsPendingFile.h"

#include <shellapi.h>
#include <windows.h>

#include <algorithm>
#include <vector>

namespace tool {

using platform::UniqueFile;
using setupreader::ByteSource;
using setupreader::FileOpener;
using setupreader::PendingFile;
using setupreader::Status;

namespace {

// CreateDirectoryW's limit without the prefix: MAX_PATH less room for an 8.3 name.
constexpr std::size_t kPlainPathLimit = MAX_PATH - 12;

// Windows' own words for an error, in the user's language: the same words the pending files give.
std::string ErrorText(DWORD error) { return setupreader::WindowsErrorText(error); }

// The full form of a path the user gave ("out", "..\\RUU.exe", "C:RUU.exe"), without the prefix.
std::wstring FullPath(const std::wstring& path) {
    if (path.empty()) return {};
    std::wstring full(MAX_PATH, L'\0');
    DWORD length = GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length);
        length = GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
    }
    if (length == 0 || length >= full.size()) return {};
    full.resize(length);
    return full;
}

// A full path as Windows must be given it: with the \\?\ prefix (\\?\UNC\ for a share) once it
// passes the old limit. A prefixed path is taken as it stands, so it must be full already.
std::wstring LongPath(const std::wstring& full) {
    if (full.size() < kPlainPathLimit || full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// `relative` below `folder`; a drive's root ("C:\\") already ends in its separator.
std::wstring Join(const std::wstring& folder, const std::wstring& relative) {
    return !folder.empty() && folder.back() == L'\\' ? folder + relative : folder + L"\\" + relative;
}

std::wstring WithoutTrailingSeparator(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

Status OpenRegular(const std::wstring& full, const std::string& shown, std::unique_ptr<ByteSource>& out) {
    const std::wstring path = LongPath(full);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Status::Unreadable(shown + ": not a regular file");
    // Full sharing: the RUU may be open in another program.
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return Status::Unreadable(shown + ": " + ErrorText(GetLastError()));
    LARGE_INTEGER size;
    if (GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0)
        return Status::Unreadable(shown + ": not a regular file");
    out = std::make_unique<setupreader::WindowsFileSource>(file.Release(), std::uint64_t(size.QuadPart));
    return Status::Success();
}

// The files beside the first volume, and below its folder. Windows (and Wine) match names
// without regard to case.
class Siblings : public FileOpener {
public:
    explicit Siblings(std::wstring folder) : folder_(std::move(folder)) {}

    std::unique_ptr<ByteSource> Open(const std::string& name) override {
        // A name from the input never leads elsewhere: no drive, no root, no "..", no device name.
        std::wstring relative = Wide(name);
        std::replace(relative.begin(), relative.end(), L'/', L'\\');
        if (folder_.empty() || !WindowsPathProblem(setupreader::Utf16ToUtf8(relative)).empty()) return nullptr;
        std::unique_ptr<ByteSource> file;
        OpenRegular(Join(folder_, relative), name, file);
        return file;
    }

private:
    std::wstring folder_;
};

// The folder policy's calls over wide paths, each made long (\\?\) where it must be.
class WindowsFolderSeam : public FolderSeam {
public:
    // `root` is full, without a trailing separator. `missing` lists the folders to make when the
    // first file comes (the missing parents of root from the outermost, then root).
    WindowsFolderSeam(std::wstring root, std::vector<std::wstring> missing)
        : root_(std::move(root)), missing_(std::move(missing)) {}

    std::string Named(const std::string& path) override { return setupreader::Utf16ToUtf8(Wide(path)); }
    char Separator() const override { return '\\'; }
    Status Refusal(const std::string& path) override {
        const std::string problem = WindowsPathProblem(path);
        return problem.empty() ? Status::Success() : Status::Fail(problem);
    }

    Status MakeRoot() override {
        for (const std::wstring& folder : missing_) {
            const std::wstring path = LongPath(folder);
            if (CreateDirectoryW(path.c_str(), nullptr)) {
                madeRoot_.push_back(path);
            } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
                return Status::NoFolder(setupreader::Utf16ToUtf8(missing_.back()) + ": cannot be made, " +
                                        setupreader::Utf16ToUtf8(folder) + ": " + ErrorText(GetLastError()));
            }
        }
        return Status::Success();
    }

    void StartAtRoot() override { walk_ = root_; }

    Status MakeFolder(const std::string& name, bool& made) override {
        made = CreateDirectoryW(LongPath(Join(walk_, Wide(name))).c_str(), nullptr) != FALSE;
        if (made || GetLastError() == ERROR_ALREADY_EXISTS) return Status::Success();
        return Status::Fail(ErrorText(GetLastError()));
    }

    Status EnterFolder(const std::string& name) override {
        const std::wstring folder = Join(walk_, Wide(name));
        const DWORD attributes = GetFileAttributesW(LongPath(folder).c_str());
        // A junction or link inside the target could lead out of it: only plain folders are entered.
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return Status::Fail("a link or junction, which is not followed out of the target folder, or no folder");
        walk_ = folder;
        return Status::Success();
    }

    Status CreatePending(const std::string& name, unsigned number, bool& committedOne,
                         std::unique_ptr<PendingFile>& out, bool& taken) override {
        const std::wstring temporary = LongPath(
            Join(walk_, L"~qf" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(number) + L".tmp"));
        out = setupreader::WindowsPendingFile::Open(temporary, LongPath(Join(walk_, Wide(name))),
                                                    setupreader::WindowsPendingFile::Temporary::kCreateNew,
                                                    &committedOne);
        if (out) return Status::Success();
        const DWORD error = GetLastError();
        taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        return Status::Fail(ErrorText(error));
    }

    bool RemoveFile(const std::string& name) override {
        return DeleteFileW(LongPath(Join(walk_, Wide(name))).c_str()) != FALSE;
    }

    void RemoveFolder(const std::vector<std::string>& components) override {
        std::wstring folder = root_;
        for (const std::string& part : components) folder = Join(folder, Wide(part));
        RemoveDirectoryW(LongPath(folder).c_str());
    }

    void RemoveMadeRoot() override {
        for (auto made = madeRoot_.rbegin(); made != madeRoot_.rend(); ++made) RemoveDirectoryW(made->c_str());
    }

private:
    std::wstring root_;
    std::wstring walk_;
    std::vector<std::wstring> missing_;
    std::vector<std::wstring> madeRoot_;  // root's parents and root made here, outermost first
};

// One standard stream: a console, or a file or pipe that takes UTF-8.
class Stream {
public:
    explicit Stream(DWORD which) : handle_(GetStdHandle(which)) {
        DWORD mode = 0;
        console_ = handle_ && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode);
    }

    bool Write(const std::string& text) {
        if (text.empty()) return ok_;
        if (!handle_ || handle_ == INVALID_HANDLE_VALUE) return ok_ = false;
        if (console_) {
            const std::wstring wide = Wide(text);
            for (std::size_t done = 0; done < wide.size();) {
                DWORD written = 0;
                const DWORD chunk = DWORD(std::min<std::size_t>(wide.size() - done, 8192));
                if (!WriteConsoleW(handle_, wide.data() + done, chunk, &written, nullptr) || written == 0)
                    return ok_ = false;
                done += written;
            }
            return ok_;
        }
        // A name in the ANSI code page becomes UTF-8 too; UTF-8 goes as it is.
        const std::string bytes =
            platform::WideFromCodePage(text, CP_UTF8, true).empty() ? setupreader::Utf16ToUtf8(Wide(text)) : text;
        for (std::size_t done = 0; done < bytes.size();) {
            DWORD written = 0;
            if (!WriteFile(handle_, bytes.data() + done, DWORD(bytes.size() - done), &written, nullptr) || written == 0)
                return ok_ = false;
            done += written;
        }
        return ok_;
    }

    bool Ok() const { return ok_; }
    bool Console() const { return console_; }

private:
    HANDLE handle_;
    bool console_ = false;
    bool ok_ = true;
};

Stream& Out() {
    static Stream stream(STD_OUTPUT_HANDLE);
    return stream;
}

Stream& Error() {
    static Stream stream(STD_ERROR_HANDLE);
    return stream;
}

}  // namespace

std::vector<std::string> Arguments(int, char**) {
    // The C runtime's argv went through the ANSI code page: a Chinese path on a Western
    // Windows would arrive as question marks. The UTF-16 command line carries it whole.
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(setupreader::Utf16ToUtf8(std::wstring(words[i])));
    LocalFree(words);
    return arguments;
}

Status OpenInputFile(const std::string& path, std::unique_ptr<ByteSource>& out) {
    const std::wstring full = FullPath(Wide(path));
    if (full.empty()) return Status::Unreadable(path + ": " + ErrorText(GetLastError()));
    return OpenRegular(full, path, out);
}

std::unique_ptr<FileOpener> OpenSiblings(const std::string& path) {
    std::wstring full = FullPath(Wide(path));
    const std::size_t separator = full.find_last_of(L"\\/");
    return std::make_unique<Siblings>(separator == std::wstring::npos ? std::wstring() : full.substr(0, separator));
}

Status OpenFolderTarget(const std::string& root, std::unique_ptr<setupreader::FolderTarget>& out) {
    const std::wstring full = WithoutTrailingSeparator(FullPath(Wide(root)));
    if (full.empty()) return Status::NoFolder(root + ": " + ErrorText(GetLastError()));
    const DWORD attributes = GetFileAttributesW(LongPath(full).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Status::NoFolder(root + ": not a folder");
        out = std::make_unique<PolicyFolderTarget>(
            std::make_unique<WindowsFolderSeam>(full, std::vector<std::wstring>()), true);
        return Status::Success();
    }
    DWORD missingError = GetLastError();
    if (missingError != ERROR_FILE_NOT_FOUND && missingError != ERROR_PATH_NOT_FOUND)
        return Status::NoFolder(root + ": " + ErrorText(missingError));
    // Made by the first file written, with its missing parents (as unshield -d and unzip -d do):
    // the nearest one that exists must be a folder now ("C:" alone is one).
    std::vector<std::wstring> missing;
    for (std::wstring folder = full;;) {
        missing.insert(missing.begin(), folder);
        const std::size_t separator = folder.find_last_of(L"\\");
        if (separator == std::wstring::npos || separator == 0)
            return Status::NoFolder(root + ": cannot be made, " + setupreader::Utf16ToUtf8(folder) +
                                    " has no folder that exists above it");
        const std::wstring parent = folder.substr(0, separator);
        const DWORD parentAttributes =
            GetFileAttributesW(LongPath(parent.size() == 2 ? parent + L"\\" : parent).c_str());
        if (parentAttributes != INVALID_FILE_ATTRIBUTES) {
            if (!(parentAttributes & FILE_ATTRIBUTE_DIRECTORY))
                return Status::NoFolder(root + ": cannot be made, " + setupreader::Utf16ToUtf8(parent) +
                                        " is not a folder");
            out = std::make_unique<PolicyFolderTarget>(std::make_unique<WindowsFolderSeam>(full, std::move(missing)),
                                                       false);
            return Status::Success();
        }
        missingError = GetLastError();
        if (missingError != ERROR_FILE_NOT_FOUND && missingError != ERROR_PATH_NOT_FOUND)
            return Status::NoFolder(root + ": cannot be made, " + setupreader::Utf16ToUtf8(parent) + ": " +
                                    ErrorText(missingError));
        folder = parent;
    }
}

bool WriteOut(const std::string& text) { return Out().Write(text); }

bool WriteError(const std::string& text) { return Error().Write(text); }

bool FlushOut() { return Out().Ok(); }

bool ErrorIsTerminal() { return Error().Console(); }

}  // namespace tool
