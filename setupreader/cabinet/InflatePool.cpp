// SPDX-License-Identifier: MIT
// Inflating a cabinet file's blocks on a pool of threads: each block a raw deflate stream of at
// most 64 KiB (BlockInflate.h), checked by the reader afterwards in file order.
#include "cabinet/InflatePool.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace setupreader {
namespace cabinet {

namespace {

// What the blocks in flight may hold: a task of n blocks holds at most n × 64 KiB of stored bytes
// and n × 64 KiB inflated, and the number of tasks and their length are chosen to stay within
// this whatever the number of workers.
constexpr std::uint64_t kTaskBudget = 32u << 20;
constexpr std::size_t kBlockCost = 2 * std::size_t(kMaxBlockOutput);
// Long tasks, so that the hand-overs between threads are few: under Wine waking a thread costs
// about a millisecond.
constexpr std::size_t kMaxBlocksPerTask = 64;
constexpr unsigned kMaxWorkers = 64;

}  // namespace

namespace {

void RunTask(InflateTask& task, BlockInflater& inflater) {
    task.outputUsed = 0;
    if (!inflater.Ready()) {
        task.cannotInflate = true;
        return;
    }
    for (std::size_t i = 0; i < task.blockCount; ++i) {
        Block& block = task.blocks[i];
        BlockOutcome outcome = inflater.Inflate(task.input.data() + block.at, block.length,
                                                task.output.get() + task.outputUsed, kMaxBlockOutput);
        block.end = outcome.end;
        block.produced = outcome.produced;
        block.damage = std::move(outcome.damage);
        // A block past the limit produced one probe byte beyond its room, kept out of the output.
        task.outputUsed += std::min<std::size_t>(block.produced, kMaxBlockOutput);
        if (block.end != BlockEnd::kOk) {
            task.blockCount = i + 1;  // nothing after a failed block counts
            return;
        }
    }
}

}  // namespace

void InflateTask::EnsureOutput(std::size_t bytes) {
    if (outputCapacity >= bytes) return;
    output.reset(new std::uint8_t[bytes]);
    outputCapacity = bytes;
}

InflatePool::InflatePool(unsigned workers) : own_(new BlockInflater) {
    unsigned count = workers;
    if (count == 0) count = std::max(1u, std::thread::hardware_concurrency());
    count = std::min(count, kMaxWorkers);
    // Two tasks per worker (one in hand, one waiting), and room for the writes and the MD5 to lag
    // behind the inflate.
    const std::size_t tasks = 2 * std::size_t(count) + 4;
    slots_.resize(tasks);
    blocksPerTask_ =
        std::max<std::size_t>(1, std::min<std::size_t>(kMaxBlocksPerTask, kTaskBudget / kBlockCost / tasks));
    // The reader inflates too, whenever it would otherwise wait: one thread fewer is started.
    workers_ = count - 1;
}

InflatePool::~InflatePool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    queued_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void InflatePool::BeginFile() {
    queuedThisFile_ = 0;
    for (InflateTask& task : slots_) {
        task.state = InflateTask::State::kFree;
        task.digestPiece = 0;
    }
}

void InflatePool::Queue(InflateTask& task) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task.state = InflateTask::State::kQueued;
        queue_.push_back(&task);
        wake = idle_ > 0;
    }
    // The threads start with the second task of the first file that has one, and then serve
    // every file after it: a small file is inflated by the reader alone, and thousands of files
    // do not each pay for starting and joining them.
    if (++queuedThisFile_ == 2 && threads_.size() < workers_) StartThreads();
    if (wake) queued_.notify_one();
}

void InflatePool::WaitDone(InflateTask& task) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (task.state != InflateTask::State::kDone) {
        if (queue_.empty()) {
            ++waiting_;
            done_.wait(lock, [&] { return task.state == InflateTask::State::kDone; });
            --waiting_;
            break;
        }
        InflateTask& next = *queue_.front();
        queue_.pop_front();
        next.state = InflateTask::State::kRunning;
        lock.unlock();
        RunTask(next, *own_);
        lock.lock();
        next.state = InflateTask::State::kDone;
    }
}

void InflatePool::StartThreads() {
    try {
        while (threads_.size() < workers_) threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked, or none: the reader inflates what they do not.
    }
}

// The thread routine: nothing in it throws (the inflaters report by result codes, and the tasks'
// buffers are made by the reader).
void InflatePool::Work() {
    BlockInflater inflater;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_;
        queued_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        --idle_;
        if (stop_) return;
        InflateTask& task = *queue_.front();
        queue_.pop_front();
        task.state = InflateTask::State::kRunning;
        lock.unlock();
        RunTask(task, inflater);
        lock.lock();
        task.state = InflateTask::State::kDone;
        if (waiting_ > 0) done_.notify_all();
    }
}

}  // namespace cabinet
}  // namespace setupreader
