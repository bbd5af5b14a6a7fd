// SPDX-License-Identifier: MIT
// The setup reader's inputs and outputs over Win32 files, for the window's read out of the RUU: a
// file to read from, and a folder that extracted files land in under a temporary name first.
// They sit with the reader's user, so that platform/ knows nothing of the reader.
#pragma once

#include "setupreader/Setup.h"

#include <memory>
#include <string>

namespace extraction {

// The file opened for reading with full sharing (the RUU may be open elsewhere); null when it
// cannot be opened.
std::unique_ptr<setupreader::ByteSource> OpenFileForReading(const std::string& path);

// The folder the window places the package files in, the desktop: plain names only, directly in
// it. Files are written as "qf*.tmp" in the folder itself (same volume, so the final rename is
// atomic) and renamed over their names on Commit, through setupreader::WindowsPendingFile, the
// pending file quillfen-extract.exe writes with too. A name already there that cannot be replaced
// (read-only, in use, a folder) makes Commit fail and stays as it was.
class DesktopTarget : public setupreader::FolderTarget {
public:
    explicit DesktopTarget(std::string folder);  // ends in "\"
    // The window tells its own words for a failure; the status's are the system's, for the log.
    setupreader::Status Create(const std::string& path, std::unique_ptr<setupreader::PendingFile>& out) override;
    bool Remove(const std::string& path) override;

private:
    std::string folder_;
};

}  // namespace extraction
