// SPDX-License-Identifier: MIT
#include "support/RunHarness.h"

#include "support/Leftovers.h"

#include "platform/Files.h"
#include "platform/AnsiText.h"
#include "support/GbkText.h"
#include "ui/DropHandling.h"

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

// Empty both when the variable is unset (n is 0) and when its value needs MAX_PATH characters or
// more, since n is then the size required rather than the length copied.
std::string Environment(const char* name) {
    char buffer[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableA(name, buffer, MAX_PATH);
    return n && n < MAX_PATH ? buffer : "";
}

// An empty saved value deletes the variable, the counterpart of Environment reporting an unset one
// as empty.
void RestoreEnvironment(const char* name, const std::string& value) {
    SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
}

}  // namespace

// With a 10,000,000 Hz counter at 25,000,000 this gives 2 × 1,000,000 + 5,000,000 × 1,000,000 /
// 10,000,000 = 2,500,000; the remainder is below the frequency, so its product stays small.
long long NowMicroseconds() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // Whole seconds and the rest apart: counter x 1,000,000 overflows 64 bits after about 10.7
    // days of a 10 MHz counter, and Wine's counts from the host's boot.
    return now.QuadPart / frequency.QuadPart * 1000000 +
           now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

RunHarness::RunHarness() {
    temp_ = area_.MakeFolder("Temp");
    desktop_ = area_.MakeFolder("Desktop");
    ruuFolder_ = area_.MakeFolder("RUU");

    // GetTempPathA reads TMP first, then TEMP; programs the run starts inherit both.
    savedTmp_ = Environment("TMP");
    savedTemp_ = Environment("TEMP");
    SetEnvironmentVariableA("TMP", temp_.c_str());
    SetEnvironmentVariableA("TEMP", temp_.c_str());
    platform::RedirectSpecialFolder(platform::SpecialFolder::Desktop, desktop_);

    // The progress class must be registered before CreateWindowExW can make the bar below; without
    // it the bar is null and the constructor throws.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    window_ = CreateWindowExW(0, L"STATIC", L"run harness", WS_OVERLAPPEDWINDOW, 0, 0, 400, 200, nullptr, nullptr,
                              nullptr, nullptr);
    // Neither child has WS_VISIBLE, so both start hidden and a run showing them is recorded as
    // "label:shown" or "bar:shown".
    HWND label = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 7, 88, 369, 24, window_, nullptr, nullptr, nullptr);
    HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 7, 120, 369, 40, window_, nullptr, nullptr, nullptr);
    if (!window_ || !label || !bar) throw std::runtime_error("cannot create the harness window");
    SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    status_.kind = platform::ControlKind::Label;
    status_.window = label;
    bar_.kind = platform::ControlKind::ProgressBar;
    bar_.window = bar;
    // Subclassed before the controls are bound to extraction, so a run's first write is recorded;
    // ids 1 and 2 tell RecordProc label from bar, and the harness pointer is the reference data,
    // so the harness must stay at its address while the windows live.
    SetWindowSubclass(label, RecordProc, 1, reinterpret_cast<DWORD_PTR>(this));
    SetWindowSubclass(bar, RecordProc, 2, reinterpret_cast<DWORD_PTR>(this));

    platform::OpenControlBridge();
    ui::BindExtractionControls(status_, bar_);
}

RunHarness::~RunHarness() {
    // A worker still running would write into controls about to go: let it finish first.
    PumpUntil([] { return !ui::ExtractionRunning(); }, 60000);
    platform::CloseControlBridge();
    KillOwnProcesses();
    DestroyWindow(window_);
    platform::RedirectSpecialFolder(platform::SpecialFolder::Desktop, std::nullopt);
    RestoreEnvironment("TMP", savedTmp_);
    RestoreEnvironment("TEMP", savedTemp_);
    // The dropped path is global to ui, so it is emptied for any later harness.
    ui::gDroppedPath.clear();
}

void RunHarness::SetDesktop(const std::string& folder) {
    desktop_ = folder;
    platform::RedirectSpecialFolder(platform::SpecialFolder::Desktop, folder);
}

std::string RunHarness::MakeRuu(const std::string& name, const std::string& scenario, const std::string& folder) {
    // An empty folder means this harness's RUU folder; an empty result throws, so callers never
    // get "" back.
    std::string target = PlaceStandInRuu(folder.empty() ? ruuFolder_ : folder, name, scenario);
    if (target.empty()) throw std::runtime_error("cannot place the stand-in RUU " + name);
    return target;
}

