// SPDX-License-Identifier: MIT
// A bounded wait, in the tests, for what another process or thread does.
#pragma once

#include <windows.h>

namespace testsupport {

// Polls the condition every stepMs until it holds (true) or timeoutMs have passed (false).
template <typename Condition>
bool WaitUntil(Condition condition, unsigned long timeoutMs, unsigned long stepMs = 20) {
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!condition()) {
        if (GetTickCount64() > deadline) return false;
        Sleep(stepMs);
    }
    return true;
}

}  // namespace testsupport
