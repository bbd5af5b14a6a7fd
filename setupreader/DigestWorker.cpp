// The MD5 worker thread. If no thread can be started the digest is computed in line instead:
// slower, never unchecked.
#include "setupreader/DigestWorker.h"

#include <system_error>

namespace setupreader {

DigestWorker::DigestWorker() {
    try {
        thread_ = std::thread([this] { Run(); });
        threaded_ = true;
    } catch (const std::system_error&) {
        threaded_ = false;
    }
}

DigestWorker::~DigestWorker() {
    if (!threaded_) return;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitIdle(lock);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void DigestWorker::WaitIdle(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return job_ == nullptr; });
}

void DigestWorker::Submit(const std::uint8_t* data, std::size_t length) {
    if (length == 0) return;
    if (!threaded_) {
        md5_.Update(data, length);
        return;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitIdle(lock);
        job_ = data;
        jobLength_ = length;
    }
    changed_.notify_all();
}

bool DigestWorker::Finish(Md5Digest& digest) {
    if (threaded_) {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitIdle(lock);
    }
    return md5_.Finish(digest);
}

// The thread routine: nothing in it throws (the MD5 calls report failure by state).
void DigestWorker::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return job_ != nullptr || stop_; });
        if (job_ == nullptr) return;
        const std::uint8_t* data = job_;
        const std::size_t length = jobLength_;
        lock.unlock();
        md5_.Update(data, length);
        lock.lock();
        job_ = nullptr;
        changed_.notify_all();
    }
}

}  // namespace setupreader
