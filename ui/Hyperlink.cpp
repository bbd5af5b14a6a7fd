// SPDX-License-Identifier: MIT
// The hyperlink line: hover by mouse capture, open on the left button, paint itself.
#include "ui/Hyperlink.h"

#include "SelfPainted.h"
#include "platform/AnsiText.h"

#include <shellapi.h>
#include <windowsx.h>

#include <vector>

namespace ui {

namespace {

// Registered once per process through RegisterWindowClassOnce, with the hand cursor set in Create.
constexpr wchar_t kClassName[] = L"QuillfenHyperlink";

// Owns a key opened for queries only. On failure key_ stays null and DefaultValue answers false.
// It cannot be copied, so the key is closed once.
class RegistryKey {
public:
    RegistryKey(HKEY parent, const std::string& path) {
        if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_QUERY_VALUE, &key_) != ERROR_SUCCESS) key_ = nullptr;
    }
    ~RegistryKey() {
        if (key_) RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // The key's default value; false when there is none.
    bool DefaultValue(std::string& value) const {
        if (!key_) return false;
        LONG size = 0;
        // The first query only asks how many bytes the value takes. The buffer gets one more,
        // zero-filled, so the text ends even if the stored value has no terminator.
        if (RegQueryValueA(key_, nullptr, nullptr, &size) != ERROR_SUCCESS) return false;
        std::vector<char> buffer(size + 1);
        size = static_cast<LONG>(buffer.size());
        if (RegQueryValueA(key_, nullptr, buffer.data(), &size) != ERROR_SUCCESS) return false;
        // Assigning from the bare pointer stops at the first NUL.
        value.assign(buffer.data());
        return true;
    }

private:
    HKEY key_ = nullptr;
};

}  // namespace

// Reads the ProgID named by .htm's default value, then that ProgID's open command, and runs the
// command with the address in place of its %1. It returns 0 when either key or value is missing,
// else WinExec's result, where above 31 is success. For example, "C:\x\viewer.exe" "%1" is cut at
// "%1 and becomes "C:\x\viewer.exe" followed by a space and the address. Anything after the
// placeholder is dropped.
UINT OpenWithHtmCommand(const std::string& address) {
    std::string progId;
    if (!RegistryKey(HKEY_CLASSES_ROOT, ".htm").DefaultValue(progId)) return 0;
    std::string command;
    if (!RegistryKey(HKEY_CLASSES_ROOT, progId + "\\shell\\open\\command").DefaultValue(command)) return 0;

    // '"', '%' and '1' are below 0x40, so none of them can be the trail byte of a double-byte
    // character: a plain byte search is safe on a GBK command line.
    std::string::size_type cut = command.find("\"%1");
    // The unquoted placeholder, only when no quoted one was found.
    if (cut == std::string::npos) cut = command.find("%1");
    // With no placeholder at all, the whole command stays and the address is appended after it.
    if (cut != std::string::npos) command.erase(cut);
    command += " " + address;
    return WinExec(command.c_str(), SW_SHOW);
}

Hyperlink::~Hyperlink() {
    if (window_) DestroyWindow(window_);
}

bool Hyperlink::Create(HWND parent, int x, int y, int width, int height, DWORD style, const std::string& text,
                       const std::string& target, HINSTANCE instance) {
    // A second Create on a live control fails and leaves it as it is.
    if (window_) return false;
    WNDCLASSEXW wc = ClassFor(instance, kClassName);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND));
    if (!platform::RegisterWindowClassOnce(wc)) return false;
    target_ = target;
    font_ = nullptr;
    hover_ = false;
    opened_ = false;
    // The caption arrives as GBK and is stored as UTF-16.
    return CreateFor(0, kClassName, platform::WideFromGbk(text).c_str(), style | WS_CHILD, x, y, width, height, parent,
                     instance) != nullptr;
}

COLORREF Hyperlink::TextColour() const {
    // Hover wins over opened, so a visited link still lights up under the mouse.
    if (hover_) return kHoverColour;
    if (opened_) return kOpenedColour;
    return kNormalColour;
}

void Hyperlink::OnMouseMove(POINT point) {
    RECT client = {};
    GetClientRect(window_, &client);
    // The point is in client coordinates. While the control holds the capture, moves outside it
    // still arrive here and end the hover.
    if (PtInRect(&client, point)) {
        if (!hover_) {
            // Without the capture the control would never hear of the mouse leaving it.
            hover_ = true;
            SetCapture(window_);
            InvalidateRect(window_, nullptr, TRUE);
        }
    } else if (hover_) {
        hover_ = false;
        ReleaseCapture();
        InvalidateRect(window_, nullptr, TRUE);
    }
}

void Hyperlink::OnLeftButtonDown() {
    UINT_PTR result = 0;
    if (!target_.empty()) {
        result = reinterpret_cast<UINT_PTR>(ShellExecuteA(nullptr, "open", target_.c_str(), nullptr, nullptr, SW_SHOW));
        // ShellExecuteA reports success as a value above 32. Anything else tries the .htm
        // handler's command.
        if (result <= 32) result = OpenWithHtmCommand(target_);
    }
    // Set by every click: an empty target or a failed open clears an earlier opened state.
    opened_ = result > 32;
    if (opened_) InvalidateRect(window_, nullptr, TRUE);
}

void Hyperlink::Paint(HDC dc) {
    RECT client = {};
    GetClientRect(window_, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));

    // One more character for the terminator, then cut to the count actually copied.
    std::wstring text(GetWindowTextLengthW(window_) + 1, L'\0');
    text.resize(GetWindowTextW(window_, text.data(), static_cast<int>(text.size())));
    // With no caption, the target itself is drawn, read in the ANSI code page.
    if (text.empty()) text = platform::WideFromCodePage(target_, CP_ACP);

    HGDIOBJ oldFont = SelectObject(dc, font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT));
    SetTextColor(dc, TextColour());
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &client,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    // The DC gets its earlier font back.
    SelectObject(dc, oldFont);
}

LRESULT Hyperlink::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Only clears the state; break passes the message on.
    case WM_NCDESTROY: hover_ = false; break;
    case WM_MOUSEMOVE: OnMouseMove({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
    case WM_LBUTTONDOWN: OnLeftButtonDown(); return 0;
    // The same font that Paint selects, the stock GUI font when none is set.
    case WM_GETFONT: return reinterpret_cast<LRESULT>(font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT));
    }
    LRESULT result = 0;
    // Anything not handled above goes to SelfPaintedMessage with Paint as its painter, and what
    // that leaves goes to DefWindowProcW.
    if (SelfPaintedMessage(window_, message, wParam, lParam, font_, TRUE, [this](HDC dc) { Paint(dc); }, result))
        return result;
    return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace ui
