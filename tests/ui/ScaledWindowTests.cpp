// SPDX-License-Identifier: MIT
// The main window at the display scalings of today's screens. Wine runs every program per-monitor
// aware at the DPI of the prefix's LogPixels, read when a process starts (Wine 10 also needs the
// displays enumerated anew: RecordDisplaysAtThisProcessDpi): each ScaledWindow test checks the
// window at the DPI of the process it runs in, and ScaledWindowRuns starts this test program again
// at 96, 144 and 192 DPI to run them there. Wine never sends WM_DPICHANGED: the
// test sends it itself.
#include "ui/MainWindow.h"

#include "extraction/Extraction.h"
#include "extraction/PackageDetails.h"
#include "platform/Interaction.h"
#include "platform/AnsiText.h"
#include "support/TempFolder.h"
#include "support/TestObjects.h"
#include "support/WineHost.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using platform::Control;
using ui::MainWindow;

namespace {

// Set in a child run: the DPI its parent gave the prefix, which the child must run at.
constexpr char kDpiVariable[] = "QF_SCALED_WINDOW_DPI";

// The layout at 96 DPI, written here rather than taken from the program.
constexpr int kClientWidth = 387;
constexpr int kClientHeight = 194;
// DEFAULT_GUI_FONT is MS Shell Dlg at 8 points: 11 pixels at 96 DPI. The instruction's is 14.
constexpr int kGuiFontHeight = 11;
constexpr int kInstructionFontHeight = 14;

// The flags each control draws its text with.
constexpr UINT kInstructionFormat = DT_LEFT | DT_WORDBREAK | DT_NOCLIP | DT_VCENTER;
constexpr UINT kStatusFormat = DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOCLIP;
constexpr UINT kLinkFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP;

int Scaled(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), 96); }

// Wine 10 records each display's DPI when it enumerates the displays: at the first process of a
// wineserver, or at a change of the display settings, from the system DPI of the process that
// enumerates them. A new LogPixels reaches the system DPI of every process started after it, but a
// per-monitor-aware window takes its monitor's DPI, which stays the one recorded before. A display
// settings reset (nothing changes on the screen) makes the calling process enumerate them anew, at
// the DPI it started with. Wine 8 gives windows the system DPI and needs none of this.
void RecordDisplaysAtThisProcessDpi() { ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr); }

// The DPI the system gives a window, asked of the system itself: GetDpiForWindow where it exists
// (Windows 10, Wine), the system DPI otherwise.
UINT WindowDpi(HWND window) {
    using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
    static const auto call =
        reinterpret_cast<GetDpiForWindowCall>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow"));
    if (call) return call(window);
    HDC screen = GetDC(window);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(window, screen);
    return static_cast<UINT>(dpi);
}

UINT ProcessDpi() {
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return static_cast<UINT>(dpi);
}

