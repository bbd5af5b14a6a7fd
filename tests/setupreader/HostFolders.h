// For the native tests that run programs on the host (the built tool, Debian's unshield): a fresh
// temporary folder removed with everything in it, a file read whole, and a command run through
// the shell with its output in files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/wait.h>

namespace hostfiles {

struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qf-host-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Debian's unshield, the outside reader the tests compare with.
inline constexpr const char* kUnshield = "/usr/bin/unshield";

// A path quoted for the shell; the tests' own folders hold no single quote.
inline std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Runs a command with stdout and stderr to files; the exit status, -1 when it did not exit.
inline int RunCommand(const std::string& command, const std::filesystem::path& out, const std::filesystem::path& err) {
    const int status = std::system((command + " >" + Quote(out) + " 2>" + Quote(err)).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same with both streams in one file.
inline int RunCommand(const std::string& command, const std::filesystem::path& log) {
    const int status = std::system((command + " >" + Quote(log) + " 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace hostfiles
