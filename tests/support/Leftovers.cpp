// SPDX-License-Identifier: MIT
#include "support/Leftovers.h"

#include "support/TempFolder.h"

#include <windows.h>
#include <tlhelp32.h>

namespace testsupport {

namespace {

// lstrcmpiA ignores case, so a file named ROM.ZIP or Rom_01.Zip counts as a package too.
bool IsPackageName(const std::string& name) {
    for (const char* package : {"rom.zip", "rom_01.zip", "rom_02.zip"}) {
        if (lstrcmpiA(name.c_str(), package) == 0) return true;
    }
    return false;
}

// The folder must end with a backslash, because "*" is appended to it directly. The relative path
// grows in step with each subfolder entered.
void FindPackages(const std::string& folder, const std::string& relative, std::vector<std::string>& found) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((folder + "*").c_str(), &entry);
    // A missing or unreadable folder adds nothing and raises no error.
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = entry.cFileName;
        // Skipping "." and ".." stops the recursion from walking back into the same folder or its
        // parent.
        if (name == "." || name == "..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            FindPackages(folder + name + "\\", relative + name + "\\", found);
        } else if (IsPackageName(name)) {
            found.push_back(relative + name);
        }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

}  // namespace

std::string ImagePathOf(unsigned long processId) {
    // A process that cannot be opened gives "", and so does a path longer than the MAX_PATH
    // buffer, because the query then fails.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) return {};
    char buffer[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    std::string path;
    if (QueryFullProcessImageNameA(process, 0, buffer, &size)) path = buffer;
    CloseHandle(process);
    return path;
}

std::vector<std::pair<unsigned long, std::string>> RunningProcesses() {
    std::vector<std::pair<unsigned long, std::string>> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;  // INVALID_HANDLE_VALUE, not NULL, on failure
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    // dwSize must be set before Process32First, or the walk fails. Every listed process is kept,
    // with "" when its path cannot be read.
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        found.emplace_back(entry.th32ProcessID, ImagePathOf(entry.th32ProcessID));
    }
    CloseHandle(snapshot);
    return found;
}

std::vector<unsigned long> ProcessesBelow(const std::string& folder) {
    std::vector<unsigned long> ids;
    for (const auto& [id, image] : RunningProcesses()) {
        // This is a plain prefix test without case. With "C:\a\", a program at "c:\A\b\x.exe"
        // matches, while processes with an empty path never match a non-empty folder.
        if (image.size() >= folder.size() && lstrcmpiA(image.substr(0, folder.size()).c_str(), folder.c_str()) == 0) {
            ids.push_back(id);
        }
    }
    return ids;
}

void EndProcess(unsigned long processId) {
    // SYNCHRONIZE is requested along with terminate rights so that the wait below can be made on
    // the same handle.
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
    if (!process) return;
    TerminateProcess(process, 1);
    // The wait lasts at most 5 seconds and its result is ignored, so the process may still be
    // exiting when this returns.
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
}

std::vector<std::string> PackagesBelow(const std::string& folder) {
    std::vector<std::string> found;
    FindPackages(folder, "", found);
    return found;
}

std::string PlaceStandInRuu(const std::string& folder, const std::string& name, const std::string& scenario) {
    std::string target = folder + name;
    // FALSE lets the copy overwrite an earlier file at the target. The scenario is written to
    // target + ".scenario", and if that file cannot be created, "" is returned with the copied
    // program left in place.
    if (!CopyFileA((ProgramFolder() + "StandInRuu.exe").c_str(), target.c_str(), FALSE)) return {};
    HANDLE file = CreateFileA((target + ".scenario").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    DWORD written = 0;
    WriteFile(file, scenario.data(), static_cast<DWORD>(scenario.size()), &written, nullptr);
    CloseHandle(file);
    return target;
}

}  // namespace testsupport
