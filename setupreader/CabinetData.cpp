// Extracting a cabinet file: its stored bytes read piece by piece across volumes, de-obfuscated,
// cut into its blocks (each a 16-bit length and a raw deflate stream), the blocks inflated on a
// pool of threads with the output bounded, and the results written in order, checked against
// the declared size and the MD5.
#include "setupreader/CabinetInternal.h"
#include "setupreader/DigestWorker.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace setupreader {
namespace cabinet {

namespace {

constexpr std::size_t kReadChunk = 1u << 20;
// What the blocks in flight may hold: a job of n blocks holds at most n × 64 KiB of stored bytes
// and n × 64 KiB inflated, and the number of jobs and their length are chosen to stay within
// this whatever the number of workers.
constexpr std::uint64_t kJobBudget = 32u << 20;
constexpr std::size_t kBlockCost = 2 * std::size_t(kMaxBlockOutput);
// Long jobs, so that the hand-overs between threads are few: under Wine waking a thread costs
// about a millisecond.
constexpr std::size_t kMaxBlocksPerJob = 64;
constexpr unsigned kMaxWorkers = 64;

std::uint8_t RotateRight2(std::uint8_t b) { return static_cast<std::uint8_t>((b >> 2) | (b << 6)); }

// The stored bytes of one file as one sequential stream over its pieces. Obfuscated files are
// scrambled byte by byte with a counter that runs over the whole stored stream (the block
// lengths included) from 0 at the file's start, across volume boundaries.
class StoredStream {
public:
    StoredStream(VolumeSet& volumes, const std::vector<Piece>& pieces, bool obfuscated, std::string file)
        : volumes_(volumes), pieces_(pieces), obfuscated_(obfuscated), file_(std::move(file)) {
        for (const Piece& piece : pieces_) remaining_ += piece.length;
        // A small file's buffer is its size: thousands of small files must not each clear 1 MiB.
        buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, remaining_)));
    }

    std::uint64_t Remaining() const { return remaining_; }
    // Set when a piece turned out, on reading, to run past the end of its volume: what the plan
    // would have said had the volume's size been known then.
    const std::string& PastEnd() const { return pastEnd_; }

    // Where the next byte comes from: cheap to take, put into words only for a message.
    struct Mark {
        std::size_t piece;
        std::uint64_t consumed;  // bytes of that piece already taken
    };
    Mark Here() const { return {piece_, withinPiece_ - (bufferEnd_ - bufferAt_)}; }
    std::string Where(Mark mark) const {
        std::size_t piece = mark.piece;
        std::uint64_t within = mark.consumed;
        while (piece + 1 < pieces_.size() && within >= pieces_[piece].length) {
            within -= pieces_[piece].length;
            ++piece;
        }
        if (piece >= pieces_.size()) return "the end of its data";
        return volumes_.VolumeName(pieces_[piece].volume) + " at " + Hex(pieces_[piece].offset + within);
    }

    Status Read(std::uint8_t* out, std::size_t length) {
        if (length > remaining_) return Status::Fail("its stored data ends early");
        while (length > 0) {
            if (bufferAt_ == bufferEnd_) {
                const Status status = Refill();
                if (!status.ok()) return status;
            }
            const std::size_t take = std::min(length, bufferEnd_ - bufferAt_);
            std::copy(buffer_.data() + bufferAt_, buffer_.data() + bufferAt_ + take, out);
            bufferAt_ += take;
            out += take;
            length -= take;
            remaining_ -= take;
        }
        return Status::Ok();
    }

