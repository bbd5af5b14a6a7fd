// Reading a cabinet file's stored bytes piece by piece across volumes, a chunk at a time.
#include "cabinet/StoredStream.h"

#include <algorithm>

namespace setupreader {
namespace cabinet {

namespace {

// Caps the buffer at 1 MiB; each refill reads at most this much, and never past the end of the
// current piece.
constexpr std::size_t kReadChunk = 1u << 20;

// Rotates the byte right by two bits: 0x01 becomes 0x40, and 0x04 becomes 0x01.
std::uint8_t RotateRight2(std::uint8_t b) { return static_cast<std::uint8_t>((b >> 2) | (b << 6)); }

}  // namespace

StoredStream::StoredStream(VolumeSet& volumes, const std::vector<Piece>& pieces, bool obfuscated, std::string file)
    : volumes_(volumes), pieces_(pieces), obfuscated_(obfuscated), file_(std::move(file)) {
    // remaining_ starts as the total of all piece lengths; Read checks each request against it and
    // lowers it as bytes are handed out.
    for (const Piece& piece : pieces_) remaining_ += piece.length;
    // A small file's buffer is its size: thousands of small files must not each clear 1 MiB.
    buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, remaining_)));
}

std::string StoredStream::Where(Mark mark) const {
    std::size_t piece = mark.piece;
    std::uint64_t within = mark.consumed;
    // Carries leftover bytes into later pieces, so a mark at a piece's end names the next piece's
    // start: for pieces of 100 and 50 bytes, {0, 120} becomes piece 1 at its offset plus 20.
    while (piece + 1 < pieces_.size() && within >= pieces_[piece].length) {
        within -= pieces_[piece].length;
        ++piece;
    }
    if (piece >= pieces_.size()) return "the end of its data";
    return volumes_.VolumeName(pieces_[piece].volume) + " at " + Hex(pieces_[piece].offset + within);
}

Status StoredStream::Read(std::uint8_t* out, std::size_t length) {
    // A request longer than what remains fails before anything is copied; a refill failure midway
    // can still leave `out` partly written.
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
    return Status::Success();
}

Status StoredStream::Refill() {
    // Skips pieces already read through, zero-length ones included, before choosing where to read.
    while (piece_ < pieces_.size() && withinPiece_ == pieces_[piece_].length) {
        ++piece_;
        withinPiece_ = 0;
    }
    if (piece_ == pieces_.size()) return Status::Fail("its stored data ends early");
    const Piece& piece = pieces_[piece_];
    ByteSource* source = volumes_.Volume(piece.volume);
    if (source == nullptr) return Status::Fail(volumes_.VolumeName(piece.volume) + " is missing");
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), piece.length - withinPiece_));
    if (!source->ReadAt(piece.offset + withinPiece_, buffer_.data(), take)) {
        if (piece.sizeUnchecked) {
            // The read has reached the volume's end, so its size is known now at no cost.
            const std::uint64_t size = source->Size();
            // Checked only after a failed read, and written as length > size - offset so the sum
            // cannot overflow.
            if (piece.offset > size || piece.length > size - piece.offset)
                pastEnd_ = PastVolumeEnd(file_, piece, volumes_.VolumeName(piece.volume));
        }
        return Status::Fail("cannot read " + std::to_string(take) + " bytes of " + volumes_.VolumeName(piece.volume) +
                            " at " + Hex(piece.offset + withinPiece_));
    }
    // seed_ runs on across refills and volumes, so each byte must pass through here exactly once,
    // in stream order.
    if (obfuscated_) Deobfuscate(buffer_.data(), take);
    withinPiece_ += take;
    bufferAt_ = 0;
    bufferEnd_ = take;
    return Status::Success();
}

void StoredStream::Deobfuscate(std::uint8_t* bytes, std::size_t length) {
    // Each byte is XORed with 0xD5, rotated, then lowered by seed_ mod 0x47.
    for (std::size_t i = 0; i < length; ++i, ++seed_)
        bytes[i] = static_cast<std::uint8_t>(RotateRight2(bytes[i] ^ 0xD5) - seed_ % 0x47);
}

}  // namespace cabinet
}  // namespace setupreader
