// SPDX-License-Identifier: MIT
// Other programs' windows, process trees and the calling thread's message queue, against real
// helper processes under Wine.
#include "platform/Processes.h"
#include "support/TempFolder.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using platform::UniqueProcess;

namespace {

// Only a guard against a test that would otherwise wait for ever; nothing is timed.
constexpr DWORD kHangGuardMs = 10000;
constexpr char kDialogClass[] = "#32770";

std::string HelperPath(const std::string& name) { return testsupport::ProgramFolder() + name + ".exe"; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Names no other process in the prefix can carry, so that finding or ending by name can only
// meet what this test started.
std::string UniqueName(const std::string& stem) {
    static unsigned counter = 0;
    return stem + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(GetTickCount() % 100000);
}

std::string CopyHelper(const testsupport::TempFolder& folder, const std::string& helper, const std::string& exeName) {
    std::string path = folder.Path() + exeName;
    if (!CopyFileA(HelperPath(helper).c_str(), path.c_str(), FALSE)) ADD_FAILURE() << "cannot copy " << helper;
    return path;
}

template <typename Condition>
bool WaitUntil(Condition condition) {
    return testsupport::WaitUntil(condition, kHangGuardMs);
}

std::vector<PROCESSENTRY32> Snapshot() {
    std::vector<PROCESSENTRY32> entries;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return entries;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        entries.push_back(entry);
    }
    CloseHandle(snapshot);
    return entries;
}

// In snapshot order.
std::vector<DWORD> IdsNamed(const std::string& exeName) {
    std::vector<DWORD> ids;
    for (const auto& entry : Snapshot()) {
        if (lstrcmpiA(entry.szExeFile, exeName.c_str()) == 0) ids.push_back(entry.th32ProcessID);
    }
    return ids;
}

bool WaitExited(HANDLE process) { return WaitForSingleObject(process, kHangGuardMs) == WAIT_OBJECT_0; }

// Still running after a short grace period, so an asynchronous end would have shown.
bool StillRunning(HANDLE process) { return WaitForSingleObject(process, 300) == WAIT_TIMEOUT; }

// A process the test started, ended when the test leaves its scope whatever the outcome: under
// Wine a started process shares the test's output, and one left running keeps CTest waiting.
class StartedProcess {
public:
    explicit StartedProcess(const std::string& commandLine) {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        std::string line = commandLine;
        if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
            CloseHandle(info.hThread);
            process_.Reset(info.hProcess);
            id_ = info.dwProcessId;
        }
    }
    explicit StartedProcess(UniqueProcess process) : process_(std::move(process)) {
        if (process_) id_ = GetProcessId(process_.Get());
    }
    ~StartedProcess() {
        if (!process_) return;
        TerminateProcess(process_.Get(), 1);
        WaitForSingleObject(process_.Get(), kHangGuardMs);
    }
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    bool Started() const { return static_cast<bool>(process_); }
    DWORD Id() const { return id_; }
    HANDLE Handle() const { return process_.Get(); }
    bool Running() const { return WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT; }

