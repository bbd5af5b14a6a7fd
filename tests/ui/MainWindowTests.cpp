// SPDX-License-Identifier: MIT
// The main window built for real under Wine: its settings and layout, what it paints, the drop
// registration as OLE sees it (drops included), the close and log-off handling, Esc and the
// message loop, and a start whose browser control cannot be made.
#include "ui/MainWindow.h"
#include "ui/MessageLoop.h"

#include "platform/DropTarget.h"
#include "platform/Interaction.h"
#include "platform/AnsiText.h"
#include "support/Frame.h"
#include "support/GbkText.h"
#include "support/Pixels.h"
#include "support/PlatformProbes.h"
#include "support/SteeredDropSource.h"
#include "support/TempFolder.h"
#include "support/TestObjects.h"
#include "support/UiProbes.h"
#include "support/WineHost.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <ole2.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using platform::Control;
using ui::MainWindow;

namespace {

using testsupport::Capture;
using testsupport::CountColour;
using testsupport::RenderClient;

// Names the report file; its presence is what tells a run that it is the child.
constexpr char kChildVariable[] = "QF_MAINWINDOW_CHILD_REPORT";
// An exit code no close of the window produces, so a loop ended by the guard timer is told apart
// from one ended by the window.
constexpr int kGuardQuitCode = 77;

// Takes everything waiting in the thread's queue, WM_QUIT included (a destroyed window posts
// one). The WM_QUIT code, or -1 when there was none.
int DrainQueue() {
    // -1 stays when no WM_QUIT was taken; otherwise the code of the last WM_QUIT wins.
    int quitCode = -1;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quitCode = static_cast<int>(message.wParam);
            // WM_QUIT is not dispatched, and draining goes on so nothing is left for the next
            // test.
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return quitCode;
}

// Whether OLE holds a drop target for the window: it refuses a second registration then.
bool OleHasDropTarget(HWND window) {
    // A throwaway target whose callback ignores drops; it lives on the stack, so a registration of
    // it that succeeds must be revoked before returning.
    platform::DropTarget probe([](const std::string&) {});
    HRESULT hr = RegisterDragDrop(window, &probe);
    // S_OK means nothing held the window; the probe is revoked at once so the window ends as it
    // was found.
    if (hr == S_OK) {
        RevokeDragDrop(window);
        return false;
    }
    EXPECT_EQ(hr, DRAGDROP_E_ALREADYREGISTERED);
    return true;
}

std::wstring WindowText(HWND window) {
    // One extra character for the terminator; the string is then cut to what was copied.
    std::wstring text(GetWindowTextLengthW(window) + 1, L'\0');
    text.resize(GetWindowTextW(window, text.data(), static_cast<int>(text.size())));
    return text;
}

std::wstring ClassName(HWND window) {
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    return name;
}

// The window's place in its parent's client area.
RECT PlaceInParent(HWND window) {
    RECT place = {};
    GetWindowRect(window, &place);
    // A count of 2 converts both corners of the RECT from screen to parent client coordinates.
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
    // Returns TRUE to keep going; EnumChildWindows reaches grandchildren too, so the list holds
    // every descendant.
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

std::vector<HWND> Descendants(HWND window) {
    std::vector<HWND> found;
    EnumChildWindows(window, CollectWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

// What the window shows: read back through a DC of its own from the surface it has been drawn
// on (the screen DC would only see it once Wine has flushed that surface to the X server).
std::vector<COLORREF> CaptureShown(HWND window, POINT origin, int width, int height) {
    HDC source = GetDC(window);
    std::vector<COLORREF> pixels = Capture(
        width, height, [&](HDC dc, HDC) { BitBlt(dc, 0, 0, width, height, source, origin.x, origin.y, SRCCOPY); });
    ReleaseDC(window, source);
    return pixels;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ole_.Ready());
        platform::OpenControlBridge();
        // Each dropped path is appended to drops_, which the drop tests read.
        window_ = std::make_unique<MainWindow>([this](const std::string& text) { drops_.push_back(text); });
        // On failure the message gives the part that failed and its code.
        ASSERT_TRUE(window_->Create(GetModuleHandleW(nullptr)))
            << window_->FailedPart() << " failed with 0x" << std::hex << window_->FailureCode();
        main_ = window_->Handle();
        // Brought to the front so it is the active window, which the key and loop tests assert.
        SetForegroundWindow(main_);
    }
    void TearDown() override {
        // Teardown runs in reverse of setup, and the queue is drained last, so the WM_QUIT a
        // destroyed window posts never reaches the next test.
        if (other_) DestroyWindow(other_);
        window_.reset();
        platform::CloseControlBridge();
        DrainQueue();
    }

    // Follows a pointer to a Control member of the window to reach that control's handle.
    HWND Of(Control MainWindow::* control) const { return ((*window_).*control).window; }

    // Paints everything now, as the message loop would, before what it shows is read back.
    void PaintNow() {
        // RDW_UPDATENOW paints the main window and all its children at once; the loop after it
        // dispatches whatever that left queued.
        RedrawWindow(main_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        MSG message;
        // Peeking without removing first lets the loop stop in front of a WM_QUIT, which stays
        // queued for DrainQueue.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) && message.message != WM_QUIT) {
            PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
            DispatchMessageW(&message);
        }
    }

    testsupport::DesktopTurn turn_;
    platform::OleScope ole_;
    std::vector<std::string> drops_;
    std::unique_ptr<MainWindow> window_;
    HWND main_ = nullptr;
    HWND other_ = nullptr;
};

// --- The window's settings ----------------------------------------------------------------------

TEST_F(MainWindowTest, IsCentredAtItsOuterSize) {
    // A 387 x 194 client area at 96 DPI, inside whatever frame the system draws around it.
    RECT client = {};
    GetClientRect(main_, &client);
    EXPECT_EQ(client.right, 387);
    EXPECT_EQ(client.bottom, 194);
    // The outer size the current frame metrics give around that client area.
    const SIZE expected = testsupport::OuterSizeAround(main_, 387, 194);
    RECT outer = {};
    GetWindowRect(main_, &outer);
    EXPECT_EQ(outer.right - outer.left, expected.cx);
    EXPECT_EQ(outer.bottom - outer.top, expected.cy);
    // Centring uses integer halves: a 1024-pixel screen and a 393-pixel window put the left edge
    // at (1024 - 393) / 2 = 315.
    EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - expected.cx) / 2);
    EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - expected.cy) / 2);
}

