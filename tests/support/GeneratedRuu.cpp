// SPDX-License-Identifier: MIT
#include "support/GeneratedRuu.h"

#include "support/TempFolder.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace testsupport {

fixtures::Bytes StandInWithSetup(const std::vector<fixtures::CabinetEntry>& entries, unsigned major,
                                 fixtures::LauncherStyle style) {
    // The cabinet is written into memory. Each file the writer produced becomes one launcher file
    // under the same name.
    fixtures::MemoryOutput cabinet;
    fixtures::CabinetOptions options;
    options.major = major;
    std::string error;
    // ADD_FAILURE does not stop the test, so whatever the writer left in memory is still wrapped
    // and returned.
    if (!fixtures::WriteCabinet(options, entries, cabinet, nullptr, &error)) ADD_FAILURE() << error;
    std::vector<fixtures::LauncherFile> files;
    for (const auto& [name, bytes] : cabinet.files) {
        files.push_back({name, fixtures::Bytes(bytes.begin(), bytes.end())});
    }
    return StandInWithFiles(files, style);
}

fixtures::Bytes StandInWithFiles(const std::vector<fixtures::LauncherFile>& files, fixtures::LauncherStyle style) {
    std::string image = ReadFileBytes(ProgramFolder() + "StandInRuu.exe");
    return fixtures::WrapInLauncher(fixtures::Bytes(image.begin(), image.end()), files, style);
}

bool WriteFileBytes(const std::string& path, const fixtures::Bytes& bytes) {
    // CREATE_ALWAYS replaces any file already at the path. A share mode of 0 keeps others out
    // until the handle is closed.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // The written count is compared as well, so a short write returns false even when WriteFile
    // itself succeeds.
    bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return ok;
}

}  // namespace testsupport
