// SPDX-License-Identifier: MIT
#include "support/ProgramHarness.h"

#include "support/GbkText.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace testsupport {

std::wstring Wide(const std::string& gbk) { return platform::WideFromGbk(gbk); }
std::string Gbk(const std::wstring& wide) { return GbkFromWide(wide); }

bool WriteOldPackage(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, "old", 3, &written, nullptr) && written == 3;
    CloseHandle(file);
    return ok;
}

std::wstring WideFromAnsi(const std::string& text) { return platform::WideFromCodePage(text, CP_ACP); }

std::string Utf8(const std::wstring& text) { return platform::CodePageFromWide(text, CP_UTF8); }

bool EqualNoCase(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string FileNameOf(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

std::wstring WindowText(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    return name;
}

std::vector<wchar_t> EnvironmentWith(const std::vector<std::pair<std::wstring, std::wstring>>& changes) {
    std::vector<wchar_t> block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
        std::wstring text = entry;
        // Entries such as "=C:=C:\" keep their leading "=" as part of the name.
        std::wstring name = text.substr(0, text.find(L'=', 1));
        bool replaced = std::any_of(changes.begin(), changes.end(), [&](const auto& change) {
            return lstrcmpiW(change.first.c_str(), name.c_str()) == 0;
        });
        if (!replaced) block.insert(block.end(), text.c_str(), text.c_str() + text.size() + 1);
    }
    FreeEnvironmentStringsW(strings);
    for (const auto& [name, value] : changes) {
        std::wstring text = name + L"=" + value;
        block.insert(block.end(), text.c_str(), text.c_str() + text.size() + 1);
    }
    block.push_back(L'\0');
    return block;
}

std::string EnvironmentValue(const char* name) {
    char buffer[4096] = {};
    DWORD n = GetEnvironmentVariableA(name, buffer, 4096);
    return n && n < 4096 ? buffer : "";
}

Watched FindWatched(HWND window) {
    Watched parts;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (lstrcmpiW(ClassOf(child).c_str(), L"Button") == 0 &&
            (GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX) {
            parts.groupBox = child;
        }
    }
    if (!parts.groupBox) return parts;
    for (HWND child = GetWindow(parts.groupBox, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT place = {};
        GetWindowRect(child, &place);
        MapWindowPoints(HWND_DESKTOP, parts.groupBox, reinterpret_cast<POINT*>(&place), 2);
        if (lstrcmpiW(ClassOf(child).c_str(), PROGRESS_CLASSW) == 0) {
            parts.bar = child;
        } else if (place.left == 7 && place.top == 88) {
            parts.status = child;
        }
    }
    return parts;
}

int BarPosition(HWND bar) {
    DWORD_PTR position = 0;
    if (!SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 2000, &position)) return -1;
    return static_cast<int>(position);
}

namespace {

// The source tree, for the X11 drag source script: the build tree's CMake cache names it.
std::string SourceFolderUnix() {
    std::string cache = ReadFileBytes(ProgramFolder() + "..\\CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    size_t at = cache.find(key);
    if (at == std::string::npos) return {};
    size_t end = cache.find_first_of("\r\n", at);
    return cache.substr(at + key.size(), end - at - key.size());
}

// How the last drag went, for the failure messages.
std::string gDragReport;

}  // namespace

const std::string& LastDragReport() { return gDragReport; }

namespace {

// The drag source's status file, and the end of the source whatever happened: it is killed by
// its Unix id (from the file) when it has not exited by itself.
class DragSourceStatus {
public:
    explicit DragSourceStatus(std::string path) : path_(std::move(path)) {}
    ~DragSourceStatus() {
        if (WaitUntil([&] { return Has("exit"); }, 3000)) return;
        unsigned long pid = 0;
        if (std::sscanf(Text().c_str(), "pid %lu", &pid) == 1 && pid > 1)
            RunHostCommand("kill -9 " + std::to_string(pid));
    }
    DragSourceStatus(const DragSourceStatus&) = delete;
    DragSourceStatus& operator=(const DragSourceStatus&) = delete;

    const std::string& Path() const { return path_; }
    std::string Text() const { return ReadFileBytes(path_); }
    bool Has(const std::string& line) const { return Contains("\n" + Text(), "\n" + line); }

private:
    std::string path_;
};

// A real drag from X11: a GTK3 window offering the file as text/uri-list, and xdotool pressing
// the button on it, moving onto the target window and letting go. Wine turns the XDND drop
// into an OLE IDropTarget::Drop with CF_HDROP, as for a file manager's drag.
bool DragFromX11(const std::string& file, HWND target, const std::string& scratchFolder) {
    static int count = 0;
    DragSourceStatus status(scratchFolder + "drag-" + std::to_string(++count) + ".status");
    constexpr int kSourceX = 20, kSourceY = 20;  // away from the centred window
    RunHostCommand("exec /usr/bin/python3 " + ShellQuote(SourceFolderUnix() + "/scripts/x11-drag-source.py") + " " +
                       ShellQuote(UnixPathOf(file)) + " " + std::to_string(kSourceX) + " " + std::to_string(kSourceY) +
                       " " + ShellQuote(UnixPathOf(scratchFolder) + "/" + FileNameOf(status.Path())) + " 20",
                   false);
    if (!WaitUntil([&] { return status.Has("ready"); }, 15000)) {
        gDragReport = "the drag source never showed: " + status.Text();
        return false;
    }
    RECT place = {};
    GetWindowRect(target, &place);
    int x = (place.left + place.right) / 2, y = (place.top + place.bottom) / 2;
    char moves[512];
    // Several steps: the drag starts with motion over the source, and Wine must see motion over
    // the target (XdndPosition) before the button is let go.
    std::snprintf(moves, sizeof moves,
                  "xdotool mousemove %d %d mousedown 1 sleep 0.2 mousemove %d %d sleep 0.1 mousemove %d %d "
                  "sleep 0.1 mousemove %d %d sleep 0.1 mousemove %d %d sleep 0.3 mouseup 1",
                  kSourceX + 60, kSourceY + 30, kSourceX + 90, kSourceY + 50, (kSourceX + x) / 2, (kSourceY + y) / 2,
                  x - 5, y - 5, x, y);
    int xdotool = RunHostCommand(moves);
    bool ended = WaitUntil([&] { return status.Has("ended") || status.Has("failed"); }, 15000);
    gDragReport = "xdotool exit status " + std::to_string(xdotool) + ", drag source said:\n" + status.Text();
    // A refused drop also fetches the data (Wine asks for it before it looks for a target), then
    // fails: only "sent" without "failed" is a drop the window took.
    return xdotool == 0 && ended && status.Has("sent ") && !status.Has("failed");
}

// A drag from another Win32 process: DoDragDrop with a CF_HDROP data object while the pointer
// is moved onto the target (the way where X11 tools are missing, or on Windows).
bool DragFromWin32(const std::string& file, HWND target) {
    RECT place = {};
    GetWindowRect(target, &place);
    std::string line = "\"" + ProgramFolder() + "DragSource.exe\" \"" + file + "\" " +
                       std::to_string((place.left + place.right) / 2) + " " +
                       std::to_string((place.top + place.bottom) / 2);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        gDragReport = "DragSource.exe did not start";
        return false;
    }
    CloseHandle(info.hThread);
    DWORD code = 1;
    if (WaitForSingleObject(info.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 1);
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    gDragReport = "DragSource.exe exit code " + std::to_string(code);
    return code == 0;
}

}  // namespace

bool X11DragAvailable() {
    static int available = -1;
    if (available < 0) {
        available =
            RunningUnderWine() && !SourceFolderUnix().empty() &&
            RunHostCommand("test -f " + ShellQuote(SourceFolderUnix() + "/scripts/x11-drag-source.py") +
                           " && command -v xdotool >/dev/null && /usr/bin/python3 -c " +
                           ShellQuote("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk") +
                           " 2>/dev/null") == 0;
    }
    return available == 1;
}

// QF_DROP_FROM=win32 forces the Win32 way (to test it where X11 tools exist); otherwise X11
// when it can be had.
bool DropFile(const std::string& file, HWND target, const std::string& scratchFolder) {
    bool forceWin32 = EnvironmentValue("QF_DROP_FROM") == "win32";
    if (!forceWin32 && X11DragAvailable()) return DragFromX11(file, target, scratchFolder);
    return DragFromWin32(file, target);
}

void SaveScreenshot(HWND window, const std::string& name) {
    if (!RunningUnderWine()) return;
    std::string folder = ProgramFolder() + "..\\screenshots\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    // Paint everything now: the screenshot must not catch a half-painted window.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(300);  // Wine copies a window's painted surface to X shortly after the paint
    RECT place = {};
    GetWindowRect(window, &place);
    char crop[128];
    std::snprintf(crop, sizeof crop, "%ldx%ld+%ld+%ld", place.right - place.left, place.bottom - place.top, place.left,
                  place.top);
    std::string command = "import -display \"$DISPLAY\" -window root -crop " + std::string(crop) + " +repage " +
                          ShellQuote(UnixPathOf(folder) + "/" + name);
    EXPECT_EQ(RunHostCommand(command), 0) << command;
}

}  // namespace testsupport
