// SPDX-License-Identifier: MIT
// The program's one window: its layout, its drop target and its handlers.
#pragma once

#include "platform/BaseWindow.h"
#include "platform/DropTarget.h"
#include "platform/Handle.h"
#include "platform/Interaction.h"
#include "ui/DropHandling.h"
#include "ui/Hyperlink.h"
#include "ui/Label.h"
#include "ui/WebBrowser.h"

#include <string>

namespace ui {

// The maker's site; the name .example is reserved, so no real server is ever asked.
inline constexpr char HomePageAddress[] = "https://www.norveth.example/";
inline constexpr char StatisticsPageAddress[] = "https://www.norveth.example/tongji/kashua/index.htm";

// The program's own texts, in code page 936. The caption is the name the window was made with;
// it does not follow the version (the project's, in CMakeLists.txt), which counts on without it.
inline constexpr char kMainWindowCaption[] = "QuillfenV1.1【Norveth出品】";
inline constexpr char kInstructionText[] =
    "请将HTC官方RUU文件拖放到本软件窗口任意位置\r\n\r\n软件将自动提取卡刷包,有BUG请登录Norveth提出！";
// One line of the GUI font, narrow enough for the hyperlink on Western and Chinese systems alike.
inline constexpr char kMakerLine[] = "Norveth出品 (C)2026 www.norveth.example 刷机更简单";

// The client area at 96 DPI; at another DPI it is scaled, and the system's frame is added to it
// (at 96 DPI the whole window is 393 x 219 under Wine 8, 393 x 226 under Wine 10's taller frame).
inline constexpr int kClientWidth = 387;
inline constexpr int kClientHeight = 194;

// What a can-be-closed handler answers; only No keeps the window open.
enum class CloseAnswer { None, Yes, No };

class MainWindow : public platform::BaseWindow<MainWindow> {
public:
    // The drop target's file-received event goes to onFileReceived (OnFileDropped in the
    // program; a test may listen instead).
    explicit MainWindow(platform::DropTarget::FileReceived onFileReceived = OnFileDropped);
    ~MainWindow();

    // Builds the window and its controls, runs OnWindowCreated and shows the window. False
    // when the window or a control could not be made: what was built is destroyed again and
    // FailedPart / FailureCode say what failed. Once made, destroying the window posts WM_QUIT.
    bool Create(HINSTANCE instance);

    HWND Handle() const { return window_; }
    // The DPI the window is laid out for: the window's own at creation, then each WM_DPICHANGED's.
    UINT Dpi() const { return dpi_; }

    // Hands the file to the file-received handler as a drop would, once the message loop runs
    // (the window is up by then, and the overwrite question has a window to stand over).
    void OpenWhenRunning(const std::string& path);
    // The name of the window or control that could not be made (code page 936), and why.
    const std::string& FailedPart() const { return failedPart_; }
    HRESULT FailureCode() const { return failureCode_; }

    // The controls, by the names the layout gives them.
    platform::Control 分组框1;
    platform::Control 标签1;
    platform::Control 标签_状态;
    platform::Control 进度条1;
    platform::Control 超文本浏览框1;
    platform::Control 超文本浏览框2;
    platform::Control 超级链接框1;
    platform::DropTarget 拖放对象1;

private:
    friend class platform::BaseWindow<MainWindow>;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    bool CreateControls(HINSTANCE instance);
    // The fonts and icons for dpi_, handed to the window and its controls; the ones they replace
    // are deleted only after that.
    void MakeFonts();
    void MakeIcons(HINSTANCE instance);
    // Every control at its 96-DPI place scaled to dpi_.
    void LayOut();
    void OnDpiChanged(UINT dpi, const RECT& suggested);
    bool Fail(const char* part, HRESULT code);
    void ForgetWindows();

    void OnWindowCreated();
    CloseAnswer OnWindowCanClose();
    void OnWindowDestroying();

    platform::DropTarget::FileReceived fileReceived_;
    std::string givenFile_;
    bool built_ = false;
    HFONT font_ = nullptr;
    std::string failedPart_;
    HRESULT failureCode_ = S_OK;
    UINT dpi_ = 96;

    // The GUI font at dpi_: the stock DEFAULT_GUI_FONT itself at the DPI it was made for (then
    // ownGuiFont_ is empty), a scaled copy of it at any other.
    HFONT guiFont_ = nullptr;
    platform::UniqueGdiObject ownGuiFont_;
    platform::UniqueGdiObject instructionFont_;
    platform::UniqueIcon icon_;
    platform::UniqueIcon smallIcon_;
    Label instruction_;
    Label status_;
    WebBrowser browser1_;
    WebBrowser browser2_;
    Hyperlink link_;

    // The tests' own seam (tests/support/UiProbes.h): they ask the browser controls themselves.
    friend struct MainWindowProbe;
};

}  // namespace ui
