// SPDX-License-Identifier: MIT
// Test helper: starts the command line that follows its own name as a child process, then
// stays alive without waiting for it, so that parent and child both run until ended.
#include <windows.h>

namespace {

// The raw command line after the program's own name: the child's command line unchanged,
// quotes included.
char* ArgumentsAfterProgramName() {
    char* line = GetCommandLineA();
    if (*line == '"') {
        ++line;
        while (*line && *line != '"') ++line;
        if (*line == '"') ++line;
    } else {
        while (*line && *line != ' ' && *line != '\t') ++line;
    }
    while (*line == ' ' || *line == '\t') ++line;
    return line;
}

}  // namespace

int main() {
    char* childCommandLine = ArgumentsAfterProgramName();
    if (*childCommandLine == '\0') return 2;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    if (!CreateProcessA(nullptr, childCommandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
        return 3;
    }
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    for (;;) Sleep(INFINITE);
}
