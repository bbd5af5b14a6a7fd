// SPDX-License-Identifier: MIT
// Code page 936 bytes of a wide text, for the tests' messages and comparisons: the program
// itself only ever converts its texts the other way (platform::WideFromGbk).
#pragma once

#include "platform/CodePages.h"

#include <string>

namespace testsupport {

inline constexpr unsigned kGbkCodePage = 936;

inline std::string GbkFromWide(const std::wstring& text) { return platform::CodePageFromWide(text, kGbkCodePage); }

}  // namespace testsupport
