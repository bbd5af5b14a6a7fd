// SPDX-License-Identifier: MIT
// The program's entry: start-up, the message loop and the exit processing.
#include "platform/Interaction.h"
#include "platform/AnsiText.h"
#include "ui/CommandLine.h"
#include "ui/DropHandling.h"
#include "ui/MainWindow.h"
#include "ui/MessageLoop.h"

#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <string>
#include <utility>

namespace {

// The exit-routine slot: at most one routine, run once by the exit processing.
using ExitRoutine = void (*)();
ExitRoutine gExitRoutine = nullptr;

void RunExitRoutine() {
    if (ExitRoutine routine = std::exchange(gExitRoutine, nullptr)) routine();
}

// Relative paths the program meets resolve beside the executable, wherever it was started from.
void EnterProgramFolder() {
    char path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    std::string folder(path, length);
    // A backslash byte can be the trail byte of a double-byte character: search by characters.
    int slash = platform::FindLastText(folder, "\\");
    if (slash < 1) return;
    SetCurrentDirectoryA(platform::TextLeft(folder, slash).c_str());
}

void ReportStartFailure(const ui::MainWindow& window) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(window.FailureCode()));
    std::string text = "程序窗口无法创建（" + window.FailedPart() + "，错误代码 " + code +
                       "），程序将退出。\r\n\r\n请确认系统已安装 Internet Explorer 浏览器组件。";
    platform::ShowMessageBox(text, MB_OK | MB_ICONERROR | MB_TOPMOST, "启动失败");
}

// -1 when the window cannot be made; otherwise the code carried by WM_QUIT.
int ProgramStart(HINSTANCE instance) {
    platform::OleScope ole;
    // Before the current folder changes: a relative path is meant from where the program was started.
    std::string givenFile = ui::FileFromCommandLine(GetCommandLineW());
    EnterProgramFolder();
    platform::OpenControlBridge();
    ui::gDroppedPath.clear();
    gExitRoutine = ui::OnProgramExit;

    int exitCode = 0;
    {
        ui::MainWindow window;
        if (!window.Create(instance)) {
            ReportStartFailure(window);
            platform::CloseControlBridge();
            return -1;
        }
        if (!givenFile.empty()) window.OpenWhenRunning(givenFile);
        exitCode = ui::RunMessageLoop(window.Handle());
        // Workers still running find the bridge closed and touch no control from here on.
        platform::CloseControlBridge();
        RunExitRoutine();
    }
    return exitCode;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // ExitProcess rather than a return: a worker may still run, and returning would run the
    // static destructors (the path slot, the folder redirection's lock) under its feet.
    // ExitProcess ends the other threads before anything is torn down.
    ExitProcess(static_cast<UINT>(ProgramStart(instance)));
}
