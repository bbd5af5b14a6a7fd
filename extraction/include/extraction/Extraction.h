// SPDX-License-Identifier: MIT
// One extraction run: start the RUU, wait for its wizard, bring the package to the desktop, clean up.
#pragma once

#include "package/Package.h"
#include "platform/Interaction.h"
#include "platform/Job.h"

#include <functional>
#include <string>
#include <vector>

namespace extraction {

// The status texts and the refusal box, in code page 936.
inline constexpr char kTextStarted[] = "软件开始工作,请稍后.......";
inline constexpr char kTextExtracting[] = "正在提取.......";
inline constexpr char kTextFinished[] = "提取完毕,卡刷包已经提取到桌面！";
inline constexpr char kTextNotFound[] = "未在临时文件夹中找到卡刷包！";
inline constexpr char kTextCopyFailed[] = "卡刷包复制到桌面失败,请检查桌面空间和权限！";
inline constexpr char kTextNoWizard[] = "未等到RUU向导窗口,提取已取消！";
inline constexpr char kTextStartFailed[] = "无法启动该程序,提取已取消！";
inline constexpr char kRefusedText[] = "请不要拖放不是RUU的文件!!!";
inline constexpr char kRefusedTitle[] = "错误：";
inline constexpr unsigned kRefusedStyle = 0x40040;  // MB_OK | MB_ICONINFORMATION | MB_TOPMOST

// The package's names, as HTC's rules name them; the Temp tree is searched for these.
inline constexpr const char* kPackageName = package::kPackageName;
inline constexpr const char* kFirstHalfName = package::kPackageHalves[0];
inline constexpr const char* kSecondHalfName = package::kPackageHalves[1];

// The two controls a run reports through.
struct RunControls {
    platform::Control& status;
    platform::Control& bar;
};

struct RunSettings {
    unsigned long waitLimitMs = 10 * 60 * 1000;  // give up on the wizard after this
    unsigned long cycleMs = 100;                 // pause between two looks at the dialogs
    unsigned long quietCycleMs = 250;            // the pause once several looks found nothing new
    unsigned long creepStepMs = 3000;            // the bar moves one step this often while waiting
    platform::StartSeams start;                  // for the tests: the paths a healthy system never takes
    // Called once before the RUU is started, when the file could not be read out directly; the
    // drop waits here for its clean of the Temp tree, which must not meet the RUU's unpacking.
    std::function<void()> beforeRuu;
    // The tool's window, which takes the keyboard back from a dialog of the RUU's that the run
    // hides while it holds it (none: the keyboard is left where it is).
    HWND window = nullptr;
};

// True for a path whose last three bytes are "exe", "EXE" or "Exe": the only files a run takes.
bool HasProgramExtension(const std::string& path);

// What the user sees as a run starts: the start text, the label and the bar shown, the bar at
// 10. Each is written only where the control shows something else, so a run that starts after
// the drop has shown it adds nothing, and one that starts over (after a failed read out of the
// file) puts the text and the bar back.
void ShowStarted(const RunControls& controls);

// Deletes every package file the run's search would meet in the Temp tree, in one walk. The
// drop calls it at once on a thread of its own; a run calls it at its end.
void CleanTempTree();

// Runs one extraction for the dropped path on the calling thread and returns when it is over
// (or the file was refused): the names of the package files it placed on the desktop once the
// finished text shows ("rom.zip", or the halves), none when it did not get that far.
std::vector<std::string> RunExtraction(const std::string& droppedPath, const RunControls& controls,
                                       const RunSettings& settings = {});

}  // namespace extraction
