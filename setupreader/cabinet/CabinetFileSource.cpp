// SPDX-License-Identifier: MIT
// One cabinet file's content read at any offset: the stored bytes found through the file's
// pieces, and for a compressed file only the blocks a read needs inflated. The blocks inflate on
// their own (the parallel extraction relies on that too), but how much each inflates to is known
// only once it has been: the content offsets are learnt from both ends, forward from the file's
// start and backward from its declared end, so that the zip's tail and an entry near the start
// cost a few blocks each. Nothing is guessed: a block is placed only where the sizes of every
// block between it and an end are known.
#include "cabinet/BlockInflate.h"
#include "cabinet/CabinetExtractor.h"
#include "cabinet/StoredBytes.h"

#include <algorithm>
#include <cstring>
#include <list>

namespace setupreader {
namespace cabinet {

namespace {

// A compressed file of many gigabytes has a few hundred thousand blocks; a crafted header
// claiming more is refused before its index is built.
constexpr std::size_t kMaxIndexedBlocks = 4u << 20;
constexpr std::size_t kCachedBlocks = 8;

class FileSource : public CabinetFileSource {
public:
    FileSource(VolumeSet& volumes, const CabinetFile& file, const DataPlan& plan, CabinetReadLog* count)
        : pieces_(plan.pieces),
          what_("file " + std::to_string(file.index) + " (" + file.Path() + ")"),
          stored_(volumes, pieces_, file.obfuscated, what_),
          compressed_(file.compressed),
          size_(file.expandedSize),
          count_(count) {}
    std::uint64_t Size() const override { return size_; }
    const Status& Failure() const override { return failure_; }

    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
        failure_ = Status::Success();
        if (offset > size_ || length > size_ - offset)
            return Answer(Status::Fail("cannot read " + std::to_string(length) + " bytes at " + Hex(offset) + " of " +
                                       what_ + ", which holds " + std::to_string(size_) + " bytes"));
        auto* out = static_cast<std::uint8_t*>(buffer);
        if (!compressed_) {
            if (stored_.Cut()) return Answer(Status::Fail(stored_.CutWords()));
            if (stored_.Size() != size_)
                return Answer(Status::Fail(what_ + " holds " + std::to_string(stored_.Size()) +
                                           " stored bytes, not its " + std::to_string(size_)));
            return Answer(stored_.Read(offset, out, length));
        }
        if (!indexed_) {
            indexed_ = true;
            index_ = BuildIndex();
        }
        if (!index_.ok()) return Answer(index_);
        while (length > 0) {
            std::size_t block = 0;
            std::uint64_t start = 0;
            if (!Locate(offset, block, start)) return false;
            const std::vector<std::uint8_t>* data = Inflated(block);
            if (data == nullptr || start + data->size() <= offset) return false;
            const std::size_t within = static_cast<std::size_t>(offset - start);
            const std::size_t take = std::min(length, data->size() - within);
            std::memcpy(out, data->data() + within, take);
            out += take;
            offset += take;
            length -= take;
        }
        return true;
    }

private:
    struct Block {
        std::uint64_t start = 0;  // in the stored bytes, its framing first
        std::uint64_t at = 0;     // of its deflate stream in the stored bytes
        std::uint16_t length = 0;
    };

    // Keeps why the read failed, for Failure(); true when it did not.
    bool Answer(Status status) {
        failure_ = std::move(status);
        return failure_.ok();
    }

    // The blocks' places in the stored stream. Only their framing is read (a cabinet block's two
    // length bytes), never the blocks themselves.
    Status BuildIndex() {
        for (std::uint64_t at = 0; at < stored_.Size();) {
            BlockPlace place;
            const Status status = stored_.NextBlock(at, place);
            if (!status.ok()) return status;
            if (blocks_.size() == kMaxIndexedBlocks) return Status::Fail(what_ + " has more blocks than a file may");
            blocks_.push_back({at, place.dataAt, static_cast<std::uint16_t>(place.length)});
            at = place.dataAt + place.length;
        }
        backFirst_ = blocks_.size();
        return Status::Success();
    }

