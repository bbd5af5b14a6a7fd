// SPDX-License-Identifier: MIT
#include "support/WineHost.h"

#include "support/TempFolder.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace testsupport {

namespace {

using UnixFileNameFn = char*(CDECL*)(LPCWSTR);

// Through void*: GetProcAddress's FARPROC has no parameters, and GCC warns on a direct cast.
void* WineExport(const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name));
}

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

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int RunHostCommand(const std::string& command, bool wait, unsigned long timeoutMs) {
    // Wine starts a Unix program named by CreateProcess but hands back no process handle, so
    // nothing can wait for it or read its exit code: the command runs in a script whose last
    // line writes its exit status to a file, and that file is waited for.
    static std::atomic<unsigned> count{0};
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    char name[64];
    std::snprintf(name, sizeof name, "qf-host-%lu-%u", GetCurrentProcessId(), count++);
    std::string script = std::string(temp) + name + ".sh";
    std::string done = std::string(temp) + name + ".done";
    // The shell holds the script open, so it can remove it first thing, also when not waited for.
    std::string text = "rm -f -- \"$0\"\n";
    text += wait ? "( " + command + "\n)\necho $? > " + ShellQuote(UnixPathOf(done)) + "\n" : command + "\n";
    HANDLE file = CreateFileA(script.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);

    std::string line = "Z:\\bin\\sh \"" + UnixPathOf(script) + "\"";
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        DeleteFileA(script.c_str());
        return -1;
    }
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    if (!wait) return 0;

    int status = -1;
    for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(10)) {
        std::string written = ReadFileBytes(done);
        if (!written.empty() && written.back() == '\n') {
            status = std::atoi(written.c_str());
            break;
        }
    }
    DeleteFileA(done.c_str());
    return status;
}

bool MakeUnixSymlink(const std::string& linkPath, const std::string& targetPath) {
    std::string link = UnixPathOf(linkPath);
    std::string target = UnixPathOf(targetPath);
    if (link.empty() || target.empty()) return false;
    return RunHostCommand("ln -s " + ShellQuote(target) + " " + ShellQuote(link)) == 0;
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
