// SPDX-License-Identifier: MIT
// Test helper: creates a visible top-level window titled by its first argument and then never
// reads its message queue again, so messages sent to the window are never answered.
#include <windows.h>

int main(int argc, char** argv) {
    const char* title = argc > 1 ? argv[1] : "Quillfen hung window";
    HINSTANCE instance = GetModuleHandleA(nullptr);

    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "QuillfenHungWindow";
    if (!RegisterClassA(&windowClass)) return 2;

    // WS_VISIBLE: creating and showing happen inside CreateWindowEx on this thread, so the
    // window is complete without a single pass through a message loop.
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 320, 160, nullptr, nullptr, instance, nullptr);
    if (!window) return 3;
    for (;;) Sleep(INFINITE);
}
