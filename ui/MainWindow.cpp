// The main window: built once with its controls, closed by the Close button, Alt+F4 or Esc.
#include "ui/MainWindow.h"

#include "platform/Messages.h"
#include "platform/Texts.h"

#include <commctrl.h>

#include <vector>

namespace ui {

namespace {

constexpr wchar_t kWindowClassName[] = L"QuillfenMainWindow";

constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// Siblings that overlap (the status label and the first browser) must not paint over each other.
constexpr DWORD kChildStyle = WS_CHILD | WS_CLIPSIBLINGS;

constexpr UINT kInstructionFormat = DT_LEFT | DT_WORDBREAK | DT_NOCLIP | DT_VCENTER;
constexpr UINT kStatusFormat = DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOCLIP;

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

// The instruction's font: 14 pixels high in whatever face the system picks for an empty face
// name. With DEFAULT_CHARSET that face follows the system's ANSI code page, and on a system
// whose code page is not 936 it may have no Chinese glyphs at all (Wine's does not and links
// none in): the text would show as boxes. Only then is the Chinese character set asked for,
// still with the system's choice of face.
HFONT CreateInstructionFont(const std::wstring& text) {
    LOGFONTA logFont = {};
    logFont.lfHeight = -14;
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

    // LR_SHARED: the system owns resource icons loaded this way; nothing to destroy. A missing
    // icon leaves the system's default, which is no reason to refuse to start.
    auto icon = static_cast<HICON>(LoadImageW(instance, L"DEFAULT_ICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                              GetSystemMetrics(SM_CYICON), LR_SHARED));
    auto smallIcon = static_cast<HICON>(LoadImageW(instance, L"DEFAULT_ICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                   GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    WNDCLASSEXW wc = ClassFor(instance, kWindowClassName);
    wc.hIcon = icon;
    wc.hIconSm = smallIcon;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    if (!platform::RegisterWindowClassOnce(wc)) return Fail("MainWindow", LastError());

    int left = (GetSystemMetrics(SM_CXSCREEN) - kMainWindowWidth) / 2;
    int top = (GetSystemMetrics(SM_CYSCREEN) - kMainWindowHeight) / 2;
    // Unicode window: the caption is a code page 936 text and must read right on any system.
    if (!CreateFor(0, kWindowClassName, platform::WideFromGbk(kMainWindowCaption).c_str(), kWindowStyle, left, top,
                   kMainWindowWidth, kMainWindowHeight, nullptr, instance))
        return Fail("MainWindow", LastError());
    SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (icon) SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    if (smallIcon) SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);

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

bool MainWindow::CreateControls(HINSTANCE instance) {
    const auto guiFont = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));

    // WS_CLIPCHILDREN keeps the group box's frame and fill off its children.
    分组框1.window = CreateWindowExW(0, WC_BUTTONW, L"", kChildStyle | WS_CLIPCHILDREN | BS_GROUPBOX | BS_LEFT, 1, 0,
                                     384, 168, window_, nullptr, instance, nullptr);
    if (!分组框1.window || !SetWindowSubclass(分组框1.window, GroupBoxProc, 0, 0)) return Fail("分组框1", LastError());
    SendMessageW(分组框1.window, WM_SETFONT, guiFont, FALSE);

    instructionFont_.Reset(CreateInstructionFont(platform::WideFromGbk(kInstructionText)));
    if (!instruction_.Create(分组框1.window, 8, 16, 327, 56, kInstructionText, RGB(0, 0, 0), kInstructionFormat,
                             static_cast<HFONT>(instructionFont_.Get()), instance))
        return Fail("标签1", LastError());
    标签1.window = instruction_.Window();
    标签1.caption = kInstructionText;

    if (!status_.Create(分组框1.window, 7, 88, 369, 24, "", RGB(0, 0, 255), kStatusFormat,
                        reinterpret_cast<HFONT>(guiFont), instance))
        return Fail("标签_状态", LastError());
    标签_状态.window = status_.Window();

    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&classes);
    // No PBS_SMOOTH: the bar is drawn in blocks.
    进度条1.window = CreateWindowExW(WS_EX_STATICEDGE, PROGRESS_CLASSW, L"", kChildStyle, 7, 120, 369, 40,
                                     分组框1.window, nullptr, instance, nullptr);
    if (!进度条1.window) return Fail("进度条1", LastError());
    SendMessageW(进度条1.window, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendMessageW(进度条1.window, PBM_SETPOS, 0, 0);

    HRESULT hr = browser1_.Create(分组框1.window, 271, 88, 16, 16, kChildStyle | WS_TABSTOP, instance);
    if (FAILED(hr)) return Fail("超文本浏览框1", hr);
    超文本浏览框1.window = browser1_.Window();
    超文本浏览框1.navigate = [this](const std::string& address) { browser1_.Navigate(address); };

    hr = browser2_.Create(window_, 8, 8, 16, 16, kChildStyle | WS_TABSTOP, instance);
    if (FAILED(hr)) return Fail("超文本浏览框2", hr);
    超文本浏览框2.window = browser2_.Window();
    超文本浏览框2.navigate = [this](const std::string& address) { browser2_.Navigate(address); };

    if (!link_.Create(window_, 5, 173, 377, 15, kChildStyle, kMakerLine, HomePageAddress, instance))
        return Fail("超级链接框1", LastError());
    超级链接框1.window = link_.Window();
    return true;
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
