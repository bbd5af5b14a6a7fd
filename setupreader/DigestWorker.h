// MD5 of a byte stream on a worker thread, one buffer behind the producer: the digest costs
// about as much as the inflate it checks, and the two run side by side on two cores.
#pragma once

#include "setupreader/Md5.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace setupreader {

class DigestWorker {
public:
    DigestWorker();
    ~DigestWorker();
    DigestWorker(const DigestWorker&) = delete;
    DigestWorker& operator=(const DigestWorker&) = delete;

    // Hashes `data` next. The bytes must stay untouched until the following Submit or Finish
    // returns (which wait for the worker to be done with them).
    void Submit(const std::uint8_t* data, std::size_t length);
    bool Finish(Md5Digest& digest);

private:
    void WaitIdle(std::unique_lock<std::mutex>& lock);
    void Run();

    Md5 md5_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::uint8_t* job_ = nullptr;
    std::size_t jobLength_ = 0;
    bool stop_ = false;
    bool threaded_ = false;
    std::thread thread_;
};

}  // namespace setupreader
