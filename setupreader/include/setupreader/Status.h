// SPDX-License-Identifier: MIT
// How the reader's work ended: what went wrong and where.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace setupreader {

// "0x1F400": how every message gives an offset or a magic number.
inline std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// What went wrong and where; an empty message means success. The window falls back quietly on
// any error, the tool prints the message and picks its exit code by the kind.
struct Status {
    enum class Kind {
        kNone,        // success
        kUnreadable,  // the input is no setup, cabinet or package this reader reads
        kFailed,      // a file failed its check (size, MD5, damaged data) or could not be written
        kNoFolder,    // the folder the files go to cannot be opened or made
    };
    std::string message;
    Kind kind = Kind::kNone;
    bool ok() const { return message.empty(); }
    static Status Success() { return {}; }
    static Status Fail(std::string what, Kind kind = Kind::kFailed) {
        return {what.empty() ? std::string("error") : std::move(what), kind};
    }
    // The input cannot be read; the folder the files go to cannot be had.
    static Status Unreadable(std::string what) { return Fail(std::move(what), Kind::kUnreadable); }
    static Status NoFolder(std::string what) { return Fail(std::move(what), Kind::kNoFolder); }
};

}  // namespace setupreader
