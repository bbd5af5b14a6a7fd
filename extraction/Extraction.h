// One extraction run: start the RUU, wait for its wizard, bring the package to the desktop, clean up.
#pragma once

#include "platform/Interaction.h"
#include "platform/Job.h"

#include <string>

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

inline constexpr char kPackageName[] = "rom.zip";
inline constexpr char kFirstHalfName[] = "rom_01.zip";
inline constexpr char kSecondHalfName[] = "rom_02.zip";

// The two controls a run reports through.
struct RunControls {
    platform::Control& status;
    platform::Control& bar;
};

struct RunSettings {
    unsigned long waitLimitMs = 10 * 60 * 1000;  // give up on the wizard after this
    unsigned long cycleMs = 100;                 // pause between two looks at the dialogs
    unsigned long creepStepMs = 3000;            // the bar moves one step this often while waiting
    platform::StartSeams start;                  // for the tests: the paths a healthy system never takes
};

// Deletes every package file the run's search would meet in the Temp tree, in one walk. The
// drop calls it on its worker before anything else; a run calls it at its end.
void CleanTempTree();

// Runs one extraction for the dropped path on the calling thread and returns when it is over
// (or the file was refused).
void RunExtraction(const std::string& droppedPath, const RunControls& controls, const RunSettings& settings = {});

}  // namespace extraction
