// SPDX-License-Identifier: MIT
#include "support/BoxAnswerer.h"

#include "platform/AnsiText.h"
#include "support/GbkText.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace testsupport {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr int kMessageTextId = 0xFFFF;  // the static that holds a message box's text

std::wstring WindowTextOf(HWND window) {
    int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(copied > 0 ? copied : 0);
    return text;
}

struct Search {
    const std::wstring* title;
    unsigned long processId;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM lParam) {
    auto& search = *reinterpret_cast<Search*>(lParam);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (std::wstring(className) != L"#32770") return TRUE;
    // A box exists before WM_INITDIALOG has given it its title and text; it is shown after.
    if (!IsWindowVisible(window)) return TRUE;
    if (search.processId != 0) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != search.processId) return TRUE;
    }
    if (WindowTextOf(window) == *search.title) search.found.push_back(window);
    return TRUE;
}

}  // namespace

BoxAnswerer::BoxAnswerer(std::string titleGbk, int buttonId, unsigned long timeoutMs, unsigned long processId,
                         OnBox onBox)
    : title_(platform::WideFromGbk(titleGbk)),
      buttonId_(buttonId),
      timeoutMs_(timeoutMs),
      processId_(processId),
      onBox_(std::move(onBox)),
      watcher_([this] { Watch(); }) {}

BoxAnswerer::~BoxAnswerer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    watcher_.join();
}

bool BoxAnswerer::WaitForCount(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs_),
                             [&] { return static_cast<int>(texts_.size()) >= count; });
}

std::string BoxAnswerer::Text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_.empty() ? std::string() : texts_.back();
}

std::vector<std::string> BoxAnswerer::Texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
}

int BoxAnswerer::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(texts_.size());
}

void BoxAnswerer::Watch() {
    // A box stays in the window list for a moment after its button was pressed; it is
    // remembered until it is gone so that it is answered and counted once.
    std::vector<HWND> answered;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (changed_.wait_for(lock, kPollInterval, [this] { return stop_; })) return;
        }
        std::erase_if(answered, [](HWND box) { return !IsWindow(box); });
        Search search{&title_, processId_, {}};
        EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&search));
        for (HWND box : search.found) {
            if (std::find(answered.begin(), answered.end(), box) != answered.end()) continue;
            if (AnswerOne(box)) answered.push_back(box);
        }
    }
}

bool BoxAnswerer::AnswerOne(HWND box) {
    try {
        if (onBox_) onBox_(box);
    } catch (...) {
        // A failing look must not leave the box unanswered and the test hung.
    }
    wchar_t buffer[4096] = {};
    GetDlgItemTextW(box, kMessageTextId, buffer, 4096);
    std::string text = testsupport::GbkFromWide(buffer);
    HWND button = GetDlgItem(box, buttonId_);
    if (!PostMessageW(box, WM_COMMAND, MAKEWPARAM(buttonId_, BN_CLICKED), reinterpret_cast<LPARAM>(button)))
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        texts_.push_back(std::move(text));
    }
    changed_.notify_all();
    return true;
}

}  // namespace testsupport