std::string Utf8(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

struct Part {
    const char* name;
    Control MainWindow::* control;
    bool inGroupBox;
    int left, top, width, height;
};

const Part kParts[] = {
    {"GroupBox", &MainWindow::分组框1, false, 1, 0, 384, 168},
    {"Instruction", &MainWindow::标签1, true, 8, 16, 327, 56},
    {"Status", &MainWindow::标签_状态, true, 7, 88, 369, 24},
    {"ProgressBar", &MainWindow::进度条1, true, 7, 120, 369, 40},
    {"StatisticsBrowser", &MainWindow::超文本浏览框1, true, 271, 88, 16, 16},
    {"HomeBrowser", &MainWindow::超文本浏览框2, false, 8, 8, 16, 16},
    {"Hyperlink", &MainWindow::超级链接框1, false, 5, 173, 377, 15},
};

RECT PlaceInParent(HWND window) {
    RECT place = {};
    GetWindowRect(window, &place);
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

// The pixel height of a font's em (the negative lfHeight the program asks for), 0 when unknown.
int FontHeight(HWND window) {
    auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    LOGFONTW logFont = {};
    if (!font || GetObjectW(font, sizeof logFont, &logFont) != sizeof logFont) return 0;
    return -logFont.lfHeight;
}

// The size DrawText needs for text in the control's own font with its flags, inside the
// control's width: the way the control paints it.
SIZE Measure(HWND control, const std::wstring& text, UINT format) {
    RECT client = {};
    GetClientRect(control, &client);
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT needed = {0, 0, client.right, client.bottom};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed, format | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return {needed.right - needed.left, needed.bottom - needed.top};
}

// Package details as long as they come: two models, a long version, more CIDs than are shown.
std::vector<std::string> DetailsTexts() {
    package::PackageInfo info;
    info.models = {"PG5813000", "PG5812000"};
    info.version = "3.14.1401.31";
    info.cids = {"HTC__001", "HTC__E11", "HTC__203", "HTC__102", "HTC__405"};
    info.sdcardName = "PG58IMG.zip";
    std::vector<std::string> texts = {
        extraction::DetailsText(info, {extraction::kPackageName}),
        extraction::DetailsText(info, {extraction::kFirstHalfName, extraction::kSecondHalfName}),
    };
    info.sdcardName.clear();
    texts.push_back(extraction::DetailsText(info, {extraction::kPackageName}));
    for (package::Failure failure : {package::Failure::kNotZip, package::Failure::kNoInfo, package::Failure::kDamaged})
        texts.push_back(extraction::NoDetailsText(failure));
    return texts;
}

class ScaledWindow : public ::testing::Test {
protected:
    void SetUp() override {
        dpi_ = ProcessDpi();
        const char* wanted = std::getenv(kDpiVariable);
        if (wanted) {
            static const bool recorded = (RecordDisplaysAtThisProcessDpi(), true);
            (void)recorded;
            ASSERT_EQ(dpi_, static_cast<UINT>(std::atoi(wanted))) << "the child did not start at the DPI it was given";
        }
        ASSERT_TRUE(ole_.Ready());
        platform::OpenControlBridge();
        window_ = std::make_unique<MainWindow>([](const std::string&) {});
        ASSERT_TRUE(window_->Create(GetModuleHandleW(nullptr)))
            << window_->FailedPart() << " failed with 0x" << std::hex << window_->FailureCode();
        main_ = window_->Handle();
        // A run whose window the system still makes at another DPI tests nothing at this one.
        if (wanted) ASSERT_EQ(WindowDpi(main_), dpi_) << "the system made the window at another DPI than the run's";
    }
    void TearDown() override {
        window_.reset();
        platform::CloseControlBridge();
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }

    HWND Of(Control MainWindow::* control) const { return ((*window_).*control).window; }

    // Every control at its 96-DPI place scaled to dpi (±1 for the rounding), inside its parent.
    void ExpectLaidOutFor(UINT dpi) {
        for (const Part& part : kParts) {
            SCOPED_TRACE(part.name);
            HWND control = Of(part.control);
            ASSERT_TRUE(IsWindow(control));
            EXPECT_EQ(GetParent(control), part.inGroupBox ? window_->分组框1.window : main_);
            RECT place = PlaceInParent(control);
            EXPECT_NEAR(place.left, Scaled(part.left, dpi), 1);
            EXPECT_NEAR(place.top, Scaled(part.top, dpi), 1);
            EXPECT_NEAR(place.right - place.left, Scaled(part.width, dpi), 1);
            EXPECT_NEAR(place.bottom - place.top, Scaled(part.height, dpi), 1);
            RECT parent = {};
            GetClientRect(GetParent(control), &parent);
            EXPECT_GE(place.left, 0);
            EXPECT_GE(place.top, 0);
            EXPECT_LE(place.right, parent.right);
            EXPECT_LE(place.bottom, parent.bottom);
        }
    }

    void ExpectFontsFor(UINT dpi) {
        for (HWND window : {main_, Of(&MainWindow::分组框1), Of(&MainWindow::标签_状态), Of(&MainWindow::超级链接框1)})
            EXPECT_EQ(FontHeight(window), Scaled(kGuiFontHeight, dpi)) << "GUI font";
        // 14 pixels scaled; where MulDiv rounds a half up (at 120 DPI) and the text would then
        // outgrow its box, the program may take the height rounded down. At 96, 144 and 192 DPI
        // the two are the same.
        const int height = FontHeight(Of(&MainWindow::标签1));
        const int roundedDown = kInstructionFontHeight * static_cast<int>(dpi) / 96;
        EXPECT_TRUE(height == Scaled(kInstructionFontHeight, dpi) || height == roundedDown)
            << "instruction font " << height << " pixels at " << dpi << " DPI";
    }

    // Each text the controls show fits its control whole.
    void ExpectTextsFit() {
        struct Text {
            const char* what;
            HWND control;
            std::string text;
            UINT format;
        };
        std::vector<Text> texts = {
            {"maker's line", Of(&MainWindow::超级链接框1), ui::kMakerLine, kLinkFormat},
            {"instruction", Of(&MainWindow::标签1), ui::kInstructionText, kInstructionFormat},
        };
        for (const char* status : {extraction::kTextStarted, extraction::kTextExtracting, extraction::kTextFinished,
                                   extraction::kTextNotFound, extraction::kTextCopyFailed, extraction::kTextNoWizard,
                                   extraction::kTextStartFailed})
            texts.push_back({"status", Of(&MainWindow::标签_状态), status, kStatusFormat});
        for (const std::string& details : DetailsTexts())
            texts.push_back({"package details", Of(&MainWindow::标签1), details, kInstructionFormat});

        for (const Text& text : texts) {
            RECT box = {};
            GetClientRect(text.control, &box);
            SIZE needed = Measure(text.control, platform::WideFromGbk(text.text), text.format);
            EXPECT_GT(needed.cx, 0);
            EXPECT_LE(needed.cx, box.right) << text.what << ": " << Utf8(platform::WideFromGbk(text.text));
            EXPECT_LE(needed.cy, box.bottom) << text.what << ": " << Utf8(platform::WideFromGbk(text.text));
        }
    }

    // The window's large and small icons, square, of the given widths.
    void ExpectIconsOfSize(int big, int small) {
        for (auto [kind, width] : {std::pair<WPARAM, int>{ICON_BIG, big}, std::pair<WPARAM, int>{ICON_SMALL, small}}) {
            auto handle = reinterpret_cast<HICON>(SendMessageW(main_, WM_GETICON, kind, 0));
            ASSERT_NE(handle, nullptr) << kind;
            ICONINFO info = {};
            ASSERT_TRUE(GetIconInfo(handle, &info));
            BITMAP bitmap = {};
            GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
            const bool colour = info.hbmColor != nullptr;
            if (info.hbmColor) DeleteObject(info.hbmColor);
            if (info.hbmMask) DeleteObject(info.hbmMask);
            EXPECT_EQ(bitmap.bmWidth, width) << kind;
            EXPECT_EQ(bitmap.bmHeight, colour ? width : 2 * width) << kind;
        }
    }

    UINT dpi_ = 96;
    testsupport::DesktopTurn turn_;
    platform::OleScope ole_;
    std::unique_ptr<MainWindow> window_;
    HWND main_ = nullptr;
};

TEST_F(ScaledWindow, ClientAreaIsTheScaledOneAndTheWindowCentred) {
    EXPECT_EQ(window_->Dpi(), dpi_);
    RECT client = {};
    GetClientRect(main_, &client);
    EXPECT_NEAR(client.right, Scaled(kClientWidth, dpi_), 1);
    EXPECT_NEAR(client.bottom, Scaled(kClientHeight, dpi_), 1);
    RECT outer = {};
    GetWindowRect(main_, &outer);
    EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2);
    EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - (outer.bottom - outer.top)) / 2);
}

