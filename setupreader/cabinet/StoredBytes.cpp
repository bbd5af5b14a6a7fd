// SPDX-License-Identifier: MIT
// Reading a cabinet file's stored bytes at any offset, piece by piece across volumes, and framing
// its compressed blocks in them.
#include "cabinet/StoredBytes.h"

#include <algorithm>
#include <cstring>

namespace setupreader {
namespace cabinet {

namespace {

constexpr std::size_t kReadChunk = 1u << 20;
// A chunk kept beside the cabinet is held to the bound of a cabinet block's 16-bit length, so
// that the inflate's buffers take either alike.
constexpr std::uint64_t kMaxChunk = 0xFFFF;
constexpr std::uint8_t kFlushMark[4] = {0x00, 0x00, 0xFF, 0xFF};

std::uint8_t RotateRight2(std::uint8_t b) { return static_cast<std::uint8_t>((b >> 2) | (b << 6)); }

void Deobfuscate(std::uint8_t* bytes, std::size_t length, std::uint64_t seed) {
    for (std::size_t i = 0; i < length; ++i, ++seed)
        bytes[i] = static_cast<std::uint8_t>(RotateRight2(bytes[i] ^ 0xD5) - seed % 0x47);
}

std::string Slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string Beside(const std::string& file, const Piece& piece) {
    return file + " lies outside the cabinet as " + Slashed(piece.outside) + " beside it";
}

bool Chunked(const std::vector<Piece>& pieces) { return !pieces.empty() && !pieces.front().outside.empty(); }

}  // namespace

StoredBytes::StoredBytes(VolumeSet& volumes, const std::vector<Piece>& pieces, bool obfuscated, std::string file)
    : volumes_(volumes), pieces_(pieces), obfuscated_(obfuscated), file_(std::move(file)) {
    for (const Piece& piece : pieces_) stored_ += piece.length;
    size_ = stored_;
    // The length on disk is a stat away; a file that is not there is told when it is read.
    if (Chunked(pieces_)) {
        if (ByteSource* source = volumes_.Beside(pieces_.front().outside)) size_ = std::min(stored_, source->Size());
    }
}

std::string StoredBytes::CutWords() const {
    return Beside(file_, pieces_.front()) + ", which holds " + std::to_string(size_) + " bytes, fewer than its " +
           std::to_string(stored_) + " stored bytes";
}

Status StoredBytes::SizeMismatch(std::uint64_t inflated, std::uint64_t declared) const {
    if (Cut())
        return Status::Fail(CutWords() + ", and they inflate to " + std::to_string(inflated) + " of its " +
                            std::to_string(declared) + " bytes: inflating stopped at " + Where(size_));
    return Status::Fail(file_ + " came out at " + std::to_string(inflated) + " bytes, not the declared " +
                        std::to_string(declared));
}

Status StoredBytes::PastDeclaredSize(std::uint64_t at, std::uint64_t declared) const {
    return BlockFailed(at, "inflates past the declared size of " + file_ + " (" + std::to_string(declared) + " bytes)");
}

Status StoredBytes::ReadFailed(const std::string& why) const { return Status::Fail("reading " + file_ + ": " + why); }

Status StoredBytes::Read(std::uint64_t offset, std::uint8_t* out, std::size_t length) {
    if (offset > size_ || length > size_ - offset) return ReadFailed("its stored data ends early");
    std::uint8_t* const begin = out;
    const std::size_t total = length;
    const std::uint64_t seed = offset;
    std::uint64_t pieceStart = 0;
    for (const Piece& piece : pieces_) {
        if (length == 0) break;
        if (offset >= pieceStart + piece.length) {
            pieceStart += piece.length;
            continue;
        }
        const std::uint64_t within = offset - pieceStart;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(length, piece.length - within));
        const Status status = ReadPiece(piece, within, out, take);
        if (!status.ok()) return status;
        out += take;
        offset += take;
        length -= take;
        pieceStart += piece.length;
    }
    if (obfuscated_) Deobfuscate(begin, total, seed);
    return Status::Success();
}

std::uint64_t StoredBytes::PieceEnd(std::uint64_t offset) const {
    std::uint64_t end = 0;
    for (const Piece& piece : pieces_) {
        end += piece.length;
        if (offset < end) break;
    }
    return std::min(end, size_);
}

Status StoredBytes::ReadPiece(const Piece& piece, std::uint64_t within, std::uint8_t* out, std::size_t length) {
    const bool outside = !piece.outside.empty();
    ByteSource* source = outside ? volumes_.Beside(piece.outside) : volumes_.Volume(piece.volume);
    const std::string name = outside ? Slashed(piece.outside) : volumes_.VolumeName(piece.volume);
    const std::string beside = Beside(file_, piece);
    if (source == nullptr) {
        if (!outside) return ReadFailed(name + " is missing");
        return Status::Fail(beside + ", which is not there");
    }
    if (source->ReadAt(piece.offset + within, out, length)) return Status::Success();
    // The read has reached the file's end, so its size is known now at no cost. A file beside the
    // cabinet may hold more than its stored bytes, never fewer.
    if (outside || piece.sizeUnchecked) {
        const std::uint64_t size = source->Size();
        if (piece.offset > size || piece.length > size - piece.offset)
            return Status::Fail(outside ? beside + ", which holds " + std::to_string(size) + " bytes, fewer than its " +
                                              std::to_string(piece.length) + " stored bytes"
                                        : PastVolumeEnd(file_, piece, name));
    }
    return ReadFailed("cannot read " + std::to_string(length) + " bytes of " + name + " at " +
                      Hex(piece.offset + within));
}

std::string StoredBytes::Where(std::uint64_t offset) const {
    std::size_t piece = 0;
    while (piece + 1 < pieces_.size() && offset >= pieces_[piece].length) {
        offset -= pieces_[piece].length;
        ++piece;
    }
    if (piece >= pieces_.size()) return "the end of its data";
    const Piece& p = pieces_[piece];
    const std::string name =
        p.outside.empty() ? volumes_.VolumeName(p.volume) : Slashed(p.outside) + " beside the cabinet";
    return name + " at " + Hex(p.offset + offset);
}

Status StoredBytes::NextBlock(std::uint64_t at, BlockPlace& place) {
    place = BlockPlace();
    if (Chunked(pieces_)) return FindChunkEnd(at, place);
    std::uint8_t lengthBytes[2];
    const Status status = Read(at, lengthBytes, 2);
    return status.ok() ? FramePrefixed(at, lengthBytes, place) : status;
}

Status StoredBytes::FramePrefixed(std::uint64_t at, const std::uint8_t lengthBytes[2], BlockPlace& place) const {
    place.dataAt = at + 2;
    place.length = Le16(lengthBytes);
    if (place.length == 0) return BlockFailed(at, "is empty");
    if (place.length > size_ - place.dataAt)
        return BlockFailed(at, "(" + std::to_string(place.length) + " bytes) runs past the end of its stored data");
    return Status::Success();
}

Status StoredBytes::BlockFailed(std::uint64_t at, const std::string& how) const {
    const std::string words = "compressed block of " + file_ + " at " + Where(at) + " " + how;
    return Status::Fail(Cut() ? CutWords() + "; " + words : words);
}

// A flush mark may also occur inside a chunk's compressed data. The chunk after a real one
// begins with a deflate block that is not the final one, whose first bit is 0: a mark followed by
// a byte with that bit set lies inside the chunk (unshield tells them apart alike). A mark taken
// wrongly still cannot pass for data: the block's inflate then ends in mid-stream.
Status StoredBytes::FindChunkEnd(std::uint64_t at, BlockPlace& place) {
    place.dataAt = at;
    const std::size_t span = static_cast<std::size_t>(std::min<std::uint64_t>(size_ - at, kMaxChunk + 1));
    std::vector<std::uint8_t> bytes(span);
    const Status status = Read(at, bytes.data(), span);
    if (!status.ok()) return status;
    const std::size_t longest = std::min<std::size_t>(span, kMaxChunk);
    for (std::size_t end = sizeof kFlushMark; end <= longest; ++end) {
        if (std::memcmp(bytes.data() + end - sizeof kFlushMark, kFlushMark, sizeof kFlushMark) != 0) continue;
        if (at + end == size_ || (end < span && (bytes[end] & 1) == 0)) {
            place.length = end;
            return Status::Success();
        }
    }
    // A cut stream's last chunk lost its flush mark, or part of it, to the cut: it is the rest.
    if (at + span == size_ && span <= kMaxChunk && Cut()) {
        place.length = span;
        return Status::Success();
    }
    return BlockFailed(at, span <= kMaxChunk
                               ? "ends without a flush point (00 00 FF FF)"
                               : "has no flush point (00 00 FF FF) within " + std::to_string(kMaxChunk) + " bytes");
}

StoredStream::StoredStream(VolumeSet& volumes, const std::vector<Piece>& pieces, bool obfuscated, std::string file)
    : bytes_(volumes, pieces, obfuscated, std::move(file)) {
    // A small file's buffer is its size: thousands of small files must not each clear 1 MiB.
    buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, bytes_.Size())));
}

