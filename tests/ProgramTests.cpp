// The built program itself, started as a user starts it and driven only from outside: its
// window under two locales, a real drag of the stand-in RUU onto it, Esc, closing during a run,
// a start whose browser control cannot be made, a log-off that is called off, an RUU named on
// the command line, and the keyboard after the RUU's active dialog is hidden.
#include "extraction/Extraction.h"
#include "platform/Files.h"
#include "platform/Texts.h"
#include "support/BoxAnswerer.h"
#include "support/GeneratedRuu.h"
#include "support/Leftovers.h"
#include "support/TempFolder.h"
#include "support/WineHost.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <ostream>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using testsupport::BoxAnswerer;
using testsupport::ProgramFolder;
using testsupport::ReadFileBytes;
using testsupport::RunHostCommand;
using testsupport::RunningUnderWine;
using testsupport::ShellQuote;
using testsupport::TempFolder;
using testsupport::UnixPathOf;

namespace {

// Written here, not taken from the program's headers, so a changed caption fails the test.
constexpr char kCaption[] = "QuillfenV1.2【Norveth出品】";
constexpr int kWidth = 393;
constexpr int kHeight = 219;
constexpr char kOverwriteTitle[] = "请选择";
constexpr char kOverwriteQuestion[] = "桌面上发现有卡刷包存在,如果继续将覆盖桌面上的卡刷包,是否继续？";
constexpr char kStartFailedTitle[] = "启动失败";

// Hang guards only: nothing here is meant to measure speed.
constexpr DWORD kWindowTimeoutMs = 20000;
constexpr DWORD kRunTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 5000;

// The program's own texts are code page 936; paths and variables are in this process's ANSI
// code page, which is another one under an English locale.
std::wstring Wide(const std::string& gbk) { return platform::WideFromGbk(gbk); }
std::string Gbk(const std::wstring& wide) { return platform::GbkFromWide(wide); }

// A package already on the desktop: three bytes "old", which a placed package replaces.
bool WriteOldPackage(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, "old", 3, &written, nullptr) && written == 3;
    CloseHandle(file);
    return ok;
}

std::wstring WideFromAnsi(const std::string& text) { return platform::WideFromCodePage(text, CP_ACP); }

// The text as UTF-8, for a readable test log.
std::string Utf8(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(n > 0 ? n : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), n, nullptr, nullptr);
    utf8.resize(n > 0 ? n - 1 : 0);
    return utf8;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string FileNameOf(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

// Another process's window text. For a window of another process GetWindowTextW reads the text
// the system keeps and sends nothing, so a busy program cannot stall the test.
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

template <typename Condition>
bool WaitUntil(Condition condition, DWORD timeoutMs, DWORD stepMs = 20) {
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(stepMs);
    }
    return true;
}

// The environment of this process with some variables replaced, as a block for CreateProcessW.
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

// How the program is started.
struct Launch {
    enum Locale { Inherited, English, Chinese };
    // Wine takes a process's ANSI code page from the Unix locale (LANG, LC_ALL) it starts with,
    // and its DLL overrides from the Unix WINEDLLOVERRIDES. Placed in the environment block
    // of CreateProcess, neither takes effect: that block becomes only the child's Windows
    // environment, its Unix one is the parent's. So such a start goes through the host, as
    // "env LANG=... WINEDLLOVERRIDES=... wine Quillfen.exe", and then cannot be given a Temp
    // of its own (Wine sets a new process's TEMP from the prefix's registry).
    Locale locale = Inherited;
    bool noBrowser = false;  // "ieframe=" among the DLL overrides: the browser control cannot be made
    std::string temp;        // TMP and TEMP for a direct start
    std::wstring arguments;  // after the program's quoted path, for a direct start
};

// The started program, ended when the test ends whatever happened.
class Program {
public:
    explicit Program(const Launch& launch) : path_(ProgramFolder() + "Quillfen.exe") {
        if (launch.locale == Launch::Inherited && !launch.noBrowser) {
            StartDirectly(launch.temp, launch.arguments);
        } else {
            StartThroughHost(launch);
        }
    }

