// SPDX-License-Identifier: MIT
// What the tool needs of its platform: its arguments, the input file and the files beside it,
// the folder it writes into, and its standard output and error. tool/PosixFiles.cpp gives them
// over POSIX calls, tool/WindowsFiles.cpp over the wide Win32 calls. What can fail says why in the
// reader's own result, setupreader::Status, whose kind tool/ExitCodes.cpp turns into the exit code.
#pragma once

#include "setupreader/Setup.h"

#include <memory>
#include <string>
#include <vector>

namespace tool {

// The command-line arguments after the program's name, as UTF-8 on Windows (read from the
// UTF-16 command line, so that any path the user types arrives whole), as given elsewhere.
std::vector<std::string> Arguments(int argc, char** argv);

// Opens a regular file for reading into `out`. Fails (kUnreadable) when it cannot be read, the
// path and the system's reason in the message.
setupreader::Status OpenInputFile(const std::string& path, std::unique_ptr<setupreader::ByteSource>& out);

// Opens the files beside `path` by name, ignoring case ("DATA2.CAB" beside "data1.hdr").
std::unique_ptr<setupreader::FileOpener> OpenSiblings(const std::string& path);

// Writes below the folder `root`, through `out`. A missing root is made with its missing parents
// when the first file is written, as `unshield -d` and `unzip -d` do, so a run that writes nothing
// leaves nothing. Fails (kNoFolder, root named in the message) when root is no folder and cannot
// become one (the nearest existing parent is a file).
setupreader::Status OpenFolderTarget(const std::string& root, std::unique_ptr<setupreader::FolderTarget>& out);

// Reads a cabinet's names, stored as bytes in the code page of the setup's builder, as UTF-8.
class NameDecoder {
public:
    virtual ~NameDecoder() = default;
    // False when `bytes` is no text in the decoder's code page.
    virtual bool Decode(const std::string& bytes, std::string& utf8) = 0;
};

// The decoder for --encoding=NAME into `out`: iconv's names on Linux (a bare number N is read as
// CPN), the code-page numbers and the usual names of code pages on Windows. With `name` empty (no
// option) Windows reads the names in its ANSI code page, as the setup's own Windows did, and Linux
// keeps them as bytes, as unshield does: `out` is null then. Fails when no such encoding is known,
// which is a wrong argument: the caller tells it as one.
setupreader::Status OpenNameDecoder(const std::string& name, std::unique_ptr<NameDecoder>& out);

// Text to the standard output or error: UTF-8, or a cabinet's names in the setup's ANSI code
// page. False once a write has failed. (tool/Print.h formats through these.)
bool WriteOut(const std::string& text);
bool WriteError(const std::string& text);
// Every write to the standard output so far has reached it.
bool FlushOut();

// The standard error is a terminal (a console on Windows): progress is shown there.
bool ErrorIsTerminal();

}  // namespace tool
