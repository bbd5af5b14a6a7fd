// SPDX-License-Identifier: MIT
// The built program started as a user starts it and watched only from outside: its start under
// a locale or with a Temp of its own, its window and the parts a run shows, the folders of a
// run, and a real drag of a file onto the window.
#pragma once

#include "extraction/Extraction.h"
#include "platform/Files.h"
#include "platform/AnsiText.h"
#include "support/Leftovers.h"
#include "support/TempFolder.h"
#include "support/Waiting.h"
#include "support/WineHost.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Written here, not taken from the program's headers, so a changed caption fails the test.
constexpr char kCaption[] = "QuillfenV1.1【Norveth出品】";

// Hang guard only: nothing here is meant to measure speed.
constexpr DWORD kWindowTimeoutMs = 20000;

// The program's own texts are code page 936; paths and variables are in this process's ANSI
// code page, which is another one under an English locale.
std::wstring Wide(const std::string& gbk);
std::string Gbk(const std::wstring& wide);
std::wstring WideFromAnsi(const std::string& text);
// The text as UTF-8, for a readable test log.
std::string Utf8(const std::wstring& text);

// A package already on the desktop: three bytes "old", which a placed package replaces.
bool WriteOldPackage(const std::string& path);

bool EqualNoCase(const std::string& a, const std::string& b);
bool Contains(const std::string& text, const std::string& part);
std::string FileNameOf(const std::string& path);

// Another process's window text. For a window of another process GetWindowTextW reads the text
// the system keeps and sends nothing, so a busy program cannot stall the test.
std::wstring WindowText(HWND window);
std::wstring ClassOf(HWND window);

// The environment of this process with some variables replaced, as a block for CreateProcessW.
std::vector<wchar_t> EnvironmentWith(const std::vector<std::pair<std::wstring, std::wstring>>& changes);
std::string EnvironmentValue(const char* name);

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
            for (DWORD id : NewPrograms()) EndProcess(id);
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
        for (const auto& [id, image] : RunningProcesses()) before_.insert(id);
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
        for (const auto& [id, image] : RunningProcesses()) {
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
Watched FindWatched(HWND window);
// The bar's position, -1 when the window does not answer.
int BarPosition(HWND bar);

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
        return PlaceStandInRuu(ruuFolder_, name, scenario);
    }

    std::vector<unsigned long> OwnProcesses() const { return ProcessesBelow(area_.Path()); }

    void EndOwnProcesses() const {
        // Ended by id, each one: under Wine a process left over would hold CTest's pipe open.
        for (unsigned long id : OwnProcesses()) EndProcess(id);
    }

    // Package files anywhere below the program's Temp folder, relative to it.
    std::vector<std::string> PackagesInTemp() const { return PackagesBelow(temp_); }

private:
    TempFolder area_;
    std::string temp_;
    std::string ruuFolder_;
};

// A real drag of file onto the target window: from X11 (a GTK3 source driven by xdotool) when
// the host has the tools, otherwise from another Win32 process with DoDragDrop; QF_DROP_FROM=win32
// forces the second. scratchFolder takes the drag source's status file. True when the window
// took the drop.
bool DropFile(const std::string& file, HWND target, const std::string& scratchFolder);
// How the last drag went, for the failure messages.
const std::string& LastDragReport();
// Whether this host can drag from X11: under Wine, with xdotool and GTK3 for Python.
bool X11DragAvailable();

// The window's area of the screen, into <build>\screenshots\<name> (ImageMagick on the host).
void SaveScreenshot(HWND window, const std::string& name);

}  // namespace testsupport