    ~Program() {
        if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, 5000);
        }
        if (process_) CloseHandle(process_);
        // A start through the host that came up only after the search gave up must not outlive
        // the test either.
        if (!process_ && throughHost_) {
            for (DWORD id : NewPrograms()) testsupport::EndProcess(id);
        }
    }

    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return process_ != nullptr; }
    DWORD Id() const { return id_; }

    // The program's visible top-level window with the caption, null at the time-out.
    HWND WaitForWindow() const {
        HWND found = nullptr;
        WaitUntil([&] { return (found = FindOwnWindow()) != nullptr; }, kWindowTimeoutMs);
        return found;
    }

    // True and the exit code when the process ended within the time.
    bool WaitForExit(DWORD timeoutMs, DWORD& code) const {
        if (!process_ || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return false;
        return GetExitCodeProcess(process_, &code) != 0;
    }

private:
    struct Search {
        DWORD id;
        std::wstring caption;
        HWND found;
    };

    static BOOL CALLBACK Match(HWND window, LPARAM lParam) {
        auto& search = *reinterpret_cast<Search*>(lParam);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == search.id && IsWindowVisible(window) && WindowText(window) == search.caption) {
            search.found = window;
            return FALSE;
        }
        return TRUE;
    }

    HWND FindOwnWindow() const {
        Search search{id_, Wide(kCaption), nullptr};
        EnumWindows(Match, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    void StartDirectly(const std::string& temp, const std::wstring& arguments) {
        std::vector<std::pair<std::wstring, std::wstring>> changes;
        if (!temp.empty()) {
            // GetTempPath reads TMP first, then TEMP: both are set.
            changes.emplace_back(L"TMP", WideFromAnsi(temp));
            changes.emplace_back(L"TEMP", WideFromAnsi(temp));
        }
        std::vector<wchar_t> environment = EnvironmentWith(changes);
        std::wstring line = L"\"" + WideFromAnsi(path_) + L"\"";
        if (!arguments.empty()) line += L" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                            environment.data(), nullptr, &startup, &info)) {
            return;
        }
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        id_ = info.dwProcessId;
    }

    void StartThroughHost(const Launch& launch) {
        throughHost_ = true;
        for (const auto& [id, image] : testsupport::RunningProcesses()) before_.insert(id);
        std::string command = "exec env";
        if (launch.locale == Launch::English) command += " LANG=C LC_ALL=C";
        if (launch.locale == Launch::Chinese) command += " LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8";
        if (launch.noBrowser) {
            std::string overrides = EnvironmentValue("WINEDLLOVERRIDES");
            overrides += overrides.empty() ? "ieframe=" : ";ieframe=";
            command += " " + ShellQuote("WINEDLLOVERRIDES=" + overrides);
        }
        // The host's wine from its PATH, the one this test runs under. With exec the shell
        // becomes wine, and wine the new Windows process: nothing of the start stays behind.
        command += " wine " + ShellQuote(UnixPathOf(path_));
        if (RunHostCommand(command, false) != 0) return;
        // The program is the new process with the program's file name.
        WaitUntil(
            [&] {
                std::vector<DWORD> found = NewPrograms();
                if (found.empty()) return false;
                id_ = found.front();
                process_ = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id_);
                return process_ != nullptr;
            },
            kWindowTimeoutMs);
    }

    std::vector<DWORD> NewPrograms() const {
        std::vector<DWORD> ids;
        for (const auto& [id, image] : testsupport::RunningProcesses()) {
            if (!before_.count(id) && EqualNoCase(FileNameOf(image), "Quillfen.exe")) ids.push_back(id);
        }
        return ids;
    }

    std::string path_;
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
    bool throughHost_ = false;
    std::set<DWORD> before_;
};

// The parts of the window a user watches during a run.
struct Watched {
    HWND groupBox = nullptr;
    HWND status = nullptr;
    HWND bar = nullptr;
};

// The status label is the group box's child at (7, 88); the bar is its progress-bar child.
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

// What the user saw, in the order seen: "text:<status text>", "pos:<n>", "shown:status",
// "shown:bar". Polling can miss a state that lasts only a moment, never reorder them.
class RunWatcher {
public:
    explicit RunWatcher(const Watched& parts) : parts_(parts) {}

    void Poll() {
        if (!statusShown_ && IsWindowVisible(parts_.status)) {
            statusShown_ = true;
            events_.push_back("shown:status");
        }
        if (!barShown_ && IsWindowVisible(parts_.bar)) {
            barShown_ = true;
            events_.push_back("shown:bar");
        }
        std::string text = Gbk(WindowText(parts_.status));
        if (text != text_) {
            text_ = text;
            events_.push_back("text:" + text);
        }
        int position = BarPosition(parts_.bar);
        if (position != position_) {
            position_ = position;
            events_.push_back("pos:" + std::to_string(position));
        }
    }

    // Polls until the status text is one of the given ones, false at the time-out.
    bool Until(const std::vector<std::string>& texts, DWORD timeoutMs) {
        return WaitUntil(
            [&] {
                Poll();
                return std::find(texts.begin(), texts.end(), text_) != texts.end();
            },
            timeoutMs, 2);
    }

    // Polls until the bar shows the position, false at the time-out. A run's last text comes
    // just before its bar's last move: a poll between the two sees the text with the old bar.
    bool UntilPosition(int position, DWORD timeoutMs) {
        return WaitUntil(
            [&] {
                Poll();
                return position_ == position;
            },
            timeoutMs, 2);
    }

    const std::vector<std::string>& Events() const { return events_; }
    const std::string& Text() const { return text_; }

    std::vector<std::string> Texts() const { return Matching("text:"); }
    std::vector<int> Positions() const {
        std::vector<int> positions;
        for (const std::string& p : Matching("pos:")) positions.push_back(std::stoi(p));
        return positions;
    }