TEST_F(ScaledWindow, ControlsSitAtTheirScaledPlacesInsideTheirParents) { ExpectLaidOutFor(dpi_); }

TEST_F(ScaledWindow, FontsAreMadeForTheDpi) { ExpectFontsFor(dpi_); }

TEST_F(ScaledWindow, EveryTextFitsItsControl) { ExpectTextsFit(); }

// The title bar as Wine and Windows lay it out: the small icon at the left, then the caption,
// then three buttons (Minimize, a greyed Maximize, Close) of the caption's button width.
TEST_F(ScaledWindow, CaptionFitsTheTitleBar) {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
    ASSERT_NE(font, nullptr);
    std::wstring caption = platform::WideFromGbk(ui::kMainWindowCaption);
    HDC dc = GetWindowDC(main_);
    HGDIOBJ old = SelectObject(dc, font);
    RECT needed = {};
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &needed,
              DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX | DT_LEFT);
    SelectObject(dc, old);
    ReleaseDC(main_, dc);
    DeleteObject(font);

    RECT client = {};
    GetClientRect(main_, &client);
    const int room = client.right - (GetSystemMetrics(SM_CXSMICON) + 4) - 3 * (GetSystemMetrics(SM_CXSIZE) + 2);
    EXPECT_GT(needed.right, 0);
    EXPECT_LE(needed.right, room) << "the caption needs " << needed.right << " pixels of " << room;
    EXPECT_LE(needed.bottom, GetSystemMetrics(SM_CYCAPTION));
}

TEST_F(ScaledWindow, IconsHaveTheSizesTheSystemAsksFor) {
    ExpectIconsOfSize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CXSMICON));
}

