// SPDX-License-Identifier: MIT
#include "support/Pixels.h"

#include <algorithm>

namespace testsupport {

std::vector<COLORREF> Capture(int width, int height, const std::function<void(HDC dc, HDC screen)>& draw) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows run top-down, so raw[y * width + x] is the pixel at column
    // x of row y counted from the top.
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<COLORREF> pixels;
    // If the DC or the bitmap could not be made, draw is never called and the result is empty.
    if (dc && bitmap) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        draw(dc, screen);
        GdiFlush();  // the DIB's memory holds the drawing only once GDI has flushed
        const auto* raw = static_cast<const DWORD*>(bits);
        for (int i = 0; i < width * height; ++i) {
            // In a 32-bit BI_RGB pixel, blue is the low byte, while a COLORREF holds red low. For
            // example, raw 0x00FF0000 (red) becomes RGB(255,0,0), which is 0x000000FF.
            pixels.push_back(RGB((raw[i] >> 16) & 0xFF, (raw[i] >> 8) & 0xFF, raw[i] & 0xFF));
        }
        // The original bitmap is selected back first, because a bitmap still selected into a DC
        // cannot be deleted.
        SelectObject(dc, old);
    }
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return pixels;
}

std::vector<COLORREF> RenderClient(HWND window) {
    RECT client = {};
    GetClientRect(window, &client);
    // A client rectangle always starts at 0,0, so right and bottom are the width and height.
    return Capture(client.right, client.bottom, [&](HDC dc, HDC) {
        SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    });
}

long CountColour(const std::vector<COLORREF>& pixels, COLORREF colour) {
    // Only exact colour matches are counted, so blended edge pixels of a nearby shade are not
    // included.
    return static_cast<long>(std::count(pixels.begin(), pixels.end(), colour));
}

}  // namespace testsupport
