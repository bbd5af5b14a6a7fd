// SPDX-License-Identifier: MIT
// Looking at what a run left behind: processes below a folder, package files below a folder,
// and the stand-in RUU put in place.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The full path of a process's program, "" when it cannot be read.
std::string ImagePathOf(unsigned long processId);
// Running processes as (id, program path).
std::vector<std::pair<unsigned long, std::string>> RunningProcesses();
// Ids of running processes whose program lies below the folder (compared without case).
std::vector<unsigned long> ProcessesBelow(const std::string& folder);
// Ends a process and waits a little for it to go.
void EndProcess(unsigned long processId);

// Package files (rom.zip, rom_01.zip, rom_02.zip) anywhere below the folder, relative to it.
std::vector<std::string> PackagesBelow(const std::string& folder);

// A copy of the stand-in RUU at folder + name with its scenario beside it; its path, or "".
std::string PlaceStandInRuu(const std::string& folder, const std::string& name, const std::string& scenario);

}  // namespace testsupport