Status StoredStream::Read(std::uint8_t* out, std::size_t length) {
    if (length > Remaining()) return bytes_.ReadFailed("its stored data ends early");
    while (length > 0) {
        if (position_ == bufferStart_ + bufferEnd_) {
            // A refill stops at its piece's end: the blocks before a volume that fails to read are
            // all inflated and written before the failure is told.
            const std::size_t take = static_cast<std::size_t>(
                std::min<std::uint64_t>(buffer_.size(), bytes_.PieceEnd(position_) - position_));
            const Status status = bytes_.Read(position_, buffer_.data(), take);
            if (!status.ok()) return status;
            bufferStart_ = position_;
            bufferEnd_ = take;
        }
        const std::size_t at = static_cast<std::size_t>(position_ - bufferStart_);
        const std::size_t take = std::min(length, bufferEnd_ - at);
        std::memcpy(out, buffer_.data() + at, take);
        out += take;
        position_ += take;
        length -= take;
    }
    return Status::Success();
}

Status StoredStream::NextBlock(BlockPlace& place) {
    if (Chunked(bytes_.Pieces())) return bytes_.NextBlock(position_, place);
    // The length through the buffer: a cabinet's blocks are read back to back.
    const std::uint64_t at = position_;
    std::uint8_t lengthBytes[2];
    const Status status = Read(lengthBytes, 2);
    return status.ok() ? bytes_.FramePrefixed(at, lengthBytes, place) : status;
}

}  // namespace cabinet
}  // namespace setupreader
