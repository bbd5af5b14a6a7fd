// SPDX-License-Identifier: MIT
// Message boxes, worker threads and the controls' properties, with the one bridge that carries
// a worker's control access over to the user-interface thread.
#include "platform/Interaction.h"

#include "platform/BaseWindow.h"
#include "platform/Messages.h"
#include "platform/AnsiText.h"

#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <atomic>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

constexpr char kDefaultTitle[] = "信息：";
constexpr wchar_t kBridgeClassName[] = L"QuillfenControlBridge";
constexpr int kPositionKeptMax = 32767;
constexpr int kBarMin = 0;
constexpr int kBarMax = 100;

// The bridge window lives on the user-interface thread; workers read the handle without a
// lock. A lock held around SendMessage would deadlock the close: the user-interface thread
// would wait on it while the worker waits for that thread to answer. A worker that loses the
// race is safe either way: a send to a destroyed window fails at once, and one already
// queued when the window goes is answered with 0 without being run.
std::atomic<HWND> gBridge{nullptr};
std::atomic<DWORD> gUserInterfaceThread{0};

// One control access carried over the bridge: it lives on the worker's stack, which is safe
// because SendMessage does not return before the user-interface thread has run it.
struct ControlCall {
    void (*run)(void* context);
    void* context;
};

// A queued number change: on the heap, owned by the message until the bridge runs it.
struct QueuedChange {
    Control* control;
    ControlProperty property;
    int value;
};

void ApplyNumber(Control& control, ControlProperty property, int value);

LRESULT CALLBACK BridgeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kWmQueuedControlCall) {
        std::unique_ptr<QueuedChange> change(reinterpret_cast<QueuedChange*>(lParam));
        if (!change) return 0;
        try {
            ApplyNumber(*change->control, change->property, change->value);
        } catch (...) {
            // Nothing may unwind into the window manager.
        }
        return 1;
    }
    if (message == kWmControlCall) {
        auto* call = reinterpret_cast<ControlCall*>(lParam);
        if (call == nullptr) return 0;
        try {
            call->run(call->context);
        } catch (...) {
            // Nothing may unwind into the window manager; the worker sees the call as done.
        }
        return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterBridgeClass() {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = BridgeProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kBridgeClassName;
    return RegisterWindowClassOnce(windowClass);
}

// Runs the access on the user-interface thread and returns when it has run. Before any bridge
// was opened there is no other thread to hand it to, so it runs here. False when it could not
// be carried over (bridge closed, user-interface thread gone): then it did not run.
template <typename Access>
bool RunOnUserInterfaceThread(Access& access) {
    DWORD owner = gUserInterfaceThread.load();
    if (owner == 0 || owner == GetCurrentThreadId()) {
        access();
        return true;
    }
    HWND bridge = gBridge.load();
    if (bridge == nullptr) return false;
    ControlCall call{[](void* context) { (*static_cast<Access*>(context))(); }, &access};
    return SendMessageW(bridge, kWmControlCall, 0, reinterpret_cast<LPARAM>(&call)) == 1;
}

HWND LiveWindow(const Control& control) {
    return control.window != nullptr && IsWindow(control.window) ? control.window : nullptr;
}

void ApplyText(Control& control, ControlProperty property, const std::string& value);

void ApplyNumber(Control& control, ControlProperty property, int value) {
    HWND window = LiveWindow(control);
    switch (property) {
    case ControlProperty::Visible:
        control.visible = value != 0;
        if (window) ShowWindow(window, control.visible ? SW_SHOW : SW_HIDE);
        break;
    case ControlProperty::Position:
        control.position = std::clamp(value, 0, kPositionKeptMax);
        // Only a bar understands PBM_SETPOS; the same number means something else elsewhere.
        if (window && control.kind == ControlKind::ProgressBar)
            SendMessageW(window, PBM_SETPOS, std::clamp(control.position, kBarMin, kBarMax), 0);
        break;
    case ControlProperty::Caption:
    case ControlProperty::Address:
        // A number written where a text belongs shows as its decimal text.
        ApplyText(control, property, std::to_string(value));
        break;
    }
}

void ApplyText(Control& control, ControlProperty property, const std::string& value) {
    switch (property) {
    case ControlProperty::Caption:
        control.caption = value;
        if (HWND window = LiveWindow(control)) {
            // The captions are the program's own code page 936 texts: through the ANSI call they
            // would turn to mojibake on any system with another code page.
            SetWindowTextW(window, WideFromGbk(value).c_str());
            // No erase: the label paints its own background, and erasing first makes it flicker.
            InvalidateRect(window, nullptr, FALSE);
        }
        break;
    case ControlProperty::Address:
        control.address = value;
        if (control.navigate) control.navigate(value);
        break;
    case ControlProperty::Visible:
    case ControlProperty::Position:
        // A number given as text, as a caller holding a text field might write it.
        ApplyNumber(control, property, std::atoi(value.c_str()));
        break;
    }
}

ControlValue ReadKept(const Control& control, ControlProperty property) {
    ControlValue value;
    switch (property) {
    case ControlProperty::Caption: value.text = control.caption; break;
    case ControlProperty::Visible: value.number = control.visible ? 1 : 0; break;
    case ControlProperty::Position: value.number = control.position; break;
    case ControlProperty::Address: value.text = control.address; break;
    }
    return value;
}

int ButtonFromResult(int result) { return result >= IDOK && result <= IDNO ? result - 1 : kButtonOk; }

}  // namespace

