// What the tool needs of its platform: its arguments, the input file and the files beside it,
// the folder it writes into, and its standard output and error. tool/PosixFiles.cpp gives them
// over POSIX calls, tool/WindowsFiles.cpp over the wide Win32 calls.
#pragma once

#include "setupreader/Setup.h"

#include <memory>
#include <string>
#include <vector>

namespace tool {

// The command-line arguments after the program's name, as UTF-8 on Windows (read from the
// UTF-16 command line, so that any path the user types arrives whole), as given elsewhere.
std::vector<std::string> Arguments(int argc, char** argv);

// Opens a regular file for reading; null with `error` set when it cannot be read.
std::unique_ptr<setupreader::ByteSource> OpenFileSource(const std::string& path, std::string& error);

// Opens the files beside `path` by name, ignoring case ("DATA2.CAB" beside "data1.hdr").
std::unique_ptr<setupreader::FileOpener> OpenSiblings(const std::string& path);

// Writes below the folder `root`. A missing root is made with its missing parents when the first
// file is written, as `unshield -d` and `unzip -d` do, so a run that writes nothing leaves
// nothing. Null with `error` set when root is no folder and cannot become one (the nearest
// existing parent is a file).
std::unique_ptr<setupreader::FolderTarget> OpenFolderTarget(const std::string& root, std::string& error);

// Text to the standard output or error: UTF-8, or a cabinet's names in the setup's ANSI code
// page. False once a write has failed.
bool WriteOut(const std::string& text);
bool WriteError(const std::string& text);
bool PrintOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Every write to the standard output so far has reached it.
bool FlushOut();

// The standard error is a terminal (a console on Windows): progress is shown there.
bool ErrorIsTerminal();

}  // namespace tool
