// SPDX-License-Identifier: MIT
// The threads that inflate a compressed cabinet file's blocks, and the tasks they share: a run of
// blocks each, in slots that bound the memory in flight. Made once per cabinet and used by one
// file's extraction at a time.
#pragma once

#include "cabinet/BlockInflate.h"
#include "cabinet/CabinetInternal.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace setupreader {
namespace cabinet {

struct Block {
    std::size_t at = 0;  // in the task's input
    std::size_t length = 0;
    std::uint64_t storedAt = 0;  // where it starts in the file's stored stream, its length first
    std::size_t produced = 0;
    BlockEnd end = BlockEnd::kOk;
    std::string damage;  // zlib's word on a damaged block
};

// A run of consecutive blocks (or of stored bytes, for a file kept uncompressed), inflated by
// one worker into its own output.
struct InflateTask {
    enum class State { kFree, kQueued, kRunning, kDone };
    State state = State::kFree;
    std::vector<std::uint8_t> input;  // the blocks back to back, kBlockTrailer bytes of room after the last
    std::vector<Block> blocks;
    std::size_t blockCount = 0;
    std::unique_ptr<std::uint8_t[]> output;
    std::size_t outputCapacity = 0;
    std::size_t outputUsed = 0;
    bool cannotInflate = false;     // the worker could not start its inflater
    Status readError;               // the stored data failed right after this task's blocks
    std::uint64_t digestPiece = 0;  // the MD5 worker's number for this task's output

    void EnsureOutput(std::size_t bytes);
};

// Tasks are numbered in file order and take slots in turn; a slot is filled again only when its
// task has been written and hashed, which bounds the memory. The reader (the caller's thread) is
// one of the inflaters: it fills the slots, inflates queued tasks while the oldest is not done,
// and writes that one when it is. With one worker asked for, no thread is started and the reader
// inflates everything, as it does when no thread can be started.
class InflatePool {
public:
    explicit InflatePool(unsigned workers);
    // Stops the threads after the tasks in hand; tasks still queued are dropped.
    ~InflatePool();
    InflatePool(const InflatePool&) = delete;
    InflatePool& operator=(const InflatePool&) = delete;

    std::size_t Slots() const { return slots_.size(); }
    std::size_t BlocksPerTask() const { return blocksPerTask_; }
    InflateTask& Slot(std::uint64_t number) { return slots_[number % slots_.size()]; }

    // A new file begins: every slot is free and its task counting starts again. Only between
    // files, when no task is queued or in hand.
    void BeginFile();
    void Queue(InflateTask& task);
    // Returns when `task` is done. Meanwhile the reader inflates the tasks next in line itself
    // (`task` first, if no worker has taken it yet) rather than sleep: under Wine every wake-up
    // is a trip through the server, and without threads this is what gets the work done.
    void WaitDone(InflateTask& task);

private:
    void StartThreads();
    void Work();

    std::vector<InflateTask> slots_;
    std::size_t blocksPerTask_ = 1;
    unsigned workers_ = 0;
    std::uint64_t queuedThisFile_ = 0;    // touched by the reader only
    std::unique_ptr<BlockInflater> own_;  // the reader's
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable done_;
    std::deque<InflateTask*> queue_;
    unsigned idle_ = 0;
    unsigned waiting_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace cabinet
}  // namespace setupreader