    // A second handle for a ProcessTree, which takes its root's handle for itself.
    UniqueProcess Duplicate() const {
        HANDLE copy = nullptr;
        DuplicateHandle(GetCurrentProcess(), process_.Get(), GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        return UniqueProcess(copy);
    }

private:
    UniqueProcess process_;
    DWORD id_ = 0;
};

// Ends, when the test leaves its scope, every process running a uniquely named exe: those that
// the code under test started on its own, out of the test's direct reach.
class NamedProcessSweeper {
public:
    explicit NamedProcessSweeper(std::string exeName) : exeName_(std::move(exeName)) {}
    ~NamedProcessSweeper() {
        for (DWORD id : IdsNamed(exeName_)) {
            UniqueProcess process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
            if (!process) continue;
            TerminateProcess(process.Get(), 1);
            WaitForSingleObject(process.Get(), kHangGuardMs);
        }
    }
    NamedProcessSweeper(const NamedProcessSweeper&) = delete;
    NamedProcessSweeper& operator=(const NamedProcessSweeper&) = delete;

private:
    std::string exeName_;
};

HWND WaitForTopLevelWindow(const char* className, const std::string& title) {
    HWND window = nullptr;
    WaitUntil([&] { return (window = FindWindowA(className, title.c_str())) != nullptr; });
    return window;
}

// --- Other programs' dialogs ---------------------------------------------------------------

TEST(ProcessesTest, DialogOfAnotherProcessIsFoundReadAndHiddenInPlace) {
    std::string title = UniqueName("Quillfen dialog");
    StartedProcess dialogProcess(Quoted(HelperPath("DialogWindow")) + " " + Quoted(title));
    ASSERT_TRUE(dialogProcess.Started());
    platform::ProcessTree tree(dialogProcess.Duplicate());

    HWND dialog = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        std::vector<HWND> dialogs = tree.Dialogs();
        dialog = dialogs.empty() ? nullptr : dialogs.front();
        return dialog && IsWindowVisible(dialog);
    }));
    // The tree's one dialog is the one the test started (other tests' dialogs may be up too,
    // when CTest runs them side by side, so the topmost "#32770" proves nothing).
    EXPECT_EQ(FindWindowA(kDialogClass, title.c_str()), dialog);
    EXPECT_EQ(platform::GetWindowTitle(dialog), title);

    RECT before = {};
    GetWindowRect(dialog, &before);
    platform::HideWindow(dialog);
    EXPECT_FALSE(IsWindowVisible(dialog));
    RECT after = {};
    GetWindowRect(dialog, &after);
    EXPECT_TRUE(EqualRect(&before, &after));
    EXPECT_EQ(platform::GetWindowTitle(dialog), title);

    // A hidden dialog is not passed over: it can be found and hidden again.
    EXPECT_EQ(FindWindowA(kDialogClass, title.c_str()), dialog);
    EXPECT_EQ(tree.Dialogs(), std::vector<HWND>{dialog});
    platform::HideWindow(dialog);
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_TRUE(dialogProcess.Running());
}

// --- Window titles -------------------------------------------------------------------------

TEST(ProcessesTest, GetWindowTitleReadsTheWholeTitle) {
    const std::string titles[] = {"", "ROM Update Utility", "中文标题", std::string(3000, 'x')};
    for (const auto& title : titles) {
        SCOPED_TRACE(title.substr(0, 40));
        platform::UniqueWindow window(CreateWindowExA(0, "STATIC", title.c_str(), WS_POPUP, 0, 0, 10, 10, nullptr,
                                                      nullptr, GetModuleHandleA(nullptr), nullptr));
        ASSERT_TRUE(window);
        EXPECT_EQ(platform::GetWindowTitle(window.Get()), title);
    }
}

