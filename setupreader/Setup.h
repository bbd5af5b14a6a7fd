// The setup reader's entry points: open an RUU (an InstallShield setup launcher with its files
// appended) or a cabinet given directly, list its files, and bring the flash package out.
#pragma once

#include "setupreader/ByteSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace setupreader {

// Opens files that lie beside a cabinet given directly (data2.cab beside data1.hdr); null when
// there is no such file.
class FileOpener {
public:
    virtual ~FileOpener() = default;
    virtual std::unique_ptr<ByteSource> Open(const std::string& name) = 0;
};

// A file being written into a target folder under a temporary name.
class PendingFile : public ByteSink {
public:
    // Closes the file and renames it over its final name, replacing a file of that name. On
    // false nothing under the final name has changed and the temporary file is gone.
    virtual bool Commit() = 0;
    // A pending file destroyed without a successful Commit removes its temporary file.
};

// The folder that extracted files land in (the desktop in the window, DIR in the tool).
class FolderTarget {
public:
    virtual ~FolderTarget() = default;
    // `path` is the file's path below the folder, backslash-separated ("rom.zip",
    // "Disk1\\setup.ini"); the target makes the folders it needs. Null on failure.
    virtual std::unique_ptr<PendingFile> Create(const std::string& path) = 0;
};

// Called as bytes are written: the bytes written so far and the total of the whole extraction.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

}  // namespace setupreader