private:
    Status Refill() {
        while (piece_ < pieces_.size() && withinPiece_ == pieces_[piece_].length) {
            ++piece_;
            withinPiece_ = 0;
        }
        if (piece_ == pieces_.size()) return Status::Fail("its stored data ends early");
        const Piece& piece = pieces_[piece_];
        ByteSource* source = volumes_.Volume(piece.volume);
        if (source == nullptr) return Status::Fail(volumes_.VolumeName(piece.volume) + " is missing");
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), piece.length - withinPiece_));
        if (!source->ReadAt(piece.offset + withinPiece_, buffer_.data(), take)) {
            if (piece.sizeUnchecked) {
                // The read has reached the volume's end, so its size is known now at no cost.
                const std::uint64_t size = source->Size();
                if (piece.offset > size || piece.length > size - piece.offset) pastEnd_ = PastVolumeEnd(file_, piece, volumes_.VolumeName(piece.volume));
            }
            return Status::Fail("cannot read " + std::to_string(take) + " bytes of " + volumes_.VolumeName(piece.volume) + " at " +
                                Hex(piece.offset + withinPiece_));
        }
        if (obfuscated_) Deobfuscate(buffer_.data(), take);
        withinPiece_ += take;
        bufferAt_ = 0;
        bufferEnd_ = take;
        return Status::Ok();
    }

    void Deobfuscate(std::uint8_t* bytes, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i, ++seed_)
            bytes[i] = static_cast<std::uint8_t>(RotateRight2(bytes[i] ^ 0xD5) - seed_ % 0x47);
    }

    VolumeSet& volumes_;
    const std::vector<Piece>& pieces_;
    const bool obfuscated_;
    const std::string file_;
    std::string pastEnd_;
    std::vector<std::uint8_t> buffer_;
    std::size_t bufferAt_ = 0;
    std::size_t bufferEnd_ = 0;
    std::size_t piece_ = 0;
    std::uint64_t withinPiece_ = 0;
    std::uint64_t remaining_ = 0;
    std::uint64_t seed_ = 0;
};

