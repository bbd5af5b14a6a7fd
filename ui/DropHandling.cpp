#include "ui/DropHandling.h"

#include "extraction/Extraction.h"
#include "extraction/TreeSearch.h"
#include "platform/Files.h"

#include <atomic>
#include <memory>

namespace ui {

std::string DroppedPath;

namespace {

constexpr char kOverwriteQuestion[] = "桌面上发现有卡刷包存在,如果继续将覆盖桌面上的卡刷包,是否继续？";
constexpr char kOverwriteTitle[] = "请选择";
constexpr unsigned kOverwriteStyle = 0x40024;  // MB_YESNO | MB_ICONQUESTION | MB_TOPMOST
constexpr char kBusyText[] = "正在提取卡刷包,请等待本次提取完成后再拖放文件！";
constexpr char kBusyTitle[] = "请稍候";
constexpr unsigned kBusyStyle = 0x40040;  // MB_OK | MB_ICONINFORMATION | MB_TOPMOST

platform::Control* gStatus = nullptr;
platform::Control* gBar = nullptr;
std::atomic<bool> gRunning{false};

// What one worker owns: its own copy of the path, so a later drop or the exit can release
// DroppedPath whenever it likes.
struct Job {
    std::string path;
};

DWORD WINAPI ExtractionThread(void* parameter) {
    std::unique_ptr<Job> job(static_cast<Job*>(parameter));
    try {
        extraction::RunExtraction(job->path, {*gStatus, *gBar});
    } catch (...) {
        // Nothing may unwind out of a thread routine; the run simply ends.
    }
    gRunning = false;
    return 0;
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
}

bool ExtractionRunning() { return gRunning; }

void OnFileDropped(const std::string& text) {
    // One extraction at a time: a second drop would clean the Temp tree under the running
    // worker's feet and end processes it still waits for.
    if (gRunning) {
        platform::ShowMessageBox(kBusyText, kBusyStyle, kBusyTitle);
        return;
    }

    for (const char* name : {extraction::kPackageName, extraction::kSecondHalfName, extraction::kFirstHalfName}) {
        extraction::DeleteFromTree(platform::GetSpecialFolder(platform::SpecialFolder::Temp), name);
    }

    DroppedPath = text;

    if (PackageOnDesktop() &&
        platform::ShowMessageBox(kOverwriteQuestion, kOverwriteStyle, kOverwriteTitle) != platform::kButtonYes) {
        return;
    }

    if (!gStatus || !gBar) return;
    gRunning = true;
    auto job = std::make_unique<Job>(Job{DroppedPath});
    if (platform::StartThread(ExtractionThread, job.get())) {
        job.release();  // the thread owns it now
    } else {
        gRunning = false;
    }
}

void OnProgramExit() {
    DroppedPath.clear();
    DroppedPath.shrink_to_fit();
}

}  // namespace ui
