// SPDX-License-Identifier: MIT
// The tests' own view of the platform objects' state that the program never asks for: the drop
// target's bound window and verdict, whether a run's processes are held by a job or a tree.
#pragma once

#include "platform/DropTarget.h"
#include "platform/Job.h"

namespace platform {

struct DropTargetProbe {
    static HWND BoundWindow(const DropTarget& target) { return target.boundWindow_; }
    static bool DataAcceptable(const DropTarget& target) { return target.dataAcceptable_; }
};

struct RunProcessesProbe {
    static bool InJob(const RunProcesses& processes) { return static_cast<bool>(processes.job_); }
};

}  // namespace platform
