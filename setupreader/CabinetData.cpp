// Extracting a cabinet file: its stored bytes read piece by piece across volumes, de-obfuscated,
// inflated block by block (each block a 16-bit length and a raw deflate stream) with the output
// bounded, and checked against the declared size and the MD5.
#include "setupreader/CabinetInternal.h"
#include "setupreader/DigestWorker.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace setupreader {
namespace cabinet {

namespace {

constexpr std::size_t kReadChunk = 1u << 20;
// Large, so that the output is handed to the MD5 thread seldom: under Wine waking a thread
// through a condition variable costs about a millisecond, and at 256 KiB a hand-over that cost
// halved the throughput of the inflate it runs beside.
constexpr std::size_t kWriteChunk = 1u << 22;

std::uint8_t RotateRight2(std::uint8_t b) { return static_cast<std::uint8_t>((b >> 2) | (b << 6)); }

// The stored bytes of one file as one sequential stream over its pieces. Obfuscated files are
// scrambled byte by byte with a counter that runs over the whole stored stream (the block
// lengths included) from 0 at the file's start, across volume boundaries.
class StoredStream {
public:
    StoredStream(VolumeSet& volumes, const std::vector<Piece>& pieces, bool obfuscated)
        : volumes_(volumes), pieces_(pieces), obfuscated_(obfuscated), buffer_(kReadChunk) {
        for (const Piece& piece : pieces_) remaining_ += piece.length;
    }

    std::uint64_t Remaining() const { return remaining_; }

    // Where the next byte comes from: cheap to take, put into words only for a message.
    struct Mark {
        std::size_t piece;
        std::uint64_t consumed;  // bytes of that piece already taken
    };
    Mark Here() const { return {piece_, withinPiece_ - (bufferEnd_ - bufferAt_)}; }
    std::string Where(Mark mark) const {
        std::size_t piece = mark.piece;
        std::uint64_t within = mark.consumed;
        while (piece + 1 < pieces_.size() && within >= pieces_[piece].length) {
            within -= pieces_[piece].length;
            ++piece;
        }
        if (piece >= pieces_.size()) return "the end of its data";
        return VolumeName(pieces_[piece].volume) + " at " + Hex(pieces_[piece].offset + within);
    }

    Status Read(std::uint8_t* out, std::size_t length) {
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
        return Status::Ok();
    }

    // The next `length` bytes in place when the buffer holds them whole (no copy), else null.
    const std::uint8_t* Borrow(std::size_t length) {
        if (length > remaining_ || bufferEnd_ - bufferAt_ < length) return nullptr;
        const std::uint8_t* bytes = buffer_.data() + bufferAt_;
        bufferAt_ += length;
        remaining_ -= length;
        return bytes;
    }

private:
    Status Refill() {
        while (piece_ < pieces_.size() && withinPiece_ == pieces_[piece_].length) {
            ++piece_;
            withinPiece_ = 0;
        }
        if (piece_ == pieces_.size()) return Status::Fail("its stored data ends early");
        const Piece& piece = pieces_[piece_];
        ByteSource* source = volumes_.Volume(piece.volume);
        if (source == nullptr) return Status::Fail(VolumeName(piece.volume) + " is missing");
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), piece.length - withinPiece_));
        if (!source->ReadAt(piece.offset + withinPiece_, buffer_.data(), take))
            return Status::Fail("cannot read " + std::to_string(take) + " bytes of " + VolumeName(piece.volume) + " at " +
                                Hex(piece.offset + withinPiece_));
        if (obfuscated_) Deobfuscate(buffer_.data(), take);
        withinPiece_ += take;
        bufferAt_ = 0;
        bufferEnd_ = take;
        return Status::Ok();
    }

    void Deobfuscate(std::uint8_t* bytes, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i, ++seed_)
            bytes[i] = static_cast<std::uint8_t>(RotateRight2(bytes[i] ^ 0xD5) - seed_ % 0x47);
    }

    VolumeSet& volumes_;
    const std::vector<Piece>& pieces_;
    const bool obfuscated_;
    std::vector<std::uint8_t> buffer_;
    std::size_t bufferAt_ = 0;
    std::size_t bufferEnd_ = 0;
    std::size_t piece_ = 0;
    std::uint64_t withinPiece_ = 0;
    std::uint64_t remaining_ = 0;
    std::uint64_t seed_ = 0;
};

// Output is gathered into large writes. Two buffers take turns: while one is being filled the
// MD5 worker hashes the other, which was written out just before.
class Output {
public:
    Output(ByteSink& sink, const std::function<void(std::uint64_t)>& onBytes, bool digest)
        : sink_(sink), onBytes_(onBytes) {
        buffers_[0].resize(kWriteChunk);
        buffers_[1].resize(kWriteChunk);
        if (digest) digest_.reset(new DigestWorker);
    }

    std::uint8_t* Space() { return buffers_[current_].data() + fill_; }
    std::size_t Room() const { return kWriteChunk - fill_; }
    std::uint64_t Written() const { return written_; }
    void Produced(std::size_t length) {
        fill_ += length;
        written_ += length;
    }
    bool Flush() {
        if (fill_ == 0) return true;
        const std::uint8_t* full = buffers_[current_].data();
        if (!sink_.Write(full, fill_)) return false;
        if (onBytes_) onBytes_(fill_);
        if (digest_) digest_->Submit(full, fill_);  // waits until the worker let go of the other buffer
        current_ ^= 1;
        fill_ = 0;
        return true;
    }
    bool Digest(Md5Digest& digest) { return digest_ && digest_->Finish(digest); }

private:
    ByteSink& sink_;
    const std::function<void(std::uint64_t)>& onBytes_;
    std::vector<std::uint8_t> buffers_[2];
    int current_ = 0;
    std::size_t fill_ = 0;
    std::uint64_t written_ = 0;
    std::unique_ptr<DigestWorker> digest_;
};