    // UTF-8, for a readable test log.
    std::string Describe() const {
        std::string all;
        for (const std::string& e : events_) all += "  " + Utf8(Wide(e)) + "\n";
        return all;
    }

private:
    std::vector<std::string> Matching(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& e : events_) {
            if (e.rfind(prefix, 0) == 0) found.push_back(e.substr(prefix.size()));
        }
        return found;
    }

    Watched parts_;
    bool statusShown_ = false;
    bool barShown_ = false;
    std::string text_;
    int position_ = 0;
    std::vector<std::string> events_;
};

// The prefix's desktop folder, the real program's desktop (the redirect a worker test uses
// does not reach another process). Package files are removed before and after each test.
class DesktopPackages {
public:
    DesktopPackages() : desktop_(platform::GetSpecialFolder(platform::SpecialFolder::Desktop)) { Remove(); }
    ~DesktopPackages() { Remove(); }
    DesktopPackages(const DesktopPackages&) = delete;
    DesktopPackages& operator=(const DesktopPackages&) = delete;

    const std::string& Folder() const { return desktop_; }

private:
    void Remove() const {
        if (desktop_.empty()) return;
        for (const char* name : {extraction::kPackageName, extraction::kFirstHalfName, extraction::kSecondHalfName}) {
            DeleteFileA((desktop_ + name).c_str());
        }
    }

    std::string desktop_;
};

// Folders of the test's own: the program's Temp and the RUU's folder. Every process whose
// program lies below them (the stand-in and its wizard) is ended before they go.
class RunArea {
public:
    RunArea() : temp_(area_.MakeFolder("Temp")), ruuFolder_(area_.MakeFolder("RUU")) {}
    ~RunArea() { EndOwnProcesses(); }
    RunArea(const RunArea&) = delete;
    RunArea& operator=(const RunArea&) = delete;

    const std::string& Path() const { return area_.Path(); }
    const std::string& Temp() const { return temp_; }

    // A copy of the stand-in RUU with its scenario beside it.
    std::string MakeRuu(const std::string& name, const std::string& scenario) const {
        return testsupport::PlaceStandInRuu(ruuFolder_, name, scenario);
    }

    std::vector<unsigned long> OwnProcesses() const { return testsupport::ProcessesBelow(area_.Path()); }

    void EndOwnProcesses() const {
        // Ended by id, each one: under Wine a process left over would hold CTest's pipe open.
        for (unsigned long id : OwnProcesses()) testsupport::EndProcess(id);
    }

    // Package files anywhere below the program's Temp folder, relative to it.
    std::vector<std::string> PackagesInTemp() const { return testsupport::PackagesBelow(temp_); }

private:
    TempFolder area_;
    std::string temp_;
    std::string ruuFolder_;
};

// ---- Dragging a file onto a window -------------------------------------------------------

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

// The drag source's status file, and the end of the source whatever happened: it is killed by
// its Unix id (from the file) when it has not exited by itself.
class DragSourceStatus {
public:
    explicit DragSourceStatus(std::string path) : path_(std::move(path)) {}
    ~DragSourceStatus() {
        if (WaitUntil([&] { return Has("exit"); }, 3000)) return;
        unsigned long pid = 0;
        if (std::sscanf(Text().c_str(), "pid %lu", &pid) == 1 && pid > 1) RunHostCommand("kill -9 " + std::to_string(pid));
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

bool X11DragAvailable() {
    static int available = -1;
    if (available < 0) {
        available = RunningUnderWine() && !SourceFolderUnix().empty() &&
                    RunHostCommand("test -f " + ShellQuote(SourceFolderUnix() + "/scripts/x11-drag-source.py") +
                              " && command -v xdotool >/dev/null && /usr/bin/python3 -c " +
                              ShellQuote("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk") +
                              " 2>/dev/null") == 0;
    }
    return available == 1;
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

// QF_DROP_FROM=win32 forces the Win32 way (to test it where X11 tools exist); otherwise X11
// when it can be had.
bool DropFile(const std::string& file, HWND target, const std::string& scratchFolder) {
    bool forceWin32 = EnvironmentValue("QF_DROP_FROM") == "win32";
    if (!forceWin32 && X11DragAvailable()) return DragFromX11(file, target, scratchFolder);
    return DragFromWin32(file, target);
}

// ---- Screenshots -----------------------------------------------------------------------

// The window's area of the screen, into <build>\screenshots\<name> (ImageMagick on the host).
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
    std::snprintf(crop, sizeof crop, "%ldx%ld+%ld+%ld", place.right - place.left, place.bottom - place.top,
                  place.left, place.top);
    std::string command = "import -display \"$DISPLAY\" -window root -crop " + std::string(crop) + " +repage " +
                          ShellQuote(UnixPathOf(folder) + "/" + name);
    EXPECT_EQ(RunHostCommand(command), 0) << command;
}

void ExpectExitWithin(Program& program, DWORD timeoutMs, DWORD expected) {
    DWORD code = 0x12345678;
    ASSERT_TRUE(program.WaitForExit(timeoutMs, code)) << "still running after " << timeoutMs << " ms";
    EXPECT_EQ(code, expected);
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(GetFileAttributesA((ProgramFolder() + "Quillfen.exe").c_str()), INVALID_FILE_ATTRIBUTES)
            << "Quillfen.exe is not beside the test";
    }

    // The program started with the area's Temp folder, its window found together with the
    // status label and the bar a run shows. Call through ASSERT_NO_FATAL_FAILURE.
    void StartForRun(const RunArea& area, const std::wstring& arguments = {}) {
        program_.emplace(Launch{Launch::Inherited, false, area.Temp(), arguments});
        ASSERT_TRUE(program_->Started());
        window_ = program_->WaitForWindow();
        ASSERT_NE(window_, nullptr);
        parts_ = FindWatched(window_);
        ASSERT_NE(parts_.status, nullptr);
        ASSERT_NE(parts_.bar, nullptr);
    }

    std::optional<Program> program_;
    HWND window_ = nullptr;
    Watched parts_;
};

// ---- The window, and a start that fails, under two locales ------------------------------------

struct LocaleCase {
    const char* name;
    Launch::Locale locale;
};

const auto kLocales = ::testing::Values(LocaleCase{"C", Launch::English}, LocaleCase{"zh_CN", Launch::Chinese});
std::string LocaleName(const ::testing::TestParamInfo<LocaleCase>& info) { return info.param.name; }
void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }

