// The stored bytes of one cabinet file as one sequential stream over its pieces, across volumes,
// de-obfuscated as they are read.
#pragma once

#include "cabinet/CabinetInternal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace setupreader {
namespace cabinet {

// Obfuscated files are scrambled byte by byte with a counter that runs over the whole stored
// stream (the block lengths included) from 0 at the file's start, across volume boundaries.
class StoredStream {
public:
    StoredStream(VolumeSet& volumes, const std::vector<Piece>& pieces, bool obfuscated, std::string file);

    std::uint64_t Remaining() const { return remaining_; }
    // Set when a piece turned out, on reading, to run past the end of its volume: what the plan
    // would have said had the volume's size been known then.
    const std::string& PastEnd() const { return pastEnd_; }

    // Where the next byte comes from: cheap to take, put into words only for a message.
    struct Mark {
        std::size_t piece;
        std::uint64_t consumed;  // bytes of that piece already taken
    };
    Mark Here() const { return {piece_, withinPiece_ - (bufferEnd_ - bufferAt_)}; }
    std::string Where(Mark mark) const;

    Status Read(std::uint8_t* out, std::size_t length);

private:
    Status Refill();
    void Deobfuscate(std::uint8_t* bytes, std::size_t length);

    VolumeSet& volumes_;
    const std::vector<Piece>& pieces_;
    const bool obfuscated_;
    const std::string file_;
    std::string pastEnd_;
    std::vector<std::uint8_t> buffer_;
    std::size_t bufferAt_ = 0;
    std::size_t bufferEnd_ = 0;
    std::size_t piece_ = 0;
    std::uint64_t withinPiece_ = 0;
    std::uint64_t remaining_ = 0;
    std::uint64_t seed_ = 0;
};

}  // namespace cabinet
}  // namespace setupreader
