// What the setup reader reads from and writes to: a seekable byte source and a byte sink.
// Portable: no windows.h here or in anything that includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
    // False when the bytes could not all be written (disk full, a write error).
    virtual bool Write(const void* data, std::size_t length) = 0;
};

// What went wrong and where; an empty message means success. The window falls back quietly on
// any error, the tool prints the message and picks its exit code by the kind.
struct Status {
    enum class Kind {
        kNone,         // success
        kUnreadable,   // the input is no setup, cabinet or package this reader reads
        kNoPackage,    // a readable setup without the flash package
        kFailed,       // a file failed its check (size, MD5, damaged data) or could not be written
        kOutOfMemory,  // the system would not give the memory the setup needs
        kNoDetails,    // a package whose details cannot be read (encrypted, damaged, none there)
        kNoFolder,     // the folder the files go to cannot be opened or made
    };
    std::string message;
    Kind kind = Kind::kNone;
    bool ok() const { return message.empty(); }
    static Status Ok() { return {}; }
    static Status Fail(std::string what, Kind kind = Kind::kFailed) {
        return {what.empty() ? std::string("error") : std::move(what), kind};
    }
};

}  // namespace setupreader
