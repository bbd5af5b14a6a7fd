// SPDX-License-Identifier: MIT
// What the setup reader reads from and writes to: a seekable byte source and a byte sink.
// Portable: no windows.h here or in anything that includes this.
#pragma once

#include "setupreader/Status.h"

#include <cstddef>
#include <cstdint>

namespace setupreader {

// A seekable input. The reader assumes nothing more: the platform implements it over a Win32
// file handle, the Linux tool over a POSIX file descriptor, the tests over memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The whole size, learnt by reading the source through if nothing else tells it.
    virtual std::uint64_t Size() const = 0;
    // The size as far as it is known without reading the source through: kSizeNotKnownYet for
    // a stream that learns its end only by reaching it (a compressed file inflated forward,
    // whose launcher entry gives no inflated size). A check against it then waits for the read
    // itself, which fails past the end.
    static constexpr std::uint64_t kSizeNotKnownYet = ~std::uint64_t(0);
    virtual std::uint64_t KnownSize() const { return Size(); }
    // Reads exactly `length` bytes at `offset`; false when they are not all there or the read
    // failed (a short read is a failure, never a partial success).
    virtual bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) = 0;
};

// A forward-only output.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Fails when the bytes could not all be written, saying why in the system's words ("No space
    // left on device"): the reader puts that after its own words for the file.
    virtual Status Write(const void* data, std::size_t length) = 0;
};

}  // namespace setupreader
