// A label that paints its own window text in its colour, font and DrawText flags.
#include "ui/Label.h"

#include "platform/AnsiText.h"

namespace ui {

namespace {

constexpr wchar_t kLabelClassName[] = L"QuillfenLabel";

}  // namespace

Label::~Label() {
    if (window_) DestroyWindow(window_);
}

bool Label::Create(HWND parent, int x, int y, int width, int height, const std::string& text, COLORREF colour,
                   UINT format, HFONT font, HINSTANCE instance) {
    if (window_) return false;
    WNDCLASSEXW wc = ClassFor(instance, kLabelClassName);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    if (!platform::RegisterWindowClassOnce(wc)) return false;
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
    std::wstring text(GetWindowTextLengthW(window_) + 1, L'\0');
    text.resize(GetWindowTextW(window_, text.data(), static_cast<int>(text.size())));
    if (text.empty()) return;
    HGDIOBJ oldFont = SelectObject(dc, font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT));
    SetTextColor(dc, colour_);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &client, format_);
    SelectObject(dc, oldFont);
}

LRESULT Label::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND: return 1;  // painting fills the whole client area anyway; erasing first only flickers
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window_, &ps);
        if (dc) Paint(dc);
        EndPaint(window_, &ps);
        return 0;
    }
    case WM_PRINTCLIENT: Paint(reinterpret_cast<HDC>(wParam)); return 0;
    case WM_SETTEXT: {
        // DefWindowProc only stores the text of a window without a caption bar.
        LRESULT result = DefWindowProcW(window_, message, wParam, lParam);
        InvalidateRect(window_, nullptr, FALSE);
        return result;
    }
    case WM_SETFONT:
        font_ = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) InvalidateRect(window_, nullptr, FALSE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(font_);
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace ui
