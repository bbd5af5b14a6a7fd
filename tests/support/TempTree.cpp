// SPDX-License-Identifier: MIT
#include "support/TempTree.h"

#include <windows.h>

namespace testsupport {

// Folders are T<t>\I<i>\; each top folder gets its stray in inner folder t % inner, so with top 3
// and inner 2 they land in T0\I0, T1\I1 and T2\I0. With inner 0 the inner loop never runs, so the
// modulo is never reached.
std::vector<std::string> MakeStrayTree(const std::string& root, int top, int inner) {
    std::vector<std::string> strays;
    for (int t = 0; t < top; ++t) {
        std::string folder = root + "T" + std::to_string(t) + "\\";
        CreateDirectoryA(folder.c_str(), nullptr);
        for (int i = 0; i < inner; ++i) {
            std::string leaf = folder + "I" + std::to_string(i) + "\\";
            CreateDirectoryA(leaf.c_str(), nullptr);
            if (i == t % inner) {
                std::string stray = leaf + "rom.zip";
                HANDLE file = CreateFileA(stray.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
                if (file != INVALID_HANDLE_VALUE) {
                    CloseHandle(file);
                    // Only files actually created are listed, so the result can hold fewer than
                    // top paths.
                    strays.push_back(stray);
                }
            }
        }
    }
    return strays;
}

int CountExisting(const std::vector<std::string>& paths) {
    int count = 0;
    // A path counts when its attributes can be read; the bool comparison adds 0 or 1.
    for (const std::string& path : paths) count += GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    return count;
}

}  // namespace testsupport
