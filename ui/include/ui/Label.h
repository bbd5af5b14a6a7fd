// SPDX-License-Identifier: MIT
// The window's text labels: they paint their own window text, so whatever sets that text (the
// property bridge's SetWindowTextW included) is what shows, and screen readers read the same.
#pragma once

#include "platform/BaseWindow.h"

#include <windows.h>

#include <string>

namespace ui {

class Label : public platform::BaseWindow<Label> {
public:
    Label() = default;
    ~Label();

    // text is one of the program's own code page 936 texts; format holds the DrawText flags.
    // Child style WS_CHILD | WS_CLIPSIBLINGS, hidden until shown. False when the window could
    // not be made.
    bool Create(HWND parent, int x, int y, int width, int height, const std::string& text, COLORREF colour, UINT format,
                HFONT font, HINSTANCE instance);

private:
    friend class platform::BaseWindow<Label>;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Paint(HDC dc);

    COLORREF colour_ = 0;
    UINT format_ = 0;
    HFONT font_ = nullptr;
};

}  // namespace ui
