// SPDX-License-Identifier: MIT
// One cabinet file's stored bytes, read at any offset of its stored stream across its pieces and
// volumes and de-obfuscated as they are read; where its blocks lie in them; and a forward reader
// over them for the extraction.
#pragma once

#include "cabinet/CabinetInternal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace setupreader {
namespace cabinet {

// Where one compressed block lies in a file's stored stream.
struct BlockPlace {
    std::uint64_t dataAt = 0;  // its deflate data
    std::uint64_t length = 0;
};

// Obfuscated files are scrambled byte by byte with a counter that runs over the whole stored
// stream (the block lengths included) from 0 at the file's start, across volume boundaries: the
// counter is the offset in that stream, so any offset can be read on its own.
class StoredBytes {
public:
    // `file` names the file in messages ("file 3 (Disk1\\rom.zip)").
    StoredBytes(VolumeSet& volumes, const std::vector<Piece>& pieces, bool obfuscated, std::string file);

    // The stream's length: the stored size, or fewer bytes when the file beside the cabinet is cut
    // short (Cut()).
    std::uint64_t Size() const { return size_; }
    const std::vector<Piece>& Pieces() const { return pieces_; }
    // A file kept beside the cabinet may be shorter on disk than its stored bytes: CD-era sets
    // cut each such file at its expanded size, which for a small file that deflate made larger
    // loses the end of its last flush mark. Its stream is then the bytes there are, and the
    // last chunk is whatever follows the last flush mark among them.
    bool Cut() const { return size_ < stored_; }
    // "file 5 (USERS.INI) lies outside the cabinet as USERS.INI beside it, which holds 33 bytes,
    // fewer than its 38 stored bytes": the start of every refusal of a cut stream.
    std::string CutWords() const;
    // A file whose data comes out at `inflated` bytes, not its `declared` size: "file 3 (rom.zip)
    // came out at 100 bytes, not the declared 120", or for a cut stream its words and where
    // inflating stopped.
    Status SizeMismatch(std::uint64_t inflated, std::uint64_t declared) const;
    // The block at `at` inflates to more than is left of the `declared` size: BlockFailed's
    // words, "inflates past the declared size of file 3 (rom.zip) (120 bytes)".
    Status PastDeclaredSize(std::uint64_t at, std::uint64_t declared) const;
    // Whether the block whose data starts at `dataAt` and runs `length` bytes is the last of a
    // cut stream: it may end in mid-stream, where the cut fell.
    bool EndsAtCut(std::uint64_t dataAt, std::uint64_t length) const { return Cut() && dataAt + length == size_; }
    // Where the piece holding `offset` ends, as an offset of the stream.
    std::uint64_t PieceEnd(std::uint64_t offset) const;
    // A failed read says why as the extraction tells it: "reading file 3 (rom.zip): cannot read
    // 512 bytes of data2.cab at 0x54", or, when a piece turned out on reading not to be where the
    // plan put it (past the end of a volume whose size was not known then, or not there beside
    // the cabinet), that.
    Status Read(std::uint64_t offset, std::uint8_t* out, std::size_t length);
    // "reading file 3 (rom.zip): " and why.
    Status ReadFailed(const std::string& why) const;
    // "data1.cab at 0x1F400": where a byte of the stream lies, for messages.
    std::string Where(std::uint64_t offset) const;

    // The compressed block that starts at `at`. A cabinet's blocks carry their 16-bit length
    // before their deflate data; a file kept beside the cabinet is chunks without lengths, each
    // ending at a flush point (00 00 FF FF). Fails as Read does, or with BlockFailed's words for a
    // block that cannot be framed.
    Status NextBlock(std::uint64_t at, BlockPlace& place);
    // The block whose 16-bit length, read at `at`, is `lengthBytes`: where its data lies in the
    // stream, or why it cannot lie there.
    Status FramePrefixed(std::uint64_t at, const std::uint8_t lengthBytes[2], BlockPlace& place) const;
    // "compressed block of file 3 (rom.zip) at data1.cab at 0x1F400 " and how it failed, after the
    // words of a cut stream for one.
    Status BlockFailed(std::uint64_t at, const std::string& how) const;

private:
    Status ReadPiece(const Piece& piece, std::uint64_t within, std::uint8_t* out, std::size_t length);
    Status FindChunkEnd(std::uint64_t at, BlockPlace& place);

    VolumeSet& volumes_;
    const std::vector<Piece>& pieces_;
    const bool obfuscated_;
    const std::string file_;
    std::uint64_t stored_ = 0;
    std::uint64_t size_ = 0;
};

// The stored bytes read forward a chunk at a time, for the extraction.
class StoredStream {
public:
    StoredStream(VolumeSet& volumes, const std::vector<Piece>& pieces, bool obfuscated, std::string file);

    std::uint64_t Position() const { return position_; }
    std::uint64_t Remaining() const { return bytes_.Size() - position_; }
    const StoredBytes& Bytes() const { return bytes_; }

    Status Read(std::uint8_t* out, std::size_t length);
    // The block at the current position; on success the stream stands at its deflate data.
    Status NextBlock(BlockPlace& place);

private:
    StoredBytes bytes_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t bufferStart_ = 0;  // the stream offset of buffer_[0]
    std::size_t bufferEnd_ = 0;
    std::uint64_t position_ = 0;
};

}  // namespace cabinet
}  // namespace setupreader
