// SPDX-License-Identifier: MIT
// The content of a launcher's embedded files as byte sources: deobfuscated and inflated on the fly,
// without a temporary copy.
#include "launcher/Launcher.h"
#include "launcher/LauncherBytes.h"

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace setupreader::launcher {

namespace {

constexpr unsigned char kKeyPattern[4] = {0x13, 0x35, 0x86, 0x07};
constexpr std::uint64_t kObfuscationBlock = 1024;
constexpr std::size_t kInflateChunk = 64 * 1024;
// No setup file inflates past this; a stream that tries is a bomb, not a cabinet.
constexpr std::uint64_t kMaxInflated = std::uint64_t(64) << 30;

unsigned char SwapNibbles(unsigned char b) { return static_cast<unsigned char>(b << 4 | b >> 4); }

// The stored bytes of an embedded file, deobfuscated.
class StoredSource : public ByteSource {
public:
    StoredSource(std::shared_ptr<ByteSource> exe, const EmbeddedFile& file)
        : exe_(std::move(exe)),
          offset_(file.offset),
          size_(file.storedSize),
          obfuscation_(file.obfuscation),
          key_(DeriveKey(file.key)) {}

    std::uint64_t Size() const override { return size_; }

    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
        if (offset > size_ || length > size_ - offset) return false;
        if (!exe_->ReadAt(offset_ + offset, buffer, length)) return false;
        Deobfuscate(static_cast<unsigned char*>(buffer), length, offset, obfuscation_, key_);
        return true;
    }

private:
    std::shared_ptr<ByteSource> exe_;
    std::uint64_t offset_;
    std::uint64_t size_;
    Obfuscation obfuscation_;
    std::string key_;
};

// One zlib stream read forward out of its stored bytes: the only place the launcher drives zlib,
// for both the random-access source below and the one-pass copy (ReadEmbeddedContent).
class ZlibReader {
public:
    enum class State {
        kRunning,
        kEnded,       // the stream ended whole; zlib has checked its Adler-32
        kUnreadable,  // the stored bytes could not be read
        kCutShort,    // the stored bytes end before the stream does
        kDamaged,     // zlib refused the data
        kTooBig,      // the stream inflates past kMaxInflated
        kNoZlib,      // zlib could not start
    };

    // `onStored` (may be empty) is told how many stored bytes each read of them took.
    ZlibReader(ByteSource& stored, std::function<void(std::uint64_t)> onStored = {})
        : stored_(stored), onStored_(std::move(onStored)), input_(kInflateChunk) {}
    ~ZlibReader() {
        if (started_) inflateEnd(&stream_);
    }
    ZlibReader(const ZlibReader&) = delete;
    ZlibReader& operator=(const ZlibReader&) = delete;

    // Back to the stream's start; false when zlib cannot start.
    bool Restart() {
        if (started_) inflateEnd(&stream_);
        stream_ = z_stream{};
        started_ = inflateInit(&stream_) == Z_OK;
        consumed_ = 0;
        produced_ = 0;
        lastResult_ = Z_OK;
        state_ = started_ ? State::kRunning : State::kNoZlib;
        return started_;
    }

    // Inflates up to `length` bytes into `out`; fewer only when the stream ends or fails (State).
    std::size_t Read(unsigned char* out, std::size_t length) {
        std::size_t done = 0;
        while (done < length && state_ == State::kRunning) {
            if (stream_.avail_in == 0) {
                const std::size_t chunk =
                    std::size_t(std::min<std::uint64_t>(input_.size(), stored_.Size() - consumed_));
                if (chunk == 0) {
                    state_ = State::kCutShort;
                    break;
                }
                if (!stored_.ReadAt(consumed_, input_.data(), chunk)) {
                    state_ = State::kUnreadable;
                    break;
                }
                consumed_ += chunk;
                stream_.next_in = input_.data();
                stream_.avail_in = uInt(chunk);
                if (onStored_) onStored_(chunk);
            }
            const std::size_t want = std::min<std::size_t>(length - done, 1u << 30);
            stream_.next_out = out + done;
            stream_.avail_out = uInt(want);
            const int result = inflate(&stream_, Z_NO_FLUSH);
            lastResult_ = result;
            const std::size_t got = want - stream_.avail_out;
            done += got;
            produced_ += got;
            if (result == Z_STREAM_END)
                state_ = State::kEnded;
            else if (produced_ > kMaxInflated)
                state_ = State::kTooBig;
            // Z_BUF_ERROR with input left means no progress was possible: the data is refused.
            else if ((result != Z_OK && result != Z_BUF_ERROR) || (result == Z_BUF_ERROR && stream_.avail_in != 0))
                state_ = State::kDamaged;
        }
        return done;
    }

    State state() const { return state_; }
    std::uint64_t Consumed() const { return consumed_; }  // stored bytes read so far
    std::uint64_t Produced() const { return produced_; }  // bytes inflated so far
    // zlib's word on damage, or the code it returned.
    std::string Damage() const {
        return started_ && stream_.msg ? stream_.msg : "inflate error " + std::to_string(lastResult_);
    }

private:
    ByteSource& stored_;
    std::function<void(std::uint64_t)> onStored_;
    std::vector<unsigned char> input_;
    z_stream stream_{};
    bool started_ = false;
    State state_ = State::kNoZlib;
    std::uint64_t consumed_ = 0;
    std::uint64_t produced_ = 0;
    int lastResult_ = Z_OK;
};

// A zlib stream as a byte source. A read behind the current position starts over from the
// stream's beginning: the cabinet reader reads mostly forward, and keeping inflate checkpoints
// would cost memory for the rare backward read.
class InflatingSource : public ByteSource {
public:
    explicit InflatingSource(std::unique_ptr<ByteSource> stored)
        : stored_(std::move(stored)), zlib_(*stored_), scratch_(kInflateChunk) {}

    // The inflated size is not stored anywhere. It becomes known when a read reaches the
    // stream's end (or its damage), which the cabinet reader's single forward pass does; asked
    // before that, the whole stream is inflated once, counting. A broken stream reports the
    // bytes before the damage; reads past them fail.
    std::uint64_t Size() const override {
        if (!sizeKnown_) {
            auto* self = const_cast<InflatingSource*>(this);
            if (self->zlib_.Restart()) {
                while (self->zlib_.state() == ZlibReader::State::kRunning)
                    self->Inflate(self->scratch_.data(), self->scratch_.size());
            }
            self->sizeKnown_ = true;
            self->size_ = self->zlib_.Produced();
        }
        return size_;
    }

    std::uint64_t KnownSize() const override { return sizeKnown_ ? size_ : kSizeNotKnownYet; }

    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
        if (sizeKnown_ && (offset > size_ || length > size_ - offset)) return false;
        const bool broken = zlib_.state() != ZlibReader::State::kRunning && zlib_.state() != ZlibReader::State::kEnded;
        if ((offset < zlib_.Produced() || broken) && !zlib_.Restart()) return false;
        while (zlib_.Produced() < offset) {
            const std::size_t skip = std::size_t(std::min<std::uint64_t>(scratch_.size(), offset - zlib_.Produced()));
            if (Inflate(scratch_.data(), skip) != skip) return false;
        }
        auto* out = static_cast<unsigned char*>(buffer);
        while (length > 0) {
            const std::size_t got = Inflate(out, length);
            if (got == 0) return false;
            out += got;
            length -= got;
        }
        return true;
    }

private:
    std::size_t Inflate(unsigned char* out, std::size_t length) {
        const std::size_t done = zlib_.Read(out, length);
        if (zlib_.state() != ZlibReader::State::kRunning && !sizeKnown_) {
            sizeKnown_ = true;  // the end is reached: the size costs nothing more
            size_ = zlib_.Produced();
        }
        return done;
    }

    std::unique_ptr<ByteSource> stored_;
    ZlibReader zlib_;
    std::vector<unsigned char> scratch_;
    bool sizeKnown_ = false;
    std::uint64_t size_ = 0;
};

}  // namespace

