// SPDX-License-Identifier: MIT
#include "setupreader/win/WindowsPendingFile.h"
#include "setupreader/Unicode.h"

#include <algorithm>

namespace setupreader {

std::string WindowsErrorText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : L"error " + std::to_wstring(error);
    LocalFree(buffer);
    // FormatMessage ends its text with a full stop and CR LF, which a message that goes on does not want.
    while (!text.empty() &&
           (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return Utf16ToUtf8(text);
}

std::unique_ptr<WindowsPendingFile> WindowsPendingFile::Open(const std::wstring& temporary, const std::wstring& final,
                                                             Temporary how, bool* committedOne) {
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                              how == Temporary::kCreateNew ? CREATE_NEW : TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    try {
        return std::unique_ptr<WindowsPendingFile>(new WindowsPendingFile(file, temporary, final, committedOne));
    } catch (...) {
        // Out of memory for the pending file itself: its temporary file must not stay behind.
        CloseHandle(file);
        DeleteFileW(temporary.c_str());
        throw;
    }
}

WindowsPendingFile::WindowsPendingFile(HANDLE file, std::wstring temporary, std::wstring final, bool* committedOne)
    : file_(file), temporary_(std::move(temporary)), final_(std::move(final)), committedOne_(committedOne) {}

WindowsPendingFile::~WindowsPendingFile() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    // Closed first: Windows deletes no file that is open without FILE_SHARE_DELETE.
    if (!Committed()) DeleteFileW(temporary_.c_str());
}

Status WindowsPendingFile::WriteAll(const char* bytes, std::size_t length) {
    while (length > 0) {
        // WriteFile takes a DWORD count.
        const DWORD chunk = DWORD(std::min<std::size_t>(length, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file_, bytes, chunk, &written, nullptr)) return Status::Fail(WindowsErrorText(GetLastError()));
        // A file on disk takes the whole count or fails; a short count comes with no error code.
        if (written != chunk)
            return Status::Fail("the file took " + std::to_string(written) + " of " + std::to_string(chunk) + " bytes");
        bytes += written;
        length -= written;
    }
    return Status::Success();
}

Status WindowsPendingFile::CloseFile() {
    HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(file)) return Status::Fail(WindowsErrorText(GetLastError()));
    return Status::Success();
}

Status WindowsPendingFile::RenameOverFinal() {
    // A read-only file stays the user's, as with a link or a copy, and a folder of that name stays
    // too. Windows' rename refuses to replace either on its own; Wine's replaces a read-only
    // file, so the attributes are asked first.
    const DWORD attributes = GetFileAttributesW(final_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return Status::Fail("a read-only file of that name is there");
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Status::Fail("a folder of that name is there");
    // Replacing in one rename: a file there that is open elsewhere makes it fail, and stays as it was.
    if (!MoveFileExW(temporary_.c_str(), final_.c_str(), MOVEFILE_REPLACE_EXISTING))
        return Status::Fail(WindowsErrorText(GetLastError()));
    if (committedOne_) *committedOne_ = true;
    return Status::Success();
}

}  // namespace setupreader
