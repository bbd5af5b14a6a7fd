// The tool's pending files write through one buffer whatever the platform: the reader hands over
// inflated blocks of a few KiB, and a system call per block would cost more than the inflate.
#pragma once

#include "setupreader/Setup.h"

#include <cstddef>
#include <vector>

namespace tool {

class BufferedPendingFile : public setupreader::PendingFile {
public:
    // The buffer is made by the first write, not here: a pending file whose buffer cannot be had
    // (out of memory) is then whole, and its destructor takes its temporary file away.
    bool Write(const void* data, std::size_t length) override {
        if (failed_)
            return false;
        if (buffer_.capacity() < kBuffer)
            buffer_.reserve(kBuffer);
        const auto* bytes = static_cast<const char*>(data);
        if (buffer_.size() + length > kBuffer && !Flush())
            return false;
        if (length >= kBuffer)
            return Put(bytes, length);
        buffer_.insert(buffer_.end(), bytes, bytes + length);
        return true;
    }

protected:
    // Writes what the buffer holds; false (and every later write refused) once a write failed.
    bool Flush() {
        const bool ok = !failed_ && Put(buffer_.data(), buffer_.size());
        buffer_.clear();
        return ok;
    }

    // Writes every byte to the file, or returns false.
    virtual bool WriteAll(const char* bytes, std::size_t length) = 0;

private:
    static constexpr std::size_t kBuffer = 1 << 20;

    bool Put(const char* bytes, std::size_t length) {
        failed_ = failed_ || !WriteAll(bytes, length);
        return !failed_;
    }

    std::vector<char> buffer_;
    bool failed_ = false;
};

}  // namespace tool
