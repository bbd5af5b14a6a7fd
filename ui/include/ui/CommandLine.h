// SPDX-License-Identifier: MIT
// The file the program was started with: from its icon, "Open with" or a prompt.
#pragma once

#include <string>

namespace ui {

// The file named on the command line, as a drop would give it: a full path in the system's ANSI
// code page, in its long form. Quoted or not: when the whole rest of the line names an existing
// file it is that file (an unquoted path with spaces), otherwise the first argument (the first of
// several files). A name that the ANSI code page cannot hold comes as its short (8.3) form, which
// names the same file. "" when the line names nothing. Read before the program changes its
// current folder: a relative path is taken from the folder the program was started in.
std::string FileFromCommandLine(const wchar_t* commandLine);

}  // namespace ui