TEST_F(MainWindowTest, HasAFixedFrameWithMinimizeAndCloseOnly) {
    auto style = static_cast<DWORD>(GetWindowLongW(main_, GWL_STYLE));
    EXPECT_EQ(style & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_TRUE(style & WS_CLIPCHILDREN);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(style & WS_VISIBLE);
    EXPECT_EQ(GetWindow(main_, GW_OWNER), nullptr) << "an owned window has no taskbar button";

    // The system greys Size and Maximize only as the menu opens; that the items are there is
    // what the window decides.
    HMENU menu = GetSystemMenu(main_, FALSE);
    ASSERT_NE(menu, nullptr);
    // GetMenuState returns -1 for a missing item, so any other value proves Move, Minimize and
    // Close are there.
    for (UINT command : {SC_MOVE, SC_MINIMIZE, SC_CLOSE})
        EXPECT_NE(GetMenuState(menu, command, MF_BYCOMMAND), static_cast<UINT>(-1)) << std::hex << command;
}

TEST_F(MainWindowTest, IsTopmostOnButtonFaceWithTheGuiFont) {
    EXPECT_TRUE(GetWindowLongW(main_, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // The class brush is the system colour index plus one, the form Windows takes for a colour
    // brush.
    EXPECT_EQ(GetClassLongPtrW(main_, GCLP_HBRBACKGROUND), static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageW(main_, WM_GETFONT, 0, 0)), GetStockObject(DEFAULT_GUI_FONT));
}

// The caption is the name the program was made with: it stays as it is while the version
// counts on.
TEST_F(MainWindowTest, CaptionReadsRightThroughTheWideCall) {
    EXPECT_EQ(WindowText(main_), L"QuillfenV1.1【Norveth出品】");
    // Both spellings must agree: the literal and the GBK constant made wide.
    EXPECT_EQ(WindowText(main_), platform::WideFromGbk(ui::kMainWindowCaption));
}

// --- The controls -------------------------------------------------------------------------------

struct ControlLayout {
    const char* name;
    // A pointer to a Control member, so one row reaches one of the window's controls.
    Control MainWindow::* control;
    bool inGroupBox;
    int left, top, width, height;
    bool shownAtStart;
    bool tabStop;
    const wchar_t* className;
    platform::ControlKind kind;
};
void PrintTo(const ControlLayout& c, std::ostream* out) { *out << c.name; }

// Places are relative to the parent: rows inside the group box count from its corner, the rest
// from the main window's client area; the two browsers are 16 × 16, hidden, and the only tab
// stops.
const ControlLayout kControlLayouts[] = {
    {"GroupBox", &MainWindow::分组框1, false, 1, 0, 384, 168, true, false, L"Button", platform::ControlKind::Window},
    {"Instruction", &MainWindow::标签1, true, 8, 16, 327, 56, true, false, L"QuillfenLabel",
     platform::ControlKind::Label},
    {"Status", &MainWindow::标签_状态, true, 7, 88, 369, 24, false, false, L"QuillfenLabel",
     platform::ControlKind::Label},
    {"ProgressBar", &MainWindow::进度条1, true, 7, 120, 369, 40, false, false, L"msctls_progress32",
     platform::ControlKind::ProgressBar},
    {"StatisticsBrowser", &MainWindow::超文本浏览框1, true, 271, 88, 16, 16, false, true, L"QuillfenBrowserHost",
     platform::ControlKind::Browser},
    {"HomeBrowser", &MainWindow::超文本浏览框2, false, 8, 8, 16, 16, false, true, L"QuillfenBrowserHost",
     platform::ControlKind::Browser},
    {"Hyperlink", &MainWindow::超级链接框1, false, 5, 173, 377, 15, true, false, L"QuillfenHyperlink",
     platform::ControlKind::Window},
};

class MainWindowControls : public MainWindowTest, public ::testing::WithParamInterface<ControlLayout> {};

TEST_P(MainWindowControls, SitInTheirParentAtTheirPlaceAndSize) {
    const ControlLayout& layout = GetParam();
    const Control& control = (*window_).*layout.control;
    ASSERT_TRUE(IsWindow(control.window));
    EXPECT_EQ(control.kind, layout.kind);
    // GetWindowHandle must hand back the very handle the Control keeps.
    EXPECT_EQ(platform::GetWindowHandle(control), control.window);
    EXPECT_EQ(ClassName(control.window), layout.className);
    // Controls in the group box are its children, not the main window's.
    EXPECT_EQ(GetParent(control.window), layout.inGroupBox ? window_->分组框1.window : main_);

    RECT place = PlaceInParent(control.window);
    EXPECT_EQ(place.left, layout.left);
    EXPECT_EQ(place.top, layout.top);
    EXPECT_EQ(place.right - place.left, layout.width);
    EXPECT_EQ(place.bottom - place.top, layout.height);

    // Visibility is checked both as Windows sees it and through the Control's own flag.
    EXPECT_EQ(IsWindowVisible(control.window) != FALSE, layout.shownAtStart);
    EXPECT_EQ(control.visible, layout.shownAtStart);
    EXPECT_EQ((GetWindowLongW(control.window, GWL_STYLE) & WS_TABSTOP) != 0, layout.tabStop);
}

INSTANTIATE_TEST_SUITE_P(MainWindow, MainWindowControls, ::testing::ValuesIn(kControlLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever windows the browser control made for itself count as part of its control.
bool IsInside(HWND window, HWND ancestor) { return window == ancestor || IsChild(ancestor, window); }

TEST_F(MainWindowTest, AtStartOnlyTheGroupBoxItsInstructionAndTheHyperlinkShow) {
    // The hyperlink may have windows of its own, so anything inside it counts as the hyperlink.
    for (HWND child : Descendants(main_)) {
        if (!IsWindowVisible(child)) continue;
        bool allowed = child == window_->分组框1.window || child == window_->标签1.window ||
                       IsInside(child, window_->超级链接框1.window);
        EXPECT_TRUE(allowed) << "a visible " << testsupport::GbkFromWide(ClassName(child));
    }
}

TEST_F(MainWindowTest, OnlyTheBrowsersStopTheTabKey) {
    for (HWND child : Descendants(main_)) {
        // Windows without a tab stop are skipped; any with one must belong to a browser.
        if (!(GetWindowLongW(child, GWL_STYLE) & WS_TABSTOP)) continue;
        bool browser = IsInside(child, window_->超文本浏览框1.window) || IsInside(child, window_->超文本浏览框2.window);
        EXPECT_TRUE(browser) << "a tab stop on a " << testsupport::GbkFromWide(ClassName(child));
    }
}

TEST_F(MainWindowTest, GroupBoxIsAnUntitledLeftAlignedGroupBox) {
    HWND box = window_->分组框1.window;
    auto style = static_cast<DWORD>(GetWindowLongW(box, GWL_STYLE));
    // BS_TYPEMASK isolates the button type; BS_CENTER covers both alignment bits, so only BS_LEFT
    // left over means left aligned.
    EXPECT_EQ(style & BS_TYPEMASK, static_cast<DWORD>(BS_GROUPBOX));
    EXPECT_EQ(style & BS_CENTER, static_cast<DWORD>(BS_LEFT));
    EXPECT_EQ(WindowText(box), L"");
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0)), GetStockObject(DEFAULT_GUI_FONT));
}

TEST_F(MainWindowTest, ProgressBarIsABlockBarFrom0To100At0) {
    HWND bar = window_->进度条1.window;
    // Neither smooth nor vertical: a horizontal bar drawn in blocks.
    EXPECT_FALSE(GetWindowLongW(bar, GWL_STYLE) & (PBS_SMOOTH | PBS_VERTICAL));
    EXPECT_TRUE(GetWindowLongW(bar, GWL_EXSTYLE) & WS_EX_STATICEDGE);
    // PBM_GETRANGE with TRUE returns the low limit, with FALSE the high one.
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
}

// Whether a font has a glyph for every character of the text (line breaks aside).
bool Covers(HFONT font, const std::wstring& text) {
    // A memory DC is enough to look up glyph indices.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    std::vector<WORD> glyphs(text.size());
    // GGI_MARK_NONEXISTING_GLYPHS writes 0xFFFF for each character the font lacks.
    GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
    SelectObject(dc, old);
    DeleteDC(dc);
    for (size_t i = 0; i < text.size(); ++i)
        if (glyphs[i] == 0xFFFF && text[i] != L'\r' && text[i] != L'\n') return false;
    return true;
}

TEST_F(MainWindowTest, InstructionLabelUsesTheSystemsFaceAt14PixelsWithEveryGlyph) {
    std::wstring text = platform::WideFromGbk(ui::kInstructionText);
    EXPECT_EQ(WindowText(window_->标签1.window), text);
    // The caption field keeps the GBK text while the window holds its wide form.
    EXPECT_EQ(window_->标签1.caption, ui::kInstructionText);
    auto font = reinterpret_cast<HFONT>(SendMessageW(window_->标签1.window, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTA logFont = {};
    ASSERT_EQ(GetObjectA(font, sizeof logFont, &logFont), static_cast<int>(sizeof logFont));
    // A negative height asks for a character height of 14 pixels.
    EXPECT_EQ(logFont.lfHeight, -14);
    EXPECT_EQ(logFont.lfWidth, 0);
    EXPECT_EQ(logFont.lfWeight, FW_NORMAL);
    EXPECT_FALSE(logFont.lfItalic || logFont.lfUnderline || logFont.lfStrikeOut);
    EXPECT_EQ(logFont.lfQuality, PROOF_QUALITY);
    // An empty face name leaves the choice of face to the font mapper for the character set.
    EXPECT_STREQ(logFont.lfFaceName, "");
    EXPECT_TRUE(Covers(font, text)) << "the instruction would show boxes";

    // The system's default face for the code page is kept wherever it can show the text.
    LOGFONTA defaultFont = logFont;
    defaultFont.lfCharSet = DEFAULT_CHARSET;
    HFONT plain = CreateFontIndirectA(&defaultFont);
    bool plainCovers = Covers(plain, text);
    DeleteObject(plain);
    // If the same font with DEFAULT_CHARSET would show boxes, the label must have switched to
    // GB2312_CHARSET.
    EXPECT_EQ(logFont.lfCharSet, plainCovers ? DEFAULT_CHARSET : GB2312_CHARSET);
}

TEST_F(MainWindowTest, StatusLabelStartsEmptyInTheGuiFont) {
    EXPECT_EQ(WindowText(window_->标签_状态.window), L"");
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageW(window_->标签_状态.window, WM_GETFONT, 0, 0)),
              GetStockObject(DEFAULT_GUI_FONT));
}

struct LabelPaint {
    const char* name;
    Control MainWindow::* label;
    const char* caption;  // written through the property first; nullptr keeps the text it has
    COLORREF colour;
    bool textShows;
};
void PrintTo(const LabelPaint& c, std::ostream* out) { *out << c.name; }

// The instruction paints black and the status blue; an empty status paints no blue at all, whether
// empty from the start or written empty.
const LabelPaint kLabelPaints[] = {
    {"InstructionInBlack", &MainWindow::标签1, nullptr, RGB(0, 0, 0), true},
    {"StatusWrittenShowsInBlue", &MainWindow::标签_状态, "正在提取卡刷包，请稍候……", RGB(0, 0, 255), true},
    {"EmptyStatusShowsNoText", &MainWindow::标签_状态, nullptr, RGB(0, 0, 255), false},
    {"StatusWrittenEmptyAgainShowsNoText", &MainWindow::标签_状态, "", RGB(0, 0, 255), false},
};

class MainWindowLabels : public MainWindowTest, public ::testing::WithParamInterface<LabelPaint> {};

TEST_P(MainWindowLabels, PaintTheirTextInTheirColourOnButtonFace) {
    const LabelPaint& c = GetParam();
    Control& label = (*window_).*c.label;
    if (c.caption) {
        // Writing other text first makes the second write a change, so an empty caption has real
        // text to replace.
        platform::SetControlProperty(label, platform::ControlProperty::Caption, "先写一段别的文字");
        platform::SetControlProperty(label, platform::ControlProperty::Caption, c.caption);
        // The property takes GBK text, and the window ends up holding its wide form.
        EXPECT_EQ(WindowText(label.window), platform::WideFromGbk(c.caption));
    }
    std::vector<COLORREF> pixels = RenderClient(label.window);
    ASSERT_FALSE(pixels.empty());
    // textShows decides whether any pixel of the label's colour may appear.
    EXPECT_EQ(CountColour(pixels, c.colour) > 0, c.textShows);
    // The background fills more than half the label.
    EXPECT_GT(CountColour(pixels, GetSysColor(COLOR_BTNFACE)), static_cast<long>(pixels.size() / 2));
}

INSTANTIATE_TEST_SUITE_P(MainWindow, MainWindowLabels, ::testing::ValuesIn(kLabelPaints),
                         [](const auto& info) { return std::string(info.param.name); });

// A group box draws only its frame; under a parent that clips its children nothing else would
// paint its inside.
TEST_F(MainWindowTest, GroupBoxInsideShowsButtonFaceOnTheScreen) {
    PaintNow();
    // Below the instruction, over the hidden status label and bar.
    std::vector<COLORREF> pixels = CaptureShown(window_->分组框1.window, {12, 80}, 240, 70);
    ASSERT_FALSE(pixels.empty());
    // Every one of the 240 × 70 = 16800 captured pixels must be button face: no frame, no hidden
    // control and no unpainted gap.
    EXPECT_EQ(CountColour(pixels, GetSysColor(COLOR_BTNFACE)), static_cast<long>(pixels.size()));
}

// Any WM_SETTEXT repaints the label, not only a write through the property (which invalidates
// it anyway): the bare wide call followed by one paint pass shows the new text.
TEST_F(MainWindowTest, StatusTextSetByTheWideCallShowsOnTheScreen) {
    HWND status = window_->标签_状态.window;
    // The status starts hidden, so it is shown first, and the first capture confirms no blue while
    // it is still empty.
    platform::SetControlProperty(window_->标签_状态, platform::ControlProperty::Visible, 1);
    PaintNow();
    ASSERT_EQ(CountColour(CaptureShown(status, {0, 0}, 369, 24), RGB(0, 0, 255)), 0);

    SetWindowTextW(status, platform::WideFromGbk("正在复制卡刷包到桌面").c_str());
    // UpdateWindow paints only an invalid region, so blue appearing here proves that WM_SETTEXT
    // itself invalidated the label.
    UpdateWindow(status);
    EXPECT_GT(CountColour(CaptureShown(status, {0, 0}, 369, 24), RGB(0, 0, 255)), 0);
}

TEST_F(MainWindowTest, InstructionShowsOnTheScreen) {
    PaintNow();
    std::vector<COLORREF> pixels = CaptureShown(window_->标签1.window, {0, 0}, 327, 56);
    EXPECT_GT(CountColour(pixels, RGB(0, 0, 0)), 0);
}

// --- The browsers -------------------------------------------------------------------------------

TEST_F(MainWindowTest, BrowsersAreOnlineNotSilentAndGivenTheirPages) {
    // The Control fields keep the addresses given; the probes then reach the browser objects
    // themselves.
    EXPECT_EQ(window_->超文本浏览框1.address, ui::StatisticsPageAddress);
    EXPECT_EQ(window_->超文本浏览框2.address, ui::HomePageAddress);
    for (ui::WebBrowser* browser :
         {&ui::MainWindowProbe::Browser1(*window_), &ui::MainWindowProbe::Browser2(*window_)}) {
        ASSERT_NE(browser->Browser(), nullptr);
        // Both start as VARIANT_TRUE, so a call that writes nothing fails the check.
        VARIANT_BOOL offline = VARIANT_TRUE, silent = VARIANT_TRUE;
        EXPECT_EQ(browser->Browser()->get_Offline(&offline), S_OK);
        EXPECT_EQ(offline, VARIANT_FALSE);
        EXPECT_EQ(browser->Browser()->get_Silent(&silent), S_OK);
        EXPECT_EQ(silent, VARIANT_FALSE);
    }
}

TEST_F(MainWindowTest, BrowserControlsFillTheirHostWindows) {
    for (HWND host : {window_->超文本浏览框1.window, window_->超文本浏览框2.window}) {
        std::vector<HWND> inside = Descendants(host);
        ASSERT_FALSE(inside.empty()) << "the control made no window of its own: not in place";
        // The first window found inside the host must cover its 16 × 16 client area from the
        // origin.
        RECT place = PlaceInParent(inside.front());
        EXPECT_EQ(place.left, 0);
        EXPECT_EQ(place.top, 0);
        EXPECT_EQ(place.right, 16);
        EXPECT_EQ(place.bottom, 16);
    }
}

// --- Drop registration, closing and the end of a session ----------------------------------------

TEST_F(MainWindowTest, IsRegisteredForDropsOnceCreated) {
    // The drop object is bound to the main window, OLE holds a target for it, and binding it again
    // fails.
    EXPECT_EQ(platform::DropTargetProbe::BoundWindow(window_->拖放对象1), main_);
    EXPECT_TRUE(OleHasDropTarget(main_));
    EXPECT_FALSE(platform::RegisterDropWindow(window_->拖放对象1, main_)) << "a second registration";
}

enum class SessionStep { Query, CancelEnd, GoOnEnd, Close };

struct SessionCase {
    const char* name;
    std::vector<SessionStep> steps;
    bool windowStays;
    bool registered;
};
void PrintTo(const SessionCase& c, std::ostream* out) { *out << c.name; }

// A query revokes and answers TRUE, a cancelled end registers again, an end that goes on stays
// revoked, a cancel with no query keeps the one registration without adding a second, and a close
// revokes and destroys.
const SessionCase kSessionCases[] = {
    {"QueryRevokesAndAnswersYes", {SessionStep::Query}, true, false},
    {"CancelledLogOffRegistersAgain", {SessionStep::Query, SessionStep::CancelEnd}, true, true},
    {"LogOffThatGoesOnStaysRevoked", {SessionStep::Query, SessionStep::GoOnEnd}, true, false},
    {"CancelWithoutQueryKeepsTheOneRegistration", {SessionStep::CancelEnd}, true, true},
    {"SecondCancelledLogOffRegistersAgainToo",
     {SessionStep::Query, SessionStep::CancelEnd, SessionStep::Query, SessionStep::CancelEnd},
     true,
     true},
    {"CloseRevokesAndDestroys", {SessionStep::Close}, false, false},
};

class MainWindowSession : public MainWindowTest, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(MainWindowSession, LeavesTheRegistrationAsTheLastStepWants) {
    const SessionCase& c = GetParam();
    for (SessionStep step : c.steps) {
        switch (step) {
        case SessionStep::Query: EXPECT_EQ(SendMessageW(main_, WM_QUERYENDSESSION, 0, 0), TRUE); break;
        // wParam FALSE says the end of session was cancelled, TRUE that it goes ahead.
        case SessionStep::CancelEnd: SendMessageW(main_, WM_ENDSESSION, FALSE, 0); break;
        case SessionStep::GoOnEnd: SendMessageW(main_, WM_ENDSESSION, TRUE, 0); break;
        case SessionStep::Close: SendMessageW(main_, WM_CLOSE, 0, 0); break;
        }
    }
    // ASSERT, since the OLE probe below needs a live window.
    ASSERT_EQ(IsWindow(main_) != FALSE, c.windowStays);
    EXPECT_EQ(platform::DropTargetProbe::BoundWindow(window_->拖放对象1) == main_, c.registered);
    if (c.windowStays) {
        EXPECT_EQ(OleHasDropTarget(main_), c.registered);
    } else {
        EXPECT_EQ(platform::DropTargetProbe::BoundWindow(window_->拖放对象1), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(MainWindow, MainWindowSession, ::testing::ValuesIn(kSessionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, ClosedWindowEndsTheLoopWithZeroAndForgetsItsControls) {
    // Sent, so the window is destroyed before the call returns.
    SendMessageW(main_, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(main_));
    EXPECT_EQ(window_->Handle(), nullptr);
    EXPECT_EQ(DrainQueue(), 0) << "WM_QUIT with 0 ends the message loop";
    // The controls forget their handles along with the window.
    EXPECT_EQ(platform::GetWindowHandle(window_->标签_状态), nullptr);
    EXPECT_EQ(platform::GetWindowHandle(window_->进度条1), nullptr);
    // A late write finds no window and no browser, and does no harm.
    platform::SetControlProperty(window_->标签_状态, platform::ControlProperty::Caption, "晚到的文字");
    platform::SetControlProperty(window_->超文本浏览框1, platform::ControlProperty::Address, ui::HomePageAddress);
}

TEST_F(MainWindowTest, WindowTornDownByItsOwnerPostsNoQuit) {
    // Tearing down through the owner rather than by a close must post no WM_QUIT, so DrainQueue
    // finds none and returns -1.
    window_.reset();
    EXPECT_FALSE(IsWindow(main_));
    EXPECT_EQ(DrainQueue(), -1);
}

// --- Drops from a real drag ---------------------------------------------------------------------

// A file list as the shell drags one, handed out afresh for every GetData.
class FileListData final : public testsupport::StackDataObject {
public:
    explicit FileListData(std::string path) : path_(std::move(path)) {}

    // Builds a new HGLOBAL on every call, since the receiver owns and frees each medium it is
    // given.
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!medium) return E_INVALIDARG;
        HRESULT query = QueryGetData(format);
        if (query != S_OK) return query;
        DROPFILES header = {};
        // pFiles is the offset from the start of the block to the list, which follows the header
        // directly; fWide stays zero, so the names are ANSI.
        header.pFiles = sizeof header;
        std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
        bytes += path_;
        // One NUL ends the name and a second ends the list.
        bytes.append(2, '\0');
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        if (!memory) return E_OUTOFMEMORY;
        std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
        GlobalUnlock(memory);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        // A null pUnkForRelease leaves freeing the memory to the receiver.
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    // Only CF_HDROP in global memory with the content aspect is offered; every other request gets
    // the matching DV_E code.
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        if (!format) return E_INVALIDARG;
        if (format->cfFormat != CF_HDROP) return DV_E_FORMATETC;
        if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
        return format->dwAspect == DVASPECT_CONTENT ? S_OK : DV_E_DVASPECT;
    }

private:
    std::string path_;
};

constexpr char kDraggedPath[] = "C:\\Downloads\\RUU_Stand_In.exe";

// A real OLE drag of one file, run on this thread, dropped at a point of window's client area.
void DragFileOnto(HWND window, POINT point) {
    // The point becomes screen coordinates, where the drag source steers the cursor.
    ClientToScreen(window, &point);
    FileListData data(kDraggedPath);
    POINT from = {};
    GetCursorPos(&from);
    // The drag starts from wherever the cursor is now and ends at the drop point.
    testsupport::SteeredDropSource source(from, point, 1);
    DWORD effect = DROPEFFECT_NONE;
    // DoDragDrop runs its own loop on this thread and returns only when the drag ends, so the drop
    // callback has run by then.
    DoDragDrop(&data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect);
}

struct DropPlace {
    const char* name;
    Control MainWindow::* over;  // nullptr: the main window's own client area
    POINT point;
};
void PrintTo(const DropPlace& c, std::ostream* out) { *out << c.name; }

// Points lie in the named control's client area: on the label, on the group box frame, over the
// hidden bar (rows 120 to 160, so y = 140 is inside), on the link, and in the strip between the
// box's bottom at 168 and the link's top at 173.
const DropPlace kDropPlaces[] = {
    {"OverTheInstruction", &MainWindow::标签1, {40, 20}},
    {"OverTheGroupBoxFrame", &MainWindow::分组框1, {3, 60}},
    {"OverTheHiddenBarsPlace", &MainWindow::分组框1, {150, 140}},
    {"OverTheHyperlink", &MainWindow::超级链接框1, {20, 7}},
    {"BetweenGroupBoxAndHyperlink", nullptr, {200, 170}},
};

class MainWindowDrops : public MainWindowTest, public ::testing::WithParamInterface<DropPlace> {};

TEST_P(MainWindowDrops, ReachTheWindowsDropTargetAnywhere) {
    const DropPlace& place = GetParam();
    HWND over = place.over ? Of(place.over) : main_;
    POINT screen = place.point;
    ClientToScreen(over, &screen);
    // No other window may cover the point, or a missed drop would be blamed on the main window.
    HWND hit = WindowFromPoint(screen);
    ASSERT_TRUE(IsInside(hit, main_)) << "another window lies over the drop point";

    DragFileOnto(over, place.point);
    // Exactly one drop arrives wherever it lands, so hidden or child windows take none of their
    // own.
    ASSERT_EQ(drops_.size(), 1u);
    EXPECT_EQ(drops_[0], kDraggedPath);
}

INSTANTIATE_TEST_SUITE_P(MainWindow, MainWindowDrops, ::testing::ValuesIn(kDropPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, CancelledLogOffLeavesTheWindowTakingDrops) {
    // The query revokes, so the first drag finds no target.
    SendMessageW(main_, WM_QUERYENDSESSION, 0, 0);
    DragFileOnto(window_->标签1.window, {40, 20});
    EXPECT_TRUE(drops_.empty()) << "revoked by the query, yet a drop came in";

    // The cancelled end registers again, and the same drag now arrives.
    SendMessageW(main_, WM_ENDSESSION, FALSE, 0);
    DragFileOnto(window_->标签1.window, {40, 20});
    ASSERT_EQ(drops_.size(), 1u);
    EXPECT_EQ(drops_[0], kDraggedPath);
}

// --- Keys and the message loop ------------------------------------------------------------------

// A control that answers WM_GETDLGCODE with the code kept in its user data.
LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The dialog code comes from GWLP_USERDATA, set for each probe.
    if (message == WM_GETDLGCODE) return GetWindowLongPtrW(window, GWLP_USERDATA);
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeProbe(HWND parent, LONG_PTR dialogCode) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ProbeProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuillfenKeyProbe";
    // A second registration in a later test fails, but the class exists and creation still works.
    RegisterClassExW(&wc);
    // With no parent the probe is a visible popup of its own, used as another active window.
    DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_VISIBLE;
    HWND probe = CreateWindowExW(0, wc.lpszClassName, L"", style, 0, 0, 20, 20, parent, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(probe, GWLP_USERDATA, dialogCode);
    return probe;
}

enum class KeyTarget { Window, ControlInside, AnotherActiveWindow };

struct KeyCase {
    const char* name;
    UINT message;
    WPARAM key;
    KeyTarget target;
    LONG_PTR dialogCode;
    bool closes;
};
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

// Esc closes unless the focused control asks for all keys through WM_GETDLGCODE or another window
// is active; other keys and Esc's key-up do nothing.
const KeyCase kKeyCases[] = {
    {"EscOnTheWindowCloses", WM_KEYDOWN, VK_ESCAPE, KeyTarget::Window, 0, true},
    {"EscOnAControlThatTakesNoKeysCloses", WM_KEYDOWN, VK_ESCAPE, KeyTarget::ControlInside, 0, true},
    {"EscOnAControlThatTakesOnlyCharsCloses", WM_KEYDOWN, VK_ESCAPE, KeyTarget::ControlInside,
     DLGC_WANTCHARS | DLGC_WANTARROWS, true},
    // DLGC_WANTMESSAGE is the same bit as DLGC_WANTALLKEYS: one case covers both.
    {"EscOnAControlThatTakesAllKeysStays", WM_KEYDOWN, VK_ESCAPE, KeyTarget::ControlInside, DLGC_WANTALLKEYS, false},
    {"EscWhileAnotherWindowIsActiveStays", WM_KEYDOWN, VK_ESCAPE, KeyTarget::AnotherActiveWindow, 0, false},
    {"EnterDoesNothing", WM_KEYDOWN, VK_RETURN, KeyTarget::Window, 0, false},
    {"F1DoesNothing", WM_KEYDOWN, VK_F1, KeyTarget::Window, 0, false},
    {"EscReleasedDoesNothing", WM_KEYUP, VK_ESCAPE, KeyTarget::Window, 0, false},
};

class MainWindowKeys : public MainWindowTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MainWindowKeys, EscClosesUnlessTheFocusWantsIt) {
    const KeyCase& c = GetParam();
    MSG message = {};
    message.message = c.message;
    message.wParam = c.key;
    // lParam 1 is a repeat count of one.
    message.lParam = 1;
    switch (c.target) {
    case KeyTarget::Window: message.hwnd = main_; break;
    case KeyTarget::ControlInside:
        // The probe sits in the group box and takes the focus, so it is the control asked for its
        // dialog code.
        message.hwnd = MakeProbe(window_->分组框1.window, c.dialogCode);
        SetFocus(message.hwnd);
        break;
    case KeyTarget::AnotherActiveWindow:
        other_ = MakeProbe(nullptr, 0);
        SetActiveWindow(other_);
        ASSERT_EQ(GetActiveWindow(), other_);
        message.hwnd = other_;
        break;
    }
    if (c.target != KeyTarget::AnotherActiveWindow) {
        // For every other target the main window must be active, or the case would not test what
        // its name says.
        ASSERT_EQ(GetActiveWindow(), main_);
    }

    // TranslateEscapeKey reports whether it handled the key, and the window must be gone exactly
    // when it did.
    EXPECT_EQ(ui::TranslateEscapeKey(main_, message), c.closes);
    EXPECT_EQ(IsWindow(main_) == FALSE, c.closes);
    if (c.closes) {
        // An unbound drop object shows the close went through the window's close handling.
        EXPECT_EQ(platform::DropTargetProbe::BoundWindow(window_->拖放对象1), nullptr)
            << "closed without the can-close handler";
    }
}

INSTANTIATE_TEST_SUITE_P(MainWindow, MainWindowKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct LoopCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
void PrintTo(const LoopCase& c, std::ostream* out) { *out << c.name; }

// Alt+F4 sets bit 29 of lParam, the context code that marks Alt as held.
const LoopCase kLoopCases[] = {
    {"Esc", WM_KEYDOWN, VK_ESCAPE, 1},
    {"AltF4", WM_SYSKEYDOWN, VK_F4, 1 | (1 << 29)},
    {"CloseOnTheSystemMenu", WM_SYSCOMMAND, SC_CLOSE, 0},
    {"CloseFromAnySender", WM_CLOSE, 0, 0},
};

// Runs only if the guard timer fires, ending the loop with kGuardQuitCode.
void CALLBACK EndStuckLoop(HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(kGuardQuitCode); }

class MainWindowLoop : public MainWindowTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(MainWindowLoop, EndsWithZeroWhenTheWindowCloses) {
    const LoopCase& c = GetParam();
    ASSERT_EQ(GetActiveWindow(), main_);
    // Should the close never come, this ends the loop with another code instead of hanging.
    UINT_PTR guard = SetTimer(nullptr, 0, 60000, EndStuckLoop);
    // Posted, not sent, so the message is handled inside the loop under test.
    PostMessageW(main_, c.message, c.wParam, c.lParam);
    // The loop returns the WM_QUIT code; 0 shows the window's own close ended it.
    int code = ui::RunMessageLoop(main_);
    KillTimer(nullptr, guard);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(IsWindow(main_));
    EXPECT_EQ(platform::DropTargetProbe::BoundWindow(window_->拖放对象1), nullptr);
}

INSTANTIATE_TEST_SUITE_P(MainWindow, MainWindowLoop, ::testing::ValuesIn(kLoopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A start whose browser control cannot be made ----------------------------------------------

// Run in a child process of this test program started with the browser's DLL switched off; it
// reports what it found in the file named by kChildVariable, and asserts nothing itself.
TEST(MainWindowChild, ReportsACreationWithoutTheBrowserControl) {
    char report[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableA(kChildVariable, report, MAX_PATH);
    // A length of zero means the variable is absent, and MAX_PATH or more means the path did not
    // fit.
    if (length == 0 || length >= MAX_PATH) GTEST_SKIP() << "runs only as the child of WithoutTheBrowserControl";

    platform::OleScope ole;
    platform::OpenControlBridge();
    std::string facts;
    {
        // The window lives only in this block, so whatever its destruction posts is queued by the
        // time DrainQueue runs.
        MainWindow window([](const std::string&) {});
        bool created = window.Create(GetModuleHandleW(nullptr));
        char code[16];
        // Eight hex digits, so a zero code prints as 00000000, the string the parent rules out.
        std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(window.FailureCode()));
        facts += std::string("created=") + (created ? "1" : "0") + "\n";
        facts += "part=" + window.FailedPart() + "\n";
        facts += std::string("code=") + code + "\n";
        facts += std::string("handle=") + (window.Handle() ? "1" : "0") + "\n";
        // Looks for any window of the main window's class left anywhere on the desktop.
        facts += std::string("windows=") + (FindWindowW(L"QuillfenMainWindow", nullptr) ? "1" : "0") + "\n";
        facts += std::string("bound=") + (platform::DropTargetProbe::BoundWindow(window.拖放对象1) ? "1" : "0") + "\n";
    }
    facts += "quit=" + std::to_string(DrainQueue()) + "\n";
    platform::CloseControlBridge();

    // The report is written only at the end, so a child that stopped early leaves no file and the
    // parent says so.
    HANDLE file = CreateFileA(report, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, facts.data(), static_cast<DWORD>(facts.size()), &written, nullptr);
    CloseHandle(file);
}

// Under Wine, an override in the prefix's registry keyed by the executable's name switches a
// DLL off for that program alone: here ieframe, whose absence makes the WebBrowser class fail
// to create. The copy of this test program gets a name of its own so nothing else is touched.
class BrowserlessCopy {
public:
    explicit BrowserlessCopy(const testsupport::TempFolder& folder) {
        char self[MAX_PATH] = {};
        // The running test program is copied under a name of its own, so the override applies to
        // the copy alone.
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        path_ = folder.Path() + kName;
        bool copied = CopyFileA(self, path_.c_str(), FALSE) != FALSE;
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, KeyPath().c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr) == ERROR_SUCCESS) {
            // Ready only when the copy exists and the override value was written.
            ready_ = copied &&
                     RegSetValueExA(key, "ieframe", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1) == ERROR_SUCCESS;
            RegCloseKey(key);
        }
    }
    ~BrowserlessCopy() {
        RegDeleteTreeA(HKEY_CURRENT_USER, (std::string("Software\\Wine\\AppDefaults\\") + kName).c_str());
        // Removes the parent too, but only when nothing else is kept under it.
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults");
    }
    BrowserlessCopy(const BrowserlessCopy&) = delete;
    BrowserlessCopy& operator=(const BrowserlessCopy&) = delete;

    bool Ready() const { return ready_; }
    const std::string& Path() const { return path_; }

private:
    static constexpr char kName[] = "QuillfenNoBrowserProbe.exe";
    // The per-program DllOverrides key under the copy's AppDefaults entry.
    static std::string KeyPath() { return std::string("Software\\Wine\\AppDefaults\\") + kName + "\\DllOverrides"; }

    std::string path_;
    bool ready_ = false;
};

TEST(MainWindowStart, WithoutTheBrowserControlFailsAndLeavesNoWindow) {
    if (!testsupport::RunningUnderWine()) GTEST_SKIP() << "switches the browser off through Wine's DLL overrides";
    testsupport::DesktopTurn turn;
    testsupport::TempFolder folder;
    BrowserlessCopy child(folder);
    ASSERT_TRUE(child.Ready());
    std::string report = folder.Path() + "report.txt";

    // The copy runs only the child test, picked through gtest's filter.
    std::string commandLine =
        "\"" + child.Path() + "\" --gtest_filter=MainWindowChild.ReportsACreationWithoutTheBrowserControl";
    // The child takes its environment at creation, so the variable is set just around
    // CreateProcessA and cleared right after it.
    SetEnvironmentVariableA(kChildVariable, report.c_str());
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    BOOL started =
        CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableA(kChildVariable, nullptr);
    ASSERT_TRUE(started);
    DWORD waited = WaitForSingleObject(process.hProcess, 120000);
    // A child that has not finished within two minutes is ended, so it never outlives the test.
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the child did not finish";

    std::string facts = testsupport::ReadFileBytes(report);
    ASSERT_FALSE(facts.empty()) << "the child wrote no report";
    // The child must report a failed creation in the first browser with a non-zero code, no
    // handle, no window of the class, no drop binding and no WM_QUIT.
    EXPECT_NE(facts.find("created=0\n"), std::string::npos) << facts;
    EXPECT_NE(facts.find("part=超文本浏览框1\n"), std::string::npos) << facts;
    EXPECT_EQ(facts.find("code=00000000\n"), std::string::npos) << facts;
    EXPECT_NE(facts.find("handle=0\n"), std::string::npos) << "the partly built window was left: " << facts;
    EXPECT_NE(facts.find("windows=0\n"), std::string::npos) << facts;
    EXPECT_NE(facts.find("bound=0\n"), std::string::npos) << facts;
    EXPECT_NE(facts.find("quit=-1\n"), std::string::npos) << "a failed start must not end a loop: " << facts;
}

}  // namespace
