// SPDX-License-Identifier: MIT
// The per-monitor DPI calls are looked up in user32 by name: linking them would keep the program
// from loading on Windows 7 and 8, where user32 does not export them.
#include "ui/Dpi.h"

namespace ui {

namespace {

using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
using GetSystemMetricsForDpiCall = int(WINAPI*)(int, UINT);
using AdjustWindowRectExForDpiCall = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

// Looks an export up by name in the user32 module already loaded in the process, without loading
// anything. The result is null when the module or the export is absent, so every caller keeps a
// fallback. The cast goes through void* to turn GetProcAddress's FARPROC into the call's own type.
template <typename Call>
Call User32Call(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

}  // namespace

// The screen's vertical pixels per logical inch, or kBaseDpi when no screen DC can be had or it
// reports no positive value.
UINT SystemDpi() {
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : kBaseDpi;
}

UINT DpiOfWindow(HWND window) {
    // A function-local static, so the lookup happens once per process and its initialisation is
    // thread-safe.
    static const auto getDpiForWindow = User32Call<GetDpiForWindowCall>("GetDpiForWindow");
    if (getDpiForWindow && window) {
        UINT dpi = getDpiForWindow(window);
        // The call returns 0 for a window it cannot read, and the system DPI answers then.
        if (dpi) return dpi;
    }
    return SystemDpi();
}

int SystemMetricForDpi(int index, UINT dpi) {
    static const auto getSystemMetricsForDpi = User32Call<GetSystemMetricsForDpiCall>("GetSystemMetricsForDpi");
    if (getSystemMetricsForDpi) return getSystemMetricsForDpi(index, dpi);
    // Without the per-DPI call, the system-DPI metric is scaled with rounding: a metric of 20 at a
    // system DPI of 96, asked for 144, gives MulDiv(20, 144, 96) = 30.
    return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(SystemDpi()));
}

SIZE OuterSizeFor(int width, int height, DWORD style, DWORD exStyle, UINT dpi) {
    static const auto adjustForDpi = User32Call<AdjustWindowRectExForDpiCall>("AdjustWindowRectExForDpi");
    RECT rect = {0, 0, width, height};
    // When the per-DPI call is absent or fails, the frame is added at the system DPI instead.
    // FALSE means no menu bar.
    if (!adjustForDpi || !adjustForDpi(&rect, style, FALSE, exStyle, dpi))
        AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    // The rectangle starts at the origin, so each difference is the client size plus the frame on
    // both sides.
    return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace ui