std::string DeriveKey(const std::string& name) {
    std::string key = name;
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = char(static_cast<unsigned char>(key[i]) ^ kKeyPattern[i % sizeof kKeyPattern]);
    return key;
}

namespace {

// The key bytes repeat with a period: the key's length, or 1024 in the block scheme (where the
// key starts over at every block). One period is laid out once per call so that the loop over the
// data is a plain table walk the compiler can vectorise.
template <typename Transform>
void RunKey(unsigned char* data, std::size_t length, std::uint64_t position, Obfuscation obfuscation,
            const std::string& key, Transform transform) {
    if (obfuscation == Obfuscation::kNone || key.empty()) return;
    const std::size_t period = obfuscation == Obfuscation::kBlocks1024 ? std::size_t(kObfuscationBlock) : key.size();
    if (period > kObfuscationBlock) return;  // cannot happen: launcher names are at most 777 UTF-8 bytes
    unsigned char stream[kObfuscationBlock];
    for (std::size_t j = 0; j < period; ++j) stream[j] = static_cast<unsigned char>(key[j % key.size()]);
    std::size_t at = std::size_t(position % period);
    for (std::size_t i = 0; i < length;) {
        const std::size_t run = std::min(period - at, length - i);
        unsigned char* bytes = data + i;
        const unsigned char* keys = stream + at;
        for (std::size_t j = 0; j < run; ++j) bytes[j] = transform(bytes[j], keys[j]);
        i += run;
        at = 0;
    }
}

}  // namespace

