// SPDX-License-Identifier: MIT
#include "extraction/DesktopTarget.h"

#include "platform/CodePages.h"
#include "platform/Handle.h"
#include "setupreader/win/WindowsFileSource.h"
#include "setupreader/win/WindowsPendingFile.h"

namespace extraction {

using platform::UniqueFile;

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

setupreader::Status DesktopTarget::Create(const std::string& path, std::unique_ptr<setupreader::PendingFile>& out) {
    out.reset();
    if (folder_.empty()) return setupreader::Status::NoFolder("no desktop folder");
    if (!PlainName(path)) return setupreader::Status::Fail("not a plain name of a file on the desktop");
    char temporary[MAX_PATH] = {};
    // GetTempFileNameA creates the file, so the name is ours and cannot race another writer.
    if (!GetTempFileNameA(folder_.c_str(), "qf", 0, temporary))
        return setupreader::Status::Fail(setupreader::WindowsErrorText(GetLastError()));
    try {
        // The program's paths are ANSI; the pending file takes them in UTF-16, read in the ANSI
        // code page as the ANSI calls read them.
        out = setupreader::WindowsPendingFile::Open(platform::WideFromCodePage(temporary, CP_ACP),
                                                    platform::WideFromCodePage(folder_ + path, CP_ACP),
                                                    setupreader::WindowsPendingFile::Temporary::kMadeAlready);
    } catch (...) {
        // Out of memory before the pending file owned it: the temporary file must not stay behind.
        DeleteFileA(temporary);
        throw;
    }
    if (out) return setupreader::Status::Success();
    const DWORD error = GetLastError();
    DeleteFileA(temporary);
    return setupreader::Status::Fail(setupreader::WindowsErrorText(error));
}

bool DesktopTarget::Remove(const std::string& path) {
    if (folder_.empty() || !PlainName(path)) return false;
    return DeleteFileA((folder_ + path).c_str()) != FALSE;
}

}  // namespace extraction