int ShowMessageBox(const std::string& text, unsigned style) { return ShowMessageBox(text, style, kDefaultTitle); }

int ShowMessageBox(const std::string& text, unsigned style, const std::string& title) {
    // With no owner, MB_TASKMODAL is what disables the calling thread's own windows while the
    // box is up; a system-modal box is left as asked.
    if ((style & MB_SYSTEMMODAL) == 0) style |= MB_TASKMODAL;
    std::wstring wideText = WideFromGbk(text);
    std::wstring wideTitle = WideFromGbk(title);
    return ButtonFromResult(MessageBoxW(nullptr, wideText.c_str(), wideTitle.c_str(), style));
}

bool StartThread(ThreadRoutine routine, void* parameter, UniqueThread* threadHandle) {
    if (routine == nullptr) return false;
    HANDLE thread = CreateThread(nullptr, 0, routine, parameter, 0, nullptr);
    if (thread == nullptr) return false;
    // Closing the handle does not stop the thread; it only gives up the means to wait for it.
    if (threadHandle) {
        threadHandle->Reset(thread);
    } else {
        CloseHandle(thread);
    }
    return true;
}

void OpenControlBridge() {
    CloseControlBridge();
    if (!RegisterBridgeClass()) return;
    // A message-only window: never shown, never enumerated, and gone from broadcasts, but it
    // belongs to this thread, so what is sent to it runs here.
    HWND bridge = CreateWindowExW(0, kBridgeClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (bridge == nullptr) return;
    gUserInterfaceThread.store(GetCurrentThreadId());
    gBridge.store(bridge);
}

void CloseControlBridge() {
    // Taken out first: a worker that loads the handle after this sees no bridge; one that
    // loaded it just before sends to a destroyed window and gets an immediate failure.
    HWND bridge = gBridge.exchange(nullptr);
    if (bridge) DestroyWindow(bridge);
}

void SetControlProperty(Control& control, ControlProperty property, int value) {
    auto access = [&] { ApplyNumber(control, property, value); };
    RunOnUserInterfaceThread(access);
}

void SetControlProperty(Control& control, ControlProperty property, const std::string& value) {
    auto access = [&] { ApplyText(control, property, value); };
    RunOnUserInterfaceThread(access);
}

void QueueControlProperty(Control& control, ControlProperty property, int value) {
    DWORD owner = gUserInterfaceThread.load();
    if (owner == 0 || owner == GetCurrentThreadId()) {
        ApplyNumber(control, property, value);
        return;
    }
    HWND bridge = gBridge.load();
    if (bridge == nullptr) return;
    auto change = std::make_unique<QueuedChange>(QueuedChange{&control, property, value});
    // SendNotifyMessage, not PostMessage: it joins the sent messages, which the receiver runs
    // in the order they came and before anything posted, so it cannot overtake nor be
    // overtaken by this thread's SetControlProperty calls.
    if (SendNotifyMessageW(bridge, kWmQueuedControlCall, 0, reinterpret_cast<LPARAM>(change.get()))) change.release();
}

ControlValue GetControlProperty(Control& control, ControlProperty property) {
    ControlValue value;
    auto access = [&] { value = ReadKept(control, property); };
    if (!RunOnUserInterfaceThread(access)) return {};
    return value;
}

HWND GetWindowHandle(const Control& control) { return LiveWindow(control); }

}  // namespace platform
