// SPDX-License-Identifier: MIT
// One cabinet file's content read at any offset: the stored bytes found through the file's
// pieces, and for a compressed file only the blocks a read needs inflated. The blocks inflate on
// their own (the parallel extraction relies on that too), but how much each inflates to is known
// only once it has been: the content offsets are learnt from both ends, forward from the file's
// start and backward from its declared end, so that the zip's tail and an entry near the start
// cost a few blocks each. Nothing is guessed: a block is placed only where the sizes of every
// block between it and an end are known.
#include "cabinet/BlockInflate.h"
#include "cabinet/CabinetInternal.h"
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

class FileSource : public ByteSource {
public:
    FileSource(VolumeSet& volumes, const CabinetFile& file, const DataPlan& plan, CabinetReadLog* count)
        : pieces_(plan.pieces),
          what_("file " + std::to_string(file.index) + " (" + file.Path() + ")"),
          stored_(volumes, pieces_, file.obfuscated, what_),
          compressed_(file.compressed),
          size_(file.expandedSize),
          count_(count) {}
    std::uint64_t Size() const override { return size_; }

    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
        if (offset > size_ || length > size_ - offset) return false;
        auto* out = static_cast<std::uint8_t*>(buffer);
        if (!compressed_) {
            if (stored_.Cut()) return Failed(stored_.CutWords());
            if (stored_.Size() != size_)
                return Failed(what_ + " holds " + std::to_string(stored_.Size()) + " stored bytes, not its " +
                              std::to_string(size_));
            const Status status = stored_.Read(offset, out, length);
            return status.ok() || ReadFailed(status);
        }
        if (!indexed_ && !BuildIndex()) return false;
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

    // Tells the caller why a read failed, in the words the extraction gives, and fails it.
    bool Failed(const std::string& why) {
        if (count_) count_->failure = why;
        return false;
    }
    bool ReadFailed(const Status& status) {
        return Failed(!stored_.Misplaced().empty() ? stored_.Misplaced() : "reading " + what_ + ": " + status.message);
    }
    bool BlockFailed(const Block& block, const std::string& how) {
        const std::string words = "compressed block of " + what_ + " at " + stored_.Where(block.start) + " " + how;
        return Failed(stored_.Cut() ? stored_.CutWords() + "; " + words : words);
    }
    // A cut stream whose blocks, all inflated, do not give the declared size.
    bool CutShort(std::uint64_t inflated) {
        return Failed(stored_.CutWords() + ", and they inflate to " + std::to_string(inflated) + " of its " +
                      std::to_string(size_) + " bytes: inflating stopped at " + stored_.Where(stored_.Size()));
    }

    // The blocks' places in the stored stream. Only their framing is read (a cabinet block's two
    // length bytes), never the blocks themselves.
    bool BuildIndex() {
        indexed_ = true;
        for (std::uint64_t at = 0; at < stored_.Size();) {
            BlockPlace place;
            const Status status = stored_.NextBlock(at, place);
            if (!status.ok()) return ReadFailed(status);
            const Block block{at, place.dataAt, static_cast<std::uint16_t>(place.length)};
            if (!place.fault.empty()) return BlockFailed(block, place.fault);
            if (blocks_.size() == kMaxIndexedBlocks) return Failed(what_ + " has more blocks than a file may");
            blocks_.push_back(block);
            at = place.dataAt + place.length;
        }
        backFirst_ = blocks_.size();
        return true;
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
            if (frontCount_ == backFirst_) return stored_.Cut() ? CutShort(frontBytes_ + backBytes_) : false;
            // A cut stream's last block gives what the cut left of it: the blocks are placed from
            // the start only, where what they give is known to be the file's.
            const bool forward = stored_.Cut() || offset - frontBytes_ <= (size_ - backBytes_) - offset;
            const std::size_t next = forward ? frontCount_ : backFirst_ - 1;
            const std::vector<std::uint8_t>* data = Inflated(next);
            if (data != nullptr && data->size() > size_ - frontBytes_ - backBytes_ && stored_.Cut())
                return BlockFailed(blocks_[next], "inflates past the declared size of " + what_ + " (" +
                                                      std::to_string(size_) + " bytes)");
            if (data == nullptr || data->size() > size_ - frontBytes_ - backBytes_) return false;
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
            Failed("cannot start inflating " + what_);
            return nullptr;
        }
        const Block& b = blocks_[block];
        std::vector<std::uint8_t> input(b.length + kBlockTrailer);
        const Status status = stored_.Read(b.at, input.data(), b.length);
        if (!status.ok()) {
            ReadFailed(status);
            return nullptr;
        }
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
            BlockFailed(b, BlockEndProblem(outcome));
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

    bool indexed_ = false;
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

Status CabinetImpl::OpenCabinetFileSource(const CabinetFile& requested, CabinetReadLog* count,
                                          std::unique_ptr<ByteSource>& out) {
    out.reset();
    if (requested.index >= files_.size())
        return Status::Fail("the cabinet has no file " + std::to_string(requested.index));
    const CabinetFile& file = files_[requested.index];
    const DataPlan& plan = plans_[requested.index];
    if (!plan.problem.ok()) return plan.problem;
    out = std::make_unique<FileSource>(volumes_, file, plan, count);
    return Status::Success();
}

}  // namespace cabinet
}  // namespace setupreader
