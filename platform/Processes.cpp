// SPDX-License-Identifier: MIT
#include "platform/Processes.h"

#include "platform/AnsiText.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <new>
#include <stdexcept>

namespace platform {

namespace {

// SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_HIDEWINDOW: hidden in place.
constexpr UINT kHideFlags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_HIDEWINDOW;
static_assert(kHideFlags == 0x87);

// Long enough for a busy but healthy program to answer, short enough that a hung one does not
// stall the caller; SMTO_ABORTIFHUNG gives up at once on an owner already known to be hung.
constexpr UINT kTitleTimeoutMs = 2000;

constexpr char kDialogClass[] = "#32770";

// Enough to wait for a member, read its creation time and end it; nothing more, so the open
// also succeeds on processes that refuse wider rights (an elevated installer, for one).
constexpr DWORD kMemberAccess = SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION;

// A process that the tree ends did not finish its work.
constexpr UINT kTreeExitCode = 1;

// The ANSI entry is the one the 32-bit program was built against (296 bytes); a wrong dwSize
// makes Process32First fail outright.
static_assert(sizeof(PROCESSENTRY32) == 296);

template <typename Visit>
void ForEachProcess(Visit visit) {
    // Toolhelp reports failure as INVALID_HANDLE_VALUE, not null.
    UniqueSnapshot snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.Get(), &entry); more; more = Process32Next(snapshot.Get(), &entry)) {
        if (!visit(entry)) return;
    }
}

bool IsRunning(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

// 0 when the creation time cannot be read.
ULONGLONG CreationTime(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

void HideWindow(HWND window) { SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, kHideFlags); }

std::wstring WindowCaption(HWND window, int limit) {
    std::wstring caption(static_cast<std::size_t>(limit) + 1, L'\0');
    caption.resize(static_cast<std::size_t>(std::max(0, InternalGetWindowText(window, caption.data(), limit + 1))));
    return caption;
}

std::string GetWindowTitle(HWND window) {
    if (!IsWindow(window)) return {};
    // Another process's window answers WM_GETTEXT on its own thread, so a plain SendMessage
    // would wait for ever on a program that has stopped pumping. The messages go out in their
    // wide form: Wine answers an ANSI WM_GETTEXTLENGTH by fetching the text once more to count
    // its bytes, and that second send ignores the time-out and hangs on a hung owner.
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kTitleTimeoutMs, &length)) return {};
    if (length == 0 || length >= INT_MAX / 2) return {};
    std::wstring title;
    try {
        title.assign(length + 1, L'\0');
    } catch (const std::bad_alloc&) {
        return {};
    } catch (const std::length_error&) {
        return {};
    }
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(title.data()), SMTO_ABORTIFHUNG,
                             kTitleTimeoutMs, &copied)) {
        return {};
    }
    // The title may have changed in between: the text ends at the first zero.
    title.resize(wcsnlen(title.c_str(), length));
    // The same ANSI bytes that an ANSI caller of the window would have been given.
    return CodePageFromWide(title, CP_ACP);
}

void ProcessEvents() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) && message.message != WM_QUIT) {
        // Removing with PeekMessage rather than GetMessage: if the message just seen was a
        // generated one that has gone (WM_PAINT validated meanwhile), GetMessage would block.
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return;
        if (message.message == WM_QUIT) {
            // The quit request belongs to the thread's own loop: put it back for that loop.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

ProcessTree::ProcessTree(UniqueProcess root) {
    if (!root) return;
    DWORD id = GetProcessId(root.Get());
    if (id == 0) return;
    members_.push_back({id, std::move(root)});
}

void ProcessTree::Refresh() {
    if (members_.empty()) return;
    std::vector<PROCESSENTRY32> entries;
    ForEachProcess([&](const PROCESSENTRY32& entry) {
        entries.push_back(entry);
        return true;
    });
    // A snapshot need not list a parent before its child, so the walk over it is repeated
    // until a pass adds nobody.
    for (bool added = true; added;) {
        added = false;
        for (const PROCESSENTRY32& entry : entries) {
            DWORD id = entry.th32ProcessID;
            DWORD parentId = entry.th32ParentProcessID;
            if (id == parentId || Contains(id) || !Contains(parentId)) continue;
            UniqueProcess handle(OpenProcess(kMemberAccess, FALSE, id));
            if (!handle) continue;  // gone already, or not ours to open
            // The parent id of an orphan may name a process that died before our member was
            // given the same id: a real child cannot have been created before its parent.
            ULONGLONG childCreated = CreationTime(handle.Get());
            ULONGLONG parentCreated = 0;
            for (const Member& member : members_) {
                if (member.id == parentId) parentCreated = CreationTime(member.handle.Get());
            }
            if (childCreated != 0 && parentCreated != 0 && childCreated < parentCreated) continue;
            members_.push_back({id, std::move(handle)});
            added = true;
        }
    }
}

bool ProcessTree::Contains(unsigned long processId) const {
    for (const Member& member : members_) {
        if (member.id == processId) return true;
    }
    return false;
}

bool ProcessTree::AllExited() const {
    for (const Member& member : members_) {
        if (WaitForSingleObject(member.handle.Get(), 0) != WAIT_OBJECT_0) return false;
    }
    return true;
}

void ProcessTree::TerminateAll() {
    // A member being ended may still have started a child after the last snapshot; the round
    // is repeated until a fresh snapshot shows nobody new. Ended processes start nothing more,
    // so this settles.
    size_t known;
    do {
        known = members_.size();
        Refresh();
        for (const Member& member : members_) {
            if (IsRunning(member.handle.Get())) TerminateProcess(member.handle.Get(), kTreeExitCode);
        }
    } while (members_.size() != known);
}

std::vector<unsigned long> ProcessTree::ProcessIds() const {
    std::vector<unsigned long> ids;
    ids.reserve(members_.size());
    for (const Member& member : members_) ids.push_back(member.id);
    return ids;
}

std::vector<HWND> ProcessTree::Dialogs() {
    std::vector<HWND> found = TopLevelDialogs();
    auto judged = [&](HWND window) {
        return Contains(WindowProcessId(window)) ||
               std::find(othersDialogs_.begin(), othersDialogs_.end(), window) != othersDialogs_.end();
    };
    if (!std::all_of(found.begin(), found.end(), judged)) {
        Refresh();
        std::erase_if(othersDialogs_, [](HWND window) { return !IsWindow(window); });
        for (HWND window : found) {
            if (!judged(window)) othersDialogs_.push_back(window);
        }
    }
    std::erase_if(found, [&](HWND window) { return !Contains(WindowProcessId(window)); });
    return found;
}

std::vector<HWND> TopLevelDialogs() {
    std::vector<HWND> found;
    // FindWindowEx walks the top-level windows in z-order, hidden ones included, and the system
    // matches the class itself: EnumWindows with a GetClassName for every window costs far more,
    // above all under Wine 10 (0.7 ms a pass against 0.1 ms, on a desktop of a few windows), and
    // the wait for an RUU's wizard takes this pass ten times a second. A dialog that is destroyed
    // while the walk stands on it ends the walk early; the next look finds the rest. A window
    // met twice (the z-order changed under the walk) ends it too, so that it always ends.
    for (HWND window = FindWindowExA(nullptr, nullptr, kDialogClass, nullptr); window;
         window = FindWindowExA(nullptr, window, kDialogClass, nullptr)) {
        if (std::find(found.begin(), found.end(), window) != found.end()) break;
        found.push_back(window);
    }
    return found;
}

unsigned long WindowProcessId(HWND window) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return processId;
}

}  // namespace platform