TEST(ProcessesTest, GetWindowTitleOfNoWindowIsEmpty) {
    EXPECT_EQ(platform::GetWindowTitle(nullptr), "");
    HWND gone = CreateWindowExA(0, "STATIC", "gone", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(gone, nullptr);
    DestroyWindow(gone);
    EXPECT_EQ(platform::GetWindowTitle(gone), "");
}

TEST(ProcessesTest, GetWindowTitleOfAHungWindowIsEmptyInBoundedTime) {
    std::string title = UniqueName("Quillfen hung window");
    StartedProcess hung(Quoted(HelperPath("HungWindow")) + " " + Quoted(title));
    ASSERT_TRUE(hung.Started());
    HWND window = WaitForTopLevelWindow(nullptr, title);
    ASSERT_NE(window, nullptr);
    // The window does have its title: GetWindowTextA reads another process's caption without
    // sending it a message, so the empty result below comes from the owner not answering.
    char caption[256] = {};
    GetWindowTextA(window, caption, sizeof caption);
    ASSERT_EQ(std::string(caption), title);

    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(platform::GetWindowTitle(window), "");
    EXPECT_LT(GetTickCount64() - start, kHangGuardMs);

    // The caption the system keeps is read without a message: the hung owner does not empty it.
    EXPECT_EQ(platform::WindowCaption(window), std::wstring(title.begin(), title.end()));
    EXPECT_EQ(platform::WindowCaption(window, 8), std::wstring(title.begin(), title.begin() + 8));
    EXPECT_EQ(platform::WindowCaption(nullptr), L"");
    EXPECT_TRUE(hung.Running());
}

// --- Process trees -------------------------------------------------------------------------

TEST(ProcessesTest, ProcessTreeHoldsDescendantsAndEndsThemButNoStranger) {
    testsupport::TempFolder folder;
    std::string middleExe = UniqueName("QfMiddle") + ".exe";
    std::string leafExe = UniqueName("QfLeaf") + ".exe";
    std::string middlePath = CopyHelper(folder, "SpawnChild", middleExe);
    std::string leafPath = CopyHelper(folder, "TitledWindow", leafExe);
    NamedProcessSweeper sweepMiddle(middleExe);
    NamedProcessSweeper sweepLeaf(leafExe);

    // SpawnChild -> middle (a SpawnChild copy) -> leaf, and a stranger with the leaf's exe name.
    StartedProcess root(Quoted(HelperPath("SpawnChild")) + " " + Quoted(middlePath) + " " + Quoted(leafPath) +
                        " \"Quillfen leaf\"");
    StartedProcess stranger(Quoted(leafPath) + " \"Quillfen stranger\"");
    ASSERT_TRUE(root.Started());
    ASSERT_TRUE(stranger.Started());
    ASSERT_TRUE(WaitUntil([&] { return IdsNamed(leafExe).size() == 2; }));

    DWORD middleId = 0;
    DWORD leafId = 0;
    for (const auto& entry : Snapshot()) {
        if (lstrcmpiA(entry.szExeFile, middleExe.c_str()) == 0 && entry.th32ParentProcessID == root.Id()) {
            middleId = entry.th32ProcessID;
        }
    }
    for (const auto& entry : Snapshot()) {
        if (lstrcmpiA(entry.szExeFile, leafExe.c_str()) == 0 && entry.th32ParentProcessID == middleId) {
            leafId = entry.th32ProcessID;
        }
    }
    ASSERT_NE(middleId, 0u);
    ASSERT_NE(leafId, 0u);

    platform::ProcessTree tree(root.Duplicate());
    EXPECT_EQ(tree.ProcessIds(), std::vector<unsigned long>{root.Id()});
    tree.Refresh();
    std::vector<unsigned long> ids = tree.ProcessIds();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], root.Id());
    EXPECT_TRUE(tree.Contains(middleId));
    EXPECT_TRUE(tree.Contains(leafId));
    EXPECT_FALSE(tree.Contains(stranger.Id()));
    EXPECT_FALSE(tree.Contains(GetCurrentProcessId()));
    EXPECT_FALSE(tree.AllExited());

    tree.TerminateAll();
    EXPECT_TRUE(WaitUntil([&] { return tree.AllExited(); }));
    EXPECT_TRUE(WaitExited(root.Handle()));
    EXPECT_TRUE(IdsNamed(middleExe).empty());
    EXPECT_EQ(IdsNamed(leafExe), std::vector<DWORD>{stranger.Id()});
    EXPECT_TRUE(StillRunning(stranger.Handle()));
}

TEST(ProcessesTest, ProcessTreeWithoutRootIsEmptyAndExited) {
    platform::ProcessTree tree{UniqueProcess()};
    tree.Refresh();
    tree.TerminateAll();
    EXPECT_TRUE(tree.ProcessIds().empty());
    EXPECT_TRUE(tree.AllExited());
    EXPECT_TRUE(tree.Dialogs().empty());
}

TEST(ProcessesTest, ProcessTreeSeesItsRootExit) {
    StartedProcess root(Quoted(HelperPath("TitledWindow")) + " \"Quillfen short-lived\"");
    ASSERT_TRUE(root.Started());
    platform::ProcessTree tree(root.Duplicate());
    EXPECT_FALSE(tree.AllExited());
    TerminateProcess(root.Handle(), 0);
    ASSERT_TRUE(WaitExited(root.Handle()));
    EXPECT_TRUE(tree.AllExited());
    // Still held open, so its id keeps naming it.
    EXPECT_TRUE(tree.Contains(root.Id()));
}

// --- The calling thread's message queue ----------------------------------------------------

constexpr UINT kCounted = WM_APP + 1;
constexpr int kQuitCode = 42;

struct Counts {
    int counted = 0;
    int characters = 0;
};