struct Inflater {
    z_stream stream{};
    bool ready = false;
    Inflater() { ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

// How a block's inflate ended, found by a worker; put into words, in file order, by the reader.
enum class BlockEnd { kOk, kPastLimit, kDamaged, kMidStream, kNoProgress, kCannotRestart };

struct Block {
    std::size_t at = 0;      // in the job's input
    std::size_t length = 0;
    StoredStream::Mark mark{};
    std::size_t produced = 0;
    BlockEnd end = BlockEnd::kOk;
    std::string damage;      // zlib's word on a damaged block
};

// A run of consecutive blocks (or of stored bytes, for a file kept uncompressed), inflated by
// one worker into its own output.
struct Job {
    enum class State { kFree, kQueued, kRunning, kDone };
    State state = State::kFree;
    std::vector<std::uint8_t> input;
    std::vector<Block> blocks;
    std::size_t blockCount = 0;
    std::unique_ptr<std::uint8_t[]> output;
    std::size_t outputCapacity = 0;
    std::size_t outputUsed = 0;
    bool cannotInflate = false;  // the worker could not start zlib
    Status readError;            // the stored data failed right after this job's blocks
    std::uint64_t digestPiece = 0;  // the MD5 worker's number for this job's output

    void EnsureOutput(std::size_t bytes) {
        if (outputCapacity >= bytes) return;
        output.reset(new std::uint8_t[bytes]);
        outputCapacity = bytes;
    }
};

// Inflates one block into `out`, at most 64 KiB: with that reached, one more byte of room tells
// whether the block wants to go on, which it must not.
void InflateBlock(z_stream& z, const std::uint8_t* input, Block& block, std::uint8_t* out) {
    block.produced = 0;
    block.end = BlockEnd::kOk;
    if (inflateReset(&z) != Z_OK) {
        block.end = BlockEnd::kCannotRestart;
        return;
    }
    z.next_in = const_cast<Bytef*>(input + block.at);
    z.avail_in = static_cast<uInt>(block.length);
    const std::size_t bound = kMaxBlockOutput;
    for (;;) {
        std::uint8_t probe = 0;
        const bool probing = block.produced == bound;
        z.next_out = probing ? &probe : out + block.produced;
        z.avail_out = probing ? 1u : static_cast<uInt>(bound - block.produced);
        const uInt before = z.avail_out;
        const int result = inflate(&z, Z_NO_FLUSH);
        const std::size_t got = before - z.avail_out;
        if (probing && got > 0) {
            block.produced += got;
            block.end = BlockEnd::kPastLimit;
            return;
        }
        block.produced += got;
        if (result == Z_STREAM_END) return;
        if (result != Z_OK && result != Z_BUF_ERROR) {
            block.end = BlockEnd::kDamaged;
            block.damage = z.msg != nullptr ? z.msg : "inflate error " + std::to_string(result);
            return;
        }
        if (z.avail_in == 0 && (z.avail_out > 0 || probing)) {
            // All input used without a final block: acceptable only when it stopped at a block
            // boundary (a block ended by a flush), not in mid-block.
            if ((z.data_type & 128) == 0) block.end = BlockEnd::kMidStream;
            return;
        }
        if (result == Z_BUF_ERROR && got == 0 && !probing) {
            block.end = BlockEnd::kNoProgress;
            return;
        }
    }
}

void RunJob(Job& job, Inflater& inflater) {
    job.outputUsed = 0;
    if (!inflater.ready) {
        job.cannotInflate = true;
        return;
    }
    for (std::size_t i = 0; i < job.blockCount; ++i) {
        Block& block = job.blocks[i];
        InflateBlock(inflater.stream, job.input.data(), block, job.output.get() + job.outputUsed);
        // A block past the limit produced one probe byte beyond its room, kept out of the output.
        job.outputUsed += std::min<std::size_t>(block.produced, kMaxBlockOutput);
        if (block.end != BlockEnd::kOk) {
            job.blockCount = i + 1;  // nothing after a failed block counts
            return;
        }
    }
}

// The inflating threads and the jobs they share. Jobs are numbered in file order and take slots
// in turn; a slot is filled again only when its job has been written and hashed, which bounds
// the memory. The reader (the caller's thread) is one of the inflaters: it fills the slots,
// inflates queued jobs while the oldest is not done, and writes that one when it is. With one
// worker asked for, no thread is started and the reader inflates everything, as it does when no
// thread can be started.
class Pool {
public:
    Pool(unsigned workers, bool compressed) {
        unsigned count = workers;
        if (count == 0) count = std::max(1u, std::thread::hardware_concurrency());
        count = std::min(count, kMaxWorkers);
        // Two jobs per worker (one in hand, one waiting), and room for the writes and the MD5
        // to lag behind the inflate.
        const std::size_t jobs = 2 * std::size_t(count) + 4;
        const std::size_t blocks = std::max<std::size_t>(1, std::min<std::size_t>(kMaxBlocksPerJob, kJobBudget / kBlockCost / jobs));
        slots_.resize(jobs);
        blocksPerJob_ = blocks;
        // The reader inflates too, whenever it would otherwise wait: one thread fewer is
        // started. Stored bytes are only read and written: no inflate to share.
        workers_ = compressed ? count - 1 : 0;
    }

    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        queued_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    std::size_t Slots() const { return slots_.size(); }
    std::size_t BlocksPerJob() const { return blocksPerJob_; }
    Job& Slot(std::uint64_t number) { return slots_[number % slots_.size()]; }

    void Queue(Job& job) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job.state = Job::State::kQueued;
            queue_.push_back(&job);
            wake = idle_ > 0;
        }
        // The threads start with a file's second job: a small file is inflated by the reader
        // alone, without the cost of starting and joining them.
        if (++queuedJobs_ == 2) StartThreads();
        if (wake) queued_.notify_one();
    }

    // Returns when `job` is done. Meanwhile the reader inflates the jobs next in line itself
    // (`job` first, if no worker has taken it yet) rather than sleep: under Wine every wake-up
    // is a trip through the server, and without threads this is what gets the work done.
    void WaitDone(Job& job, Inflater& own) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (job.state != Job::State::kDone) {
            if (queue_.empty()) {
                ++waiting_;
                done_.wait(lock, [&] { return job.state == Job::State::kDone; });
                --waiting_;
                break;
            }
            Job& next = *queue_.front();
            queue_.pop_front();
            next.state = Job::State::kRunning;
            lock.unlock();
            RunJob(next, own);
            lock.lock();
            next.state = Job::State::kDone;
        }
    }

