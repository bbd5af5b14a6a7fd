// The setup reader's byte source, sibling opener and folder target over POSIX files.
#pragma once

#include "setupreader/Setup.h"

#include <memory>
#include <string>

namespace tool {

// Opens a regular file for reading; null with `error` set when it cannot be read.
std::unique_ptr<setupreader::ByteSource> OpenFileSource(const std::string& path, std::string& error);

// Opens the files beside `path` by name, ignoring case ("DATA2.CAB" beside "data1.hdr").
std::unique_ptr<setupreader::FileOpener> OpenSiblings(const std::string& path);

// Writes below the folder `root`, which must exist; null with `error` set when it cannot be opened.
std::unique_ptr<setupreader::FolderTarget> OpenFolderTarget(const std::string& root, std::string& error);

}  // namespace tool