LRESULT CALLBACK CountingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (auto* counts = reinterpret_cast<Counts*>(GetWindowLongPtrA(window, GWLP_USERDATA))) {
        if (message == kCounted) ++counts->counted;
        if (message == WM_CHAR) ++counts->characters;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A message-only window of the calling thread that counts what reaches it.
platform::UniqueWindow CountingWindow(Counts* counts) {
    static const ATOM windowClass = [] {
        WNDCLASSA description = {};
        description.lpfnWndProc = CountingProcedure;
        description.hInstance = GetModuleHandleA(nullptr);
        description.lpszClassName = "QuillfenCountingWindow";
        return RegisterClassA(&description);
    }();
    return platform::UniqueWindow(CreateWindowExA(0, MAKEINTATOM(windowClass), "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                                  GetModuleHandleA(nullptr), counts));
}

void DrainQueue() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {}
}

enum class Post { Counted, QuitMessage, QuitPosted };

struct QueueCase {
    const char* name;
    std::vector<Post> posts;
    int dispatched;
    bool quitLeft;
};

TEST(ProcessesTest, ProcessEventsDispatchesUntilEmptyOrQuit) {
    const QueueCase cases[] = {
        {"empty queue", {}, 0, false},
        {"two messages", {Post::Counted, Post::Counted}, 2, false},
        {"quit requested after a message", {Post::Counted, Post::QuitMessage}, 1, true},
        {"quit posted before a message", {Post::QuitPosted, Post::Counted}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        platform::UniqueWindow window = CountingWindow(&counts);
        ASSERT_TRUE(window);
        DrainQueue();
        for (Post post : c.posts) {
            switch (post) {
            case Post::Counted: PostMessageA(window.Get(), kCounted, 0, 0); break;
            case Post::QuitMessage: PostQuitMessage(kQuitCode); break;
            case Post::QuitPosted: PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, kQuitCode, 0); break;
            }
        }

        platform::ProcessEvents();

        EXPECT_EQ(counts.counted, c.dispatched);
        MSG next = {};
        bool any = PeekMessageA(&next, nullptr, 0, 0, PM_REMOVE);
        if (c.quitLeft) {
            ASSERT_TRUE(any);
            EXPECT_EQ(next.message, static_cast<UINT>(WM_QUIT));
            EXPECT_EQ(next.wParam, static_cast<WPARAM>(kQuitCode));
        } else {
            EXPECT_FALSE(any) << "left in the queue: " << next.message;
        }
        DrainQueue();
    }
}

TEST(ProcessesTest, ProcessEventsTranslatesKeys) {
    Counts counts;
    platform::UniqueWindow window = CountingWindow(&counts);
    ASSERT_TRUE(window);
    DrainQueue();
    // The character message that TranslateMessage posts is dispatched in the same call.
    PostMessageA(window.Get(), WM_KEYDOWN, 'A', 1 | (MapVirtualKeyA('A', MAPVK_VK_TO_VSC) << 16));
    platform::ProcessEvents();
    EXPECT_EQ(counts.characters, 1);
    DrainQueue();
}

}  // namespace

TEST(ProcessesTest, TreeDialogsTakeInNewDescendantsAndLeaveStrangersAlone) {
    testsupport::TempFolder folder;
    std::string childExe = UniqueName("QfLateDialog") + ".exe";
    std::string childPath = CopyHelper(folder, "DialogWindow", childExe);
    NamedProcessSweeper sweepChild(childExe);
    std::string ownTitle = UniqueName("Quillfen late dialog");
    std::string strangerTitle = UniqueName("Quillfen other dialog");

    StartedProcess stranger(Quoted(HelperPath("DialogWindow")) + " " + Quoted(strangerTitle));
    ASSERT_TRUE(stranger.Started());
    HWND strange = WaitForTopLevelWindow(kDialogClass, strangerTitle);
    ASSERT_NE(strange, nullptr);

    StartedProcess root(Quoted(HelperPath("SpawnChild")) + " " + Quoted(childPath) + " " + Quoted(ownTitle));
    ASSERT_TRUE(root.Started());
    platform::ProcessTree tree(root.Duplicate());
    // No refresh by hand: the child's dialog appearing is enough for the tree to take it in.
    HWND own = WaitForTopLevelWindow(kDialogClass, ownTitle);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(tree.Dialogs(), std::vector<HWND>{own});
    EXPECT_EQ(tree.ProcessIds().size(), 2u);
    EXPECT_EQ(tree.Dialogs(), std::vector<HWND>{own});
    EXPECT_FALSE(tree.Contains(stranger.Id()));
}
