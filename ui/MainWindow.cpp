// The main window: built once with its controls, closed by the Close button, Alt+F4 or Esc.
#include "ui/MainWindow.h"

#include "platform/Messages.h"
#include "platform/Texts.h"

#include <commctrl.h>

#include <vector>

namespace ui {

namespace {

constexpr wchar_t kWindowClassName[] = L"QuillfenMainWindow";
constexpr wchar_t kLabelClassName[] = L"QuillfenLabel";

constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// Siblings that overlap (the status label and the first browser) must not paint over each other.
constexpr DWORD kChildStyle = WS_CHILD | WS_CLIPSIBLINGS;

constexpr UINT kInstructionFormat = DT_LEFT | DT_WORDBREAK | DT_NOCLIP | DT_VCENTER;
constexpr UINT kStatusFormat = DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOCLIP;

bool RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure, HICON icon, HICON smallIcon,
                         HBRUSH background) {
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(instance, name, &existing)) return true;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = procedure;
    wc.hInstance = instance;
    wc.hIcon = icon;
    wc.hIconSm = smallIcon;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HRESULT LastError() {
    DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// The labels paint themselves from their window text, so whatever sets the text (the
// property bridge with SetWindowTextW included) is what shows.
void PaintLabel(HWND label, HDC dc, const LabelLook& look) {
    RECT client = {};
    GetClientRect(label, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    std::wstring text(GetWindowTextLengthW(label) + 1, L'\0');
    text.resize(GetWindowTextW(label, text.data(), static_cast<int>(text.size())));
    if (text.empty()) return;
    HGDIOBJ oldFont = SelectObject(dc, look.font ? look.font : GetStockObject(DEFAULT_GUI_FONT));
    SetTextColor(dc, look.colour);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &client, look.format);
    SelectObject(dc, oldFont);
}

LRESULT CALLBACK LabelProc(HWND label, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(label, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* look = reinterpret_cast<LabelLook*>(GetWindowLongPtrW(label, GWLP_USERDATA));
    if (!look) return DefWindowProcW(label, message, wParam, lParam);
    try {
        switch (message) {
        case WM_ERASEBKGND:
            return 1;  // painting fills the whole client area anyway; erasing first only flickers
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(label, &ps);
            if (dc) PaintLabel(label, dc, *look);
            EndPaint(label, &ps);
            return 0;
        }
        case WM_PRINTCLIENT:
            PaintLabel(label, reinterpret_cast<HDC>(wParam), *look);
            return 0;
        case WM_SETTEXT: {
            // DefWindowProc only stores the text of a window without a caption bar.
            LRESULT result = DefWindowProcW(label, message, wParam, lParam);
            InvalidateRect(label, nullptr, FALSE);
            return result;
        }
        case WM_SETFONT:
            look->font = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(lParam)) InvalidateRect(label, nullptr, FALSE);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(look->font);
        case WM_NCDESTROY:
            SetWindowLongPtrW(label, GWLP_USERDATA, 0);
            break;
        }
    } catch (...) {
        // Out of memory for the text: leave this paint undone rather than unwind through user32.
    }
    return DefWindowProcW(label, message, wParam, lParam);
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
    case WM_NCDESTROY:
        RemoveWindowSubclass(box, GroupBoxProc, 0);
        break;
    }
    return DefSubclassProc(box, message, wParam, lParam);
}

// True when the font has a glyph for every character of text.
bool FontCovers(HFONT font, const std::wstring& text) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return true;
    HGDIOBJ old = SelectObject(dc, font);
    std::vector<WORD> glyphs(text.size());
    DWORD mapped = GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                                    GGI_MARK_NONEXISTING_GLYPHS);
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

HWND CreateLabel(HWND parent, int x, int y, int width, int height, const std::string& text, void* look,
                 HINSTANCE instance) {
    return CreateWindowExW(0, kLabelClassName, platform::WideFromGbk(text).c_str(), kChildStyle, x, y, width,
                           height, parent, nullptr, instance, look);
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
    auto smallIcon = static_cast<HICON>(LoadImageW(instance, L"DEFAULT_ICON", IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                   LR_SHARED));
    if (!RegisterWindowClass(instance, kWindowClassName, WndProc, icon, smallIcon,
                             reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)) ||
        !RegisterWindowClass(instance, kLabelClassName, LabelProc, nullptr, nullptr, nullptr))
        return Fail("MainWindow", LastError());

    int left = (GetSystemMetrics(SM_CXSCREEN) - kMainWindowWidth) / 2;
    int top = (GetSystemMetrics(SM_CYSCREEN) - kMainWindowHeight) / 2;
    // Unicode window: the caption is a code page 936 text and must read right on any system.
    if (!CreateWindowExW(0, kWindowClassName, platform::WideFromGbk(kMainWindowCaption).c_str(), kWindowStyle,
                         left, top, kMainWindowWidth, kMainWindowHeight, nullptr, nullptr, instance, this))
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
    if (!分组框1.window || !SetWindowSubclass(分组框1.window, GroupBoxProc, 0, 0))
        return Fail("分组框1", LastError());
    SendMessageW(分组框1.window, WM_SETFONT, guiFont, FALSE);

    instructionFont_.Reset(CreateInstructionFont(platform::WideFromGbk(kInstructionText)));
    instructionLook_ = {RGB(0, 0, 0), kInstructionFormat, static_cast<HFONT>(instructionFont_.Get())};
    标签1.window = CreateLabel(分组框1.window, 8, 16, 327, 56, kInstructionText, &instructionLook_, instance);
    if (!标签1.window) return Fail("标签1", LastError());
    标签1.caption = kInstructionText;

    statusLook_ = {RGB(0, 0, 255), kStatusFormat, reinterpret_cast<HFONT>(guiFont)};
    标签_状态.window = CreateLabel(分组框1.window, 7, 88, 369, 24, "", &statusLook_, instance);
    if (!标签_状态.window) return Fail("标签_状态", LastError());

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
    for (platform::Control* control : {&分组框1, &标签1, &标签_状态, &进度条1, &超文本浏览框1, &超文本浏览框2, &超级链接框1}) {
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
    case WM_QUERYENDSESSION:
        return OnWindowCanClose() != CloseAnswer::No;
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
    case WM_SETFONT:
        font_ = reinterpret_cast<HFONT>(wParam);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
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

LRESULT CALLBACK MainWindow::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    try {
        return self->HandleMessage(message, wParam, lParam);
    } catch (...) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool TranslateEscapeKey(HWND window, const MSG& message) {
    if (message.message != WM_KEYDOWN || message.wParam != VK_ESCAPE) return false;
    if (!window || GetActiveWindow() != window) return false;
    // Keyboard messages go to the focus window: ask it whether it wants Esc for itself, as
    // IsDialogMessage would.
    if (message.hwnd && message.hwnd != window) {
        auto wants = SendMessageW(message.hwnd, WM_GETDLGCODE, message.wParam,
                                  reinterpret_cast<LPARAM>(const_cast<MSG*>(&message)));
        if (wants & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return false;
    }
    SendMessageW(window, WM_CLOSE, 0, 0);
    return true;
}

int RunMessageLoop(HWND window) {
    MSG message = {};
    BOOL got;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (got == -1) return -1;
        if (TranslateEscapeKey(window, message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace ui
