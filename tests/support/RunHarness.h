// SPDX-License-Identifier: MIT
// A whole extraction run in the test process: a Temp tree, a desktop and an RUU folder of the
// test's own, a window with a status label and a progress bar whose changes are recorded as
// the user would see them, and the stand-in RUU.
#pragma once

#include "extraction/Extraction.h"
#include "platform/Interaction.h"
#include "support/TempFolder.h"

#include <string>
#include <vector>

namespace testsupport {

class RunHarness {
public:
    RunHarness();
    ~RunHarness();
    RunHarness(const RunHarness&) = delete;
    RunHarness& operator=(const RunHarness&) = delete;

    const std::string& Temp() const { return temp_; }
    const std::string& Desktop() const { return desktop_; }
    const std::string& RuuFolder() const { return ruuFolder_; }
    platform::Control& Status() { return status_; }
    platform::Control& Bar() { return bar_; }

    // Points the desktop somewhere else (another device, a missing folder).
    void SetDesktop(const std::string& folder);

    // A copy of the stand-in RUU named `name` in the RUU folder (or `folder`), with the given
    // scenario lines beside it; its full path.
    std::string MakeRuu(const std::string& name, const std::string& scenario, const std::string& folder = {});
    // What the stand-in (and its wizard) logged.
    std::string LogOf(const std::string& ruuPath) const;

    // Starts a program outside any run, e.g. an unrelated process; ended by the harness at the end.
    unsigned long StartUnrelated(const std::string& commandLine);
    bool IsRunning(unsigned long processId) const;

    // The drop handler as the window calls it, then the message loop until the worker is done.
    // False when the worker was still running at the time-out.
    bool DropAndWait(const std::string& text, unsigned long timeoutMs = 60000);
    // RunExtraction with the given settings on a worker of its own (no drop handling), the
    // message loop running meanwhile. False when the worker was still running at the time-out;
    // it is waited for all the same.
    bool RunAndWait(const std::string& path, const extraction::RunSettings& settings, unsigned long timeoutMs = 60000);
    // Runs the message loop until the condition holds or the time is up.
    template <typename Condition>
    bool PumpUntil(Condition condition, unsigned long timeoutMs);
    void Pump(unsigned long ms);

    // What the user saw, in order: "caption:<text>", "label:shown", "bar:shown", "pos:<n>".
    const std::vector<std::string>& Events() const { return events_; }
    // When each event arrived, in microseconds on the performance counter.
    const std::vector<long long>& EventTimes() const { return eventTimes_; }
    std::vector<int> Positions() const;
    std::vector<std::string> Captions() const;

    // Package files anywhere below the Temp folder, as paths relative to it.
    std::vector<std::string> PackagesInTemp() const;
    // Ids of running processes whose program lies below this harness's folders.
    std::vector<unsigned long> OwnProcesses() const;

private:
    static LRESULT CALLBACK RecordProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR self);
    void KillOwnProcesses();
    void PumpOnce(unsigned long waitMs);

    TempFolder area_;
    std::string temp_;
    std::string desktop_;
    std::string ruuFolder_;
    std::string savedTmp_;
    std::string savedTemp_;
    HWND window_ = nullptr;
    platform::Control status_;
    platform::Control bar_;
    std::vector<std::string> events_;
    std::vector<long long> eventTimes_;
    std::vector<unsigned long> unrelated_;
};

// Microseconds on the performance counter, which is one clock for every process.
long long NowMicroseconds();

template <typename Condition>
bool RunHarness::PumpUntil(Condition condition, unsigned long timeoutMs) {
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > timeoutMs) return false;
        PumpOnce(20);
    }
    return true;
}

}  // namespace testsupport