struct Inflater {
    z_stream stream{};
    bool ready = false;
    Inflater() { ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

}  // namespace

Status CabinetImpl::Extract(const CabinetFile& requested, ByteSink& sink,
                            const std::function<void(std::uint64_t)>& onBytes) {
    if (requested.index >= files_.size()) return Status::Fail("the cabinet has no file " + std::to_string(requested.index));
    // The cabinet's own record of the file counts, not the caller's copy.
    const CabinetFile& file = files_[requested.index];
    const DataPlan& plan = plans_[requested.index];
    const std::string what = "file " + std::to_string(file.index) + " (" + file.Path() + ")";
    if (!plan.problem.empty()) return Status::Fail(plan.problem);

    StoredStream stored(volumes_, plan.pieces, file.obfuscated);
    Output output(sink, onBytes, file.hasMd5);
    const auto readFailed = [&](const Status& status) { return Status::Fail("reading " + what + ": " + status.message); };
    const auto writeFailed = [&] { return Status::Fail("cannot write " + what); };

    if (!file.compressed) {
        while (stored.Remaining() > 0) {
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(stored.Remaining(), output.Room()));
            const Status status = stored.Read(output.Space(), take);
            if (!status.ok()) return readFailed(status);
            output.Produced(take);
            if (!output.Flush()) return writeFailed();
        }
    } else {
        Inflater inflater;
        if (!inflater.ready) return Status::Fail("cannot start inflating " + what);
        std::vector<std::uint8_t> block(0x10000);
        while (stored.Remaining() > 0) {
            // Positions for messages are put into words only when something fails.
            const StoredStream::Mark blockStart = stored.Here();
            const auto blockAt = [&] { return stored.Where(blockStart); };
            std::uint8_t lengthBytes[2];
            Status status = stored.Read(lengthBytes, 2);
            if (!status.ok()) return readFailed(status);
            const std::size_t length = Get16(lengthBytes);
            if (length == 0) return Status::Fail("compressed block of " + what + " at " + blockAt() + " is empty");
            if (length > stored.Remaining())
                return Status::Fail("compressed block of " + what + " at " + blockAt() + " (" + std::to_string(length) +
                                    " bytes) runs past the end of its stored data");
            const std::uint8_t* input = stored.Borrow(length);
            if (input == nullptr) {
                status = stored.Read(block.data(), length);
                if (!status.ok()) return readFailed(status);
                input = block.data();
            }

            if (output.Room() <= kMaxBlockOutput && !output.Flush()) return writeFailed();
            const std::uint64_t left = file.expandedSize - std::min(file.expandedSize, output.Written());
            const std::size_t bound = static_cast<std::size_t>(std::min<std::uint64_t>(kMaxBlockOutput, left));
            const auto pastWhat = [&] {
                return bound == kMaxBlockOutput ? std::string("past the 64 KiB a block may hold")
                                                : "past the declared size of " + what + " (" +
                                                      std::to_string(file.expandedSize) + " bytes)";
            };
            z_stream& z = inflater.stream;
            if (inflateReset(&z) != Z_OK) return Status::Fail("cannot restart inflating " + what);
            z.next_in = const_cast<Bytef*>(input);
            z.avail_in = static_cast<uInt>(length);
            std::size_t produced = 0;
            for (;;) {
                // With the bound reached, one more byte of room tells whether the block wants
                // to go on: it must not.
                std::uint8_t probe = 0;
                const bool probing = produced == bound;
                z.next_out = probing ? &probe : output.Space() + produced;
                z.avail_out = probing ? 1u : static_cast<uInt>(bound - produced);
                const uInt before = z.avail_out;
                const int result = inflate(&z, Z_NO_FLUSH);
                const std::size_t got = before - z.avail_out;
                if (probing && got > 0)
                    return Status::Fail("compressed block of " + what + " at " + blockAt() + " inflates " + pastWhat());
                produced += got;
                if (result == Z_STREAM_END) break;
                if (result != Z_OK && result != Z_BUF_ERROR)
                    return Status::Fail("compressed block of " + what + " at " + blockAt() + " is damaged (" +
                                        (z.msg != nullptr ? z.msg : "inflate error " + std::to_string(result)) + ")");
                if (z.avail_in == 0 && (z.avail_out > 0 || probing)) {
                    // All input used without a final block: acceptable only when it stopped
                    // at a block boundary (a block ended by a flush), not in mid-block.
                    if ((z.data_type & 128) == 0)
                        return Status::Fail("compressed block of " + what + " at " + blockAt() + " ends in mid-stream");
                    break;
                }
                if (result == Z_BUF_ERROR && got == 0 && !probing)
                    return Status::Fail("compressed block of " + what + " at " + blockAt() + " makes no progress");
            }
            output.Produced(produced);
            if (output.Room() <= kMaxBlockOutput && !output.Flush()) return writeFailed();
        }
        if (!output.Flush()) return writeFailed();
    }

    if (output.Written() != file.expandedSize)
        return Status::Fail(what + " came out at " + std::to_string(output.Written()) + " bytes, not the declared " +
                            std::to_string(file.expandedSize));
    if (file.hasMd5) {
        Md5Digest digest{};
        if (!output.Digest(digest)) return Status::Fail("cannot compute the MD5 of " + what);
        if (digest != file.md5) return Status::Fail("MD5 of " + what + " does not match the cabinet's");
    }
    return Status::Ok();
}

}  // namespace cabinet
}  // namespace setupreader
