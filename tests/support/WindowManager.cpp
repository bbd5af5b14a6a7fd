// SPDX-License-Identifier: MIT
#include "support/WindowManager.h"

#include "support/TempFolder.h"
#include "support/WineHost.h"

#include <windows.h>

#include <cstdlib>

namespace testsupport {

namespace {

std::string AppKey(const std::string& program) { return "Software\\Wine\\AppDefaults\\" + program + "\\X11 Driver"; }

void SetManaged(const std::string& program, bool managed) {
    if (!managed) {
        RegDeleteKeyA(HKEY_CURRENT_USER, AppKey(program).c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, ("Software\\Wine\\AppDefaults\\" + program).c_str());
        return;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, AppKey(program).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("Y"), 2);
    RegCloseKey(key);
}

}  // namespace

bool WindowManager::Available() {
    static int available = -1;
    if (available < 0)
        available =
            RunningUnderWine() && RunHostCommand("command -v openbox >/dev/null && command -v xdotool >/dev/null") == 0;
    return available == 1;
}

WindowManager::WindowManager(const std::vector<std::string>& managedPrograms, const std::string& scratchFolder)
    : programs_(managedPrograms), readyFile_(scratchFolder + "openbox.ready"), pidFile_(scratchFolder + "openbox.pid") {
    for (const std::string& program : programs_) SetManaged(program, true);
    // Openbox runs the start-up command once it has taken the screen; it gives up at once when
    // another window manager has it (a developer's own desktop), and the shell says so.
    std::string exitedFile = scratchFolder + "openbox.exited";
    RunHostCommand("openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(UnixPathOf(readyFile_))) +
                       " >/dev/null 2>&1 & echo $! > " + ShellQuote(UnixPathOf(pidFile_)) + "; wait $!; echo $? > " +
                       ShellQuote(UnixPathOf(exitedFile)),
                   false);
    for (DWORD start = GetTickCount(); GetTickCount() - start < 15000; Sleep(20)) {
        if (GetFileAttributesA(readyFile_.c_str()) != INVALID_FILE_ATTRIBUTES) {
            running_ = true;
            return;
        }
        if (GetFileAttributesA(exitedFile.c_str()) != INVALID_FILE_ATTRIBUTES) {
            refused_ = true;
            report_ = "openbox exited at once: another window manager has the display";
            return;
        }
    }
    report_ = "openbox did not start within 15 s";
}

WindowManager::~WindowManager() {
    unsigned long pid = std::strtoul(ReadFileBytes(pidFile_).c_str(), nullptr, 10);
    // Waited for, so that the next test does not find it still holding the screen; a zombie,
    // which its shell has not reaped yet, counts as gone.
    if (pid > 1) {
        std::string status = "/proc/" + std::to_string(pid) + "/status";
        RunHostCommand("kill " + std::to_string(pid) + "; for i in $(seq 100); do grep -qs '^State:[^Z]*$' " + status +
                       " || break; sleep 0.05; done");
    }
    for (const std::string& program : programs_) SetManaged(program, false);
}

}  // namespace testsupport
