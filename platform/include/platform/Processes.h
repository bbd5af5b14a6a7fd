// SPDX-License-Identifier: MIT
// Process and window services: other programs' windows, process trees, the thread's queue.
#pragma once

#include "platform/Handle.h"

#include <string>
#include <vector>

namespace platform {

// Hides a window without moving, sizing or reordering it (SetWindowPos with flags 0x87).
void HideWindow(HWND window);

// The window's title, "" for a null or dead window. The messages are sent with a bound of
// about 2 s and abort on a hung owner, which then gives "".
std::string GetWindowTitle(HWND window);

// The caption the system keeps for the window, read without a message to its owner, so it never
// waits on a hung one and wakes nobody; up to `limit` characters, "" for a null or dead window.
// For every window that leaves its text to DefWindowProc it is what GetWindowTitle reads.
std::wstring WindowCaption(HWND window, int limit = 1024);

// Dispatches what waits in the calling thread's queue, leaving WM_QUIT in place; never waits.
void ProcessEvents();

// The processes of one run: the process it started and every descendant seen since.
// Each member is held open, so its id cannot be reused by an unrelated process while the run
// lasts: a parent id in a snapshot that matches a member therefore really names that member.
class ProcessTree {
public:
    explicit ProcessTree(UniqueProcess root);

    // Adds the descendants of the members that a fresh snapshot shows.
    void Refresh();
    bool Contains(unsigned long processId) const;
    // True when no member is still running (also when the tree is empty).
    bool AllExited() const;
    // Refreshes, then ends every member still running.
    void TerminateAll();
    std::vector<unsigned long> ProcessIds() const;

    // The members' top-level "#32770" windows in window order, hidden ones included. A
    // snapshot costs about 1.5 ms of CPU under Wine, too much for a look every 100 ms, so the
    // tree refreshes itself only when a dialog of a process it has not judged yet is up;
    // dialogs found to be others' are remembered as such.
    std::vector<HWND> Dialogs();

private:
    struct Member {
        unsigned long id;
        UniqueProcess handle;
    };
    std::vector<Member> members_;
    std::vector<HWND> othersDialogs_;
};

// Top-level windows of the class "#32770", in window order (topmost first), hidden ones included.
std::vector<HWND> TopLevelDialogs();

// The id of the process that owns the window, 0 for a window that is gone.
unsigned long WindowProcessId(HWND window);

}  // namespace platform