void Deobfuscate(unsigned char* data, std::size_t length, std::uint64_t position, Obfuscation obfuscation,
                 const std::string& key) {
    RunKey(data, length, position, obfuscation, key,
           [](unsigned char b, unsigned char k) { return static_cast<unsigned char>(~(k ^ SwapNibbles(b))); });
}

Status ReadEmbeddedContent(const std::shared_ptr<ByteSource>& exe, const EmbeddedFile& file, ByteSink* sink,
                           const std::function<void(std::uint64_t)>& onStored, std::uint64_t& size) {
    size = 0;
    StoredSource stored(exe, file);
    std::vector<unsigned char> input(kInflateChunk);
    const std::string what = "embedded file \"" + file.name + "\"";
    if (!file.deflated) {
        for (std::uint64_t at = 0; at < file.storedSize;) {
            const std::size_t take = std::size_t(std::min<std::uint64_t>(input.size(), file.storedSize - at));
            if (!stored.ReadAt(at, input.data(), take))
                return Status::Fail("cannot read " + what + " at " + Hex(file.offset + at));
            if (sink) {
                const Status written = sink->Write(input.data(), take);
                if (!written.ok()) return Status::Fail("cannot write " + what + ": " + written.message);
            }
            at += take;
            size += take;
            if (onStored) onStored(take);
        }
        return Status::Success();
    }

    std::vector<unsigned char> output(kInflateChunk);
    ZlibReader zlib(stored, onStored);
    if (!zlib.Restart()) return Status::Fail("cannot start inflating " + what);
    while (zlib.state() == ZlibReader::State::kRunning) {
        const std::size_t got = zlib.Read(output.data(), output.size());
        if (got > 0 && sink) {
            const Status written = sink->Write(output.data(), got);
            if (!written.ok()) return Status::Fail("cannot write " + what + ": " + written.message);
        }
        size += got;
    }
    switch (zlib.state()) {
    case ZlibReader::State::kEnded: return Status::Success();
    case ZlibReader::State::kUnreadable:
        return Status::Fail("cannot read " + what + " at " + Hex(file.offset + zlib.Consumed()));
    case ZlibReader::State::kCutShort: return Status::Fail(what + " stops before the end of its compressed stream");
    case ZlibReader::State::kTooBig:
        return Status::Fail(what + " inflates past " + std::to_string(kMaxInflated >> 30) + " GiB");
    case ZlibReader::State::kNoZlib: return Status::Fail("cannot start inflating " + what);
    case ZlibReader::State::kRunning:
    case ZlibReader::State::kDamaged: break;
    }
    return Status::Fail(what + " is damaged (" + zlib.Damage() + ")");
}

std::unique_ptr<ByteSource> OpenEmbedded(std::shared_ptr<ByteSource> exe, const EmbeddedFile& file) {
    auto stored = std::make_unique<StoredSource>(std::move(exe), file);
    if (!file.deflated) return stored;
    return std::make_unique<InflatingSource>(std::move(stored));
}

}  // namespace setupreader::launcher
