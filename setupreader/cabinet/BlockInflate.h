// SPDX-License-Identifier: MIT
// Inflating one compressed cabinet block whole: a raw deflate stream of at most 64 KiB out, which
// ends with a final deflate block or at a flush point. The one rule for the extraction's pool and
// the random-access source alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct libdeflate_decompressor;
struct z_stream_s;

namespace setupreader {
namespace cabinet {

// How a block's inflate ended, found by a worker; put into words, in file order, by the reader.
enum class BlockEnd { kOk, kPastLimit, kDamaged, kMidStream, kNoProgress, kCannotRestart };

// A block's input is lent with this many bytes of room after it: the inflate puts an empty final
// stored block there for the time of the call and gives the bytes back.
constexpr std::size_t kBlockTrailer = 5;

struct BlockOutcome {
    BlockEnd end = BlockEnd::kOk;
    // Bytes written to `out`; past the limit, one more than it holds (the byte that did not fit).
    std::size_t produced = 0;
    std::string damage;   // what zlib found wrong with a damaged block
    bool byZlib = false;  // libdeflate could not take the block whole: zlib's verdict and bytes
};

// What is wrong with a block whose inflate did not end whole ("is damaged (invalid block type)"),
// in the words the extraction and the random-access source both give; empty when it ended whole.
std::string BlockEndProblem(const BlockOutcome& outcome);

// One per thread. libdeflate inflates every block that ends whole, in one call; zlib is asked
// only about a block libdeflate cannot take whole, and its verdict stands: why a damaged block is
// damaged, and the rare block that ends at an unaligned block boundary (no flush), which only a
// streaming inflater can take.
class BlockInflater {
public:
    BlockInflater();
    ~BlockInflater();
    BlockInflater(const BlockInflater&) = delete;
    BlockInflater& operator=(const BlockInflater&) = delete;

    // False when libdeflate's state could not be made: nothing can be inflated.
    bool Ready() const { return deflate_ != nullptr; }

    // Inflates `length` bytes at `input` (with kBlockTrailer bytes of room after them) into `out`,
    // which holds `capacity` bytes (at most 64 KiB: a block may not inflate past that).
    BlockOutcome Inflate(std::uint8_t* input, std::size_t length, std::uint8_t* out, std::size_t capacity);

    // The same block through zlib alone: the reference the tests hold libdeflate's bytes against.
    BlockOutcome InflateWithZlib(const std::uint8_t* input, std::size_t length, std::uint8_t* out,
                                 std::size_t capacity);

private:
    libdeflate_decompressor* deflate_ = nullptr;
    z_stream_s* zlib_ = nullptr;  // made the first time a block needs it
};

}  // namespace cabinet
}  // namespace setupreader