// A move to screens of other scalings, one after the other: WM_DPICHANGED carries the new DPI
// and the rectangle the window is to take. The frame stays the process's (Wine draws it at the
// process's DPI), so the suggestion holds the new client area in that frame.
TEST_F(ScaledWindow, FollowsEachDpiChange) {
    // The icon sizes Windows asks for at a DPI; Windows 10 1607 on has the call.
    using GetSystemMetricsForDpiCall = int(WINAPI*)(int, UINT);
    const auto getSystemMetricsForDpi = reinterpret_cast<GetSystemMetricsForDpiCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
    if (testsupport::RunningUnderWine()) EXPECT_NE(getSystemMetricsForDpi, nullptr);
    for (UINT dpi : {120u, 192u, 144u, 96u}) {
        if (dpi == window_->Dpi()) continue;
        SCOPED_TRACE(dpi);
        RECT suggested = {40, 30, 40 + Scaled(kClientWidth, dpi), 30 + Scaled(kClientHeight, dpi)};
        AdjustWindowRectEx(&suggested, static_cast<DWORD>(GetWindowLongW(main_, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(main_, GWL_EXSTYLE)));
        SendMessageW(main_, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));

        EXPECT_EQ(window_->Dpi(), dpi);
        RECT outer = {};
        GetWindowRect(main_, &outer);
        EXPECT_EQ(outer.left, suggested.left);
        EXPECT_EQ(outer.top, suggested.top);
        EXPECT_EQ(outer.right, suggested.right);
        EXPECT_EQ(outer.bottom, suggested.bottom);
        RECT client = {};
        GetClientRect(main_, &client);
        EXPECT_NEAR(client.right, Scaled(kClientWidth, dpi), 1);
        EXPECT_NEAR(client.bottom, Scaled(kClientHeight, dpi), 1);
        ExpectLaidOutFor(dpi);
        ExpectFontsFor(dpi);
        ExpectTextsFit();
        if (getSystemMetricsForDpi)
            ExpectIconsOfSize(getSystemMetricsForDpi(SM_CXICON, dpi), getSystemMetricsForDpi(SM_CXSMICON, dpi));
    }
}

// --- The runs at each DPI ----------------------------------------------------------------------

// The prefix's LogPixels set for the programs started from now on, and put back as it was
// (absent, in a fresh prefix: 96) when the scope ends.
class LogPixelsScope {
public:
    explicit LogPixelsScope(DWORD dpi) {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_,
                            nullptr) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        DWORD size = sizeof old_;
        DWORD type = 0;
        hadValue_ =
            RegQueryValueExW(key_, kValue, nullptr, &type, reinterpret_cast<BYTE*>(&old_), &size) == ERROR_SUCCESS &&
            type == REG_DWORD;
        set_ = RegSetValueExW(key_, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi) ==
               ERROR_SUCCESS;
    }
    ~LogPixelsScope() {
        if (!key_) return;
        if (hadValue_) {
            RegSetValueExW(key_, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_), sizeof old_);
        } else {
            RegDeleteValueW(key_, kValue);
        }
        RegCloseKey(key_);
        // The child recorded the displays at its DPI (Wine 10); this process still runs at the DPI
        // the prefix had, which the displays get back for the programs started after it.
        RecordDisplaysAtThisProcessDpi();
    }
    LogPixelsScope(const LogPixelsScope&) = delete;
    LogPixelsScope& operator=(const LogPixelsScope&) = delete;

    bool Set() const { return set_; }

private:
    static constexpr wchar_t kKey[] = L"Control Panel\\Desktop";
    static constexpr wchar_t kValue[] = L"LogPixels";
    HKEY key_ = nullptr;
    DWORD old_ = 0;
    bool hadValue_ = false;
    bool set_ = false;
};

class ScaledWindowRuns : public ::testing::TestWithParam<int> {};

TEST_P(ScaledWindowRuns, PassEveryScaledWindowTestAtTheDpi) {
    if (!testsupport::RunningUnderWine()) GTEST_SKIP() << "sets the DPI through Wine's LogPixels";
    if (std::getenv(kDpiVariable)) GTEST_SKIP() << "a child run starts no children of its own";
    const int dpi = GetParam();
    testsupport::TempFolder folder;
    const std::string output = folder.Path() + "child.txt";

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string commandLine = "\"" + std::string(self) + "\" --gtest_filter=ScaledWindow.*";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = file;
    startup.hStdError = file;
    PROCESS_INFORMATION process = {};
    BOOL started = FALSE;
    {
        LogPixelsScope logPixels(static_cast<DWORD>(dpi));
        ASSERT_TRUE(logPixels.Set());
        SetEnvironmentVariableA(kDpiVariable, std::to_string(dpi).c_str());
        started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                 &process);
        SetEnvironmentVariableA(kDpiVariable, nullptr);
        CloseHandle(file);
        ASSERT_TRUE(started) << "error " << GetLastError();
        DWORD waited = WaitForSingleObject(process.hProcess, 120000);
        if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
        EXPECT_EQ(waited, WAIT_OBJECT_0) << "the child did not finish";
    }
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    std::string report = testsupport::ReadFileBytes(output);
    EXPECT_EQ(code, 0u) << report;
    // Seven tests ran, none skipped: a filter that matched nothing would pass as well.
    EXPECT_NE(report.find("[  PASSED  ] 7 tests."), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(MainWindow, ScaledWindowRuns, ::testing::Values(96, 144, 192),
                         [](const auto& info) { return "LogPixels" + std::to_string(info.param); });

}  // namespace