    // The block holding `offset`, inflating blocks from the nearer end until it is placed.
    bool Locate(std::uint64_t offset, std::size_t& block, std::uint64_t& start) {
        for (;;) {
            if (offset < frontBytes_) {
                block = static_cast<std::size_t>(std::upper_bound(frontStarts_.begin(), frontStarts_.end(), offset) -
                                                 frontStarts_.begin()) -
                        1;
                start = frontStarts_[block];
                return true;
            }
            if (offset >= size_ - backBytes_) {
                // backStarts_ holds the blocks from the last one backward, their starts falling.
                const auto found = std::find_if(backStarts_.begin(), backStarts_.end(),
                                                [offset](std::uint64_t s) { return s <= offset; });
                if (found == backStarts_.end()) return false;
                const std::size_t fromEnd = static_cast<std::size_t>(found - backStarts_.begin());
                block = blocks_.size() - 1 - fromEnd;
                start = *found;
                return true;
            }
            // Every block inflated, the size not reached.
            if (frontCount_ == backFirst_) return Answer(stored_.SizeMismatch(frontBytes_ + backBytes_, size_));
            // A cut stream's last block gives what the cut left of it: the blocks are placed from
            // the start only, where what they give is known to be the file's.
            const bool forward = stored_.Cut() || offset - frontBytes_ <= (size_ - backBytes_) - offset;
            const std::size_t next = forward ? frontCount_ : backFirst_ - 1;
            const std::vector<std::uint8_t>* data = Inflated(next);
            if (data == nullptr) return false;
            if (data->size() > size_ - frontBytes_ - backBytes_)
                return Answer(stored_.PastDeclaredSize(blocks_[next].start, size_));
            if (forward) {
                frontStarts_.push_back(frontBytes_);
                frontBytes_ += data->size();
                ++frontCount_;
            } else {
                backBytes_ += data->size();
                backStarts_.push_back(size_ - backBytes_);
                --backFirst_;
            }
        }
    }

    // A block's content, from the few kept or inflated now; null when it is damaged or inflates
    // past the 64 KiB a block may hold.
    const std::vector<std::uint8_t>* Inflated(std::size_t block) {
        for (auto it = cache_.begin(); it != cache_.end(); ++it)
            if (it->first == block) {
                cache_.splice(cache_.begin(), cache_, it);
                return &cache_.front().second;
            }
        if (!inflater_.Ready()) {
            Answer(Status::Fail("cannot start inflating " + what_));
            return nullptr;
        }
        const Block& b = blocks_[block];
        std::vector<std::uint8_t> input(b.length + kBlockTrailer);
        if (!Answer(stored_.Read(b.at, input.data(), b.length))) return nullptr;
        std::vector<std::uint8_t> output(kMaxBlockOutput);
        const BlockOutcome outcome = inflater_.Inflate(input.data(), b.length, output.data(), output.size());
        if (count_) {
            ++count_->blocks;
            count_->storedBytes += b.length;
        }
        // A block may end at a flush point without a final deflate block, as the extraction allows:
        // both take the block through the same inflater, and tell a failure in the same words.
        const bool cutShort = outcome.end == BlockEnd::kMidStream && stored_.EndsAtCut(b.at, b.length);
        if (outcome.end != BlockEnd::kOk && !cutShort) {
            Answer(stored_.BlockFailed(b.start, BlockEndProblem(outcome)));
            return nullptr;
        }
        output.resize(outcome.produced);
        if (cache_.size() == kCachedBlocks) cache_.pop_back();
        cache_.emplace_front(block, std::move(output));
        return &cache_.front().second;
    }

    const std::vector<Piece> pieces_;
    const std::string what_;
    StoredBytes stored_;
    const bool compressed_;
    const std::uint64_t size_;
    CabinetReadLog* count_;
    Status failure_;  // why the last read failed

    bool indexed_ = false;
    Status index_;  // why the blocks could not be placed, told by every read after
    std::vector<Block> blocks_;
    std::vector<std::uint64_t> frontStarts_;  // content offsets of blocks 0 .. frontCount_-1
    std::size_t frontCount_ = 0;
    std::uint64_t frontBytes_ = 0;
    std::vector<std::uint64_t> backStarts_;  // content offsets of the last block, the one before, ..
    std::size_t backFirst_ = 0;              // the first block placed from the end
    std::uint64_t backBytes_ = 0;
    std::list<std::pair<std::size_t, std::vector<std::uint8_t>>> cache_;  // most recent first
    BlockInflater inflater_;
};

}  // namespace

Status CabinetExtractor::OpenFileSource(const CabinetFile& requested, CabinetReadLog* count,
                                        std::unique_ptr<CabinetFileSource>& out) {
    out.reset();
    const CabinetFile* file = nullptr;
    const DataPlan* plan = nullptr;
    const Status found = table_.Find(requested, file, plan);
    if (!found.ok()) return found;
    out = std::make_unique<FileSource>(volumes_, *file, *plan, count);
    return Status::Success();
}

}  // namespace cabinet
}  // namespace setupreader
