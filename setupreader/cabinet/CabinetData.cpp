// SPDX-License-Identifier: MIT
// Extracting a cabinet file: its stored bytes read across volumes and de-obfuscated (StoredBytes.h),
// cut into its blocks (each a 16-bit length and a raw deflate stream), the blocks inflated on the
// cabinet's pool of threads with the output bounded (InflatePool), and the results written in
// order, checked against the declared size and the MD5.
#include "cabinet/CabinetExtractor.h"
#include "digest/DigestWorker.h"
#include "cabinet/InflatePool.h"
#include "cabinet/StoredBytes.h"

#include <algorithm>

namespace setupreader {
namespace cabinet {

using digest::DigestWorker;

namespace {

// The extraction of one file, in its named steps: fill the free slots with the blocks that come
// next, wait for the oldest task, check its blocks, write and hash its bytes, and at the end
// check the whole against the declared size and the MD5.
class FileExtraction {
public:
    FileExtraction(VolumeSet& volumes, const CabinetFile& file, const DataPlan& plan, InflatePool& pool,
                   DigestWorker* digest, ByteSink& sink, const std::function<void(std::uint64_t)>& onBytes)
        : file_(file),
          what_("file " + std::to_string(file.index) + " (" + file.Path() + ")"),
          stored_(volumes, plan.pieces, file.obfuscated, what_),
          pool_(pool),
          digest_(digest),
          sink_(sink),
          onBytes_(onBytes) {}

    Status Run() {
        pool_.BeginFile();
        for (;;) {
            FillFreeSlots();
            if (finished_ == filled_) {
                if (!reading_) break;
                // Nothing in flight, and the next slot's bytes are still being hashed.
                digest_->WaitHashed(pool_.Slot(filled_).digestPiece);
                continue;
            }
            InflateTask& task = pool_.Slot(finished_);
            pool_.WaitDone(task);
            Status status = CheckBlocks(task);
            if (!status.ok()) return status;
            status = Write(task);
            if (!status.ok()) return status;
            if (!task.readError.ok()) return task.readError;
            task.state = InflateTask::State::kFree;
            ++finished_;
        }
        return CheckWhole();
    }

private:
    // A slot is filled again once its last task has been written and hashed. The reader never
    // waits for the MD5 while it has a task to write: it would hold the writes up behind the
    // digest of the piece it has just written.
    bool Reusable(const InflateTask& task) const {
        return digest_ == nullptr || task.digestPiece == 0 || digest_->Hashed() >= task.digestPiece;
    }

    void FillFreeSlots() {
        while (reading_ && filled_ - finished_ < pool_.Slots() && Reusable(pool_.Slot(filled_))) {
            InflateTask& task = pool_.Slot(filled_);
            task.digestPiece = 0;
            reading_ = Fill(task) && stored_.Remaining() > 0;
            if (file_.compressed && task.blockCount > 0)
                pool_.Queue(task);
            else
                task.state = InflateTask::State::kDone;
            ++filled_;
        }
    }

    // Fills the next task with the following blocks (or stored bytes); false when the stored data
    // failed, with the error kept in the task for its turn.
    bool Fill(InflateTask& task) {
        task.blockCount = 0;
        task.outputUsed = 0;
        task.cannotInflate = false;
        task.readError = Status::Success();
        return file_.compressed ? FillBlocks(task) : FillStored(task);
    }

    bool FillStored(InflateTask& task) {
        const std::size_t rawTask = pool_.BlocksPerTask() * kMaxBlockOutput;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(stored_.Remaining(), rawTask));
        task.EnsureOutput(take);
        const Status status = stored_.Read(task.output.get(), take);
        if (!status.ok()) {
            task.readError = status;
            return false;
        }
        task.outputUsed = take;
        return true;
    }

    // The output has room for every block read, also when the stored data failed after some:
    // those are inflated and written before the failure is told, and the slot's buffer may be
    // one a smaller task (of this file or an earlier one) left.
    bool FillBlocks(InflateTask& task) {
        const bool whole = ReadBlocks(task);
        task.EnsureOutput(task.blockCount * kMaxBlockOutput);
        return whole;
    }

    bool ReadBlocks(InflateTask& task) {
        std::size_t used = 0;
        while (task.blockCount < pool_.BlocksPerTask() && stored_.Remaining() > 0) {
            Block block;
            block.storedAt = stored_.Position();
            BlockPlace place;
            Status status = stored_.NextBlock(place);
            if (!status.ok()) {
                task.readError = status;
                return false;
            }
            block.length = static_cast<std::size_t>(place.length);
            // Grown as the blocks come, to the most a task holds: a small file's task stays small.
            // The inflate borrows a few bytes after each block (BlockInflate.h).
            if (task.input.size() < used + block.length + kBlockTrailer)
                task.input.resize(std::min(pool_.BlocksPerTask() * kMaxBlockOutput + kBlockTrailer,
                                           std::max(2 * task.input.size(), used + kMaxBlockOutput + kBlockTrailer)));
            status = stored_.Read(task.input.data() + used, block.length);
            if (!status.ok()) {
                task.readError = status;
                return false;
            }
            block.at = used;
            used += block.length;
            if (task.blocks.size() <= task.blockCount) task.blocks.emplace_back();
            task.blocks[task.blockCount++] = std::move(block);
        }
        return true;
    }

