// SPDX-License-Identifier: MIT
// Linked into a copy of quillfen-extract for its tests, with the tests' allocation ceiling
// (tests/support/AllocationCeiling.cpp): every allocation of at least QF_ALLOCATION_CEILING bytes
// (from the environment; no ceiling when it is unset) throws std::bad_alloc, as it does when the
// system's memory runs out.
#include "support/AllocationCeiling.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

std::size_t CeilingFromEnvironment() {
    const char* text = std::getenv("QF_ALLOCATION_CEILING");
    return text && *text ? std::size_t(std::strtoull(text, nullptr, 10)) : SIZE_MAX;
}

// Set before main() runs, for the whole run: every allocation over the ceiling fails.
const testsupport::AllocationCeiling gCeiling(CeilingFromEnvironment(), INT_MAX);

}  // namespace
