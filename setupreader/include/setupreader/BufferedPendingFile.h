// The one rule every pending file on disk follows, whatever writes it (the window's desktop
// target, the tool's POSIX and Windows targets): bytes go through one buffer to a temporary
// file, and Commit writes out the rest, closes the file and renames it over its final name. Each
// platform gives only its raw write, close and rename. Portable and header-only: no windows.h.
#pragma once

#include "setupreader/Setup.h"

#include <cstddef>
#include <vector>

namespace setupreader {

class BufferedPendingFile : public PendingFile {
public:
    // The reader hands over whole runs of inflated blocks, up to several MiB at once, which go
    // straight to the file; only smaller pieces (a launcher's stream inflates 64 KiB at a time)
    // are gathered first. The buffer is made by the first write, not here: a pending file whose
    // buffer cannot be had (out of memory) is then whole, and its destructor takes its temporary
    // file away. False once a write has failed, and after Commit.
    bool Write(const void* data, std::size_t length) final {
        if (failed_ || tried_) return false;
        if (buffer_.capacity() < kBuffer) buffer_.reserve(kBuffer);
        const auto* bytes = static_cast<const char*>(data);
        if (buffer_.size() + length > kBuffer && !Flush()) return false;
        if (length >= kBuffer) return Put(bytes, length);
        buffer_.insert(buffer_.end(), bytes, bytes + length);
        return true;
    }

    // Tried once: a pending file that failed to commit stays uncommitted, and one whose write
    // failed is never committed.
    bool Commit() final {
        if (tried_ || failed_) return false;
        tried_ = true;
        if (!Flush()) return false;
        // A close can still report a failed write-back; the file only counts once it is closed.
        if (!CloseFile() || !RenameOverFinal()) return false;
        committed_ = true;
        return true;
    }

protected:
    // The platform's destructor removes the temporary file unless this holds.
    bool Committed() const { return committed_; }

    // Writes every byte to the temporary file, or returns false.
    virtual bool WriteAll(const char* bytes, std::size_t length) = 0;
    // Closes the temporary file; false when the close reports a failure.
    virtual bool CloseFile() = 0;
    // Renames the closed temporary file over the final name, replacing a file there; false, with
    // nothing under the final name changed, when it cannot.
    virtual bool RenameOverFinal() = 0;

private:
    static constexpr std::size_t kBuffer = 1 << 20;

    bool Flush() {
        const bool ok = Put(buffer_.data(), buffer_.size());
        buffer_.clear();
        return ok;
    }

    bool Put(const char* bytes, std::size_t length) {
        failed_ = failed_ || (length > 0 && !WriteAll(bytes, length));
        return !failed_;
    }

    std::vector<char> buffer_;
    bool failed_ = false;
    bool tried_ = false;
    bool committed_ = false;
};

}  // namespace setupreader
