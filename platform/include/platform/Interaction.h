// SPDX-License-Identifier: MIT
// Interaction services: message boxes, worker threads and the controls' properties.
#pragma once

#include "platform/Handle.h"

#include <functional>
#include <string>

namespace platform {

// The button chosen: the Win32 result less one (OK 0 ... Yes 5, No 6); 0 also when no box
// could be shown.
enum MessageBoxButton {
    kButtonOk = 0,
    kButtonCancel,
    kButtonAbort,
    kButtonRetry,
    kButtonIgnore,
    kButtonYes,
    kButtonNo
};

// Text and title are the program's own code page 936 texts; they are shown through
// MessageBoxW so they read correctly on any system. No owner, task-modal unless the style is
// system-modal. The default title is "信息：".
int ShowMessageBox(const std::string& text, unsigned style);
int ShowMessageBox(const std::string& text, unsigned style, const std::string& title);

// CreateThread with default security and stack; when threadHandle is null the handle is
// closed at once and the thread runs on unwatched.
using ThreadRoutine = DWORD(WINAPI*)(void*);
bool StartThread(ThreadRoutine routine, void* parameter = nullptr, UniqueThread* threadHandle = nullptr);

enum class ControlKind { Window, Label, ProgressBar, Browser };
enum class ControlProperty { Caption, Visible, Position, Address };

struct ControlValue {
    int number = 0;    // Visible (0 or 1), Position
    std::string text;  // Caption, Address
};

// One control of the main window: its window and the last value written to each property.
// Only the user-interface thread touches it; workers reach it through the two calls below.
struct Control {
    ControlKind kind = ControlKind::Window;
    HWND window = nullptr;
    std::string caption;
    bool visible = false;
    int position = 0;
    std::string address;
    // Browser controls navigate through this (set up by the window that hosts the browser).
    std::function<void(const std::string&)> navigate;
};

// Set up on the user-interface thread before any worker starts, closed before that thread
// stops pumping. Calls from that thread run directly; calls from any other thread run on it
// and return only when they have taken effect. With the bridge closed they do nothing.
void OpenControlBridge();
void CloseControlBridge();

// Caption of a label, Visible of any control, Position of a progress bar (kept clamped to
// 0..32767, shown clamped to 0..100), Address of a browser. A control whose window is gone
// keeps the value and shows nothing.
void SetControlProperty(Control& control, ControlProperty property, int value);
void SetControlProperty(Control& control, ControlProperty property, const std::string& value);
// The same number change, queued: returns at once instead of waiting for the user-interface
// thread, so a worker's copy never stalls on a busy window. A queued change travels with the
// sent ones, so one thread's changes, queued or not, take effect in the order made. On the
// user-interface thread (or before any bridge) it takes effect at once; with the bridge closed
// it does nothing, and a change still queued when the bridge closes is dropped.
void QueueControlProperty(Control& control, ControlProperty property, int value);
// The kept value; the control's window is not asked.
ControlValue GetControlProperty(Control& control, ControlProperty property);

// The control's window, or null when it does not exist (any more).
HWND GetWindowHandle(const Control& control);

}  // namespace platform
