// SPDX-License-Identifier: MIT
// The MD5 thread. If no thread can be started the digest is computed in line instead: slower,
// never unchecked.
#include "digest/DigestWorker.h"

#include <system_error>

namespace setupreader::digest {

DigestWorker::DigestWorker() : md5_(new Md5) {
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
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    queued_.notify_all();
    thread_.join();
}

std::uint64_t DigestWorker::Submit(const std::uint8_t* data, std::size_t length) {
    if (!threaded_) {
        md5_->Update(data, length);
        hashedCount_ = ++submitted_;
        return submitted_;
    }
    bool wasEmpty = false;
    std::uint64_t number = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wasEmpty = queue_.empty();
        queue_.push_back({data, length});
        number = ++submitted_;
    }
    // A thread still busy with earlier pieces finds this one without being woken: under Wine
    // every wake-up is a trip through the server.
    if (wasEmpty) queued_.notify_one();
    return number;
}

std::uint64_t DigestWorker::Hashed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return hashedCount_;
}

void DigestWorker::WaitHashed(std::uint64_t piece) {
    if (!threaded_) return;
    std::unique_lock<std::mutex> lock(mutex_);
    hashed_.wait(lock, [&] { return hashedCount_ >= piece; });
}

bool DigestWorker::Finish(Md5Digest& digest) {
    WaitHashed(submitted_);
    return md5_->Finish(digest);
}

void DigestWorker::Restart() {
    // The thread touches the MD5 only for a piece it has taken off the queue, and the queue is
    // empty: the lock orders this change before the next piece is queued.
    std::lock_guard<std::mutex> lock(mutex_);
    md5_.reset(new Md5);
}

// The thread routine: nothing in it throws (the MD5 calls report failure by state). It sleeps
// only when it has caught up with the producer.
void DigestWorker::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return !queue_.empty() || stop_; });
        if (stop_) return;
        const Piece piece = queue_.front();
        lock.unlock();
        md5_->Update(piece.data, piece.length);
        lock.lock();
        queue_.pop_front();
        ++hashedCount_;
        hashed_.notify_all();
    }
}

}  // namespace setupreader::digest