class ProgramWindow : public ProgramTest, public ::testing::WithParamInterface<LocaleCase> {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (!RunningUnderWine()) GTEST_SKIP() << "the locale is chosen through Wine's host";
    }
};

class ProgramStartFailure : public ProgramWindow {};

}  // namespace

TEST_P(ProgramWindow, FoundByCaptionWithItsSizePlaceAndTopmost) {
    Program program({GetParam().locale, false, "", {}});
    ASSERT_TRUE(program.Started());
    HWND window = program.WaitForWindow();
    ASSERT_NE(window, nullptr);

    // The caption alone finds it, and reads back exactly through the wide call.
    EXPECT_EQ(FindWindowW(nullptr, Wide(kCaption).c_str()), window);
    EXPECT_EQ(WindowText(window), Wide(kCaption));

    RECT place = {};
    ASSERT_TRUE(GetWindowRect(window, &place));
    EXPECT_EQ(place.right - place.left, kWidth);
    EXPECT_EQ(place.bottom - place.top, kHeight);
    EXPECT_EQ(place.left, (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2);
    EXPECT_EQ(place.top, (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);

    // Idle: the status label and the bar are there, hidden.
    Watched parts = FindWatched(window);
    ASSERT_NE(parts.status, nullptr);
    ASSERT_NE(parts.bar, nullptr);
    EXPECT_FALSE(IsWindowVisible(parts.status));
    EXPECT_FALSE(IsWindowVisible(parts.bar));

    SaveScreenshot(window, GetParam().locale == Launch::Chinese ? "idle-zh_CN.png" : "idle.png");
}

INSTANTIATE_TEST_SUITE_P(Locales, ProgramWindow, kLocales, LocaleName);

TEST_P(ProgramStartFailure, BrowserThatCannotBeMadeGivesABoxAndExitCodeMinusOne) {
    Program program({GetParam().locale, true, "", {}});
    ASSERT_TRUE(program.Started());
    std::wstring okText;
    BoxAnswerer box(kStartFailedTitle, IDOK, kWindowTimeoutMs, program.Id(),
                    [&](HWND found) { okText = WindowText(GetDlgItem(found, IDOK)); });
    ASSERT_TRUE(box.Wait()) << "no box titled " << Utf8(Wide(kStartFailedTitle));
    std::printf("box (%s): %s\n", GetParam().name, Utf8(Wide(box.Text())).c_str());
    EXPECT_TRUE(Contains(box.Text(), "超文本浏览框1")) << Utf8(Wide(box.Text()));
    ExpectExitWithin(program, kExitTimeoutMs, 0xFFFFFFFF);
    EXPECT_EQ(FindWindowW(nullptr, Wide(kCaption).c_str()), nullptr);
    // Wine labels the box's button in the language of the locale the program started with:
    // proof that the locale reached the program.
    EXPECT_EQ(okText, GetParam().locale == Launch::Chinese ? Wide("确定") : L"OK") << Utf8(okText);
}

INSTANTIATE_TEST_SUITE_P(Locales, ProgramStartFailure, kLocales, LocaleName);

// ---- Keys and closing ------------------------------------------------------------------

namespace {

// Esc as the user presses it: the window comes to the front, then the key goes down and up.
void PressEscOn(HWND window) {
    SetForegroundWindow(window);
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == window; }, 5000));
    INPUT keys[2] = {};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = VK_ESCAPE;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(2, keys, sizeof(INPUT)), 2u);
}

// The Close button's command, as the title bar sends it.
void PressCloseOn(HWND window) { PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

}  // namespace

