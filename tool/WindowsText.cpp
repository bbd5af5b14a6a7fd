#include "tool/WindowsText.h"

#include <windows.h>

namespace tool {

std::wstring WideFromCodePage(const std::string& text, unsigned codePage, bool strict) {
    if (text.empty()) return {};
    const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
    const int length = MultiByteToWideChar(codePage, flags, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(std::size_t(length), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

std::wstring Wide(const std::string& text) {
    const std::wstring utf8 = WideFromCodePage(text, CP_UTF8, true);
    return !utf8.empty() || text.empty() ? utf8 : WideFromCodePage(text, CP_ACP, false);
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string text(std::size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), length, nullptr, nullptr);
    return text;
}

}  // namespace tool
