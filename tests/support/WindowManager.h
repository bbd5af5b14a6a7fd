// SPDX-License-Identifier: MIT
// A window manager on the tests' display for one test: Debian's openbox, managing the windows of
// the programs named, as on a Linux user's desktop.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// From construction to destruction openbox runs on the display the tests use, and Wine lets it
// manage the top-level windows of the programs whose file names are given. The test prefix
// turns managed windows off (no window manager, no 2 s stall per hidden window); Wine reads the
// per-program setting when a program starts, so programs started meanwhile get their windows
// managed and every other program is left as it was.
class WindowManager {
public:
    WindowManager(const std::vector<std::string>& managedPrograms, const std::string& scratchFolder);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // True once openbox has started and taken the screen.
    bool Running() const { return running_; }
    // True when openbox gave up at once because another window manager has the display.
    bool Refused() const { return refused_; }
    // Why it did not start, for the failure message.
    const std::string& Report() const { return report_; }

    // True when openbox and xdotool can be had on this host.
    static bool Available();

private:
    std::vector<std::string> programs_;
    std::string readyFile_;
    std::string pidFile_;
    bool running_ = false;
    bool refused_ = false;
    std::string report_;
};

}  // namespace testsupport
