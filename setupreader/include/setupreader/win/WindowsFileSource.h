// SPDX-License-Identifier: MIT
// The reader's bytes from a Win32 file, for the two Windows programs (the window, which opens the
// RUU by its ANSI path, and quillfen-extract.exe, which opens by wide path); like Md5CryptoApi.cpp
// it is the Windows side of the portable reader, and nothing portable includes it.
#pragma once

#include "setupreader/ByteSource.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace setupreader {

class WindowsFileSource : public ByteSource {
public:
    // Takes `file` over (an open handle, never INVALID_HANDLE_VALUE) and closes it. The reader
    // links no platform library, so the one handle it owns is closed here rather than by the
    // program's handle wrappers.
    WindowsFileSource(HANDLE file, std::uint64_t size) : file_(file), size_(size) {}
    ~WindowsFileSource() override { CloseHandle(file_); }
    WindowsFileSource(const WindowsFileSource&) = delete;
    WindowsFileSource& operator=(const WindowsFileSource&) = delete;

    std::uint64_t Size() const override { return size_; }

    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
        if (offset > size_ || length > size_ - offset) return false;
        auto* out = static_cast<char*>(buffer);
        while (length > 0) {
            // ReadFile takes a DWORD count and an offset in the OVERLAPPED: no separate seek, so
            // the position of the handle never matters.
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
            OVERLAPPED at = {};
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD got = 0;
            if (!ReadFile(file_, out, chunk, &got, &at) || got == 0) return false;
            out += got;
            offset += got;
            length -= got;
        }
        return true;
    }

private:
    HANDLE file_;
    std::uint64_t size_;
};

}  // namespace setupreader