private:
    void StartThreads() {
        try {
            for (unsigned i = 0; i < workers_; ++i) threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked, or none: the reader inflates what they do not.
        }
    }

    // The thread routine: nothing in it throws (zlib reports by result codes, and the jobs'
    // buffers are made by the reader).
    void Work() {
        Inflater inflater;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            queued_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            --idle_;
            if (stop_) return;
            Job& job = *queue_.front();
            queue_.pop_front();
            job.state = Job::State::kRunning;
            lock.unlock();
            RunJob(job, inflater);
            lock.lock();
            job.state = Job::State::kDone;
            if (waiting_ > 0) done_.notify_all();
        }
    }

    std::vector<Job> slots_;
    std::size_t blocksPerJob_ = 1;
    unsigned workers_ = 0;
    std::uint64_t queuedJobs_ = 0;  // touched by the reader only
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable done_;
    std::deque<Job*> queue_;
    unsigned idle_ = 0;
    unsigned waiting_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

Status CabinetImpl::Extract(const CabinetFile& requested, ByteSink& sink,
                            const std::function<void(std::uint64_t)>& onBytes) {
    if (requested.index >= files_.size()) return Status::Fail("the cabinet has no file " + std::to_string(requested.index));
    // The cabinet's own record of the file counts, not the caller's copy.
    const CabinetFile& file = files_[requested.index];
    const DataPlan& plan = plans_[requested.index];
    const std::string what = "file " + std::to_string(file.index) + " (" + file.Path() + ")";
    if (!plan.problem.empty()) return Status::Fail(plan.problem);

    StoredStream stored(volumes_, plan.pieces, file.obfuscated, what);
    const auto readFailed = [&](const Status& status) {
        if (!stored.PastEnd().empty()) return Status::Fail(stored.PastEnd());
        return Status::Fail("reading " + what + ": " + status.message);
    };
    const auto writeFailed = [&] { return Status::Fail("cannot write " + what); };
    const auto blockFailed = [&](const Block& block, const std::string& how) {
        return Status::Fail("compressed block of " + what + " at " + stored.Where(block.mark) + " " + how);
    };

    // The pool holds the slots whose bytes the MD5 thread reads: declared first, it goes last,
    // after that thread has stopped.
    Pool pool(workers_, file.compressed);
    std::unique_ptr<DigestWorker> digest(file.hasMd5 ? new DigestWorker : nullptr);
    Inflater own;
    const std::size_t rawJob = pool.BlocksPerJob() * kMaxBlockOutput;

    // Fills the next job with the following blocks (or stored bytes); false when the stored data
    // failed, with the error kept in the job for its turn.
    const auto fill = [&](Job& job) -> bool {
        job.blockCount = 0;
        job.outputUsed = 0;
        job.cannotInflate = false;
        job.readError = Status::Ok();
        if (!file.compressed) {
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(stored.Remaining(), rawJob));
            job.EnsureOutput(take);
            const Status status = stored.Read(job.output.get(), take);
            if (!status.ok()) {
                job.readError = readFailed(status);
                return false;
            }
            job.outputUsed = take;
            return true;
        }
        std::size_t used = 0;
        while (job.blockCount < pool.BlocksPerJob() && stored.Remaining() > 0) {
            Block block;
            block.mark = stored.Here();
            std::uint8_t lengthBytes[2];
            Status status = stored.Read(lengthBytes, 2);
            if (!status.ok()) {
                job.readError = readFailed(status);
                return false;
            }
            block.length = Get16(lengthBytes);
            if (block.length == 0) {
                job.readError = blockFailed(block, "is empty");
                return false;
            }
            if (block.length > stored.Remaining()) {
                const std::string length = std::to_string(block.length);
                job.readError = blockFailed(block, "(" + length + " bytes) runs past the end of its stored data");
                return false;
            }
            // Grown as the blocks come, to the most a job holds: a small file's job stays small.
            if (job.input.size() < used + block.length)
                job.input.resize(std::min(pool.BlocksPerJob() * kMaxBlockOutput,
                                          std::max(2 * job.input.size(), used + kMaxBlockOutput)));
            status = stored.Read(job.input.data() + used, block.length);
            if (!status.ok()) {
                job.readError = readFailed(status);
                return false;
            }
            block.at = used;
            used += block.length;
            if (job.blocks.size() <= job.blockCount) job.blocks.emplace_back();
            job.blocks[job.blockCount++] = std::move(block);
        }
        job.EnsureOutput(job.blockCount * kMaxBlockOutput);
        return true;
    };

    // The blocks of a finished job in file order, against the declared size; the first failure
    // is the one to tell, as if they had been inflated one after another.
    std::uint64_t written = 0;
    const auto check = [&](const Job& job) -> Status {
        if (job.cannotInflate) return Status::Fail("cannot start inflating " + what);
        std::uint64_t before = written;
        for (std::size_t i = 0; i < job.blockCount; ++i) {
            const Block& block = job.blocks[i];
            const std::uint64_t left = file.expandedSize - std::min(file.expandedSize, before);
            const std::string pastDeclared =
                "inflates past the declared size of " + what + " (" + std::to_string(file.expandedSize) + " bytes)";
            if (block.end == BlockEnd::kCannotRestart) return Status::Fail("cannot restart inflating " + what);
            if (block.end == BlockEnd::kPastLimit)
                return blockFailed(block, left >= kMaxBlockOutput ? "inflates past the 64 KiB a block may hold" : pastDeclared);
            if (block.produced > left) return blockFailed(block, pastDeclared);
            switch (block.end) {
                case BlockEnd::kDamaged: return blockFailed(block, "is damaged (" + block.damage + ")");
                case BlockEnd::kMidStream: return blockFailed(block, "ends in mid-stream");
                case BlockEnd::kNoProgress: return blockFailed(block, "makes no progress");
                default: break;
            }
            before += block.produced;
        }
        return Status::Ok();
    };

    std::uint64_t filled = 0;    // jobs filled so far
    std::uint64_t finished = 0;  // jobs written so far
    bool reading = true;
    // A slot is filled again once its last job has been written and hashed. The reader never
    // waits for the MD5 while it has a job to write: it would hold the writes up behind the
    // digest of the piece it has just written.
    const auto reusable = [&](const Job& job) {
        return !digest || job.digestPiece == 0 || digest->Hashed() >= job.digestPiece;
    };
    for (;;) {
        while (reading && filled - finished < pool.Slots() && reusable(pool.Slot(filled))) {
            Job& job = pool.Slot(filled);
            job.digestPiece = 0;
            reading = fill(job) && stored.Remaining() > 0;
            if (file.compressed && job.blockCount > 0)
                pool.Queue(job);
            else
                job.state = Job::State::kDone;
            ++filled;
        }
        if (finished == filled) {
            if (!reading) break;
            // Nothing in flight, and the next slot's bytes are still being hashed.
            digest->WaitHashed(pool.Slot(filled).digestPiece);
            continue;
        }
        Job& job = pool.Slot(finished);
        pool.WaitDone(job, own);
        const Status status = check(job);
        if (!status.ok()) return status;
        if (job.outputUsed > 0) {
            if (!sink.Write(job.output.get(), job.outputUsed)) return writeFailed();
            written += job.outputUsed;
            if (onBytes) onBytes(job.outputUsed);
            if (digest) job.digestPiece = digest->Submit(job.output.get(), job.outputUsed);
        }
        if (!job.readError.ok()) return job.readError;
        job.state = Job::State::kFree;
        ++finished;
    }

    if (written != file.expandedSize)
        return Status::Fail(what + " came out at " + std::to_string(written) + " bytes, not the declared " +
                            std::to_string(file.expandedSize));
    if (file.hasMd5) {
        Md5Digest result{};
        if (!digest->Finish(result)) return Status::Fail("cannot compute the MD5 of " + what);
        if (result != file.md5) return Status::Fail("MD5 of " + what + " does not match the cabinet's");
    }
    return Status::Ok();
}

}  // namespace cabinet
}  // namespace setupreader
