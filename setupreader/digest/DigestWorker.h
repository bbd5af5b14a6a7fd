// SPDX-License-Identifier: MIT
// MD5 of a byte stream on a thread of its own, over pieces handed to it in order: the digest is
// sequential, so it runs beside the inflate instead of after it. One thread serves stream after
// stream (Restart between them).
#pragma once

#include "setupreader/Md5.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace setupreader::digest {

class DigestWorker {
public:
    DigestWorker();
    // Stops after the piece in hand; pieces still queued are dropped unhashed.
    ~DigestWorker();
    DigestWorker(const DigestWorker&) = delete;
    DigestWorker& operator=(const DigestWorker&) = delete;

    // Queues `data` to be hashed after everything queued before, without waiting. The bytes must
    // stay untouched until WaitHashed has seen this piece through. Returns the piece's number
    // (counted from 1).
    std::uint64_t Submit(const std::uint8_t* data, std::size_t length);
    // How many pieces are hashed so far, without waiting.
    std::uint64_t Hashed();
    // Waits until the pieces up to `piece` are hashed.
    void WaitHashed(std::uint64_t piece);
    bool Finish(Md5Digest& digest);
    // Begins the next stream's digest. Only after Finish, when every piece is hashed.
    void Restart();

private:
    void Run();

    struct Piece {
        const std::uint8_t* data;
        std::size_t length;
    };

    std::unique_ptr<Md5> md5_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable hashed_;
    std::deque<Piece> queue_;
    std::uint64_t submitted_ = 0;
    std::uint64_t hashedCount_ = 0;
    bool stop_ = false;
    bool threaded_ = false;
    std::thread thread_;
};

}  // namespace setupreader::digest
