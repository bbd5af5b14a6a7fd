// SPDX-License-Identifier: MIT
// Test helper: writes each of its arguments on a line of its own into the file named by the
// environment variable QF_RECORD_ARGS_FILE, then exits. Without that variable it only exits.
// The file appears whole or not at all (written beside it, then renamed), so a waiting test
// never reads half of it.
#include <windows.h>

#include <string>

int main(int argc, char** argv) {
    char target[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableA("QF_RECORD_ARGS_FILE", target, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 0;

    std::string lines;
    for (int i = 1; i < argc; ++i) lines += std::string(argv[i]) + "\n";

    std::string partial = std::string(target) + ".part";
    HANDLE file =
        CreateFileA(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    DWORD written = 0;
    BOOL ok = WriteFile(file, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != lines.size()) return 3;
    return MoveFileExA(partial.c_str(), target, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
