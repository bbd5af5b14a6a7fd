// SPDX-License-Identifier: MIT
// Answers message boxes for a test: watches for dialogs with a given title and presses a button.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// From construction to destruction a background thread looks for visible top-level "#32770"
// windows whose title equals the given code page 936 title (of one process, or of any when
// processId is 0), records each one's message text and presses the button (IDOK 1, IDYES 6,
// IDNO 7, ...). Every matching box that appears while it lives is answered and counted.
class BoxAnswerer {
public:
    // Called on the watching thread with each box found, before its button is pressed: the
    // place to look at the world while the box is up.
    using OnBox = std::function<void(HWND box)>;

    BoxAnswerer(std::string titleGbk, int buttonId, unsigned long timeoutMs = 15000, unsigned long processId = 0,
                OnBox onBox = {});
    ~BoxAnswerer();
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    // Waits at most the timeout (from this call) until a box has been answered.
    bool Wait() { return WaitForCount(1); }
    // Waits at most the timeout until this many boxes have been answered.
    bool WaitForCount(int count);

    // The message text (code page 936) of the last box answered, "" before the first.
    std::string Text() const;
    std::vector<std::string> Texts() const;
    int Count() const;

private:
    void Watch();
    bool AnswerOne(HWND box);

    std::wstring title_;
    int buttonId_;
    unsigned long timeoutMs_;
    unsigned long processId_;
    OnBox onBox_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> texts_;
    bool stop_ = false;
    std::thread watcher_;
};

}  // namespace testsupport
