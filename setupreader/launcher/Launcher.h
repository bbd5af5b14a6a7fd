// SPDX-License-Identifier: MIT
// The InstallShield setup launcher: the files appended after its program image, in the three
// layouts launchers have used, each exposed as a byte source that decodes on the fly.
#pragma once

#include "setupreader/ByteSource.h"
#include "setupreader/Status.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace setupreader::launcher {

// Where the data appended to a PE image lies: from the end of the last section's raw data to the
// end of the file, or to the start of an Authenticode signature that follows it (signed RUUs
// carry one after the setup files).
struct Overlay {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// Fails when the file is not a PE image, its headers or sections run past its end, or nothing
// is appended after the image.
Status FindOverlay(ByteSource& exe, Overlay& out);

enum class LauncherLayout {
    kPlain,         // name, size as decimal text, data; names in ANSI
    kPlainUnicode,  // the same with UTF-16 texts and a file count in front
    kObfuscated,    // "InstallShield\0" header, 312-byte entries, data obfuscated with the name
    kStream,        // "ISSetupStream\0" header, UTF-16 names, obfuscated and zlib-compressed data
};

// How an embedded file's stored bytes are turned into its content.
enum class Obfuscation {
    kNone,
    kBlocks1024,  // the key restarts at every 1024-byte block
    kWholeFile,   // the key runs through the whole file
};

struct EmbeddedFile {
    std::string name;              // UTF-8, as the launcher names it ("data1.cab")
    std::uint64_t offset = 0;      // of the stored bytes in the .exe
    std::uint64_t storedSize = 0;  // stored bytes (compressed when `deflated`)
    Obfuscation obfuscation = Obfuscation::kNone;
    std::string key;        // the name's bytes the key is derived from
    bool deflated = false;  // the stored bytes are a zlib stream
};

struct Launcher {
    LauncherLayout layout = LauncherLayout::kPlain;
    Overlay overlay;
    std::vector<EmbeddedFile> files;
};

// Fixed ceilings on what a launcher may declare, checked before they drive a loop or allocation.
constexpr std::uint32_t kMaxEmbeddedFiles = 4096;
constexpr std::size_t kMaxEmbeddedName = 520;

// Which part of an InstallShield cabinet a launcher file is by its name (any folder, any case):
// 0 for "data1.hdr", N for the volume "dataN.cab" (1 to 999), -1 for any other file.
int CabinetPartNumber(const std::string& name);

// Reads the appended data's table of files. Fails, saying what and where, when the overlay is in
// none of the layouts or a file it declares runs past the overlay.
Status ReadLauncher(ByteSource& exe, Launcher& out);

// "InstallShield launcher (obfuscated in 1024-byte blocks), 5 files at 0x4C000" and the like.
std::string DescribeLauncher(const Launcher& launcher);

// The content of one embedded file. The source reads the .exe on demand; a deflated file is
// inflated forward as it is read, restarting from its start on a backward read. Its size is not
// known until a read reaches its end (KnownSize() says so); Size() asked before that costs one
// inflating pass.
std::unique_ptr<ByteSource> OpenEmbedded(std::shared_ptr<ByteSource> exe, const EmbeddedFile& file);

// Streams one embedded file's content to `sink` (null: only counts it) in one pass, de-obfuscated
// and, where stored compressed, inflated. `onStored` (may be empty) is told how many stored bytes
// each step took. Fails on stored bytes that cannot be read, a zlib stream that is damaged or
// stops before its end (zlib checks its Adler-32 there), or a failed write. `size` receives the
// content's bytes produced.
Status ReadEmbeddedContent(const std::shared_ptr<ByteSource>& exe, const EmbeddedFile& file, ByteSink* sink,
                           const std::function<void(std::uint64_t)>& onStored, std::uint64_t& size);

}  // namespace setupreader::launcher
