// SPDX-License-Identifier: MIT
// A fresh folder for one test, removed with everything below it when the test ends.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's path, ending in "\".
    const std::string& Path() const { return path_; }

    // Creates root-relative folders ("A\\B") and files with the given contents.
    std::string MakeFolder(const std::string& relative) const;
    std::string MakeFile(const std::string& relative, const std::string& contents = "package") const;

private:
    std::string path_;
};

// Reads a whole file; "" when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// A file's size from its folder entry, without reading it; 0 when there is no such file (or it
// is a folder).
std::uint64_t FileSize(const std::string& path);
// Removes a tree: read-only files included, links to folders removed, never followed.
void RemoveTree(const std::string& path);
// The same through the wide calls, for a folder given with the \\?\ prefix and ending in "\":
// names outside the ANSI code page and paths past MAX_PATH included (no host help for links).
void RemoveTreeWide(const std::wstring& folder);
// The folder that holds the running test executable (and every helper program), ending in "\".
std::string ProgramFolder();

}  // namespace testsupport
