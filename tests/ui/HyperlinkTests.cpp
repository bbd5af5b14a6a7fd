// SPDX-License-Identifier: MIT
// The hyperlink line driven by real mouse messages: hover with capture, the three colours, the
// click through the shell and through the ".htm" open command, and what it paints.
#include "ui/Hyperlink.h"

#include "platform/AnsiText.h"
#include "support/Pixels.h"
#include "support/TempFolder.h"
#include "support/TestObjects.h"
#include "support/UiProbes.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <ole2.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using ui::Hyperlink;

namespace {

using testsupport::CountColour;
using testsupport::RenderClient;

// The link's client size, also the bounds MoveInside, MoveOutside and Click aim at; the centre is
// (377 / 2, 15 / 2) = (188, 7).
constexpr int kLinkWidth = 377;
constexpr int kLinkHeight = 15;
// Carries the record file's path to the helper; SetUp and TearDown clear it, so only a test that
// sets it gets a record.
constexpr char kRecordVariable[] = "QF_RECORD_ARGS_FILE";
// The ProgID ".htm" is pointed at; it is deleted before and after each test, so an open command
// one test sets never reaches the next.
constexpr char kTestProgId[] = "QuillfenTest.LinkFallback";
// A scheme no program registers: the shell has nothing to open it with.
constexpr char kUnopenableAddress[] = "quillfen-no-handler:page";

std::string HelperPath() { return testsupport::ProgramFolder() + "RecordArgs.exe"; }

// The helper's 8.3 path: a command line without quotes must not contain a blank.
std::string ShortHelperPath() {
    std::string full = HelperPath();
    char shortPath[MAX_PATH] = {};
    DWORD length = GetShortPathNameA(full.c_str(), shortPath, MAX_PATH);
    // Falls back to the full path when the call fails or the buffer is too small.
    return length > 0 && length < MAX_PATH ? std::string(shortPath, length) : full;
}

// Reads a key's unnamed value; *exists says whether the key opened at all, which lets the override
// tell a missing ".htm" key from one with an empty value. A value that does not fit the buffer
// makes the query fail and comes back empty.
std::string DefaultValue(HKEY root, const std::string& path, bool* exists) {
    HKEY key = nullptr;
    *exists = RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS;
    if (!*exists) return "";
    char buffer[1024] = {};
    LONG size = sizeof buffer;
    std::string value;
    if (RegQueryValueA(key, nullptr, buffer, &size) == ERROR_SUCCESS) value = buffer;
    RegCloseKey(key);
    return value;
}

bool SetDefaultValue(HKEY root, const std::string& path, const std::string& value) {
    // RegSetValueA creates the key path when it is missing and writes its unnamed value.
    return RegSetValueA(root, path.c_str(), REG_SZ, value.c_str(), static_cast<DWORD>(value.size())) == ERROR_SUCCESS;
}

// Points the ".htm" file type at a ProgID of the test's own for as long as it lives, and puts
// back what was there. Every test runs under it, so a click that falls back never starts the
// prefix's real browser.
class HtmTypeOverride {
public:
    // Saves the old association before anything changes, drops any ProgID left behind, then points
    // ".htm" at it; Ready is false if that last write fails.
    HtmTypeOverride() {
        previous_ = DefaultValue(HKEY_CLASSES_ROOT, ".htm", &existed_);
        RegDeleteTreeA(HKEY_CLASSES_ROOT, kTestProgId);
        ready_ = SetDefaultValue(HKEY_CLASSES_ROOT, ".htm", kTestProgId);
    }
    // Removing the ProgID takes away any open command a test set; a ".htm" key that did not exist
    // before is deleted again rather than left empty.
    ~HtmTypeOverride() {
        RegDeleteTreeA(HKEY_CLASSES_ROOT, kTestProgId);
        if (existed_)
            SetDefaultValue(HKEY_CLASSES_ROOT, ".htm", previous_);
        else
            RegDeleteTreeA(HKEY_CLASSES_ROOT, ".htm");
    }
    HtmTypeOverride(const HtmTypeOverride&) = delete;
    HtmTypeOverride& operator=(const HtmTypeOverride&) = delete;

