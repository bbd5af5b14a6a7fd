// SPDX-License-Identifier: MIT
// A cabinet block inflated whole with libdeflate, and with zlib where libdeflate cannot take it.
#include "cabinet/BlockInflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <new>

namespace setupreader {
namespace cabinet {

namespace {

// An empty final stored block: BFINAL 1 and type 0 in the first byte, then LEN 0 and its
// complement. libdeflate takes only a whole deflate stream, one that ends with a final block,
// and InstallShield ends each block with a sync flush (an empty stored block, byte-aligned)
// instead: put after such a block, these bytes end it as a stream.
constexpr std::uint8_t kFinalStoredBlock[kBlockTrailer] = {0x01, 0x00, 0x00, 0xFF, 0xFF};

// Where a block may end, from how far libdeflate read into the block and its borrowed trailer:
// inside the block (the block carries its own final deflate block; what follows it is ignored,
// as zlib ignores it), or exactly through the trailer (the block stopped at a byte-aligned block
// boundary, a flush point). Reading part of the trailer means the block's last byte ended in
// mid-block or at an unaligned boundary: libdeflate's bytes are not the block's.
bool EndsWhole(std::size_t length, std::size_t consumed) {
    return consumed <= length || consumed == length + kBlockTrailer;
}

}  // namespace

std::string BlockEndProblem(const BlockOutcome& outcome) {
    switch (outcome.end) {
    case BlockEnd::kOk: return {};
    case BlockEnd::kPastLimit: return "inflates past the 64 KiB a block may hold";
    case BlockEnd::kDamaged: return "is damaged (" + outcome.damage + ")";
    case BlockEnd::kMidStream: return "ends in mid-stream";
    case BlockEnd::kNoProgress: return "makes no progress";
    case BlockEnd::kCannotRestart: return "cannot be inflated: the inflater cannot restart";
    }
    return "cannot be inflated";
}

BlockInflater::BlockInflater() : deflate_(libdeflate_alloc_decompressor()) {}

BlockInflater::~BlockInflater() {
    if (deflate_ != nullptr) libdeflate_free_decompressor(deflate_);
    if (zlib_ != nullptr) {
        inflateEnd(zlib_);
        delete zlib_;
    }
}

BlockOutcome BlockInflater::Inflate(std::uint8_t* input, std::size_t length, std::uint8_t* out, std::size_t capacity) {
    std::uint8_t kept[kBlockTrailer];
    std::memcpy(kept, input + length, kBlockTrailer);
    std::memcpy(input + length, kFinalStoredBlock, kBlockTrailer);
    std::size_t consumed = 0, produced = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress_ex(deflate_, input, length + kBlockTrailer, out, capacity, &consumed, &produced);
    std::memcpy(input + length, kept, kBlockTrailer);
    if (result == LIBDEFLATE_SUCCESS && EndsWhole(length, consumed)) {
        BlockOutcome outcome;
        outcome.produced = produced;
        return outcome;
    }
    // Damaged, past the limit, or an end libdeflate cannot take whole: zlib inflates the block
    // again and says which, in the words the reader has always given.
    BlockOutcome outcome = InflateWithZlib(input, length, out, capacity);
    outcome.byZlib = true;
    return outcome;
}

// At most `capacity` bytes into `out`: with that reached, one more byte of room tells whether
// the block wants to go on, which it must not.
BlockOutcome BlockInflater::InflateWithZlib(const std::uint8_t* input, std::size_t length, std::uint8_t* out,
                                            std::size_t capacity) {
    BlockOutcome block;
    if (zlib_ == nullptr) {
        zlib_ = new (std::nothrow) z_stream{};
        if (zlib_ == nullptr) {
            block.end = BlockEnd::kCannotRestart;
            return block;
        }
        if (inflateInit2(zlib_, -MAX_WBITS) != Z_OK) {
            delete zlib_;
            zlib_ = nullptr;
            block.end = BlockEnd::kCannotRestart;
            return block;
        }
    } else if (inflateReset(zlib_) != Z_OK) {
        block.end = BlockEnd::kCannotRestart;
        return block;
    }
    z_stream& z = *zlib_;
    z.next_in = const_cast<Bytef*>(input);
    z.avail_in = static_cast<uInt>(length);
    for (;;) {
        std::uint8_t probe = 0;
        const bool probing = block.produced == capacity;
        z.next_out = probing ? &probe : out + block.produced;
        z.avail_out = probing ? 1u : static_cast<uInt>(capacity - block.produced);
        const uInt before = z.avail_out;
        const int result = inflate(&z, Z_NO_FLUSH);
        const std::size_t got = before - z.avail_out;
        if (probing && got > 0) {
            block.produced += got;
            block.end = BlockEnd::kPastLimit;
            return block;
        }
        block.produced += got;
        if (result == Z_STREAM_END) return block;
        if (result != Z_OK && result != Z_BUF_ERROR) {
            block.end = BlockEnd::kDamaged;
            block.damage = z.msg != nullptr ? z.msg : "inflate error " + std::to_string(result);
            return block;
        }
        if (z.avail_in == 0 && (z.avail_out > 0 || probing)) {
            // All input used without a final block: acceptable only when it stopped at a block
            // boundary (a block ended by a flush), not in mid-block.
            if ((z.data_type & 128) == 0) block.end = BlockEnd::kMidStream;
            return block;
        }
        if (result == Z_BUF_ERROR && got == 0 && !probing) {
            block.end = BlockEnd::kNoProgress;
            return block;
        }
    }
}

}  // namespace cabinet
}  // namespace setupreader
