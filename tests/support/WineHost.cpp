#include "support/WineHost.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace testsupport {

namespace {

using UnixFileNameFn = char*(CDECL*)(LPCWSTR);
using DosFileNameFn = WCHAR*(CDECL*)(LPCSTR);

FARPROC WineExport(const char* name) { return GetProcAddress(GetModuleHandleA("kernel32.dll"), name); }

}  // namespace

bool RunningUnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

std::string UnixPathOf(const std::string& windowsPath) {
    auto toUnix = reinterpret_cast<UnixFileNameFn>(WineExport("wine_get_unix_file_name"));
    if (!toUnix) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, nullptr, 0);
    std::vector<wchar_t> wide(n);
    MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide.data(), n);
    char* unixPath = toUnix(wide.data());
    if (!unixPath) return {};
    std::string result = unixPath;
    HeapFree(GetProcessHeap(), 0, unixPath);
    if (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

int RunHostCommand(const std::string& commandLine) {
    // Wine starts a Unix executable named by a Windows path as a host process.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return -1;
    }
    WaitForSingleObject(process.hProcess, 30000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

bool MakeUnixSymlink(const std::string& linkPath, const std::string& targetPath) {
    std::string link = UnixPathOf(linkPath);
    std::string target = UnixPathOf(targetPath);
    if (link.empty() || target.empty()) return false;
    return RunHostCommand("Z:\\bin\\ln -s \"" + target + "\" \"" + link + "\"") == 0;
}

std::string MakeFolderOnOtherDevice() {
    if (!RunningUnderWine()) return {};
    // Wine's Z: drive is the host's root, so the host's tmpfs is reachable as Z:\dev\shm.
    char name[64];
    std::snprintf(name, sizeof name, "Z:\\dev\\shm\\qf-%lu-%lu\\", GetCurrentProcessId(), GetTickCount());
    if (!CreateDirectoryA(name, nullptr)) return {};
    return name;
}

}  // namespace testsupport
