// SPDX-License-Identifier: MIT
#include "tool/WindowsText.h"

#include "platform/CodePages.h"

#include <windows.h>

namespace tool {

std::wstring Wide(const std::string& text) {
    const std::wstring utf8 = platform::WideFromCodePage(text, CP_UTF8, true);
    // An empty result for non-empty text is taken as the strict UTF-8 reading failing, and the
    // ANSI code page reads it instead.
    return !utf8.empty() || text.empty() ? utf8 : platform::WideFromCodePage(text, CP_ACP, false);
}

}  // namespace tool
