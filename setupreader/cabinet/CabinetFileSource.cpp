// One cabinet file's content read at any offset: the stored bytes found through the file's
// pieces, and for a compressed file only the blocks a read needs inflated. The blocks inflate on
// their own (the parallel extraction relies on that too), but how much each inflates to is known
// only once it has been: the content offsets are learnt from both ends, forward from the file's
// start and backward from its declared end, so that the zip's tail and an entry near the start
// cost a few blocks each. Nothing is guessed: a block is placed only where the sizes of every
// block between it and an end are known.
#include "cabinet/BlockInflate.h"
#include "cabinet/CabinetInternal.h"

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
    FileSource(VolumeSet& volumes, const CabinetFile& file, const DataPlan& plan, InflateCount* count)
        : volumes_(volumes),
          pieces_(plan.pieces),
          obfuscated_(file.obfuscated),
          compressed_(file.compressed),
          size_(file.expandedSize),
          count_(count) {
        for (const Piece& piece : pieces_) stored_ += piece.length;
    }
    std::uint64_t Size() const override { return size_; }

    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
        if (offset > size_ || length > size_ - offset) return false;
        auto* out = static_cast<std::uint8_t*>(buffer);
        if (!compressed_) return stored_ == size_ && ReadStored(offset, out, length);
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
        std::uint64_t at = 0;  // of its deflate stream in the stored bytes
        std::uint16_t length = 0;
    };

    // Stored bytes at an offset of the file's stored stream, across its pieces, unscrambled:
    // the obfuscation's counter is the offset in that stream.
    bool ReadStored(std::uint64_t offset, std::uint8_t* out, std::size_t length) {
        if (offset > stored_ || length > stored_ - offset) return false;
        std::uint64_t seed = offset;
        std::uint64_t pieceStart = 0;
        for (const Piece& piece : pieces_) {
            if (length == 0) break;
            if (offset >= pieceStart + piece.length) {
                pieceStart += piece.length;
                continue;
            }
            const std::uint64_t within = offset - pieceStart;
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(length, piece.length - within));
            ByteSource* volume = volumes_.Volume(piece.volume);
            if (volume == nullptr || !volume->ReadAt(piece.offset + within, out, take)) return false;
            if (obfuscated_)
                for (std::size_t i = 0; i < take; ++i, ++seed) {
                    const std::uint8_t b = out[i] ^ 0xD5;
                    out[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>((b >> 2) | (b << 6)) - seed % 0x47);
                }
            out += take;
            offset += take;
            length -= take;
            pieceStart += piece.length;
        }
        return length == 0;
    }

    // The blocks' places in the stored stream: each a 16-bit length and that many bytes. Only
    // the lengths are read, two bytes each, never the blocks themselves.
    bool BuildIndex() {
        indexed_ = true;
        for (std::uint64_t at = 0; at < stored_;) {
            std::uint8_t lengthBytes[2];
            if (stored_ - at < 2 || !ReadStored(at, lengthBytes, 2)) return false;
            const std::uint16_t length = Le16(lengthBytes);
            if (length == 0 || length > stored_ - at - 2 || blocks_.size() == kMaxIndexedBlocks) return false;
            blocks_.push_back({at + 2, length});
            at += 2 + std::uint64_t(length);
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
            if (frontCount_ == backFirst_) return false;  // every block inflated, the size not reached
            const bool forward = offset - frontBytes_ <= (size_ - backBytes_) - offset;
            const std::size_t next = forward ? frontCount_ : backFirst_ - 1;
            const std::vector<std::uint8_t>* data = Inflated(next);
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
        if (!inflater_.Ready()) return nullptr;
        const Block& b = blocks_[block];
        std::vector<std::uint8_t> input(b.length + kBlockTrailer);
        if (!ReadStored(b.at, input.data(), b.length)) return nullptr;
        std::vector<std::uint8_t> output(kMaxBlockOutput);
        const BlockOutcome outcome = inflater_.Inflate(input.data(), b.length, output.data(), output.size());
        if (count_) {
            ++count_->blocks;
            count_->storedBytes += b.length;
        }
        // A block may end at a flush point without a final deflate block, as the extraction allows:
        // both take the block through the same inflater.
        if (outcome.end != BlockEnd::kOk) return nullptr;
        output.resize(outcome.produced);
        if (cache_.size() == kCachedBlocks) cache_.pop_back();
        cache_.emplace_front(block, std::move(output));
        return &cache_.front().second;
    }

    VolumeSet& volumes_;
    const std::vector<Piece> pieces_;
    const bool obfuscated_;
    const bool compressed_;
    const std::uint64_t size_;
    InflateCount* count_;
    std::uint64_t stored_ = 0;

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

Status CabinetImpl::OpenCabinetFileSource(const CabinetFile& requested, InflateCount* count,
                                          std::unique_ptr<ByteSource>& out) {
    out.reset();
    if (requested.index >= files_.size())
        return Status::Fail("the cabinet has no file " + std::to_string(requested.index));
    const CabinetFile& file = files_[requested.index];
    const DataPlan& plan = plans_[requested.index];
    if (!plan.problem.empty()) return Status::Fail(plan.problem);
    out = std::make_unique<FileSource>(volumes_, file, plan, count);
    return Status::Success();
}

}  // namespace cabinet
}  // namespace setupreader
