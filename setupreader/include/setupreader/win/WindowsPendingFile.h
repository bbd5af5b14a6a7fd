// SPDX-License-Identifier: MIT
// The pending file over a Win32 file, for the two Windows programs: the window's desktop target
// and quillfen-extract.exe's folder target both write through it. Like WindowsFileSource.h it is
// the Windows side of the portable reader (setupreader/win/WindowsPendingFile.cpp, built for
// Windows only), and nothing portable includes it.
#pragma once

#include "setupreader/BufferedPendingFile.h"

#include <windows.h>

#include <memory>
#include <string>

namespace setupreader {

// Windows' own words for a system error code, in the user's language, as UTF-8 and without the
// closing full stop and line break ("There is not enough space on the disk").
std::string WindowsErrorText(DWORD error);

// A file written under a temporary name beside its final one, renamed over it on Commit and
// deleted when destroyed uncommitted; the buffering is setupreader::BufferedPendingFile's.
class WindowsPendingFile final : public BufferedPendingFile {
public:
    // How the temporary file comes to be: made here, failing with ERROR_FILE_EXISTS when the name
    // is taken (the caller tries another), or made empty already by GetTempFileName, which
    // creates the file so that the name cannot race another writer.
    enum class Temporary { kCreateNew, kMadeAlready };

    // Opens `temporary` for writing, shared with nobody while it is written. Both paths are full
    // and go to the wide calls as they stand: a caller past MAX_PATH gives them the \\?\ form.
    // `committedOne` (may be null) is set once this file has taken its final name. Null, with
    // GetLastError() telling why, when the file cannot be opened (a kMadeAlready file is then
    // left to its caller).
    static std::unique_ptr<WindowsPendingFile> Open(const std::wstring& temporary, const std::wstring& final,
                                                    Temporary how, bool* committedOne = nullptr);

    ~WindowsPendingFile() override;
    WindowsPendingFile(const WindowsPendingFile&) = delete;
    WindowsPendingFile& operator=(const WindowsPendingFile&) = delete;

private:
    WindowsPendingFile(HANDLE file, std::wstring temporary, std::wstring final, bool* committedOne);

    Status WriteAll(const char* bytes, std::size_t length) override;
    Status CloseFile() override;
    Status RenameOverFinal() override;

    // The reader links no platform library: the handle is owned here, as in WindowsFileSource.
    HANDLE file_;
    std::wstring temporary_;
    std::wstring final_;
    bool* committedOne_;
};

}  // namespace setupreader
