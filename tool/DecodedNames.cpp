// SPDX-License-Identifier: MIT
// The decoded names live in a copy of the file table; everything else goes to the setup read.
#include "tool/DecodedNames.h"

#include "setupreader/Unicode.h"

#include <cstdio>

namespace tool {

namespace {

using setupreader::CabinetFile;
using setupreader::LauncherEntry;
using setupreader::Setup;
using setupreader::Status;

// Bytes past ASCII (and control bytes) as \xNN, for a message.
std::string Escaped(const std::string& bytes) {
    // Each byte outside 0x20 to 0x7E becomes four characters, so a name holding the bytes 0x41
    // 0xC4 reads "A\xC4". The 8-byte buffer holds those four characters and the terminator.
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

// True when the name splits wholly into sequences that Utf8SequenceLength accepts. The first step
// that returns zero makes the name false, and an empty name counts as UTF-8.
bool IsUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = setupreader::Utf8SequenceLength(p + i, text.size() - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// Owns the setup it wraps. It answers the file table, the group names and the components from the
// decoded copies it was given, and passes every other call on to the wrapped setup.
// NamesInCodePage is false because those names are already decoded.
class DecodedSetup : public Setup {
public:
    DecodedSetup(std::unique_ptr<Setup> setup, std::vector<CabinetFile> files, std::vector<std::string> groups,
                 std::vector<setupreader::CabinetComponent> components)
        : setup_(std::move(setup)),
          files_(std::move(files)),
          groups_(std::move(groups)),
          components_(std::move(components)) {}

    const std::string& Description() const override { return setup_->Description(); }
    const std::vector<CabinetFile>& CabinetFiles() const override { return files_; }
    bool HasCabinet() const override { return setup_->HasCabinet(); }
    const std::vector<std::string>& GroupNames() const override { return groups_; }
    const std::vector<setupreader::CabinetComponent>& Components() const override { return components_; }
    const std::string& ComponentProblem() const override { return setup_->ComponentProblem(); }
    bool NamesInCodePage() const override { return false; }
    // The reader finds the file by its index in its own table: the names here are not asked.
    Status Extract(const CabinetFile& file, setupreader::ByteSink& sink,
                   const std::function<void(std::uint64_t)>& onBytes) override {
        // The entry passed on carries decoded names. Only its index matters to the wrapped reader,
        // so no lookup by name happens.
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
    Status OpenCabinetFileSource(const CabinetFile& file, setupreader::CabinetReadLog* count,
                                 std::unique_ptr<setupreader::CabinetFileSource>& out) override {
        return setup_->OpenCabinetFileSource(file, count, out);
    }
    Status OpenLauncherFileSource(const LauncherEntry& file, std::unique_ptr<setupreader::ByteSource>& out) override {
        return setup_->OpenLauncherFileSource(file, out);
    }

private:
    std::unique_ptr<Setup> setup_;
    std::vector<CabinetFile> files_;
    std::vector<std::string> groups_;
    std::vector<setupreader::CabinetComponent> components_;
};

}  // namespace

// Works on copies. The first file name that fails to decode returns kUnreadable with `setup` left
// as it was, because the wrapper replaces it only at the end. Group and component names never fail
// this way.
Status WithDecodedNames(std::unique_ptr<Setup>& setup, NameDecoder& decoder, const std::string& encoding) {
    std::vector<CabinetFile> files = setup->CabinetFiles();
    for (CabinetFile& file : files) {
        // Name, directory and group are decoded in that order. The message quotes the escaped
        // bytes of the one that failed, so two files with the same bad directory are reported at
        // the lower index first.
        for (std::string* name : {&file.name, &file.directory, &file.group}) {
            std::string decoded;
            if (!decoder.Decode(*name, decoded)) {
                // For example, a name with the bytes 0x81 0x20 at index 7 gives: the name "\x81 "
                // of cabinet file 7 is no text in GBK (see --encoding).
                return Status::Fail("the name \"" + Escaped(*name) + "\" of cabinet file " +
                                        std::to_string(file.index) + " is no text in " + encoding + " (see --encoding)",
                                    Status::Kind::kUnreadable);
            }
            *name = std::move(decoded);
        }
    }
    // The groups and components are named in the same code page; one that is no text there keeps
    // its bytes, as they only name what --groups and --components print and what --group and
    // --component compare.
    const auto decode = [&decoder](std::string& name) {
        std::string decoded;
        if (decoder.Decode(name, decoded)) name = std::move(decoded);
    };
    // Decoded only after every file name succeeded, so a failure above leaves these untouched.
    std::vector<std::string> groups = setup->GroupNames();
    for (std::string& group : groups) decode(group);
    std::vector<setupreader::CabinetComponent> components = setup->Components();
    for (setupreader::CabinetComponent& component : components) {
        decode(component.name);
        for (std::string& group : component.groups) decode(group);
    }
    // The old setup moves into the wrapper, so the caller's pointer now reaches it only through
    // DecodedSetup.
    setup =
        std::make_unique<DecodedSetup>(std::move(setup), std::move(files), std::move(groups), std::move(components));
    return Status::Success();
}

// Counts files, not names. The break stops at the first bad one of a file's three strings, so a
// file with both a bad name and a bad directory counts once. `first` is written only for the first
// such file, so it keeps the caller's value when the count is zero.
std::size_t NamesNotUtf8(const Setup& setup, std::string& first) {
    std::size_t count = 0;
    for (const CabinetFile& file : setup.CabinetFiles()) {
        for (const std::string* name : {&file.name, &file.directory, &file.group}) {
            if (IsUtf8(*name)) continue;
            if (count++ == 0) first = Escaped(*name);
            break;
        }
    }
    return count;
}

}  // namespace tool
