// SPDX-License-Identifier: MIT
// Message boxes answered by a harness, worker threads, and control properties written from a
// worker while the user-interface thread runs its message loop.
#include "platform/Interaction.h"
#include "platform/AnsiText.h"
#include "support/GbkText.h"
#include "support/BoxAnswerer.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using platform::ControlKind;
using platform::ControlProperty;

namespace {

// The wait budget that every helper here uses before it treats work as hung. At 20000 ms it is
// longer than the 15000 passed to each answerer below.
constexpr DWORD kHangGuardMs = 20000;
// The box and the answerer that watches for it share this one title. The harness test below shows
// that a watcher counts only boxes whose title matches its own.
constexpr char kQuestionTitle[] = "提示：";
constexpr char kQuestionText[] = "桌面上已经存在卡刷包,是否覆盖？";

// Dispatches this thread's messages (sent ones included) until the handle is signalled.
// False when the hang guard ran out first.
bool PumpUntilSignalled(HANDLE handle, DWORD limitMs = kHangGuardMs) {
    // GetTickCount is unsigned, so the subtraction below still gives the right elapsed time when
    // the counter wraps.
    DWORD start = GetTickCount();
    for (;;) {
        // The remaining time is worked out again each round, so the whole call stays within
        // limitMs however many bursts of messages arrive. For example, with a 20000 limit and
        // 19000 already gone, the next wait gets 1000.
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= limitMs) return false;
        // QS_ALLINPUT wakes the wait for posted, sent and input messages alike. WAIT_OBJECT_0
        // means the handle was signalled, and WAIT_OBJECT_0 + 1 means messages are waiting.
        DWORD wait = MsgWaitForMultipleObjects(1, &handle, FALSE, limitMs - elapsed, QS_ALLINPUT);
        if (wait == WAIT_OBJECT_0) return true;
        // Any other result, such as a timeout or a failure, ends the pump with false.
        if (wait != WAIT_OBJECT_0 + 1) return false;
        MSG message;
        // Drains every message before waiting again. PeekMessageW also runs messages sent to this
        // thread's windows from other threads, and a worker's sent writes depend on that.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

// Thread entry used by RunOnWorker. The parameter is the caller's std::function. It exits with 0
// when the work returns and with 1 when the work throws. RunOnWorker reports any nonzero code as a
// throw.
DWORD WINAPI RunWork(void* parameter) {
    try {
        (*static_cast<std::function<void()>*>(parameter))();
    } catch (...) {
        return 1;
    }
    return 0;
}

// Runs the work on a worker thread while this thread keeps its message loop going, as the
// program's user-interface thread does during an extraction.
::testing::AssertionResult RunOnWorker(std::function<void()> work) {
    // StartThread gets the address of the work held on this frame, so the frame must outlive the
    // thread. The pump below waits on the thread handle for that reason.
    platform::UniqueThread thread;
    if (!platform::StartThread(RunWork, &work, &thread)) return ::testing::AssertionFailure() << "no thread";
    // This thread pumps rather than simply waiting, so windows owned by this thread can answer a
    // worker's sent messages. A plain wait would leave such a worker blocked.
    if (!PumpUntilSignalled(thread.Get())) {
        // The work lives on this stack frame: the thread must not outlive it.
        TerminateThread(thread.Get(), 2);
        return ::testing::AssertionFailure() << "the worker hung";
    }
    DWORD exitCode = 0;
    // The exit code is read only after the handle is signalled, so it is final by then.
    GetExitCodeThread(thread.Get(), &exitCode);
    if (exitCode != 0) return ::testing::AssertionFailure() << "the worker threw";
    return ::testing::AssertionSuccess();
}

// The buffer starts zeroed, so a failed call gives an empty string. Text past 511 characters is
// cut off.
std::wstring WindowText(HWND window) {
    wchar_t buffer[512] = {};
    GetWindowTextW(window, buffer, 512);
    return buffer;
}

// Reads the style bit itself rather than calling IsWindowVisible. That way a child still counts as
// shown whatever its parent's state.
bool StyleVisible(HWND window) { return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

// Gives the position as the bar holds it, after the bar has applied its own range.
int BarPosition(HWND bar) { return static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)); }

// The function-local static registers the class once, on the first call, and C++ makes that
// start-up safe across threads. Later calls, including those from OtherThreadWindow's thread,
// reuse the name.
const wchar_t* HostClass() {
    static const wchar_t* name = [] {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"QuillfenTestHost";
        RegisterClassExW(&windowClass);
        return L"QuillfenTestHost";
    }();
    return name;
}

// The window belongs to the thread that calls this, and only that thread can handle its messages.
platform::UniqueWindow MakeTopLevel() {
    return platform::UniqueWindow(CreateWindowExW(0, HostClass(), L"host", WS_OVERLAPPEDWINDOW, 10, 10, 320, 200,
                                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
}

// A box that the answerer failed to recognise would block its test until CTest's timeout; this
// presses any button of any box of this process after the hang guard and lets the test fail.
class BoxRescue {
public:
    // The rescue thread checks every 50 ms. If the destructor sets done_ first, it leaves without
    // touching any window.
    BoxRescue()
        : thread_([this] {
              DWORD start = GetTickCount();
              while (!done_ && GetTickCount() - start < kHangGuardMs) Sleep(50);
              // The loop ends either on done_ or on the guard, so done_ is checked again to tell
              // the two apart.
              if (done_) return;
              EnumWindows(PressAnyButton, 0);
          }) {}
    // Setting done_ before the join lets the rescue thread stop within about one 50 ms sleep. A
    // test that passes therefore waits no longer than that here.
    ~BoxRescue() {
        done_ = true;
        thread_.join();
    }

private:
    // EnumWindows callback over top-level windows. It returns TRUE each time, so every window is
    // visited.
    static BOOL CALLBACK PressAnyButton(HWND window, LPARAM) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        // Sixteen characters hold "#32770" and its terminator. A longer class name is cut short
        // and cannot compare equal.
        wchar_t className[16] = {};
        GetClassNameW(window, className, 16);
        // Only windows of this process with the dialog class "#32770" are touched, so other
        // programs' boxes are left alone.
        if (owner == GetCurrentProcessId() && std::wstring(className) == L"#32770") {
            // The box's buttons are not known here, so all three commands are posted to cover
            // boxes that have any of these buttons.
            for (int id : {IDCANCEL, IDNO, IDOK}) PostMessageW(window, WM_COMMAND, id, 0);
        }
        return TRUE;
    }

    // Atomic because the test thread writes it and the rescue thread reads it.
    std::atomic<bool> done_{false};
    // Declared after done_, so done_ is already set up when the thread starts reading it, since
    // members start in declaration order.
    std::thread thread_;
};

// --- Message boxes -------------------------------------------------------------------------

struct BoxCase {
    // Used as the test instance name by PrintTo and by the name generator.
    const char* name;
    unsigned style;
    // The Win32 button id the answerer presses. expected is the platform value ShowMessageBox
    // should return for it.
    int pressed;
    int expected;
};

// gtest calls this for failure messages, so a case shows as its name rather than as raw bytes.
void PrintTo(const BoxCase& value, std::ostream* out) { *out << value.name; }

// Each case pairs a style with a button that style offers. Abort/Retry/Ignore is listed twice so
// that two of its buttons are covered.
const BoxCase kBoxCases[] = {
    {"OverwriteQuestionYes", 0x40024, IDYES, platform::kButtonYes},
    {"OverwriteQuestionNo", 0x40024, IDNO, platform::kButtonNo},
    {"RefusalBoxOk", 0x40040, IDOK, platform::kButtonOk},
    {"OkCancelCancel", MB_OKCANCEL, IDCANCEL, platform::kButtonCancel},
    {"AbortRetryIgnoreAbort", MB_ABORTRETRYIGNORE, IDABORT, platform::kButtonAbort},
    {"RetryCancelRetry", MB_RETRYCANCEL, IDRETRY, platform::kButtonRetry},
    {"AbortRetryIgnoreIgnore", MB_ABORTRETRYIGNORE, IDIGNORE, platform::kButtonIgnore},
};

class MessageBoxButtons : public ::testing::TestWithParam<BoxCase> {};

// ShowMessageBox blocks until the box closes, so the rescue and the answerer are created first and
// are already watching when the box appears.
TEST_P(MessageBoxButtons, GiveTheWin32ResultLessOne) {
    const BoxCase& box = GetParam();
    BoxRescue rescue;
    testsupport::BoxAnswerer answerer(kQuestionTitle, box.pressed, 15000, GetCurrentProcessId());
    int result = platform::ShowMessageBox(kQuestionText, box.style, kQuestionTitle);
    // Wait is checked after the box has returned, to confirm that the answerer pressed the button
    // rather than the rescue.
    ASSERT_TRUE(answerer.Wait());
    EXPECT_EQ(result, box.expected);
    // A count of one shows that a single call raised a single box.
    EXPECT_EQ(answerer.Count(), 1);
    // The Chinese text reached the box intact: read back through the wide call.
    EXPECT_EQ(answerer.Text(), kQuestionText);
}

// The name generator names each instance after its case, for example
// MessageBoxButtons/OverwriteQuestionYes.
INSTANTIATE_TEST_SUITE_P(Interaction, MessageBoxButtons, ::testing::ValuesIn(kBoxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// No title is passed, and the answerer watches for a title of its own. The box is answered only if
// ShowMessageBox supplies that title itself.
TEST(InteractionMessageBoxes, LeftOutTitleIsInformation) {
    BoxRescue rescue;
    testsupport::BoxAnswerer answerer("信息：", IDOK, 15000, GetCurrentProcessId());
    EXPECT_EQ(platform::ShowMessageBox("请不要拖放不是RUU的文件!!!", 0x40040), platform::kButtonOk);
    ASSERT_TRUE(answerer.Wait());
    EXPECT_EQ(answerer.Text(), "请不要拖放不是RUU的文件!!!");
}

// The callback runs while the box is up and reads its caption and its dialog item 0xFFFF as
// UTF-16.
TEST(InteractionMessageBoxes, TitleAndTextReadAsChineseThroughTheWideCalls) {
    BoxRescue rescue;
    std::wstring title, text;
    testsupport::BoxAnswerer answerer(kQuestionTitle, IDNO, 15000, GetCurrentProcessId(), [&](HWND box) {
        wchar_t buffer[256] = {};
        GetWindowTextW(box, buffer, 256);
        title = buffer;
        GetDlgItemTextW(box, 0xFFFF, buffer, 256);
        text = buffer;
    });
    platform::ShowMessageBox(kQuestionText, 0x40024, kQuestionTitle);
    ASSERT_TRUE(answerer.Wait());
    // Literals written as UTF-16 here, so the check does not lean on the conversion under test.
    EXPECT_EQ(title, L"提示：");
    EXPECT_EQ(text, L"桌面上已经存在卡刷包,是否覆盖？");
}

// Other tests lean on the harness to tell whether a box was shown, so it is checked too.
TEST(InteractionMessageBoxes, TheHarnessAnswersEveryMatchingBoxAndOnlyThose) {
    BoxRescue rescue;
    testsupport::BoxAnswerer answerer(kQuestionTitle, IDYES, 15000, GetCurrentProcessId());
    testsupport::BoxAnswerer bystander("错误：", IDNO, 15000, GetCurrentProcessId());
    EXPECT_EQ(platform::ShowMessageBox("第一个", 0x40024, kQuestionTitle), platform::kButtonYes);
    EXPECT_EQ(platform::ShowMessageBox("第二个", 0x40024, kQuestionTitle), platform::kButtonYes);
    // WaitForCount is used because two boxes are shown one after another.
    ASSERT_TRUE(answerer.WaitForCount(2));
    EXPECT_EQ(answerer.Texts(), (std::vector<std::string>{"第一个", "第二个"}));
    EXPECT_EQ(bystander.Count(), 0);
}

// Empty text still raises a box that can be answered, and its text reads back empty.
TEST(InteractionMessageBoxes, EmptyTextShowsAnEmptyBox) {
    BoxRescue rescue;
    testsupport::BoxAnswerer answerer(kQuestionTitle, IDOK, 15000, GetCurrentProcessId());
    EXPECT_EQ(platform::ShowMessageBox("", MB_OK, kQuestionTitle), platform::kButtonOk);
    ASSERT_TRUE(answerer.Wait());
    EXPECT_EQ(answerer.Text(), "");
}

// While a box is up, which windows can the user still reach?
struct ModalCase {
    // ownWindowDisabled is what the test expects for the test thread's own window while the box is
    // up.
    const char* name;
    unsigned style;
    bool ownWindowDisabled;
};

void PrintTo(const ModalCase& value, std::ostream* out) { *out << value.name; }

const ModalCase kModalCases[] = {
    // No owner: the added MB_TASKMODAL disables the calling thread's top-level windows.
    {"PlainStyleBecomesTaskModal", 0x40040, true},
    {"TaskModalStaysTaskModal", MB_OK | MB_TASKMODAL, true},
    // System-modal is left alone, and without an owner it disables nothing.
    {"SystemModalIsNotMadeTaskModal", MB_OK | MB_SYSTEMMODAL, false},
};

// A top-level window owned by a thread of its own, which lives as long as this object.
class OtherThreadWindow {
public:
    // Both events are manual-reset. The constructor waits on ready_ so that Window() is set before
    // a test reads it. If the wait runs out, Window() stays null, which the test asserts against.
    OtherThreadWindow()
        : ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          finish_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          thread_([this] {
              // The window is created on the new thread, so that thread owns it. It goes out of
              // scope there once finish_ is set.
              platform::UniqueWindow window = MakeTopLevel();
              window_ = window.Get();
              SetEvent(ready_.Get());
              // It pumps: activation changes may send its window messages while the box is up.
              PumpUntilSignalled(finish_.Get(), INFINITE);
          }) {
        WaitForSingleObject(ready_.Get(), kHangGuardMs);
    }
    // Signals finish_ so the thread's pump returns and its window is released on its own thread,
    // then joins.
    ~OtherThreadWindow() {
        SetEvent(finish_.Get());
        thread_.join();
    }
    HWND Window() const { return window_; }

private:
    // Declared before thread_, so both events exist before the thread starts using them.
    platform::UniqueEvent ready_, finish_;
    // Atomic because the window's thread writes it and the test thread reads it.
    std::atomic<HWND> window_{nullptr};
    std::thread thread_;
};

class MessageBoxModality : public ::testing::TestWithParam<ModalCase> {};

TEST_P(MessageBoxModality, DisablesOnlyTheCallingThreadsWindows) {
    const ModalCase& modal = GetParam();
    // ShowMessageBox below is given no owner window, so this window is reached only through the
    // box's modality.
    platform::UniqueWindow own = MakeTopLevel();
    ASSERT_TRUE(own);

    // A top-level window of another thread, like the main window seen from a worker's box.
    OtherThreadWindow other;
    ASSERT_NE(other.Window(), nullptr);

    BoxRescue rescue;
    // otherEnabled starts false, so its later EXPECT_TRUE can pass only if the callback actually
    // ran.
    std::atomic<bool> ownEnabled{true}, otherEnabled{false};
    // The atomics make the callback's writes visible to the reads after Wait, whichever thread the
    // callback runs on.
    testsupport::BoxAnswerer answerer(kQuestionTitle, IDOK, 15000, GetCurrentProcessId(), [&](HWND) {
        ownEnabled = IsWindowEnabled(own.Get()) != FALSE;
        otherEnabled = IsWindowEnabled(other.Window()) != FALSE;
    });
    platform::ShowMessageBox(kQuestionText, modal.style, kQuestionTitle);
    ASSERT_TRUE(answerer.Wait());

    EXPECT_EQ(ownEnabled.load(), !modal.ownWindowDisabled);
    EXPECT_TRUE(otherEnabled.load());
    // Checked after the box has closed, so it covers restoring the window as well as disabling it.
    EXPECT_TRUE(IsWindowEnabled(own.Get())) << "enabled again once the box is answered";
}

INSTANTIATE_TEST_SUITE_P(Interaction, MessageBoxModality, ::testing::ValuesIn(kModalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Threads ---------------------------------------------------------------------------------

struct ThreadProbe {
    // runs counts how many times the routine ran. The manual-reset done event lets a test wait
    // even when it has no thread handle.
    std::atomic<int> runs{0};
    platform::UniqueEvent done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

// Returns 42, a value RunWork never returns, so the exit code shows that this routine ran.
DWORD WINAPI Probe(void* parameter) {
    auto* probe = static_cast<ThreadProbe*>(parameter);
    ++probe->runs;
    SetEvent(probe->done.Get());
    return 42;
}

// Waiting on the returned handle, then reading 42 from it, shows that the handle belongs to the
// thread that ran Probe.
TEST(InteractionStartThread, RunsTheRoutineWithItsParameterAndHandsOverTheHandle) {
    ThreadProbe probe;
    platform::UniqueThread thread;
    ASSERT_TRUE(platform::StartThread(Probe, &probe, &thread));
    ASSERT_TRUE(thread);
    ASSERT_EQ(WaitForSingleObject(thread.Get(), kHangGuardMs), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    ASSERT_TRUE(GetExitCodeThread(thread.Get(), &exitCode));
    EXPECT_EQ(exitCode, 42u);
    EXPECT_EQ(probe.runs.load(), 1);
}

// No handle is asked for, so completion is observed only through the probe's event.
TEST(InteractionStartThread, WithoutAPlaceForTheHandleTheThreadStillRuns) {
    ThreadProbe probe;
    ASSERT_TRUE(platform::StartThread(Probe, &probe));
    ASSERT_EQ(WaitForSingleObject(probe.done.Get(), kHangGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(probe.runs.load(), 1);
}

// --- Control properties ------------------------------------------------------------------

// A window like the main one: a hidden status label and a hidden 0..100 bar in a top-level
// window, with every change that reaches the two child windows recorded as it happens.
class InteractionControls : public ::testing::Test {
protected:
    // The progress class has to be registered before PROGRESS_CLASSW windows can be created.
    void SetUp() override {
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
        ASSERT_TRUE(InitCommonControlsEx(&controls));
        host_ = MakeTopLevel();
        ASSERT_TRUE(host_);
        // Neither child is created with WS_VISIBLE, so a visible write shows up as a change from
        // hidden.
        labelWindow_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 10, 10, 280, 20, host_.Get(), nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
        barWindow_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 10, 40, 280, 20, host_.Get(), nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(labelWindow_, nullptr);
        ASSERT_NE(barWindow_, nullptr);
        // With a 0..100 range, the bar clamps positions outside it. The shown column of the
        // position test relies on this.
        SendMessageW(barWindow_, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
        ShowWindow(host_.Get(), SW_SHOWNOACTIVATE);
        // Subclass ids 0 and 1 let Record tell the label from the bar. The data slot carries this
        // fixture.
        ASSERT_TRUE(SetWindowSubclass(labelWindow_, Record, 0, reinterpret_cast<DWORD_PTR>(this)));
        ASSERT_TRUE(SetWindowSubclass(barWindow_, Record, 1, reinterpret_cast<DWORD_PTR>(this)));

        label_.kind = ControlKind::Label;
        label_.window = labelWindow_;
        bar_.kind = ControlKind::ProgressBar;
        bar_.window = barWindow_;
        browser_.kind = ControlKind::Browser;
        browser_.navigate = [this](const std::string& address) {
            seen_.push_back("navigate " + address);
            navigateThreads_.push_back(GetCurrentThreadId());
        };
        // The bridge is opened last, after every control it serves is in place, on this thread.
        // Here this thread is the user-interface thread.
        platform::OpenControlBridge();
    }

    void TearDown() override {
        // Closing the bridge first means no further write arrives while the recorders are taken
        // off.
        platform::CloseControlBridge();
        // IsWindow guards the calls because one test destroys both children before TearDown runs.
        if (IsWindow(labelWindow_)) RemoveWindowSubclass(labelWindow_, Record, 0);
        if (IsWindow(barWindow_)) RemoveWindowSubclass(barWindow_, Record, 1);
    }

    // A window procedure runs on the thread that owns its window, so seen_ is written only here
    // and by navigate.
    static LRESULT CALLBACK Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                   DWORD_PTR data) {
        auto* self = reinterpret_cast<InteractionControls*>(data);
        std::string who = id == 0 ? "label " : "bar ";
        // The text is converted with GbkFromWide so entries compare with the narrow literals in
        // the expected lists. A null text is not recorded.
        if (message == WM_SETTEXT && lParam != 0) {
            self->seen_.push_back(who + "caption " +
                                  testsupport::GbkFromWide(reinterpret_cast<const wchar_t*>(lParam)));
        } else if (message == PBM_SETPOS) {
            self->seen_.push_back(who + "position " + std::to_string(static_cast<int>(wParam)));
        } else if (message == WM_SHOWWINDOW && lParam == 0) {
            self->seen_.push_back(who + "visible " + std::to_string(wParam ? 1 : 0));
        }
        // Every message is passed on, so the controls behave normally while being recorded.
        return DefSubclassProc(window, message, wParam, lParam);
    }

    platform::UniqueWindow host_;
    HWND labelWindow_ = nullptr;
    HWND barWindow_ = nullptr;
    // Besides kind and window, each Control keeps cached values such as caption, position, visible
    // and address. The tests read these fields directly.
    platform::Control label_, bar_, browser_;
    // Written only on the user-interface thread (window procedures, the browser's navigate).
    std::vector<std::string> seen_;
    // The thread on which each navigate ran, so a test can check it against this thread.
    std::vector<DWORD> navigateThreads_;
};

struct PositionCase {
    // written is the value passed in. kept is what GetControlProperty returns afterwards. shown is
    // what the 0..100 bar reports.
    int written;
    int kept;
    int shown;
};

TEST_F(InteractionControls, PositionFromAWorkerIsKeptClampedAndShownWithinTheBarsRange) {
    // Example: 40000 is kept as 32767 and shown as 100. -5 is kept and shown as 0. 150 is kept as
    // 150 but shown as 100, because only the bar's range limits it.
    const PositionCase cases[] = {
        {150, 150, 100}, {-5, 0, 0}, {55, 55, 55}, {100, 100, 100}, {40000, 32767, 100}, {0, 0, 0}, {32767, 32767, 100},
    };
    struct Seen {
        int kept = -1;
        int shown = -1;
    };
    std::vector<Seen> seen(std::size(cases));
    // The reads are made on the worker straight after each write. BarPosition sends to the bar
    // from there, and this thread answers while RunOnWorker pumps.
    ASSERT_TRUE(RunOnWorker([&] {
        for (size_t i = 0; i < std::size(cases); ++i) {
            platform::SetControlProperty(bar_, ControlProperty::Position, cases[i].written);
            // Asked right after the write returned: it must have taken effect by then.
            seen[i].shown = BarPosition(barWindow_);
            seen[i].kept = platform::GetControlProperty(bar_, ControlProperty::Position).number;
        }
    }));
    // Results are checked after the worker ends, on this thread. SCOPED_TRACE names the written
    // value of any case that fails.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("written " + std::to_string(cases[i].written));
        EXPECT_EQ(seen[i].kept, cases[i].kept);
        EXPECT_EQ(seen[i].shown, cases[i].shown);
    }
}

// The caption is checked three ways: the window text, the value read back, and the Control's
// cached field.
TEST_F(InteractionControls, CaptionFromAWorkerShowsInTheLabel) {
    std::wstring shown;
    std::string kept;
    ASSERT_TRUE(RunOnWorker([&] {
        platform::SetControlProperty(label_, ControlProperty::Caption, "正在提取.......");
        shown = WindowText(labelWindow_);
        kept = platform::GetControlProperty(label_, ControlProperty::Caption).text;
    }));
    EXPECT_EQ(shown, L"正在提取.......");
    EXPECT_EQ(kept, "正在提取.......");
    EXPECT_EQ(label_.caption, "正在提取.......");
}

TEST_F(InteractionControls, VisibleFromAWorkerShowsAndHides) {
    struct Seen {
        bool style;
        int kept;
    };
    std::vector<Seen> seen;
    ASSERT_TRUE(RunOnWorker([&] {
        // The sequence 1, 0, 1 covers showing, hiding, then showing again after a hide.
        for (int flag : {1, 0, 1}) {
            platform::SetControlProperty(bar_, ControlProperty::Visible, flag);
            seen.push_back(
                {StyleVisible(barWindow_), platform::GetControlProperty(bar_, ControlProperty::Visible).number});
        }
    }));
    // Asserted first, so the index reads below stay in range.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].style);
    EXPECT_EQ(seen[0].kept, 1);
    EXPECT_FALSE(seen[1].style);
    EXPECT_EQ(seen[1].kept, 0);
    EXPECT_TRUE(seen[2].style);
    EXPECT_EQ(seen[2].kept, 1);
}

TEST_F(InteractionControls, AWorkersWritesShowInTheOrderMade) {
    // All writes come from one worker. Comparing seen_ as a whole list checks both their order and
    // the clamped values.
    ASSERT_TRUE(RunOnWorker([&] {
        using P = ControlProperty;
        platform::SetControlProperty(label_, P::Caption, "软件开始工作,请稍后.......");
        platform::SetControlProperty(label_, P::Visible, 1);
        platform::SetControlProperty(bar_, P::Visible, 1);
        platform::SetControlProperty(bar_, P::Position, 10);
        platform::SetControlProperty(label_, P::Caption, "正在提取.......");
        // The browser has no window. The navigate callback set up in SetUp records this write
        // instead.
        platform::SetControlProperty(browser_, P::Address, "https://www.norveth.example/");
        platform::SetControlProperty(bar_, P::Position, 150);
        platform::SetControlProperty(bar_, P::Position, -5);
        platform::SetControlProperty(label_, P::Visible, 0);
        platform::SetControlProperty(label_, P::Caption, "提取完毕,卡刷包已经提取到桌面！");
    }));
    const std::vector<std::string> expected = {
        "label caption 软件开始工作,请稍后.......",
        "label visible 1",
        "bar visible 1",
        "bar position 10",
        "label caption 正在提取.......",
        "navigate https://www.norveth.example/",
        "bar position 100",
        "bar position 0",
        "label visible 0",
        "label caption 提取完毕,卡刷包已经提取到桌面！",
    };
    EXPECT_EQ(seen_, expected);
    // The browser is driven on the thread that owns it, not on the worker.
    ASSERT_EQ(navigateThreads_.size(), 1u);
    EXPECT_EQ(navigateThreads_[0], GetCurrentThreadId());
    EXPECT_EQ(browser_.address, "https://www.norveth.example/");
}

TEST_F(InteractionControls, QueuedPositionsDoNotWaitAndKeepTheirPlaceAmongSentWrites) {
    // The worker queues while this thread does not pump: queuing must return all the same.
    platform::UniqueEvent queued(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::function<void()> work = [&] {
        using P = ControlProperty;
        // These five are queued while this thread is not pumping, so none of them can be applied
        // yet.
        for (int position = 66; position <= 70; ++position) platform::QueueControlProperty(bar_, P::Position, position);
        SetEvent(queued.Get());
        // In the expected list the caption comes after 66..70, so this sent write does not
        // overtake the writes queued before it.
        platform::SetControlProperty(label_, P::Caption, "正在提取.......");
        platform::QueueControlProperty(bar_, P::Position, 99);
        // Queued 150 shows as 100, and the sent 100 that follows adds a second 100 entry.
        platform::QueueControlProperty(bar_, P::Position, 150);
        platform::SetControlProperty(bar_, P::Position, 100);
    };
    platform::UniqueThread thread;
    ASSERT_TRUE(platform::StartThread(RunWork, &work, &thread));
    // A plain wait with no pumping. If queuing blocked on this thread, the event would not arrive
    // within the 10 s.
    bool returned = WaitForSingleObject(queued.Get(), 10000) == WAIT_OBJECT_0;
    if (!returned) {
        // Queuing waited for this thread: let it through before failing.
        PumpUntilSignalled(queued.Get());
    }
    EXPECT_TRUE(returned) << "queuing waited for the user-interface thread";
    // Pumping now delivers the queued and sent writes and lets the worker finish.
    ASSERT_TRUE(PumpUntilSignalled(thread.Get()));
    const std::vector<std::string> expected = {
        "bar position 66", "bar position 67",  "bar position 68",
        "bar position 69", "bar position 70",  "label caption 正在提取.......",
        "bar position 99", "bar position 100", "bar position 100",
    };
    EXPECT_EQ(seen_, expected);
    // The cached position matches the last write, the sent 100.
    EXPECT_EQ(bar_.position, 100);

    // On the user-interface thread itself the change takes effect at once.
    platform::QueueControlProperty(bar_, ControlProperty::Position, 42);
    EXPECT_EQ(BarPosition(barWindow_), 42);
}

TEST_F(InteractionControls, OnTheUserInterfaceThreadAWriteTakesEffectAtOnce) {
    // No message loop runs between the write and the check.
    platform::SetControlProperty(label_, ControlProperty::Caption, "信息：");
    EXPECT_EQ(WindowText(labelWindow_), L"信息：");
    platform::SetControlProperty(bar_, ControlProperty::Position, 70);
    EXPECT_EQ(BarPosition(barWindow_), 70);
    EXPECT_EQ(platform::GetControlProperty(bar_, ControlProperty::Position).number, 70);
}

TEST_F(InteractionControls, AControlWhoseWindowIsGoneKeepsTheValueAndNeitherCrashesNorHangs) {
    // The recorders are taken off before destroying the windows, so none of their teardown
    // messages reach seen_.
    RemoveWindowSubclass(labelWindow_, Record, 0);
    RemoveWindowSubclass(barWindow_, Record, 1);
    DestroyWindow(labelWindow_);
    DestroyWindow(barWindow_);
    EXPECT_EQ(platform::GetWindowHandle(label_), nullptr);
    EXPECT_EQ(platform::GetWindowHandle(bar_), nullptr);

    std::string caption;
    int position = -1;
    ASSERT_TRUE(RunOnWorker([&] {
        platform::SetControlProperty(label_, ControlProperty::Caption, "提取完毕");
        platform::SetControlProperty(label_, ControlProperty::Visible, 1);
        // With no bar window, the written 150 stays as it is in the cache, with no bar range
        // applied.
        platform::SetControlProperty(bar_, ControlProperty::Position, 150);
        caption = platform::GetControlProperty(label_, ControlProperty::Caption).text;
        position = platform::GetControlProperty(bar_, ControlProperty::Position).number;
    }));
    EXPECT_EQ(caption, "提取完毕");
    EXPECT_EQ(position, 150);
    EXPECT_TRUE(label_.visible);
}

TEST_F(InteractionControls, GetWindowHandleGivesTheLiveWindow) {
    EXPECT_EQ(platform::GetWindowHandle(label_), labelWindow_);
    EXPECT_EQ(platform::GetWindowHandle(bar_), barWindow_);
    // A default Control has no window, and GetWindowHandle gives null for it.
    platform::Control none;
    EXPECT_EQ(platform::GetWindowHandle(none), nullptr);
}

TEST_F(InteractionControls, AfterTheBridgeIsClosedAWorkersCallsDoNothingAndReturn) {
    // These two writes, made before the bridge closes, set the values that the later checks expect
    // to stay unchanged.
    platform::SetControlProperty(label_, ControlProperty::Caption, "正在提取.......");
    platform::SetControlProperty(bar_, ControlProperty::Position, 33);
    platform::CloseControlBridge();

    int position = -1;
    std::string caption = "unread";
    ASSERT_TRUE(RunOnWorker([&] {
        platform::SetControlProperty(bar_, ControlProperty::Position, 70);
        platform::SetControlProperty(label_, ControlProperty::Caption, "提取完毕");
        position = platform::GetControlProperty(bar_, ControlProperty::Position).number;
        caption = platform::GetControlProperty(label_, ControlProperty::Caption).text;
    }));
    // The worker's reads after closing give 0 and an empty string, not the cached 33 and caption.
    EXPECT_EQ(position, 0);
    EXPECT_EQ(caption, "");
    EXPECT_EQ(bar_.position, 33);
    EXPECT_EQ(BarPosition(barWindow_), 33);
    EXPECT_EQ(label_.caption, "正在提取.......");
    EXPECT_EQ(WindowText(labelWindow_), L"正在提取.......");
}

TEST_F(InteractionControls, ClosingTheBridgeWhileAWorkerWritesNeitherCrashesNorHangs) {
    // Each of the 20 rounds reopens the bridge, so every close meets a worker that is writing.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        platform::OpenControlBridge();
        std::atomic<int> writes{0};
        std::atomic<bool> stop{false};
        platform::UniqueEvent enough(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::function<void()> work = [&] {
            // i % 101 keeps every position within the bar's 0..100 range.
            for (int i = 0; !stop; ++i) {
                platform::SetControlProperty(bar_, ControlProperty::Position, i % 101);
                // The event is set once, on exactly the 25th write.
                if (++writes == 25) SetEvent(enough.Get());
            }
        };
        platform::UniqueThread worker;
        ASSERT_TRUE(platform::StartThread(RunWork, &work, &worker));
        // Pumping while waiting lets the worker's sent writes get through, so it can reach 25.
        bool wroteEnough = PumpUntilSignalled(enough.Get());
        // Closed while the worker is in the middle of its writes, some surely in flight.
        platform::CloseControlBridge();
        // stop is set after the close, so the worker's last writes meet a closed bridge.
        stop = true;
        bool ended = PumpUntilSignalled(worker.Get());
        // The work and the locals it uses live on this loop's frame, so a hung worker is ended
        // before the round leaves.
        if (!ended) TerminateThread(worker.Get(), 2);
        EXPECT_TRUE(wroteEnough);
        ASSERT_TRUE(ended) << "the worker hung after the bridge was closed";
    }
}

}  // namespace