TEST_F(ProgramTest, EscClosesTheWindowWithExitCodeZero) {
    RunArea area;
    Program program({Launch::Inherited, false, area.Temp(), {}});
    ASSERT_TRUE(program.Started());
    HWND window = program.WaitForWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_NO_FATAL_FAILURE(PressEscOn(window));
    ExpectExitWithin(program, kExitTimeoutMs, 0);
}

TEST_F(ProgramTest, ClosingDuringARunExitsAtOnceWithExitCodeZeroAndEndsTheRun) {
    struct Case {
        const char* name;
        void (*close)(HWND);
    };
    for (const Case& c : {Case{"Esc", PressEscOn}, Case{"Close button", PressCloseOn}}) {
        SCOPED_TRACE(c.name);
        DesktopPackages desktop;
        RunArea area;
        // The wizard, started through a launcher that exits at once, comes only after a long
        // time: the run is still waiting for it when the window is closed.
        std::string ruu = area.MakeRuu("RUU_Slow.exe", "layout=rom\nlaunchers=1\nwizardDelayMs=60000\n");
        ASSERT_FALSE(ruu.empty());
        ASSERT_NO_FATAL_FAILURE(StartForRun(area));

        ASSERT_TRUE(DropFile(ruu, window_, area.Path())) << gDragReport;
        RunWatcher watcher(parts_);
        ASSERT_TRUE(watcher.Until({extraction::kTextStarted}, kRunTimeoutMs)) << watcher.Describe();
        // The RUU has unpacked and its wizard shows only its first dialog: the run is waiting.
        ASSERT_TRUE(WaitUntil([&] { return Contains(ReadFileBytes(ruu + ".log"), "shown HTC RUU"); }, kRunTimeoutMs))
            << ReadFileBytes(ruu + ".log");
        EXPECT_FALSE(area.PackagesInTemp().empty());
        // The RUU and its wizard run from below the test's folders, where the checks look.
        std::vector<unsigned long> ids = area.OwnProcesses();
        EXPECT_GE(ids.size(), 2u);
        // Held open so that their ends can be waited for: none of them ends on its own while the
        // wizard is a minute away, so every end that comes is the program's doing.
        std::vector<HANDLE> running;
        for (unsigned long id : ids) {
            if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id)) running.push_back(process);
        }
        EXPECT_EQ(running.size(), ids.size());

        ASSERT_NO_FATAL_FAILURE(c.close(window_));
        ExpectExitWithin(*program_, kExitTimeoutMs, 0);
        EXPECT_FALSE(platform::FileExists(desktop.Folder() + extraction::kPackageName));
        // Every process of the run went with the program (the bound only guards against a hang).
        for (HANDLE process : running) {
            EXPECT_EQ(WaitForSingleObject(process, kRunTimeoutMs), WAIT_OBJECT_0) << GetProcessId(process);
            CloseHandle(process);
        }
        EXPECT_TRUE(WaitUntil([&] { return area.OwnProcesses().empty(); }, kRunTimeoutMs))
            << area.OwnProcesses().size() << " processes of the run still running";
        program_.reset();
    }
}

// ---- A real drop ---------------------------------------------------------------------------