    // The blocks of a finished task in file order, against the declared size; the first failure
    // is the one to tell, as if they had been inflated one after another.
    Status CheckBlocks(const InflateTask& task) const {
        if (task.cannotInflate) return Status::Fail("cannot start inflating " + what_);
        std::uint64_t before = written_;
        for (std::size_t i = 0; i < task.blockCount; ++i) {
            const Block& block = task.blocks[i];
            const std::uint64_t left = file_.expandedSize - std::min(file_.expandedSize, before);
            if (block.end == BlockEnd::kCannotRestart) return Status::Fail("cannot restart inflating " + what_);
            if ((block.end == BlockEnd::kPastLimit && left < kMaxBlockOutput) ||
                (block.end != BlockEnd::kPastLimit && block.produced > left))
                return stored_.Bytes().PastDeclaredSize(block.storedAt, file_.expandedSize);
            // The cut fell in the last block: what it gave is judged by the size and the MD5.
            const bool cutShort =
                block.end == BlockEnd::kMidStream && stored_.Bytes().EndsAtCut(block.storedAt, block.length);
            if (block.end != BlockEnd::kOk && !cutShort) {
                BlockOutcome outcome;
                outcome.end = block.end;
                outcome.damage = block.damage;
                return BlockFailed(block, BlockEndProblem(outcome));
            }
            before += block.produced;
        }
        return Status::Success();
    }

    // The task's bytes to the sink and the MD5 thread, and the progress told.
    Status Write(InflateTask& task) {
        if (task.outputUsed == 0) return Status::Success();
        const Status written = sink_.Write(task.output.get(), task.outputUsed);
        if (!written.ok()) return Status::Fail("cannot write " + what_ + ": " + written.message);
        written_ += task.outputUsed;
        if (onBytes_) onBytes_(task.outputUsed);
        if (digest_ != nullptr) task.digestPiece = digest_->Submit(task.output.get(), task.outputUsed);
        return Status::Success();
    }

    Status CheckWhole() {
        const StoredBytes& bytes = stored_.Bytes();
        if (written_ != file_.expandedSize) {
            if (bytes.Cut() && !file_.compressed) return Status::Fail(bytes.CutWords());
            return bytes.SizeMismatch(written_, file_.expandedSize);
        }
        if (file_.hasMd5) {
            Md5Digest result{};
            if (!digest_->Finish(result)) return Status::Fail("cannot compute the MD5 of " + what_);
            if (result != file_.md5)
                return Status::Fail(bytes.Cut() ? bytes.CutWords() +
                                                      ", and the MD5 of what they inflate to does "
                                                      "not match the cabinet's"
                                                : "MD5 of " + what_ + " does not match the cabinet's");
        }
        return Status::Success();
    }

    Status BlockFailed(const Block& block, const std::string& how) const {
        return stored_.Bytes().BlockFailed(block.storedAt, how);
    }

    const CabinetFile& file_;
    const std::string what_;
    StoredStream stored_;
    InflatePool& pool_;
    DigestWorker* digest_;
    ByteSink& sink_;
    const std::function<void(std::uint64_t)>& onBytes_;
    std::uint64_t written_ = 0;
    std::uint64_t filled_ = 0;    // tasks filled so far
    std::uint64_t finished_ = 0;  // tasks written so far
    bool reading_ = true;
};

}  // namespace

CabinetExtractor::CabinetExtractor(VolumeSet& volumes, const CabinetTable& table) : volumes_(volumes), table_(table) {}

CabinetExtractor::~CabinetExtractor() = default;

void CabinetExtractor::SetInflateWorkers(unsigned count) {
    workers_ = count;
    digest_.reset();  // it may hold a finished file's pieces, which live in the pool's slots
    pool_.reset();
}

Status CabinetExtractor::Extract(const CabinetFile& requested, ByteSink& sink,
                                 const std::function<void(std::uint64_t)>& onBytes) {
    const CabinetFile* file = nullptr;
    const DataPlan* plan = nullptr;
    const Status found = table_.Find(requested, file, plan);
    if (!found.ok()) return found;

    // The threads are started once for the cabinet and serve file after file, as long as they
    // come out whole.
    if (!pool_) pool_.reset(new InflatePool(workers_));
    if (file->hasMd5) {
        if (digest_)
            digest_->Restart();
        else
            digest_.reset(new DigestWorker);
    }
    Status status;
    try {
        status =
            FileExtraction(volumes_, *file, *plan, *pool_, file->hasMd5 ? digest_.get() : nullptr, sink, onBytes).Run();
    } catch (...) {
        StopThreads();
        throw;
    }
    // A failed file may leave tasks queued or in hand and pieces being hashed: a failure leaves
    // no thread behind.
    if (!status.ok()) StopThreads();
    return status;
}

void CabinetExtractor::StopThreads() {
    // The MD5 thread first: the pieces it reads live in the pool's slots.
    digest_.reset();
    pool_.reset();
}

}  // namespace cabinet
}  // namespace setupreader
