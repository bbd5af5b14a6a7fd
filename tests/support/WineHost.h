// SPDX-License-Identifier: MIT
// Reaching the Unix host from a test running under Wine: symlinks and other devices.
#pragma once

#include <string>

namespace testsupport {

bool RunningUnderWine();

// The host's path for a Windows path, "" when there is none.
std::string UnixPathOf(const std::string& windowsPath);

// Quotes a text for the host's shell.
std::string ShellQuote(const std::string& text);

// Runs a shell command on the host and, when wait is true, waits for it: its exit status, or -1
// when it did not start or did not end within the time (0 when not waited for).
int RunHostCommand(const std::string& command, bool wait = true, unsigned long timeoutMs = 30000);

// A Unix symlink at linkPath (a Windows path) pointing at target (a Windows path). Under Wine such
// a link to a folder lists as an ordinary folder.
bool MakeUnixSymlink(const std::string& linkPath, const std::string& targetPath);

// A fresh folder on a tmpfs (another device than the build tree), as a Windows path ending in "\",
// or "" when the host has none. RemoveTree removes it.
std::string MakeFolderOnOtherDevice();

}  // namespace testsupport