TEST_F(ProgramTest, RealDropWithAPackageOnTheDesktopAsksThenExtractsToTheDesktop) {
    DesktopPackages desktop;
    RunArea area;
    ASSERT_FALSE(desktop.Folder().empty());
    std::string existing = desktop.Folder() + extraction::kPackageName;
    ASSERT_TRUE(WriteOldPackage(existing));
    std::string ruu = area.MakeRuu("RUU_Program_1.0.exe", "layout=rom\n");
    ASSERT_FALSE(ruu.empty());

    ASSERT_NO_FATAL_FAILURE(StartForRun(area));
    Program& program = *program_;
    HWND window = window_;
    const Watched& parts = parts_;

    BoxAnswerer question(kOverwriteTitle, IDYES, kRunTimeoutMs, program.Id());
    ASSERT_TRUE(DropFile(ruu, window, area.Path())) << gDragReport;
    ASSERT_TRUE(question.Wait()) << "no overwrite question";
    EXPECT_EQ(question.Count(), 1);
    EXPECT_EQ(question.Text(), kOverwriteQuestion);

    RunWatcher watcher(parts);
    ASSERT_TRUE(watcher.Until({extraction::kTextFinished, extraction::kTextNotFound, extraction::kTextCopyFailed,
                               extraction::kTextNoWizard, extraction::kTextStartFailed},
                              kRunTimeoutMs))
        << watcher.Describe();
    watcher.UntilPosition(100, kRunTimeoutMs);
    std::printf("observed:\n%s", watcher.Describe().c_str());

    // The texts seen are, in order, a part of what a run shows, from its first to its last.
    std::vector<std::string> texts = watcher.Texts();
    std::vector<std::string> expected = {extraction::kTextStarted, extraction::kTextExtracting,
                                         extraction::kTextFinished};
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), extraction::kTextStarted) << watcher.Describe();
    EXPECT_EQ(texts.back(), extraction::kTextFinished) << watcher.Describe();
    std::vector<long> order;
    for (const std::string& t : texts) {
        order.push_back(std::find(expected.begin(), expected.end(), t) - expected.begin());
    }
    EXPECT_TRUE(std::adjacent_find(order.begin(), order.end(), std::greater_equal<long>()) == order.end() &&
                order.back() < static_cast<long>(expected.size()))
        << watcher.Describe();
    std::vector<int> positions = watcher.Positions();
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.front(), 10) << watcher.Describe();
    EXPECT_EQ(positions.back(), 100) << watcher.Describe();
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << watcher.Describe();
    // The label and the bar were hidden before the run and shown by it.
    const std::vector<std::string>& events = watcher.Events();
    EXPECT_NE(std::find(events.begin(), events.end(), "shown:status"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "shown:bar"), events.end());

    SaveScreenshot(window, "finished.png");

    EXPECT_EQ(ReadFileBytes(existing).substr(0, 18), "QF-PACKAGE rom.zip");
    EXPECT_EQ(question.Count(), 1);
    // It was the stand-in, started by the program, whose wizard the run found and hid.
    EXPECT_TRUE(Contains(ReadFileBytes(ruu + ".log"), "hidden ROM Update Utility")) << ReadFileBytes(ruu + ".log");
    // The run ends the RUU and cleans the Temp tree after it reports the end.
    EXPECT_TRUE(WaitUntil([&] { return area.OwnProcesses().empty(); }, 10000)) << "stand-in processes still run";
    EXPECT_TRUE(WaitUntil([&] { return area.PackagesInTemp().empty(); }, 10000));
    for (const std::string& left : area.PackagesInTemp()) ADD_FAILURE() << "left in Temp: " << left;

    // The window stays open and idle after the run; closing it ends the program cleanly.
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    ExpectExitWithin(program, kExitTimeoutMs, 0);
}

// ---- A log-off that is called off ----------------------------------------------------------

TEST_F(ProgramTest, DropAfterACancelledLogOffStartsARun) {
    DesktopPackages desktop;
    RunArea area;
    std::string ruu = area.MakeRuu("RUU_LogOff.exe", "layout=rom\n");
    ASSERT_FALSE(ruu.empty());
    ASSERT_NO_FATAL_FAILURE(StartForRun(area));
    Program& program = *program_;
    HWND window = window_;
    const Watched& parts = parts_;

    // What the system sends first: the query. The program agrees and stops taking drops, so a
    // drag onto it now finds no target (the drag source sees it refused).
    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer));
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
    EXPECT_FALSE(DropFile(ruu, window, area.Path())) << "a drop was taken after the query:\n" << gDragReport;
    EXPECT_EQ(WindowText(parts.status), L"");

    // Then the news that the session does not end after all.
    ASSERT_TRUE(SendMessageTimeoutW(window, WM_ENDSESSION, FALSE, 0, SMTO_ABORTIFHUNG, 5000, &answer));

    ASSERT_TRUE(DropFile(ruu, window, area.Path())) << gDragReport;
    RunWatcher watcher(parts);
    ASSERT_TRUE(watcher.Until({extraction::kTextStarted, extraction::kTextExtracting, extraction::kTextFinished},
                              kRunTimeoutMs))
        << "the drop started no run:\n"
        << watcher.Describe();
    ASSERT_TRUE(watcher.Until({extraction::kTextFinished}, kRunTimeoutMs)) << watcher.Describe();
    EXPECT_EQ(ReadFileBytes(desktop.Folder() + extraction::kPackageName).substr(0, 18), "QF-PACKAGE rom.zip");
    EXPECT_TRUE(WaitUntil([&] { return area.OwnProcesses().empty(); }, 10000));

    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    ExpectExitWithin(program, kExitTimeoutMs, 0);
}

// ---- An RUU whose package is read out of the file ---------------------------------------------

