// The decoded names live in a copy of the file table; everything else goes to the setup read.
#include "tool/DecodedNames.h"

#include <cstdio>

namespace tool {

namespace {

using setupreader::CabinetFile;
using setupreader::LauncherEntry;
using setupreader::Setup;
using setupreader::Status;

// Bytes past ASCII (and control bytes) as \xNN, for a message.
std::string Escaped(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            text += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    return text;
}

bool IsUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code < 0xE000))
            return false;
        i += length;
    }
    return true;
}

class DecodedSetup : public Setup {
public:
    DecodedSetup(std::unique_ptr<Setup> setup, std::vector<CabinetFile> files)
        : setup_(std::move(setup)), files_(std::move(files)) {}

    const std::string& Description() const override { return setup_->Description(); }
    const std::vector<CabinetFile>& Files() const override { return files_; }
    bool NamesInCodePage() const override { return false; }
    // The reader finds the file by its index in its own table: the names here are not asked.
    Status Extract(const CabinetFile& file, setupreader::ByteSink& sink,
                   const std::function<void(std::uint64_t)>& onBytes) override {
        return setup_->Extract(file, sink, onBytes);
    }
    const std::vector<LauncherEntry>& LauncherFiles() const override { return setup_->LauncherFiles(); }
    Status LauncherFileSize(const LauncherEntry& file, std::uint64_t& size) override {
        return setup_->LauncherFileSize(file, size);
    }
    Status ExtractLauncherFile(const LauncherEntry& file, setupreader::ByteSink& sink,
                               const std::function<void(std::uint64_t)>& onBytes) override {
        return setup_->ExtractLauncherFile(file, sink, onBytes);
    }
    void SetInflateWorkers(unsigned count) override { setup_->SetInflateWorkers(count); }
    Status OpenFileSource(const CabinetFile& file, setupreader::InflateCount* count,
                          std::unique_ptr<setupreader::ByteSource>& out) override {
        return setup_->OpenFileSource(file, count, out);
    }
    Status OpenLauncherFileSource(const LauncherEntry& file, std::unique_ptr<setupreader::ByteSource>& out) override {
        return setup_->OpenLauncherFileSource(file, out);
    }

private:
    std::unique_ptr<Setup> setup_;
    std::vector<CabinetFile> files_;
};

}  // namespace

std::unique_ptr<Setup> WithDecodedNames(std::unique_ptr<Setup> setup, NameDecoder& decoder, const std::string& encoding,
                                        std::string& error) {
    std::vector<CabinetFile> files = setup->Files();
    for (CabinetFile& file : files) {
        for (std::string* name : {&file.name, &file.directory, &file.group}) {
            std::string decoded;
            if (!decoder.Decode(*name, decoded)) {
                error = "the name \"" + Escaped(*name) + "\" of cabinet file " + std::to_string(file.index) +
                        " is no text in " + encoding + " (see --encoding)";
                return nullptr;
            }
            *name = std::move(decoded);
        }
    }
    return std::make_unique<DecodedSetup>(std::move(setup), std::move(files));
}

std::size_t NamesNotUtf8(const Setup& setup, std::string& first) {
    std::size_t count = 0;
    for (const CabinetFile& file : setup.Files()) {
        for (const std::string* name : {&file.name, &file.directory, &file.group}) {
            if (IsUtf8(*name)) continue;
            if (count++ == 0) first = Escaped(*name);
            break;
        }
    }
    return count;
}

}  // namespace tool
