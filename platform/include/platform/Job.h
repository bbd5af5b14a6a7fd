// SPDX-License-Identifier: MIT
// Starting a program so that every process it starts, through any number of launchers, stays
// within reach: the processes live in a job object, or, where no job can be had, in a tree.
#pragma once

#include "platform/Handle.h"
#include "platform/Processes.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Ways for the tests to reach the paths that a healthy system never takes. The program itself
// leaves them off.
struct StartSeams {
    bool refuseJob = false;                 // act as if AssignProcessToJobObject had refused
    bool firstStartNeedsElevation = false;  // the first CreateProcess reports ERROR_ELEVATION_REQUIRED
};

// The processes of one started program: its job's, or, where the job was refused, the process
// tree grown from it. Empty when nothing was started.
class RunProcesses {
public:
    RunProcesses() = default;
    explicit RunProcesses(UniqueJob job);
    explicit RunProcesses(ProcessTree tree);

    explicit operator bool() const { return job_ || tree_; }

    // Ids of the processes running now (the tree: every member seen, ended ones included).
    std::vector<unsigned long> ProcessIds();
    // True when no process is left running.
    bool AllExited();
    // Top-level "#32770" windows of the processes, in window order, hidden ones included.
    std::vector<HWND> Dialogs();
    // Ends every process; returns without waiting for them to be gone.
    void TerminateAll();

private:
    // The tests' own seam (tests/support/PlatformProbes.h): whether the job or the tree holds them.
    friend struct RunProcessesProbe;

    UniqueJob job_;
    std::optional<ProcessTree> tree_;
};

// Starts the program at the full path as the shell's default verb starts an .exe, inside a new
// job that it cannot leave and that ends its processes when the job's last handle closes (the
// tool ending, closed or killed). A program that demands elevation is started again at the
// user's own level. Empty when the program cannot be started.
RunProcesses StartProgram(const std::string& path, const StartSeams& seams = {});

// The calling process's environment as a block for CreateProcess (UTF-16, one "name=value"
// string after another, in the order of names without regard to case, ending in an empty
// string), with the variable set to the value, replacing any entry of that name.
std::vector<wchar_t> EnvironmentWith(const std::wstring& name, const std::wstring& value);

}  // namespace platform
