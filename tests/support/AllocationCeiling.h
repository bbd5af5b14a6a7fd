// SPDX-License-Identifier: MIT
// An allocation ceiling for the tests: operator new (replaced for the test program that uses
// this) throws std::bad_alloc for large allocations, as it does when memory runs out.
#pragma once

#include <cstddef>

namespace testsupport {

// While it lives, the first `failures` allocations of at least `bytes` throw std::bad_alloc;
// smaller ones, and those after, go through. Failed() tells how many did fail, so that a test
// can show the ceiling was met.
class AllocationCeiling {
public:
    AllocationCeiling(std::size_t bytes, int failures);
    ~AllocationCeiling();
    AllocationCeiling(const AllocationCeiling&) = delete;
    AllocationCeiling& operator=(const AllocationCeiling&) = delete;
    int Failed() const;
};

}  // namespace testsupport
