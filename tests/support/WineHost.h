// Reaching the Unix host from a test running under Wine: symlinks and other devices.
#pragma once

#include <string>

namespace testsupport {

bool RunningUnderWine();

// The host's path for a Windows path, "" when there is none.
std::string UnixPathOf(const std::string& windowsPath);

// Runs a host program (a Unix executable) with its arguments and waits; its exit code, -1 on failure.
int RunHostCommand(const std::string& commandLine);

// A Unix symlink at linkPath (a Windows path) pointing at target (a Windows path). Under Wine such
// a link to a folder lists as an ordinary folder.
bool MakeUnixSymlink(const std::string& linkPath, const std::string& targetPath);

// A fresh folder on a tmpfs (another device than the build tree), as a Windows path ending in "\",
// or "" when the host has none. RemoveTree removes it.
std::string MakeFolderOnOtherDevice();

}  // namespace testsupport
