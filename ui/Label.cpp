// SPDX-License-Identifier: MIT
// A label that paints its own window text in its colour, font and DrawText flags.
#include "ui/Label.h"

#include "SelfPainted.h"
#include "platform/AnsiText.h"

namespace ui {

namespace {

// Registered once per process with the arrow cursor.
constexpr wchar_t kLabelClassName[] = L"QuillfenLabel";

}  // namespace

Label::~Label() {
    if (window_) DestroyWindow(window_);
}

bool Label::Create(HWND parent, int x, int y, int width, int height, const std::string& text, COLORREF colour,
                   UINT format, HFONT font, HINSTANCE instance) {
    // A second Create on a live label fails without touching it.
    if (window_) return false;
    WNDCLASSEXW wc = ClassFor(instance, kLabelClassName);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    if (!platform::RegisterWindowClassOnce(wc)) return false;
    // Colour, DrawText flags and font are kept before the window is made, for every later Paint.
    colour_ = colour;
    format_ = format;
    font_ = font;
    return CreateFor(0, kLabelClassName, platform::WideFromGbk(text).c_str(), WS_CHILD | WS_CLIPSIBLINGS, x, y, width,
                     height, parent, instance) != nullptr;
}

void Label::Paint(HDC dc) {
    RECT client = {};
    GetClientRect(window_, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    // One more character for the terminator, then resized to the count GetWindowTextW copied.
    std::wstring text(GetWindowTextLengthW(window_) + 1, L'\0');
    text.resize(GetWindowTextW(window_, text.data(), static_cast<int>(text.size())));
    // An empty caption leaves only the filled background.
    if (text.empty()) return;
    HGDIOBJ oldFont = SelectObject(dc, font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT));
    SetTextColor(dc, colour_);
    SetBkMode(dc, TRANSPARENT);
    // The caller's DrawText flags are used as given, unlike the hyperlink's fixed centred single
    // line.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &client, format_);
    // The earlier font goes back into the DC.
    SelectObject(dc, oldFont);
}

LRESULT Label::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Answers with font_ as stored, null included, while Paint falls back to the stock GUI font.
    if (message == WM_GETFONT) return reinterpret_cast<LRESULT>(font_);
    LRESULT result = 0;
    // SelfPaintedMessage gets the label's font and Paint; messages it leaves fall to
    // DefWindowProcW.
    if (SelfPaintedMessage(window_, message, wParam, lParam, font_, FALSE, [this](HDC dc) { Paint(dc); }, result))
        return result;
    return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace ui
