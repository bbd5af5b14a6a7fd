// SPDX-License-Identifier: MIT
// One window class per C++ class: its registration, and the window procedure that finds the
// object behind a window handle and hands it the messages.
#pragma once

#include <windows.h>

namespace platform {

// Registers the class that wc describes unless its instance already has it: every object of a
// class (and every test that builds a window again) asks, and only the first may register.
inline bool RegisterWindowClassOnce(const WNDCLASSEXW& wc) {
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(wc.hInstance, wc.lpszClassName, &existing)) return true;
    // Another thread may have registered it in between: that is as good as our own.
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Derived implements `LRESULT HandleMessage(UINT, WPARAM, LPARAM)` (befriend BaseWindow<Derived>
// when it is private) and creates its window with CreateFor, which ties the window to the
// object before the first message arrives.
template <typename Derived>
class BaseWindow {
public:
    HWND Window() const { return window_; }

protected:
    BaseWindow() = default;
    ~BaseWindow() = default;
    BaseWindow(const BaseWindow&) = delete;
    BaseWindow& operator=(const BaseWindow&) = delete;

    // A description of a class whose windows are run by Derived; the caller adds the cursor,
    // the brush and the icons it wants.
    static WNDCLASSEXW ClassFor(HINSTANCE instance, const wchar_t* className) {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = WindowProcedure;
        wc.hInstance = instance;
        wc.lpszClassName = className;
        return wc;
    }

    // CreateWindowExW with this object as the creation parameter. window_ is set from
    // WM_NCCREATE on, so the handlers of the creation messages already see it.
    HWND CreateFor(DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style, int x, int y, int width,
                   int height, HWND parent, HINSTANCE instance) {
        return CreateWindowExW(exStyle, className, text, style, x, y, width, height, parent, nullptr, instance,
                               static_cast<Derived*>(this));
    }

    HWND window_ = nullptr;

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        Derived* self = nullptr;
        if (message == WM_NCCREATE) {
            self = static_cast<Derived*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            static_cast<BaseWindow*>(self)->window_ = window;
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        } else {
            self = reinterpret_cast<Derived*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        }
        // Messages before WM_NCCREATE (WM_GETMINMAXINFO) and after WM_NCDESTROY have no object.
        if (!self) return DefWindowProcW(window, message, wParam, lParam);
        LRESULT result = 0;
        try {
            result = self->HandleMessage(message, wParam, lParam);
        } catch (...) {
            // Out of memory for a text, say: skip this message's own work rather than unwind
            // through user32, which has no idea of C++ exceptions.
            result = DefWindowProcW(window, message, wParam, lParam);
        }
        if (message == WM_NCDESTROY) {
            // The last message of this window: the object may outlive it and make another.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            static_cast<BaseWindow*>(self)->window_ = nullptr;
        }
        return result;
    }
};

}  // namespace platform
