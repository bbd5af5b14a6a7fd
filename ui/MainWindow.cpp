// SPDX-License-Identifier: MIT
// The main window: built once with its controls, closed by the Close button, Alt+F4 or Esc.
#include "ui/MainWindow.h"

#include "platform/Messages.h"
#include "platform/AnsiText.h"
#include "ui/Dpi.h"

#include <commctrl.h>

#include <utility>
#include <vector>

namespace ui {

namespace {

constexpr wchar_t kWindowClassName[] = L"QuillfenMainWindow";

constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// Siblings that overlap (the status label and the first browser) must not paint over each other.
constexpr DWORD kChildStyle = WS_CHILD | WS_CLIPSIBLINGS;

constexpr UINT kInstructionFormat = DT_LEFT | DT_WORDBREAK | DT_NOCLIP | DT_VCENTER;
constexpr UINT kStatusFormat = DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOCLIP;

// The instruction's character height at 96 DPI.
constexpr int kInstructionFontHeight = 14;

// A control's place in its parent's client area at 96 DPI.
struct Place {
    int left, top, width, height;
};

constexpr Place kGroupBoxPlace = {1, 0, 384, 168};
constexpr Place kInstructionPlace = {8, 16, 327, 56};
constexpr Place kStatusPlace = {7, 88, 369, 24};
constexpr Place kBarPlace = {7, 120, 369, 40};
constexpr Place kStatisticsBrowserPlace = {271, 88, 16, 16};
constexpr Place kHomeBrowserPlace = {8, 8, 16, 16};
constexpr Place kLinkPlace = {5, 173, 377, 15};

Place Scaled(const Place& place, UINT dpi) {
    return {Scale(place.left, dpi), Scale(place.top, dpi), Scale(place.width, dpi), Scale(place.height, dpi)};
}

void MoveTo(HWND window, const Place& place) {
    SetWindowPos(window, nullptr, place.left, place.top, place.width, place.height,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

HRESULT LastError() {
    DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// A BUTTON group box paints only its etched frame and reports its background as erased. Under
// a parent with WS_CLIPCHILDREN nothing else paints that area, so the group box fills it here.
LRESULT CALLBACK GroupBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    switch (message) {
    case WM_ERASEBKGND: {
        RECT client = {};
        GetClientRect(box, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    case WM_NCDESTROY: RemoveWindowSubclass(box, GroupBoxProc, 0); break;
    }
    return DefSubclassProc(box, message, wParam, lParam);
}

// True when the font has a glyph for every character of text.
bool FontCovers(HFONT font, const std::wstring& text) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return true;
    HGDIOBJ old = SelectObject(dc, font);
    std::vector<WORD> glyphs(text.size());
    DWORD mapped =
        GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
    SelectObject(dc, old);
    DeleteDC(dc);
    if (mapped == GDI_ERROR) return true;
    for (size_t i = 0; i < text.size(); ++i)
        if (glyphs[i] == 0xFFFF && text[i] != L'\r' && text[i] != L'\n') return false;
    return true;
}

// The instruction's font: height pixels high in whatever face the system picks for an empty face
// name. With DEFAULT_CHARSET that face follows the system's ANSI code page, and on a system
// whose code page is not 936 it may have no Chinese glyphs at all (Wine's does not and links
// none in): the text would show as boxes. Only then is the Chinese character set asked for,
// still with the system's choice of face.
HFONT CreateInstructionFont(const std::wstring& text, int height) {
    LOGFONTA logFont = {};
    logFont.lfHeight = -height;
    logFont.lfWeight = FW_NORMAL;
    logFont.lfCharSet = DEFAULT_CHARSET;
    logFont.lfOutPrecision = OUT_DEFAULT_PRECIS;
    logFont.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    logFont.lfQuality = PROOF_QUALITY;
    logFont.lfPitchAndFamily = DEFAULT_PITCH;
    HFONT font = CreateFontIndirectA(&logFont);
    if (!font || FontCovers(font, text)) return font;
    logFont.lfCharSet = GB2312_CHARSET;
    HFONT chinese = CreateFontIndirectA(&logFont);
    if (!chinese || !FontCovers(chinese, text)) {
        if (chinese) DeleteObject(chinese);
        return font;
    }
    DeleteObject(font);
    return chinese;
}

// Whether text, drawn in font with format, fits width x height whole: DrawText's own measure.
bool TextFits(HFONT font, const std::wstring& text, UINT format, int width, int height) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return true;
    HGDIOBJ old = SelectObject(dc, font);
    RECT needed = {0, 0, width, height};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed, format | DT_CALCRECT);
    SelectObject(dc, old);
    DeleteDC(dc);
    return needed.right <= width && needed.bottom <= height;
}

// The instruction's font at dpi: 14 pixels scaled. MulDiv rounds half up (17.5 becomes 18 at
// 120 DPI), and the text's first line nearly fills its box at 96 DPI already: where the rounded
// height makes the text outgrow its scaled box, the height rounded down is taken instead.
HFONT CreateScaledInstructionFont(UINT dpi) {
    const std::wstring text = platform::WideFromGbk(kInstructionText);
    const Place box = Scaled(kInstructionPlace, dpi);
    const int height = Scale(kInstructionFontHeight, dpi);
    HFONT font = CreateInstructionFont(text, height);
    const int roundedDown = kInstructionFontHeight * static_cast<int>(dpi) / static_cast<int>(kBaseDpi);
    if (!font || roundedDown >= height || TextFits(font, text, kInstructionFormat, box.width, box.height)) return font;
    HFONT smaller = CreateInstructionFont(text, roundedDown);
    if (!smaller) return font;
    DeleteObject(font);
    return smaller;
}

void ShowAtStart(platform::Control& control) {
    ShowWindow(control.window, SW_SHOWNA);
    control.visible = true;
}

}  // namespace

MainWindow::MainWindow(platform::DropTarget::FileReceived onFileReceived)
    : 拖放对象1(onFileReceived), fileReceived_(std::move(onFileReceived)) {
    分组框1.kind = platform::ControlKind::Window;
    标签1.kind = platform::ControlKind::Label;
    标签_状态.kind = platform::ControlKind::Label;
    进度条1.kind = platform::ControlKind::ProgressBar;
    超文本浏览框1.kind = platform::ControlKind::Browser;
    超文本浏览框2.kind = platform::ControlKind::Browser;
    超级链接框1.kind = platform::ControlKind::Window;
}

MainWindow::~MainWindow() {
    if (window_) {
        built_ = false;  // a window torn down by its owner ends no message loop
        DestroyWindow(window_);
    }
}

bool MainWindow::Fail(const char* part, HRESULT code) {
    failedPart_ = part;
    failureCode_ = code;
    if (window_) {
        built_ = false;
        DestroyWindow(window_);
    }
    return false;
}

bool MainWindow::Create(HINSTANCE instance) {
    if (window_) return false;
    failedPart_.clear();
    failureCode_ = S_OK;

    // The class keeps icons of the system's sizes for windows that ask it; the window itself
    // gets icons of its own DPI's sizes below. LR_SHARED: the system owns these. A missing icon
    // leaves the system's default, which is no reason to refuse to start.
    WNDCLASSEXW wc = ClassFor(instance, kWindowClassName);
    wc.hIcon = static_cast<HICON>(LoadImageW(instance, L"DEFAULT_ICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                             GetSystemMetrics(SM_CYICON), LR_SHARED));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, L"DEFAULT_ICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    if (!platform::RegisterWindowClassOnce(wc)) return Fail("MainWindow", LastError());

    // Sized first for the system DPI, which is the primary screen's where the window opens;
    // should the window's own DPI turn out otherwise, it is sized again below.
    dpi_ = SystemDpi();
    SIZE outer = OuterSizeFor(Scale(kClientWidth, dpi_), Scale(kClientHeight, dpi_), kWindowStyle, 0, dpi_);
    int left = (GetSystemMetrics(SM_CXSCREEN) - outer.cx) / 2;
    int top = (GetSystemMetrics(SM_CYSCREEN) - outer.cy) / 2;
    // Unicode window: the caption is a code page 936 text and must read right on any system.
    if (!CreateFor(0, kWindowClassName, platform::WideFromGbk(kMainWindowCaption).c_str(), kWindowStyle, left, top,
                   outer.cx, outer.cy, nullptr, instance))
        return Fail("MainWindow", LastError());
    if (UINT dpi = DpiOfWindow(window_); dpi != dpi_) {
        dpi_ = dpi;
        outer = OuterSizeFor(Scale(kClientWidth, dpi_), Scale(kClientHeight, dpi_), kWindowStyle, 0, dpi_);
        left = (GetSystemMetrics(SM_CXSCREEN) - outer.cx) / 2;
        top = (GetSystemMetrics(SM_CYSCREEN) - outer.cy) / 2;
        SetWindowPos(window_, nullptr, left, top, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    MakeIcons(instance);
    MakeFonts();

    if (!CreateControls(instance)) return false;

    ShowAtStart(分组框1);
    ShowAtStart(标签1);
    ShowAtStart(超级链接框1);
    BindExtractionControls(标签_状态, 进度条1);
    BindDetailsLabel(标签1, kInstructionText);

    OnWindowCreated();
    ShowWindow(window_, SW_SHOW);
    built_ = true;
    return true;
}

void MainWindow::MakeIcons(HINSTANCE instance) {
    // Not LR_SHARED: a shared icon is handed out at the size it was first loaded at, whatever
    // size is asked for later.
    auto load = [&](int width, int height) {
        return static_cast<HICON>(LoadImageW(instance, L"DEFAULT_ICON", IMAGE_ICON, width, height, 0));
    };
    platform::UniqueIcon icon(load(SystemMetricForDpi(SM_CXICON, dpi_), SystemMetricForDpi(SM_CYICON, dpi_)));
    platform::UniqueIcon smallIcon(load(SystemMetricForDpi(SM_CXSMICON, dpi_), SystemMetricForDpi(SM_CYSMICON, dpi_)));
    if (icon) SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon.Get()));
    if (smallIcon) SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon.Get()));
    // The window no longer shows the old ones: they may go now.
    if (icon) icon_ = std::move(icon);
    if (smallIcon) smallIcon_ = std::move(smallIcon);
}

void MainWindow::MakeFonts() {
    // DEFAULT_GUI_FONT is made once for the system DPI. At that DPI it is used itself; at another
    // (a window on a screen of another scaling) a copy of it is made, its height taken back to
    // 96 DPI and scaled from there, as every other figure is (scaled straight from one DPI to the
    // other, the roundings would add up: 17 pixels at 144 DPI would give 23 at 192, not 22).
    auto stock = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    const UINT systemDpi = SystemDpi();
    platform::UniqueGdiObject guiFont;
    HFONT gui = stock;
    LOGFONTW logFont = {};
    if (dpi_ != systemDpi && GetObjectW(stock, sizeof logFont, &logFont) == sizeof logFont) {
        const int baseHeight = MulDiv(logFont.lfHeight, static_cast<int>(kBaseDpi), static_cast<int>(systemDpi));
        logFont.lfHeight = MulDiv(baseHeight, static_cast<int>(dpi_), static_cast<int>(kBaseDpi));
        guiFont.Reset(CreateFontIndirectW(&logFont));
        if (guiFont) gui = static_cast<HFONT>(guiFont.Get());
    }
    platform::UniqueGdiObject instructionFont(CreateScaledInstructionFont(dpi_));

    const auto guiParam = reinterpret_cast<WPARAM>(gui);
    SendMessageW(window_, WM_SETFONT, guiParam, FALSE);
    for (HWND control : {分组框1.window, 标签_状态.window, 超级链接框1.window})
        if (control) SendMessageW(control, WM_SETFONT, guiParam, TRUE);
    if (标签1.window && instructionFont)
        SendMessageW(标签1.window, WM_SETFONT, reinterpret_cast<WPARAM>(instructionFont.Get()), TRUE);

    // No control holds the old fonts any more.
    guiFont_ = gui;
    ownGuiFont_ = std::move(guiFont);
    if (instructionFont) instructionFont_ = std::move(instructionFont);
}

bool MainWindow::CreateControls(HINSTANCE instance) {
    const auto guiFont = reinterpret_cast<WPARAM>(guiFont_);
    auto at = [this](const Place& place) { return Scaled(place, dpi_); };

    // WS_CLIPCHILDREN keeps the group box's frame and fill off its children.
    const Place box = at(kGroupBoxPlace);
    分组框1.window = CreateWindowExW(0, WC_BUTTONW, L"", kChildStyle | WS_CLIPCHILDREN | BS_GROUPBOX | BS_LEFT,
                                     box.left, box.top, box.width, box.height, window_, nullptr, instance, nullptr);
    if (!分组框1.window || !SetWindowSubclass(分组框1.window, GroupBoxProc, 0, 0)) return Fail("分组框1", LastError());
    SendMessageW(分组框1.window, WM_SETFONT, guiFont, FALSE);

    const Place instruction = at(kInstructionPlace);
    if (!instruction_.Create(分组框1.window, instruction.left, instruction.top, instruction.width, instruction.height,
                             kInstructionText, RGB(0, 0, 0), kInstructionFormat,
                             static_cast<HFONT>(instructionFont_.Get()), instance))
        return Fail("标签1", LastError());
    标签1.window = instruction_.Window();
    标签1.caption = kInstructionText;

    const Place status = at(kStatusPlace);
    if (!status_.Create(分组框1.window, status.left, status.top, status.width, status.height, "", RGB(0, 0, 255),
                        kStatusFormat, guiFont_, instance))
        return Fail("标签_状态", LastError());
    标签_状态.window = status_.Window();

    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&classes);
    // No PBS_SMOOTH: the bar is drawn in blocks.
    const Place bar = at(kBarPlace);
    进度条1.window = CreateWindowExW(WS_EX_STATICEDGE, PROGRESS_CLASSW, L"", kChildStyle, bar.left, bar.top, bar.width,
                                     bar.height, 分组框1.window, nullptr, instance, nullptr);
    if (!进度条1.window) return Fail("进度条1", LastError());
    SendMessageW(进度条1.window, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendMessageW(进度条1.window, PBM_SETPOS, 0, 0);

    const Place statistics = at(kStatisticsBrowserPlace);
    HRESULT hr = browser1_.Create(分组框1.window, statistics.left, statistics.top, statistics.width, statistics.height,
                                  kChildStyle | WS_TABSTOP, instance);
    if (FAILED(hr)) return Fail("超文本浏览框1", hr);
    超文本浏览框1.window = browser1_.Window();
    超文本浏览框1.navigate = [this](const std::string& address) { browser1_.Navigate(address); };

    const Place home = at(kHomeBrowserPlace);
    hr = browser2_.Create(window_, home.left, home.top, home.width, home.height, kChildStyle | WS_TABSTOP, instance);
    if (FAILED(hr)) return Fail("超文本浏览框2", hr);
    超文本浏览框2.window = browser2_.Window();
    超文本浏览框2.navigate = [this](const std::string& address) { browser2_.Navigate(address); };

    const Place link = at(kLinkPlace);
    if (!link_.Create(window_, link.left, link.top, link.width, link.height, kChildStyle, kMakerLine, HomePageAddress,
                      instance))
        return Fail("超级链接框1", LastError());
    超级链接框1.window = link_.Window();
    SendMessageW(超级链接框1.window, WM_SETFONT, guiFont, FALSE);
    return true;
}

void MainWindow::LayOut() {
    const std::pair<HWND, Place> places[] = {
        {分组框1.window, kGroupBoxPlace},
        {标签1.window, kInstructionPlace},
        {标签_状态.window, kStatusPlace},
        {进度条1.window, kBarPlace},
        {超文本浏览框1.window, kStatisticsBrowserPlace},
        {超文本浏览框2.window, kHomeBrowserPlace},
        {超级链接框1.window, kLinkPlace},
    };
    for (const auto& [window, place] : places)
        if (window) MoveTo(window, Scaled(place, dpi_));
}

// Sent when the window moves to a screen of another scaling, or that screen's scaling changes.
// Wine never sends it: every Wine process runs at one DPI from start to end.
void MainWindow::OnDpiChanged(UINT dpi, const RECT& suggested) {
    if (dpi == 0) return;
    dpi_ = dpi;
    MakeFonts();
    MakeIcons(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE)));
    LayOut();
    // The suggested rectangle keeps the window's place on the new screen and holds the scaled
    // client area in that screen's frame.
    SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void MainWindow::OpenWhenRunning(const std::string& path) {
    givenFile_ = path;
    if (window_) PostMessageW(window_, platform::kWmOpenGivenFile, 0, 0);
}

void MainWindow::OnWindowCreated() {
    platform::SetControlProperty(超文本浏览框1, platform::ControlProperty::Address, StatisticsPageAddress);
    // Drags over the group box, the labels and the bar find no target of their own and are
    // handed up the parent chain to this one: the whole window is the drop area.
    platform::RegisterDropWindow(拖放对象1, window_);
    platform::SetControlProperty(超文本浏览框2, platform::ControlProperty::Address, HomePageAddress);
}

CloseAnswer MainWindow::OnWindowCanClose() {
    platform::RevokeDropWindow(拖放对象1, window_);
    return CloseAnswer::None;
}

void MainWindow::OnWindowDestroying() {}

// The controls' windows are gone (or going): a late property write finds no window, and no
// browser to navigate, instead of a stale handle.
void MainWindow::ForgetWindows() {
    for (platform::Control* control :
         {&分组框1, &标签1, &标签_状态, &进度条1, &超文本浏览框1, &超文本浏览框2, &超级链接框1}) {
        control->window = nullptr;
        control->navigate = nullptr;
    }
}

LRESULT MainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = window_;
    switch (message) {
    case WM_CLOSE:
        if (OnWindowCanClose() == CloseAnswer::No) return 0;
        break;  // DefWindowProc destroys the window
    case WM_QUERYENDSESSION: return OnWindowCanClose() != CloseAnswer::No;
    case WM_ENDSESSION:
        // The log-off was called off after the query had revoked the registration: without
        // this the window would stay open and silently refuse every drop.
        if (!wParam) platform::RegisterDropWindow(拖放对象1, window_);
        return 0;
    case platform::kWmOpenGivenFile: {
        std::string path = std::move(givenFile_);
        givenFile_.clear();
        if (!path.empty() && fileReceived_) fileReceived_(path);
        return 0;
    }
    case WM_DPICHANGED:
        // The new DPI comes with the message: GetDpiForWindow may still answer the old one.
        if (lParam) OnDpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_SETFONT: font_ = reinterpret_cast<HFONT>(wParam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(font_);
    case WM_DESTROY:
        OnWindowDestroying();
        // A window torn down without WM_CLOSE (a failed start, an owner's destructor) must not
        // leave OLE holding a registration for a dead window.
        platform::RevokeDropWindow(拖放对象1, window_);
        return 0;
    case WM_NCDESTROY: {
        ForgetWindows();
        window_ = nullptr;
        bool endLoop = built_;
        built_ = false;
        if (endLoop) PostQuitMessage(0);
        break;
    }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace ui