    bool Ready() const { return ready_; }
    // The command key is made on first use, so a test that never calls this leaves the type with
    // no open command at all.
    bool SetOpenCommand(const std::string& command) {
        return SetDefaultValue(HKEY_CLASSES_ROOT, std::string(kTestProgId) + "\\shell\\open\\command", command);
    }

private:
    std::string previous_;
    bool existed_ = false;
    bool ready_ = false;
};

// Waits for a program started by the control to write its record (the helper's arguments, one
// a line); "(none)" if it never comes.
std::string WaitForRecord(const std::string& path) {
    // Polls every 50 ms up to 1200 times, about a minute, before giving up.
    for (int i = 0; i < 1200 && GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
    // "(none)" can never equal an expected record, which is empty or ends with a line break.
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return "(none)";
    return testsupport::ReadFileBytes(path);
}

class HyperlinkTest : public ::testing::Test {
protected:
    // The OLE scope and the ".htm" override are members built before SetUp runs, so SetUp only
    // checks that they succeeded.
    void SetUp() override {
        ASSERT_TRUE(ole_.Ready());
        ASSERT_TRUE(htm_.Ready()) << "cannot point .htm at the test's own type";
        SetEnvironmentVariableA(kRecordVariable, nullptr);

        // The parent is a plain visible popup painted in button face; registering the class again
        // in a later test fails, but the class exists and creation still works.
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = L"QuillfenLinkTestParent";
        RegisterClassExW(&wc);
        parent_ = CreateWindowExW(0, wc.lpszClassName, L"link test", WS_POPUP | WS_VISIBLE, 50, 50, 400, 40, nullptr,
                                  nullptr, wc.hInstance, nullptr);
        ASSERT_NE(parent_, nullptr);
        link_ = std::make_unique<Hyperlink>();
        // The link starts with the maker's line as text and the home page address as target; tests
        // change the target through the probe.
        ASSERT_TRUE(link_->Create(parent_, 0, 0, kLinkWidth, kLinkHeight, WS_VISIBLE, ui::kMakerLine,
                                  ui::HomePageAddress, GetModuleHandleW(nullptr)));
    }
    void TearDown() override {
        // Cleared here as well, so a record path never carries into the next test.
        SetEnvironmentVariableA(kRecordVariable, nullptr);
        link_.reset();
        if (parent_) DestroyWindow(parent_);
    }

    // Messages are sent, not posted, so the control has handled each one before the next line
    // runs.
    void MoveTo(int x, int y) { SendMessageW(link_->Window(), WM_MOUSEMOVE, 0, MAKELPARAM(x, y)); }
    void MoveInside() { MoveTo(kLinkWidth / 2, kLinkHeight / 2); }
    // y = -20 lies above the client area; the control only sees it because it holds the capture
    // while hovering.
    void MoveOutside() { MoveTo(kLinkWidth / 2, -20); }
    void Click() {
        SendMessageW(link_->Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(kLinkWidth / 2, kLinkHeight / 2));
    }

    testsupport::DesktopTurn turn_;
    platform::OleScope ole_;
    HtmTypeOverride htm_;
    HWND parent_ = nullptr;
    std::unique_ptr<Hyperlink> link_;
};

// --- Colours, hover and opened ------------------------------------------------------------------

enum class Event { MoveInside, MoveOutside, ClickThatOpens, ClickThatFails, ClickWithEmptyTarget };

// colour, hover and opened are the end state after all events, compared with the control's colour,
// its hover flag and its opened flag.
struct ColourCase {
    const char* name;
    std::vector<Event> events;
    COLORREF colour;
    bool hover;
    bool opened;
};
// Prints the case name so failing parameters read plainly in the test output.
void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }

// Hover colour wins while the mouse is in, the opened colour shows only after the mouse leaves,
// and a failed or empty click clears the opened state again.
const ColourCase kColourCases[] = {
    {"NormalAtStart", {}, Hyperlink::kNormalColour, false, false},
    {"RedWhileTheMouseIsOver", {Event::MoveInside}, Hyperlink::kHoverColour, true, false},
    {"AMoveWithinKeepsTheHover", {Event::MoveInside, Event::MoveInside}, Hyperlink::kHoverColour, true, false},
    {"NormalAgainWhenTheMouseLeaves", {Event::MoveInside, Event::MoveOutside}, Hyperlink::kNormalColour, false, false},
    {"HoverBeatsOpened", {Event::MoveInside, Event::ClickThatOpens}, Hyperlink::kHoverColour, true, true},
    {"GreyAfterOpeningOnceTheMouseHasLeft",
     {Event::MoveInside, Event::ClickThatOpens, Event::MoveOutside},
     Hyperlink::kOpenedColour,
     false,
     true},
    {"FailedClickAfterOpeningBringsNormalBack",
     {Event::MoveInside, Event::ClickThatOpens, Event::ClickThatFails, Event::MoveOutside},
     Hyperlink::kNormalColour,
     false,
     false},
    {"EmptyTargetCountsAsFailed",
     {Event::MoveInside, Event::ClickThatOpens, Event::ClickWithEmptyTarget, Event::MoveOutside},
     Hyperlink::kNormalColour,
     false,
     false},
};

class HyperlinkColours : public HyperlinkTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(HyperlinkColours, FollowTheMouseAndTheLastClick) {
    const ColourCase& c = GetParam();
    for (Event event : c.events) {
        switch (event) {
        case Event::MoveInside: MoveInside(); break;
        case Event::MoveOutside: MoveOutside(); break;
        case Event::ClickThatOpens:
            // The shell runs a program given by its path: a click that surely opens something.
            ui::HyperlinkProbe::SetTarget(*link_, HelperPath());
            Click();
            break;
        case Event::ClickThatFails:
            ui::HyperlinkProbe::SetTarget(*link_, kUnopenableAddress);  // the test's .htm type has no open command
            Click();
            break;
        case Event::ClickWithEmptyTarget:
            // An empty target must fail like an unopenable one.
            ui::HyperlinkProbe::SetTarget(*link_, "");
            Click();
            break;
        }
    }
    EXPECT_EQ(link_->TextColour(), c.colour);
    EXPECT_EQ(ui::HyperlinkProbe::Hovering(*link_), c.hover);
    EXPECT_EQ(ui::HyperlinkProbe::Opened(*link_), c.opened);
    // The capture is what tells the control that the mouse has left it.
    EXPECT_EQ(GetCapture() == link_->Window(), c.hover);

