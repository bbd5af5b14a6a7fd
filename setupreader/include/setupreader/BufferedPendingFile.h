// SPDX-License-Identifier: MIT
// The one rule every pending file on disk follows, whatever writes it (the window's desktop
// target and quillfen-extract.exe through win/WindowsPendingFile.h, the Linux tool's POSIX
// target): bytes go through one buffer to a temporary file, and Commit writes out the rest, closes
// the file and renames it over its final name. Each platform gives only its raw write, close and
// rename, each saying why it failed in the system's words. Portable and header-only: no windows.h.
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
    // file away. Once a write has failed, every later one fails with the same reason.
    Status Write(const void* data, std::size_t length) final {
        if (tried_) return Status::Fail("written after its commit");
        if (!failure_.ok()) return failure_;
        if (buffer_.capacity() < kBuffer) buffer_.reserve(kBuffer);
        const auto* bytes = static_cast<const char*>(data);
        if (buffer_.size() + length > kBuffer) {
            Status flushed = Flush();
            if (!flushed.ok()) return flushed;
        }
        if (length >= kBuffer) return Put(bytes, length);
        buffer_.insert(buffer_.end(), bytes, bytes + length);
        return Status::Success();
    }

    // Tried once: a pending file that failed to commit stays uncommitted, and one whose write
    // failed is never committed. The buffer's last bytes are written here, so a full disk can
    // show first at the commit.
    Status Commit() final {
        if (tried_) return Status::Fail("committed twice");
        if (!failure_.ok()) return failure_;
        tried_ = true;
        Status status = Flush();
        // A close can still report a failed write-back; the file only counts once it is closed.
        if (status.ok()) status = CloseFile();
        if (status.ok()) status = RenameOverFinal();
        committed_ = status.ok();
        return status;
    }

protected:
    // The platform's destructor removes the temporary file unless this holds.
    bool Committed() const { return committed_; }

    // Writes every byte to the temporary file, or says why it could not.
    virtual Status WriteAll(const char* bytes, std::size_t length) = 0;
    // Closes the temporary file; fails when the close reports a failure.
    virtual Status CloseFile() = 0;
    // Renames the closed temporary file over the final name, replacing a file there; fails, with
    // nothing under the final name changed, when it cannot.
    virtual Status RenameOverFinal() = 0;

private:
    static constexpr std::size_t kBuffer = 1 << 20;

    Status Flush() {
        Status status = Put(buffer_.data(), buffer_.size());
        buffer_.clear();
        return status;
    }

    Status Put(const char* bytes, std::size_t length) {
        if (failure_.ok() && length > 0) failure_ = WriteAll(bytes, length);
        return failure_;
    }

    std::vector<char> buffer_;
    Status failure_;  // the first write that failed, for every later write and the commit
    bool tried_ = false;
    bool committed_ = false;
};

}  // namespace setupreader
