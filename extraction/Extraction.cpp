// SPDX-License-Identifier: MIT
#include "extraction/Extraction.h"

#include "extraction/StaticRead.h"
#include "extraction/TreeSearch.h"
#include "platform/Files.h"
#include "platform/Job.h"
#include "platform/Processes.h"
#include "platform/AnsiText.h"

#include <algorithm>
#include <vector>

using platform::ControlProperty;
using platform::SetControlProperty;

namespace extraction {

namespace {

constexpr char kWizardWord[] = "Update";
constexpr char kRuuWord[] = "RUU";
constexpr ULONGLONG kKeyboardOwedMs = 1000;
constexpr int kQuietLooks = 5;

bool HoldsWord(const std::string& title, const char* word) { return platform::FindText(title, word, true) != -1; }

// The run's dialogs' titles as the wait last read them. GetWindowTitle asks a dialog's own thread
// twice (WM_GETTEXTLENGTH, then WM_GETTEXT); under Wine 10 those two round trips into the RUU cost
// more than all the rest of a look, ten looks a second, and wake the RUU each time. The caption
// the system keeps for a window is read without a message: while it stays as it was at the last
// read, that read's title stands, and it is read again at least every kTitleRefreshMs anyway, for
// a window that answers WM_GETTEXT otherwise than its caption says. A retitled dialog is thus
// seen at the next look, as before.
class DialogTitles {
public:
    // `changed` is set when the dialog is new to the wait or its caption changed.
    const std::string& Of(HWND dialog, bool& changed) {
        const ULONGLONG now = GetTickCount64();
        std::wstring caption = platform::WindowCaption(dialog);
        auto known = std::find_if(seen_.begin(), seen_.end(), [&](const Seen& s) { return s.dialog == dialog; });
        if (known == seen_.end()) {
            std::erase_if(seen_, [](const Seen& s) { return !IsWindow(s.dialog); });
            known = seen_.insert(seen_.end(), Seen{dialog, {}, {}, 0});
            changed = true;
        } else if (known->caption == caption) {
            if (now - known->readAt < kTitleRefreshMs) return known->title;
        } else {
            changed = true;
        }
        known->caption = std::move(caption);
        known->title = platform::GetWindowTitle(dialog);
        known->readAt = now;
        return known->title;
    }

private:
    static constexpr ULONGLONG kTitleRefreshMs = 1000;
    struct Seen {
        HWND dialog;
        std::wstring caption;  // the system's caption when the title was read
        std::string title;     // as GetWindowTitle read it
        ULONGLONG readAt;
    };
    std::vector<Seen> seen_;
};

std::string TempFolder() { return platform::GetSpecialFolder(platform::SpecialFolder::Temp); }

// The hook's only job is to wake the waiting worker: its message arrives in the worker's
// queue, so the wait below returns at once and the next look comes without the full pause.
void CALLBACK OnWindowEvent(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {}

platform::UniqueWinEventHook WatchWindows(DWORD first, DWORD last) {
    return platform::UniqueWinEventHook(
        SetWinEventHook(first, last, nullptr, OnWindowEvent, 0, 0, WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS));
}

// Ends the run's processes and waits a little for them to go, so the clean-up that follows
// does not race a process still writing into the Temp tree.
void EndRun(platform::RunProcesses& processes) {
    processes.TerminateAll();
    for (int i = 0; i < 250 && !processes.AllExited(); ++i) Sleep(20);
}

class Run {
public:
    Run(const RunControls& controls, const RunSettings& settings) : controls_(controls), settings_(settings) {}

    std::vector<std::string> Execute(const std::string& path) {
        if (!HasProgramExtension(path)) {
            platform::ShowMessageBox(kRefusedText, kRefusedStyle, kRefusedTitle);
            return {};
        }

        // Read out of the file where it can be: nothing of the RUU runs. Anything short of a
        // checked package leaves the run to do it the long way, without a word about the try.
        std::vector<std::string> placed;
        if (ReadPackageWithoutRunning(path, controls_, 0, &placed)) return placed;
        return RunTheRuu(path);
    }

private:
    // The long way: the RUU runs until its wizard is up and has unpacked the package into the
    // Temp tree, which is searched; then its processes end and the tree is cleaned.
    std::vector<std::string> RunTheRuu(const std::string& path) {
        if (settings_.beforeRuu) settings_.beforeRuu();

        // Every process the RUU starts, through whatever launchers, belongs to the run from here
        // on, and none outlives this program.
        platform::RunProcesses processes = platform::StartProgram(path, settings_.start);
        if (!processes) {
            SetControlProperty(controls_.status, ControlProperty::Caption, kTextStartFailed);
            SetControlProperty(controls_.status, ControlProperty::Visible, 1);
            return {};
        }

        ShowStarted(controls_);

        HWND wizard = WaitForWizard(processes);
        if (!wizard) {
            EndRun(processes);
            SetControlProperty(controls_.status, ControlProperty::Caption, kTextNoWizard);
            CleanTempTree();
            return {};
        }
        if (HoldsWord(platform::GetWindowTitle(wizard), kRuuWord)) Hide(wizard);

        std::vector<std::string> placed = PlaceFromTempTree();
        EndRun(processes);
        CleanTempTree();
        return placed;
    }

    // Searches the Temp tree for the package and places what it finds on the desktop; the names
    // placed when every copy came out.
    std::vector<std::string> PlaceFromTempTree() {
        if (Position() < 60) SetControlProperty(controls_.bar, ControlProperty::Position, 65);
        SetControlProperty(controls_.status, ControlProperty::Caption, kTextExtracting);

        PlacementReport report;
        lastCopyPosition_ = Position();
        auto progress = [this](std::uint64_t done, std::uint64_t total) { OnCopyProgress(done, total); };
        // One walk finds all three names; the halves count only when no whole package lay
        // directly in a folder of the Temp folder, and they are placed after its deeper copies.
        std::vector<NameHits> found =
            FindInTree(TempFolder(), {kPackageName, kFirstHalfName, kSecondHalfName}, Lookup::FromListing, true);
        PlaceOnDesktop(found[0], kPackageName, report, progress);
        if (!found[0].direct) {
            PlaceOnDesktop(found[1], kFirstHalfName, report, progress);
            PlaceOnDesktop(found[2], kSecondHalfName, report, progress);
        }
        return TellPlacement(found, report);
    }

    // The status line and the bar after the placing; the names placed when it all came out.
    std::vector<std::string> TellPlacement(const std::vector<NameHits>& found, const PlacementReport& report) {
        if (report.hits == 0) {
            SetControlProperty(controls_.status, ControlProperty::Caption, kTextNotFound);
            return {};
        }
        if (report.placed < report.hits) {
            SetControlProperty(controls_.status, ControlProperty::Caption, kTextCopyFailed);
            return {};
        }
        SetControlProperty(controls_.status, ControlProperty::Caption, kTextFinished);
        SetControlProperty(controls_.bar, ControlProperty::Position, 100);
        // The whole package when one was met; the halves only where they were placed.
        std::vector<std::string> placed;
        if (!found[0].hits.empty()) placed.push_back(kPackageName);
        if (!found[0].direct) {
            if (!found[1].hits.empty()) placed.push_back(kFirstHalfName);
            if (!found[2].hits.empty()) placed.push_back(kSecondHalfName);
        }
        return placed;
    }

    int Position() { return platform::GetControlProperty(controls_.bar, ControlProperty::Position).number; }

    // Hiding with SetWindowPos, unlike ShowWindow's SW_HIDE, activates no other window: a dialog
    // that held the keyboard keeps it, invisible, and the Esc the user types next would reach
    // the RUU's Cancel instead of the tool. So the tool's window takes the foreground back,
    // where the system lets it (SetForegroundWindow's rules: the tool has just had the user's
    // input, or the foreground lock allows it); otherwise the keyboard stays where it was. A
    // window the user cannot see is given no keyboard: the same holds at every later look, for
    // a hidden dialog that its own program has made the foreground window again.
    //
    // A dialog already hidden is not hidden again. SetWindowPos drops SWP_HIDEWINDOW for a window
    // without WS_VISIBLE as redundant, and what is left (no SWP_NOACTIVATE) asks for activation:
    // the dialog's own thread, which carries out a SetWindowPos from another process, makes the
    // hidden dialog the foreground window. Windows' foreground lock refuses that to a background
    // process; Wine applies no lock, so under Wine every other look of the wait gave the hidden
    // dialog the foreground back and the next look took it away again. Esc typed in the dialog's
    // turn was lost, although X delivered it to the tool's own window: Wine routes a key to the
    // thread of the foreground window, and the tool's thread had no active window then.
    //
    // Wine 10 then gives the keyboard to its desktop window a moment later, once X has told the
    // dialog's thread that the dialog lost the X focus, undoing the tool's take. So for a second
    // after such a hide, each look gives a keyboard found with the desktop, or with no window, back
    // to the tool. Not for longer: by then the keyboard can only have gone there because the
    // user clicked outside every Windows program, and it is theirs.
    void Hide(HWND dialog) {
        bool heldKeyboard = GetForegroundWindow() == dialog;
        if (IsWindowVisible(dialog)) {
            platform::HideWindow(dialog);
            lookFoundNews_ = true;
        }
        if (heldKeyboard && ToolCanTakeKeyboard()) {
            SetForegroundWindow(settings_.window);
            keyboardOwedUntil_ = GetTickCount64() + kKeyboardOwedMs;
        }
    }

    bool ToolCanTakeKeyboard() const { return settings_.window && IsWindowVisible(settings_.window); }

    void KeepKeyboardWithTool() {
        if (GetTickCount64() >= keyboardOwedUntil_ || !ToolCanTakeKeyboard()) return;
        HWND foreground = GetForegroundWindow();
        if (foreground == nullptr || foreground == GetDesktopWindow()) SetForegroundWindow(settings_.window);
    }

    // Looks at the run's own dialogs in window order; hides those titled with either word
    // (when hiding) and returns the first one whose title holds "Update".
    HWND LookAtDialogs(platform::RunProcesses& processes, bool hide) {
        KeepKeyboardWithTool();
        for (HWND dialog : processes.Dialogs()) {
            const std::string& title = titles_.Of(dialog, lookFoundNews_);
            bool wizard = HoldsWord(title, kWizardWord);
            if (wizard && hide) Hide(dialog);
            if (hide && HoldsWord(title, kRuuWord)) Hide(dialog);
            if (wizard) return dialog;
        }
        return nullptr;
    }

    // Null when the wizard never came: every process of the run ended, or the limit passed.
    HWND WaitForWizard(platform::RunProcesses& processes) {
        const ULONGLONG start = GetTickCount64();
        // A window created, destroyed, shown or retitled anywhere wakes the wait early (Wine
        // reports only the creation); without the hooks it simply looks every cycleMs.
        platform::UniqueWinEventHook onCreateOrShow = WatchWindows(EVENT_OBJECT_CREATE, EVENT_OBJECT_SHOW);
        platform::UniqueWinEventHook onRename = WatchWindows(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE);
        //
        // Each look costs (about 0.3 ms of a core under Wine 10, a tenth of that under Wine 8), so
        // the wait looks every cycleMs only while something happens: a hook woke it, or a look met
        // a new dialog, a new title or a dialog to hide (an RUU creates, shows and retitles its
        // dialogs in quick turns). After kQuietLooks looks that found nothing new it looks every
        // quietCycleMs, until the next news: a new window still wakes it at once through the hook.
        HWND wizard = LookAtDialogs(processes, false);
        bool woken = true;  // the queue may hold something from before the wait
        int quietLooks = 0;
        while (!wizard) {
            lookFoundNews_ = false;
            wizard = LookAtDialogs(processes, true);
            quietLooks = woken || lookFoundNews_ ? 0 : quietLooks + 1;
            // Only a wait that ended on input left anything to serve: an empty PeekMessage is not
            // free (0.15 ms under Wine 10).
            if (woken) platform::ProcessEvents();
            ULONGLONG elapsed = GetTickCount64() - start;
            Creep(elapsed);
            if (wizard) break;
            if (elapsed >= settings_.waitLimitMs || processes.AllExited()) return nullptr;
            const unsigned long pause = quietLooks >= kQuietLooks ? settings_.quietCycleMs : settings_.cycleMs;
            woken = MsgWaitForMultipleObjects(0, nullptr, FALSE, pause, QS_ALLINPUT) == WAIT_OBJECT_0;
        }
        return wizard;
    }

    // While waiting the bar creeps from 10 towards 49, one step per creepStepMs, and is never
    // written at 50 or above, so the user sees the program is alive. The bar is read (a round trip
    // through the window's thread) only when the step is due, not at every look: under Wine 10
    // that read alone cost more than the rest of a look.
    void Creep(ULONGLONG elapsed) {
        int target = static_cast<int>(std::min<ULONGLONG>(49, 10 + elapsed / std::max(1ul, settings_.creepStepMs)));
        if (target <= creepTarget_) return;
        creepTarget_ = target;
        int position = Position();
        if (position >= 50) return;
        if (target > position) SetControlProperty(controls_.bar, ControlProperty::Position, target);
    }

    // A copy (where no link could be made) moves the bar from 65 towards 99 as bytes arrive;
    // it never moves back, also when the second half starts. Queued: a copy that waited for
    // the window at every step would lose the user-interface thread's every delay to it.
    void OnCopyProgress(std::uint64_t done, std::uint64_t total) {
        if (total == 0) return;
        int position = 65 + static_cast<int>(done * 34 / total);
        if (position > lastCopyPosition_) {
            lastCopyPosition_ = position;
            platform::QueueControlProperty(controls_.bar, ControlProperty::Position, position);
        }
    }

    const RunControls& controls_;
    const RunSettings& settings_;
    int lastCopyPosition_ = 0;
    int creepTarget_ = 0;              // the last step the bar was brought to, or found past
    ULONGLONG keyboardOwedUntil_ = 0;  // see Hide
    DialogTitles titles_;
    bool lookFoundNews_ = false;  // the current look met a new dialog or title, or hid one
};

}  // namespace

// Only these three spellings pass; the test looks at the last three bytes alone.
bool HasProgramExtension(const std::string& path) {
    std::string last = platform::TextRight(path, 3);
    return last == "exe" || last == "EXE" || last == "Exe";
}

void ShowStarted(const RunControls& controls) {
    using platform::GetControlProperty;
    if (GetControlProperty(controls.status, ControlProperty::Caption).text != kTextStarted)
        SetControlProperty(controls.status, ControlProperty::Caption, kTextStarted);
    if (!GetControlProperty(controls.bar, ControlProperty::Visible).number)
        SetControlProperty(controls.bar, ControlProperty::Visible, 1);
    if (!GetControlProperty(controls.status, ControlProperty::Visible).number)
        SetControlProperty(controls.status, ControlProperty::Visible, 1);
    if (GetControlProperty(controls.bar, ControlProperty::Position).number != 10)
        SetControlProperty(controls.bar, ControlProperty::Position, 10);
}

void CleanTempTree() { DeleteFromTree(TempFolder(), {kPackageName, kSecondHalfName, kFirstHalfName}); }

std::vector<std::string> RunExtraction(const std::string& droppedPath, const RunControls& controls,
                                       const RunSettings& settings) {
    return Run(controls, settings).Execute(droppedPath);
}

}  // namespace extraction