    // The text must be painted in the expected colour, and unless hovering, no hover-coloured
    // pixel may be left over.
    std::vector<COLORREF> pixels = RenderClient(link_->Window());
    EXPECT_GT(CountColour(pixels, c.colour), 0) << "the text is not painted in its colour";
    if (c.colour != Hyperlink::kHoverColour) {
        EXPECT_EQ(CountColour(pixels, Hyperlink::kHoverColour), 0);
    }
}

// Each instance takes its case name as the test name.
INSTANTIATE_TEST_SUITE_P(Hyperlink, HyperlinkColours, ::testing::ValuesIn(kColourCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The ".htm" open command when the shell cannot open the address ------------------------------

struct FallbackCase {
    const char* name;
    std::string command;                 // "<exe>" and "<short>" stand for the helper's paths
    std::vector<std::string> arguments;  // "<address>" stands for the target
};
void PrintTo(const FallbackCase& c, std::ostream* out) { *out << c.name; }

// The expected arguments show the split: a quoted "%1" is cut at its opening quote and a bare %1
// where it begins, the address then following; with both, the quoted one is used and the earlier
// bare %1 stays literal; without %1 the address is appended.
const FallbackCase kFallbackCases[] = {
    {"QuotedPercentOneIsCutAtItsQuote", "\"<exe>\" \"%1\"", {"<address>"}},
    {"QuotedPercentOneAfterOtherArguments", "\"<exe>\" -nohome \"%1\"", {"-nohome", "<address>"}},
    {"BarePercentOneIsCutWhereItBegins", "<short> %1", {"<address>"}},
    {"QuotedPercentOneWinsOverAnEarlierBareOne", "<short> -x %1 \"%1\"", {"-x", "%1", "<address>"}},
    {"CommandWithoutPercentOneIsUsedWhole", "<short> -new-window", {"-new-window", "<address>"}},
};

// Replaces every occurrence, searching on from the end of the inserted text so a value that holds
// the placeholder is not expanded again; "<exe> <exe>" with C:\a.exe resumes past the first
// inserted path.
std::string Expand(std::string text, const std::string& placeholder, const std::string& value) {
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

class HyperlinkFallback : public HyperlinkTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(HyperlinkFallback, StartsTheHtmCommandWithTheAddress) {
    const FallbackCase& c = GetParam();
    // "<exe>" gets the full path, used quoted, and "<short>" the 8.3 path, used bare.
    std::string command = Expand(Expand(c.command, "<exe>", HelperPath()), "<short>", ShortHelperPath());
    ASSERT_TRUE(htm_.SetOpenCommand(command));
    testsupport::TempFolder temp;
    std::string record = temp.Path() + "args.txt";
    // Only this test hands the helper a record file, so the record is written by whatever the
    // fallback starts.
    SetEnvironmentVariableA(kRecordVariable, record.c_str());

    ui::HyperlinkProbe::SetTarget(*link_, kUnopenableAddress);
    MoveInside();
    // The address has no handler, so the shell fails and the control turns to the ".htm" open
    // command.
    Click();
    MoveOutside();

    std::string expected;
    for (const std::string& argument : c.arguments)
        expected += Expand(argument, "<address>", kUnopenableAddress) + "\n";
    EXPECT_EQ(WaitForRecord(record), expected) << "command: " << command;
    EXPECT_TRUE(ui::HyperlinkProbe::Opened(*link_));
    // After the mouse leaves, a link opened through the fallback shows the opened colour.
    EXPECT_EQ(link_->TextColour(), Hyperlink::kOpenedColour);
}

INSTANTIATE_TEST_SUITE_P(Hyperlink, HyperlinkFallback, ::testing::ValuesIn(kFallbackCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailedOpenCase {
    const char* name;
    const char* command;  // nullptr: the type has no open command at all
};
void PrintTo(const FailedOpenCase& c, std::ostream* out) { *out << c.name; }

// Either way the fallback cannot start anything, so the click must count as failed.
const FailedOpenCase kFailedOpenCases[] = {
    {"TypeWithoutOpenCommand", nullptr},
    {"CommandOfAMissingProgram", "\"C:\\quillfen-missing\\browser.exe\" \"%1\""},
};

class HyperlinkFailedOpen : public HyperlinkTest, public ::testing::WithParamInterface<FailedOpenCase> {};

TEST_P(HyperlinkFailedOpen, LeavesTheLinkNotOpened) {
    if (GetParam().command) {
        ASSERT_TRUE(htm_.SetOpenCommand(GetParam().command));
    }
    // A first click on the helper marks the link opened, so the later failure must undo that state
    // rather than leave it.
    ui::HyperlinkProbe::SetTarget(*link_, HelperPath());
    Click();
    ASSERT_TRUE(ui::HyperlinkProbe::Opened(*link_));

    ui::HyperlinkProbe::SetTarget(*link_, kUnopenableAddress);
    Click();
    EXPECT_FALSE(ui::HyperlinkProbe::Opened(*link_));
    EXPECT_EQ(link_->TextColour(), Hyperlink::kNormalColour);
}

INSTANTIATE_TEST_SUITE_P(Hyperlink, HyperlinkFailedOpen, ::testing::ValuesIn(kFailedOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HyperlinkTest, TheShellOpeningTheTargetIsEnoughWithoutTheHtmCommand) {
    testsupport::TempFolder temp;
    std::string record = temp.Path() + "args.txt";
    // Were the fallback run as well, it would start the helper with the target as argument.
    ASSERT_TRUE(htm_.SetOpenCommand("\"" + HelperPath() + "\" \"%1\""));
    SetEnvironmentVariableA(kRecordVariable, record.c_str());
    ui::HyperlinkProbe::SetTarget(*link_, HelperPath());
    Click();
    EXPECT_TRUE(ui::HyperlinkProbe::Opened(*link_));
    // An empty record rather than one holding the target shows the fallback did not also run after
    // the shell succeeded.
    EXPECT_EQ(WaitForRecord(record), "") << "the shell started the helper with no arguments";
}

// --- Text, font and cursor ----------------------------------------------------------------------

TEST_F(HyperlinkTest, ShowsTheMakersLineThroughTheWideCalls) {
    // Reading through GetWindowTextW shows the control holds the wide form of the GBK constant.
    wchar_t text[256] = {};
    GetWindowTextW(link_->Window(), text, 256);
    EXPECT_EQ(std::wstring(text), platform::WideFromGbk(ui::kMakerLine));
    EXPECT_EQ(std::wstring(text), L"Norveth出品 (C)2026 www.norveth.example 刷机更简单");
}

struct LineFont {
    const char* name;
    const char* face;  // nullptr: the stock DEFAULT_GUI_FONT of the running system
    int height;
    BYTE charSet;
};
void PrintTo(const LineFont& c, std::ostream* out) { *out << c.name; }

// The GUI font here, and the one a Simplified Chinese system uses for it (SimSun, 9 points).
const LineFont kLineFonts[] = {
    {"SystemsGuiFont", nullptr, 0, DEFAULT_CHARSET},
    {"ChineseSystemsGuiFont", "SimSun", -12, GB2312_CHARSET},
};

class HyperlinkLine : public HyperlinkTest, public ::testing::WithParamInterface<LineFont> {};

// Measures the line in each font and requires it to fit the 377-pixel width, so it never wraps or
// is clipped.
TEST_P(HyperlinkLine, FitsTheControlOnOneLine) {
    const LineFont& f = GetParam();
    HFONT made = nullptr;
    if (f.face) {
        LOGFONTA logFont = {};
        logFont.lfHeight = f.height;
        logFont.lfWeight = FW_NORMAL;
        logFont.lfCharSet = f.charSet;
        lstrcpynA(logFont.lfFaceName, f.face, LF_FACESIZE);
        made = CreateFontIndirectA(&logFont);
        ASSERT_NE(made, nullptr);
    }
    std::wstring text = platform::WideFromGbk(ui::kMakerLine);
    HDC dc = GetDC(link_->Window());
    // The stock font is selected without being created, and only a font made here is deleted
    // afterwards.
    HGDIOBJ old = SelectObject(dc, made ? static_cast<HGDIOBJ>(made) : GetStockObject(DEFAULT_GUI_FONT));
    SIZE size = {};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(link_->Window(), dc);
    if (made) DeleteObject(made);
    EXPECT_GT(size.cx, 0);
    EXPECT_LE(size.cx, kLinkWidth);
}

INSTANTIATE_TEST_SUITE_P(Hyperlink, HyperlinkLine, ::testing::ValuesIn(kLineFonts),
                         [](const auto& info) { return std::string(info.param.name); });

// A link made with empty text must paint exactly as one whose text is the address itself; both sit
// at the same place.
TEST_F(HyperlinkTest, EmptyTextShowsTheTargetInItsPlace) {
    Hyperlink bare;
    ASSERT_TRUE(bare.Create(parent_, 0, 20, kLinkWidth, kLinkHeight, WS_VISIBLE, "", ui::HomePageAddress,
                            GetModuleHandleW(nullptr)));
    Hyperlink spelled;
    ASSERT_TRUE(spelled.Create(parent_, 0, 20, kLinkWidth, kLinkHeight, 0, ui::HomePageAddress, ui::HomePageAddress,
                               GetModuleHandleW(nullptr)));
    std::vector<COLORREF> barePixels = RenderClient(bare.Window());
    EXPECT_GT(CountColour(barePixels, Hyperlink::kNormalColour), 0);
    EXPECT_EQ(barePixels, RenderClient(spelled.Window()));
}

TEST_F(HyperlinkTest, PaintsOnButtonFaceWithAHandCursor) {
    std::vector<COLORREF> pixels = RenderClient(link_->Window());
    // One colour per client pixel: 377 × 15 = 5655.
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kLinkWidth * kLinkHeight));
    EXPECT_EQ(pixels.front(), GetSysColor(COLOR_BTNFACE)) << "corner left of the centred text";
    // More than half the pixels are background, so the text covers only part of the area.
    EXPECT_GT(CountColour(pixels, GetSysColor(COLOR_BTNFACE)), kLinkWidth * kLinkHeight / 2);
    // The cursor comes from the window class, so every link shows the hand.
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrW(link_->Window(), GCLP_HCURSOR)),
              LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
}

}  // namespace