std::string RunHarness::LogOf(const std::string& ruuPath) const { return ReadFileBytes(ruuPath + ".log"); }

unsigned long RunHarness::StartUnrelated(const std::string& commandLine) {
    // CreateProcessA takes a writable, null-terminated command line, so the text is copied with a
    // terminator added.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        throw std::runtime_error("cannot start " + commandLine);
    }
    // Both handles are closed at once: the process is tracked by id only, IsRunning reopens it and
    // KillOwnProcesses ends it at teardown.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    unrelated_.push_back(process.dwProcessId);
    return process.dwProcessId;
}

bool RunHarness::IsRunning(unsigned long processId) const {
    // An id that cannot be opened counts as not running; a zero wait that times out means the
    // process has not ended.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (!process) return false;
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

bool RunHarness::DropAndWait(const std::string& text, unsigned long timeoutMs) {
    ui::OnFileDropped(text);
    bool done = PumpUntil([] { return !ui::ExtractionRunning(); }, timeoutMs);
    // After the worker ends, control writes still queued for the message loop are delivered before
    // the events are read.
    Pump(50);
    return done;
}

bool RunHarness::RunAndWait(const std::string& path, const extraction::RunSettings& settings, unsigned long timeoutMs) {
    // done and the lambda's other captures live on this stack, so the thread is joined before the
    // return whatever happened.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        extraction::RunExtraction(path, {status_, bar_}, settings);
        done = true;
    });
    bool inTime = PumpUntil([&] { return done.load(); }, timeoutMs);
    // The worker writes into this harness's controls through the message loop: keep it running.
    while (!done) PumpOnce(20);
    worker.join();
    Pump(50);
    return inTime;
}

void RunHarness::Pump(unsigned long ms) {
    // Unsigned DWORD subtraction keeps the elapsed time right across GetTickCount's wraparound.
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) PumpOnce(10);
}

void RunHarness::PumpOnce(unsigned long waitMs) {
    // Returns as soon as any input is queued or waitMs passes, then drains everything, thread
    // messages included since no window is given.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, waitMs, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

std::vector<int> RunHarness::Positions() const {
    std::vector<int> positions;
    for (const std::string& e : events_) {
        // "pos:" is 4 characters: "pos:73" gives 73.
        if (e.rfind("pos:", 0) == 0) positions.push_back(std::stoi(e.substr(4)));
    }
    return positions;
}

std::vector<std::string> RunHarness::Captions() const {
    std::vector<std::string> captions;
    for (const std::string& e : events_) {
        if (e.rfind("caption:", 0) == 0) captions.push_back(e.substr(8));
    }
    return captions;
}

std::vector<std::string> RunHarness::PackagesInTemp() const { return PackagesBelow(temp_); }

std::vector<unsigned long> RunHarness::OwnProcesses() const { return ProcessesBelow(area_.Path()); }

void RunHarness::KillOwnProcesses() {
    // Every program a test started must go: under Wine it would hold CTest's output pipe open.
    std::vector<unsigned long> ids = OwnProcesses();
    // Ids from StartUnrelated are added because those programs need not lie below the harness's
    // folders.
    ids.insert(ids.end(), unrelated_.begin(), unrelated_.end());
    for (unsigned long id : ids) EndProcess(id);
}

LRESULT CALLBACK RunHarness::RecordProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                        DWORD_PTR self) {
    // Messages sent to these controls run on the thread that made them, so events_ is touched only
    // by the pumping thread.
    auto* harness = reinterpret_cast<RunHarness*>(self);
    const char* who = id == 1 ? "label" : "bar";
    size_t before = harness->events_.size();
    // WM_SETTEXT from either control is recorded as "caption:" without saying which; a null text
    // is skipped.
    if (message == WM_SETTEXT && lParam) {
        harness->events_.push_back("caption:" + testsupport::GbkFromWide(reinterpret_cast<const wchar_t*>(lParam)));
    } else if (message == WM_SHOWWINDOW) {
        harness->events_.push_back(std::string(who) + (wParam ? ":shown" : ":hidden"));
    } else if (message == PBM_SETPOS) {
        // Recorded as sent, before DefSubclassProc, so a position the bar then clamps still
        // appears unclamped.
        harness->events_.push_back("pos:" + std::to_string(static_cast<int>(wParam)));
    }
    // A time is added only with an event, keeping eventTimes_ index for index with events_.
    if (harness->events_.size() != before) harness->eventTimes_.push_back(NowMicroseconds());
    return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace testsupport