TEST_F(ProgramTest, RealDropOfAnRuuWithItsSetupDataPlacesThePackageWithoutStartingIt) {
    DesktopPackages desktop;
    RunArea area;
    std::string ruu = area.MakeRuu("RUU_Setup_2.0.exe", "layout=rom\n");
    ASSERT_FALSE(ruu.empty());
    // The stand-in's own image with a cabinet holding rom.zip appended as a setup launcher does.
    fixtures::CabinetEntry rom = fixtures::MakeEntry(extraction::kPackageName, "", fixtures::kSupportGroup, 600000, 77);
    fixtures::Bytes exe = testsupport::StandInWithSetup({rom}, 6, fixtures::LauncherStyle::kStream);
    ASSERT_TRUE(testsupport::WriteFileBytes(ruu, exe));

    ASSERT_NO_FATAL_FAILURE(StartForRun(area));
    ASSERT_TRUE(DropFile(ruu, window_, area.Path())) << gDragReport;
    RunWatcher watcher(parts_);
    ASSERT_TRUE(watcher.Until({extraction::kTextFinished}, kRunTimeoutMs)) << watcher.Describe();
    watcher.UntilPosition(100, kRunTimeoutMs);
    std::vector<int> positions = watcher.Positions();
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back(), 100) << watcher.Describe();
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << watcher.Describe();

    std::vector<std::uint8_t> expected = fixtures::PatternBytes(77, rom.size);
    EXPECT_TRUE(ReadFileBytes(desktop.Folder() + extraction::kPackageName) ==
                std::string(expected.begin(), expected.end()));
    // Nothing of the RUU ran: no log, no process, nothing unpacked.
    EXPECT_EQ(ReadFileBytes(ruu + ".log"), "");
    EXPECT_TRUE(area.OwnProcesses().empty());
    EXPECT_TRUE(area.PackagesInTemp().empty());

    PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
    ExpectExitWithin(*program_, kExitTimeoutMs, 0);
}

// ---- An RUU named on the command line: its icon, "Open with", a prompt ----------------------

