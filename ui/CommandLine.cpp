// SPDX-License-Identifier: MIT
#include "ui/CommandLine.h"

#include "platform/CodePages.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

namespace ui {

namespace {

// "" when a character has no form in the ANSI code page: a drop's DragQueryFileA would put a
// question mark there, and no file has such a name.
std::string AnsiExactly(const std::wstring& wide) {
    std::string text;
    return platform::CodePageFromWideExactly(wide, CP_ACP, text) ? text : std::string();
}

std::string AnsiLossy(const std::wstring& wide) { return platform::CodePageFromWide(wide, CP_ACP); }

using PathCall = DWORD(WINAPI*)(const wchar_t*, wchar_t*, DWORD);

// The path through one of the path calls that fill a buffer and say how long it must be; the
// path unchanged where the call fails.
std::wstring Through(PathCall call, const std::wstring& path) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD n = call(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return path;
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(n + 1);
    }
    return path;
}

DWORD WINAPI FullPath(const wchar_t* path, wchar_t* buffer, DWORD size) {
    return GetFullPathNameW(path, size, buffer, nullptr);
}

bool IsFile(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The rest of the line after the program's name, without surrounding blanks and quotes.
std::wstring Tail(const wchar_t* line) {
    bool quoted = false;
    while (*line && (quoted || (*line != L' ' && *line != L'\t'))) {
        if (*line == L'"') quoted = !quoted;
        ++line;
    }
    std::wstring tail = line;
    size_t first = tail.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return {};
    tail = tail.substr(first, tail.find_last_not_of(L" \t") - first + 1);
    if (tail.size() >= 2 && tail.front() == L'"' && tail.back() == L'"' && tail.find(L'"', 1) == tail.size() - 1)
        tail = tail.substr(1, tail.size() - 2);
    return tail;
}

}  // namespace

std::string FileFromCommandLine(const wchar_t* commandLine) {
    if (!commandLine) return {};
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(commandLine, &count);
    if (!arguments) return {};
    std::wstring first = count > 1 ? arguments[1] : L"";
    LocalFree(arguments);
    if (first.empty()) return {};

    std::wstring path = Through(FullPath, first);
    if (count > 2) {
        std::wstring whole = Through(FullPath, Tail(commandLine));
        if (IsFile(whole)) path = whole;
    }
    // A drop gives the long form; the short one is kept only where the long one cannot be had.
    path = Through(GetLongPathNameW, path);
    std::string ansi = AnsiExactly(path);
    if (!ansi.empty()) return ansi;
    ansi = AnsiExactly(Through(GetShortPathNameW, path));
    return ansi.empty() ? AnsiLossy(path) : ansi;
}

}  // namespace ui
