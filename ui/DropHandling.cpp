// SPDX-License-Identifier: MIT
#include "ui/DropHandling.h"

#include "extraction/Extraction.h"
#include "extraction/PackageDetails.h"
#include "platform/Files.h"

#include <atomic>
#include <memory>

namespace ui {

std::string gDroppedPath;

namespace {

constexpr char kOverwriteQuestion[] = "桌面上发现有卡刷包存在,如果继续将覆盖桌面上的卡刷包,是否继续？";
constexpr char kOverwriteTitle[] = "请选择";
constexpr unsigned kOverwriteStyle = 0x40024;  // MB_YESNO | MB_ICONQUESTION | MB_TOPMOST
constexpr char kBusyText[] = "正在提取卡刷包,请等待本次提取完成后再拖放文件！";
constexpr char kBusyTitle[] = "请稍候";
constexpr unsigned kBusyStyle = 0x40040;  // MB_OK | MB_ICONINFORMATION | MB_TOPMOST

platform::Control* gStatus = nullptr;
platform::Control* gBar = nullptr;
platform::Control* gDetails = nullptr;
std::string gDetailsOwnText;
std::atomic<bool> gRunning{false};

// What one drop's two threads share: the clean of the Temp tree, which starts at the drop, and
// the run, which starts once the overwrite question is answered and reads the RUU file beside
// the clean. Each holds it; the drop counts as running until the last of them lets go.
struct DropRun {
    std::string path;
    extraction::RunSettings settings;
    platform::UniqueEvent cleaned{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    DropRun() { gRunning = true; }
    ~DropRun() { gRunning = false; }
    DropRun(const DropRun&) = delete;
    DropRun& operator=(const DropRun&) = delete;
};

DWORD WINAPI CleanThread(void* parameter) {
    std::unique_ptr<std::shared_ptr<DropRun>> owned(static_cast<std::shared_ptr<DropRun>*>(parameter));
    try {
        // Walking a Temp folder of thousands of folders takes seconds: here, not on the
        // user-interface thread, and before the RUU can unpack anything.
        extraction::CleanTempTree();
    } catch (...) {
        // Nothing may unwind out of a thread routine; the run is let go all the same.
    }
    SetEvent((*owned)->cleaned.Get());
    return 0;
}

DWORD WINAPI RunThread(void* parameter) {
    std::unique_ptr<std::shared_ptr<DropRun>> owned(static_cast<std::shared_ptr<DropRun>*>(parameter));
    DropRun& drop = **owned;
    try {
        if (gStatus && gBar) {
            const std::vector<std::string> placed =
                extraction::RunExtraction(drop.path, {*gStatus, *gBar}, drop.settings);
            // After the finished text, never before it: the details are a look into the zip
            // on the desktop, and the drop still counts as running until they show.
            if (!placed.empty() && gDetails) extraction::ShowPackageDetails(*gDetails, placed);
        }
    } catch (...) {
        // Nothing may unwind out of a thread routine; the run simply ends.
    }
    return 0;
}

bool StartDropThread(platform::ThreadRoutine routine, const std::shared_ptr<DropRun>& drop) {
    auto parameter = std::make_unique<std::shared_ptr<DropRun>>(drop);
    if (!platform::StartThread(routine, parameter.get())) return false;
    parameter.release();  // the thread owns it now
    return true;
}

bool PackageOnDesktop() {
    for (const char* name : {extraction::kPackageName, extraction::kFirstHalfName, extraction::kSecondHalfName}) {
        std::string desktop = platform::GetSpecialFolder(platform::SpecialFolder::Desktop);
        // Without a desktop folder there is nothing to overwrite; testing the bare name would
        // look in the current folder instead.
        if (!desktop.empty() && platform::FileExists(desktop + name)) return true;
    }
    return false;
}

}  // namespace

void BindExtractionControls(platform::Control& status, platform::Control& bar) {
    gStatus = &status;
    gBar = &bar;
    gDetails = nullptr;
}

void BindDetailsLabel(platform::Control& label, std::string ownText) {
    gDetails = &label;
    gDetailsOwnText = std::move(ownText);
}

bool ExtractionRunning() { return gRunning; }

void OnFileDropped(const std::string& text) {
    // One extraction at a time: a second drop would clean the Temp tree under the running
    // worker's feet and end processes it still waits for.
    if (gRunning) {
        platform::ShowMessageBox(kBusyText, kBusyStyle, kBusyTitle);
        return;
    }

    gDroppedPath = text;

    // The last package's details go: what the label says now is for the package to come.
    if (gDetails && platform::GetControlProperty(*gDetails, platform::ControlProperty::Caption).text != gDetailsOwnText)
        platform::SetControlProperty(*gDetails, platform::ControlProperty::Caption, gDetailsOwnText);

    // The clean starts at once, also for a drop that is answered No or refused for its name;
    // a second drop from here on gets the busy box.
    auto drop = std::make_shared<DropRun>();
    drop->path = gDroppedPath;
    if (!drop->cleaned || !StartDropThread(CleanThread, drop)) return;

    if (PackageOnDesktop() &&
        platform::ShowMessageBox(kOverwriteQuestion, kOverwriteStyle, kOverwriteTitle) != platform::kButtonYes)
        return;
    if (!gStatus || !gBar) return;

    // The answer the user waits for, whatever the size of the Temp tree: the start text before
    // anything is read, walked or started. A name the run refuses shows nothing.
    if (extraction::HasProgramExtension(drop->path)) extraction::ShowStarted({*gStatus, *gBar});
    // The RUU unpacks into the Temp tree: it is started only once the clean has ended there.
    HANDLE cleaned = drop->cleaned.Get();
    drop->settings.beforeRuu = [cleaned] { WaitForSingleObject(cleaned, INFINITE); };
    drop->settings.window = GetAncestor(platform::GetWindowHandle(*gStatus), GA_ROOT);
    if (!StartDropThread(RunThread, drop))
        platform::SetControlProperty(*gStatus, platform::ControlProperty::Caption, extraction::kTextStartFailed);
}

void OnProgramExit() {
    gDroppedPath.clear();
    gDroppedPath.shrink_to_fit();
}

}  // namespace ui
