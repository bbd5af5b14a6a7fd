// Reading a cabinet file's stored bytes at any offset, piece by piece across volumes, and framing
// its compressed blocks in them.
#include "cabinet/StoredBytes.h"

#include <algorithm>
#include <cstring>

namespace setupreader {
namespace cabinet {

namespace {

constexpr std::size_t kReadChunk = 1u << 20;

std::uint8_t RotateRight2(std::uint8_t b) { return static_cast<std::uint8_t>((b >> 2) | (b << 6)); }

void Deobfuscate(std::uint8_t* bytes, std::size_t length, std::uint64_t seed) {
    for (std::size_t i = 0; i < length; ++i, ++seed)
        bytes[i] = static_cast<std::uint8_t>(RotateRight2(bytes[i] ^ 0xD5) - seed % 0x47);
}

// A block's 16-bit length read at `at`: where its data lies, or why it cannot.
BlockPlace FramePrefixed(std::uint64_t at, const std::uint8_t lengthBytes[2], std::uint64_t size) {
    BlockPlace place;
    place.dataAt = at + 2;
    place.length = Le16(lengthBytes);
    if (place.length == 0)
        place.fault = "is empty";
    else if (place.length > size - place.dataAt)
        place.fault = "(" + std::to_string(place.length) + " bytes) runs past the end of its stored data";
    return place;
}

}  // namespace

StoredBytes::StoredBytes(VolumeSet& volumes, const std::vector<Piece>& pieces, bool obfuscated, std::string file)
    : volumes_(volumes), pieces_(pieces), obfuscated_(obfuscated), file_(std::move(file)) {
    for (const Piece& piece : pieces_) size_ += piece.length;
}

Status StoredBytes::Read(std::uint64_t offset, std::uint8_t* out, std::size_t length) {
    if (offset > size_ || length > size_ - offset) return Status::Fail("its stored data ends early");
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
    return end;
}

Status StoredBytes::ReadPiece(const Piece& piece, std::uint64_t within, std::uint8_t* out, std::size_t length) {
    ByteSource* source = volumes_.Volume(piece.volume);
    const std::string name = volumes_.VolumeName(piece.volume);
    if (source == nullptr) return Status::Fail(name + " is missing");
    if (!source->ReadAt(piece.offset + within, out, length)) {
        // The read has reached the volume's end, so its size is known now at no cost.
        if (piece.sizeUnchecked) {
            const std::uint64_t size = source->Size();
            if (piece.offset > size || piece.length > size - piece.offset)
                misplaced_ = PastVolumeEnd(file_, piece, name);
        }
        return Status::Fail("cannot read " + std::to_string(length) + " bytes of " + name + " at " +
                            Hex(piece.offset + within));
    }
    return Status::Success();
}

std::string StoredBytes::Where(std::uint64_t offset) const {
    std::size_t piece = 0;
    while (piece + 1 < pieces_.size() && offset >= pieces_[piece].length) {
        offset -= pieces_[piece].length;
        ++piece;
    }
    if (piece >= pieces_.size()) return "the end of its data";
    return volumes_.VolumeName(pieces_[piece].volume) + " at " + Hex(pieces_[piece].offset + offset);
}

Status StoredBytes::NextBlock(std::uint64_t at, BlockPlace& place) {
    place = BlockPlace();
    std::uint8_t lengthBytes[2];
    const Status status = Read(at, lengthBytes, 2);
    if (status.ok()) place = FramePrefixed(at, lengthBytes, size_);
    return status;
}

StoredStream::StoredStream(VolumeSet& volumes, const std::vector<Piece>& pieces, bool obfuscated, std::string file)
    : bytes_(volumes, pieces, obfuscated, std::move(file)) {
    // A small file's buffer is its size: thousands of small files must not each clear 1 MiB.
    buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, bytes_.Size())));
}

Status StoredStream::Read(std::uint8_t* out, std::size_t length) {
    if (length > Remaining()) return Status::Fail("its stored data ends early");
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
    // The length through the buffer: a cabinet's blocks are read back to back.
    const std::uint64_t at = position_;
    std::uint8_t lengthBytes[2];
    const Status status = Read(lengthBytes, 2);
    if (status.ok()) place = FramePrefixed(at, lengthBytes, bytes_.Size());
    return status;
}

}  // namespace cabinet
}  // namespace setupreader
