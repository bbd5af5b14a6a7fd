// SPDX-License-Identifier: MIT
// The maker's line along the bottom of the window: a self-painting link that opens its target
// in the user's web browser.
#pragma once

#include "platform/BaseWindow.h"

#include <windows.h>

#include <string>

namespace ui {

class Hyperlink : public platform::BaseWindow<Hyperlink> {
public:
    static constexpr COLORREF kNormalColour = RGB(96, 96, 96);
    static constexpr COLORREF kHoverColour = RGB(255, 0, 0);
    static constexpr COLORREF kOpenedColour = RGB(128, 128, 128);

    Hyperlink() = default;
    ~Hyperlink();

    // text is one of the program's own code page 936 texts, target an ANSI address. Shown only
    // when style holds WS_VISIBLE. False when the window could not be made.
    bool Create(HWND parent, int x, int y, int width, int height, DWORD style, const std::string& text,
                const std::string& target, HINSTANCE instance);

    const std::string& Target() const { return target_; }
    // The colour the text is painted in now: hover beats opened beats normal.
    COLORREF TextColour() const;

private:
    friend class platform::BaseWindow<Hyperlink>;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnMouseMove(POINT point);
    void OnLeftButtonDown();
    void Paint(HDC dc);

    std::string target_;
    HFONT font_ = nullptr;  // WM_SETFONT's; the stock DEFAULT_GUI_FONT until one is given
    bool hover_ = false;
    bool opened_ = false;

    // The tests' own seam (tests/support/UiProbes.h): the state behind the colour, and another
    // target for the paths the maker's address never takes.
    friend struct HyperlinkProbe;
};

// Runs the open command of the ".htm" file type with address as its argument: the command is
// cut where its "%1" begins (at the opening quote when the "%1" is quoted) and the address is
// appended after a blank. The WinExec result, or 0 when the command cannot be read.
UINT OpenWithHtmCommand(const std::string& address);

}  // namespace ui
