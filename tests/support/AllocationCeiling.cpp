// SPDX-License-Identifier: MIT
// The replaced operator new behind testsupport::AllocationCeiling. It is linked only into the
// programs that use the ceiling: the Wine tests that set one (the linker takes this object from
// the support library for them alone) and the native tool's memory-limited copy
// (tests/tool/LimitedTool.cpp); the others keep the C++ library's own. Portable: no windows.h.
#include "support/AllocationCeiling.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> gCeiling{SIZE_MAX};
std::atomic<int> gFailuresLeft{0};
std::atomic<int> gFailed{0};

// Takes one failure from those left, if any is; safe from any thread.
bool TakeFailure() {
    int left = gFailuresLeft.load();
    while (left > 0)
        if (gFailuresLeft.compare_exchange_weak(left, left - 1)) return true;
    return false;
}

}  // namespace

void* operator new(std::size_t size) {
    if (size >= gCeiling.load() && TakeFailure()) {
        ++gFailed;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return operator new(size); }
// delete is replaced too, to free() what new took from malloc(): the address sanitizer's own
// delete reports a block from malloc() as a mismatch.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace testsupport {

AllocationCeiling::AllocationCeiling(std::size_t bytes, int failures) {
    gFailed = 0;
    gFailuresLeft = failures;
    gCeiling = bytes;
}

AllocationCeiling::~AllocationCeiling() {
    gCeiling = SIZE_MAX;
    gFailuresLeft = 0;
}

int AllocationCeiling::Failed() const { return gFailed.load(); }

}  // namespace testsupport
