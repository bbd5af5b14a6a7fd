#include "ui/DropHandling.h"

#include "extraction/Extraction.h"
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

// What one drop's worker shares with the drop handler: its own copy of the path, so a later
// drop or the exit can release DroppedPath whenever it likes, and the answer to the overwrite
// question, which the user may still be giving while the worker cleans the Temp tree.
struct Job {
    std::string path;
    platform::UniqueEvent answered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<bool> proceed{false};
};

DWORD WINAPI ExtractionThread(void* parameter) {
    std::unique_ptr<std::shared_ptr<Job>> owned(static_cast<std::shared_ptr<Job>*>(parameter));
    Job& job = **owned;
    try {
        // Walking a Temp folder of thousands of folders takes seconds: here, not on the
        // user-interface thread, and before the RUU can unpack anything.
        extraction::CleanTempTree();
        WaitForSingleObject(job.answered.Get(), INFINITE);
        if (job.proceed && gStatus && gBar) extraction::RunExtraction(job.path, {*gStatus, *gBar});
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

    DroppedPath = text;

    auto job = std::make_shared<Job>();
    job->path = DroppedPath;
    if (!job->answered) return;
    // The worker cleans the Temp tree at once, also for a drop that is answered No or refused
    // for its name; a second drop from here on gets the busy box.
    gRunning = true;
    auto parameter = std::make_unique<std::shared_ptr<Job>>(job);
    if (!platform::StartThread(ExtractionThread, parameter.get())) {
        gRunning = false;
        return;
    }
    parameter.release();  // the thread owns it now

    // Whatever becomes of the question, the worker hears an answer (No unless Yes was given),
    // or it would wait for ever and every later drop would be refused as busy.
    struct AnswerOnExit {
        Job& job;
        ~AnswerOnExit() { SetEvent(job.answered.Get()); }
    } answer{*job};
    job->proceed = !PackageOnDesktop() ||
                   platform::ShowMessageBox(kOverwriteQuestion, kOverwriteStyle, kOverwriteTitle) == platform::kButtonYes;
}

void OnProgramExit() {
    DroppedPath.clear();
    DroppedPath.shrink_to_fit();
}

}  // namespace ui