namespace {

// A folder below the area whose name no ANSI code page here holds (Hangul is in neither 936 nor
// 1252), with a file of the given bytes in it; removed again through the wide calls.
class WideNamedFile {
public:
    WideNamedFile(const std::string& parent, const fixtures::Bytes& bytes)
        : folder_(WideFromAnsi(parent) + L"RUU_\xD55C\xAE00"), file_(folder_ + L"\\RUU_\xD55C.exe") {
        CreateDirectoryW(folder_.c_str(), nullptr);
        HANDLE file = CreateFileW(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        DWORD written = 0;
        written_ = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                   written == bytes.size();
        CloseHandle(file);
    }
    ~WideNamedFile() {
        DeleteFileW(file_.c_str());
        RemoveDirectoryW(folder_.c_str());
    }
    WideNamedFile(const WideNamedFile&) = delete;
    WideNamedFile& operator=(const WideNamedFile&) = delete;

    bool Written() const { return written_; }
    const std::wstring& Path() const { return file_; }

private:
    std::wstring folder_;
    std::wstring file_;
    bool written_ = false;
};

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

}  // namespace

TEST_F(ProgramTest, StartedWithAnRuuAsItsArgumentPlacesThePackageWithNoDrop) {
    // The stand-in by its long path with spaces, as the shell passes a file dropped on the icon:
    // it is run. A generated RUU in a folder named beyond the ANSI code page: it is read out of
    // the file, which only works when the path reached the program whole.
    for (bool wideName : {false, true}) {
        SCOPED_TRACE(wideName ? "name beyond the ANSI code page" : "quoted long path with spaces");
        DesktopPackages desktop;
        RunArea area;
        fixtures::CabinetEntry rom =
            fixtures::MakeEntry(extraction::kPackageName, "", fixtures::kSupportGroup, 300000, 91);
        std::optional<WideNamedFile> wide;
        std::string ruu;
        if (wideName) {
            wide.emplace(area.Path(), testsupport::StandInWithSetup({rom}, 6, fixtures::LauncherStyle::kPlain));
            ASSERT_TRUE(wide->Written());
        } else {
            ruu = area.MakeRuu("RUU Open 1.0.exe", "layout=rom\n");
            ASSERT_FALSE(ruu.empty());
        }
        ASSERT_NO_FATAL_FAILURE(StartForRun(area, Quoted(wideName ? wide->Path() : WideFromAnsi(ruu))));
        RunWatcher watcher(parts_);
        ASSERT_TRUE(watcher.Until({extraction::kTextFinished, extraction::kTextNotFound, extraction::kTextCopyFailed,
                                   extraction::kTextNoWizard, extraction::kTextStartFailed},
                                  kRunTimeoutMs))
            << watcher.Describe();
        EXPECT_EQ(watcher.Text(), extraction::kTextFinished) << watcher.Describe();
        std::string placed = ReadFileBytes(desktop.Folder() + extraction::kPackageName);
        if (wideName) {
            std::vector<std::uint8_t> expected = fixtures::PatternBytes(91, rom.size);
            EXPECT_TRUE(placed == std::string(expected.begin(), expected.end()));
        } else {
            EXPECT_EQ(placed.substr(0, 18), "QF-PACKAGE rom.zip");
            EXPECT_TRUE(Contains(ReadFileBytes(ruu + ".log"), "unpacked")) << ReadFileBytes(ruu + ".log");
        }
        EXPECT_TRUE(WaitUntil([&] { return area.OwnProcesses().empty(); }, 10000));
        PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
        ExpectExitWithin(*program_, kExitTimeoutMs, 0);
        program_.reset();
    }
}

TEST_F(ProgramTest, AMissingPathOnTheCommandLineIsAnsweredAsADropOfAMissingFile) {
    DesktopPackages desktop;
    RunArea area;
    BoxAnswerer anyBox("错误：", IDOK, 3000);
    ASSERT_NO_FATAL_FAILURE(StartForRun(area, Quoted(WideFromAnsi(area.Path() + "RUU\\Missing RUU.exe"))));
    RunWatcher watcher(parts_);
    ASSERT_TRUE(watcher.Until({extraction::kTextStartFailed}, kRunTimeoutMs)) << watcher.Describe();
    EXPECT_TRUE(IsWindowVisible(parts_.status));
    EXPECT_FALSE(platform::FileExists(desktop.Folder() + extraction::kPackageName));
    EXPECT_FALSE(anyBox.Wait());
    PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
    ExpectExitWithin(*program_, kExitTimeoutMs, 0);
}

TEST_F(ProgramTest, APathThatIsNoExeOnTheCommandLineIsRefusedAsADropWouldBe) {
    DesktopPackages desktop;
    RunArea area;
    std::string notAnRuu = area.MakeRuu("RUU_Sum.exe", "layout=rom\n") + ".txt";
    {
        HANDLE file = CreateFileA(notAnRuu.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    BoxAnswerer refused(extraction::kRefusedTitle, IDOK, kRunTimeoutMs);
    ASSERT_NO_FATAL_FAILURE(StartForRun(area, Quoted(WideFromAnsi(notAnRuu))));
    ASSERT_TRUE(refused.Wait()) << "no refusal";
    EXPECT_EQ(refused.Text(), extraction::kRefusedText);
    // Nothing started, nothing shown.
    EXPECT_FALSE(IsWindowVisible(parts_.status));
    EXPECT_EQ(WindowText(parts_.status), L"");
    EXPECT_TRUE(area.OwnProcesses().empty());
    PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
    ExpectExitWithin(*program_, kExitTimeoutMs, 0);
}

TEST_F(ProgramTest, AnRuuOnTheCommandLineWithAPackageOnTheDesktopAsksFirst) {
    DesktopPackages desktop;
    RunArea area;
    std::string existing = desktop.Folder() + extraction::kPackageName;
    ASSERT_TRUE(WriteOldPackage(existing));
    std::string ruu = area.MakeRuu("RUU_Asks.exe", "layout=rom\n");
    BoxAnswerer question(kOverwriteTitle, IDYES, kRunTimeoutMs);
    ASSERT_NO_FATAL_FAILURE(StartForRun(area, Quoted(WideFromAnsi(ruu))));
    ASSERT_TRUE(question.Wait()) << "no overwrite question";
    EXPECT_EQ(question.Text(), kOverwriteQuestion);
    RunWatcher watcher(parts_);
    ASSERT_TRUE(watcher.Until({extraction::kTextFinished}, kRunTimeoutMs)) << watcher.Describe();
    EXPECT_EQ(ReadFileBytes(existing).substr(0, 18), "QF-PACKAGE rom.zip");
    EXPECT_EQ(question.Count(), 1);
    PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
    ExpectExitWithin(*program_, kExitTimeoutMs, 0);
}

// ---- The keyboard after the RUU's dialog is hidden ---------------------------------------------

TEST_F(ProgramTest, EscTypedAfterTheRuusActiveDialogIsHiddenClosesTheTool) {
    DesktopPackages desktop;
    RunArea area;
    // The wizard shows only its first dialog for a long time: the run is waiting when Esc comes.
    std::string ruu = area.MakeRuu("RUU_Keys.exe", "layout=rom\nwizardDelayMs=60000\n");
    ASSERT_NO_FATAL_FAILURE(StartForRun(area));
    ASSERT_TRUE(DropFile(ruu, window_, area.Path())) << gDragReport;
    std::string log;
    ASSERT_TRUE(WaitUntil([&] { return Contains(log = ReadFileBytes(ruu + ".log"), "hidden HTC RUU"); }, kRunTimeoutMs))
        << log;
    // The RUU's dialog held the keyboard when the tool hid it: it had been activated and not
    // left before it was hidden.
    size_t active = log.find("active RUU Setup");
    size_t hidden = log.find("hidden RUU Setup");
    ASSERT_NE(active, std::string::npos) << log;
    ASSERT_NE(hidden, std::string::npos) << log;
    EXPECT_LT(active, hidden) << log;
    EXPECT_EQ(log.substr(active, hidden - active).find("inactive RUU Setup"), std::string::npos) << log;

    // The tool's window has the keyboard back, and Esc typed now (real keyboard input, sent to
    // whatever window has the keyboard) closes it.
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == window_; }, 5000))
        << "the foreground window is " << Utf8(WindowText(GetForegroundWindow())) << "\n"
        << ReadFileBytes(ruu + ".log");
    INPUT keys[2] = {};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = VK_ESCAPE;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(2, keys, sizeof(INPUT)), 2u);
    ExpectExitWithin(*program_, kExitTimeoutMs, 0);
    EXPECT_TRUE(WaitUntil([&] { return area.OwnProcesses().empty(); }, 2000))
        << area.OwnProcesses().size() << " processes of the run still running";
    program_.reset();
}
