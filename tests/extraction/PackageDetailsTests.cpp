// SPDX-License-Identifier: MIT
// The package's details in the window: drops of generated RUUs on the real main window, whose
// instruction label shows what the package on the desktop is for after the finished text, one
// line saying why when that cannot be read, and the instruction again at the next drop.
#include "extraction/Extraction.h"
#include "fixtures/ZipWriter.h"
#include "platform/Files.h"
#include "platform/AnsiText.h"
#include "support/GbkText.h"
#include "support/GeneratedRuu.h"
#include "support/RunHarness.h"
#include "support/TestObjects.h"
#include "ui/DropHandling.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using fixtures::Bytes;

const std::string kInfo = "modelid: PG5813000\r\ncidnum: HTC__001\r\ncidnum: HTC__E11\r\nmainver: 1.47.401.4\r\n";

std::wstring TextOf(HWND window) {
    std::wstring text(GetWindowTextLengthW(window) + 1, L'\0');
    text.resize(GetWindowTextW(window, text.data(), static_cast<int>(text.size())));
    return text;
}

bool Has(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

// A cabinet entry in the package group whose contents are `bytes`.
fixtures::CabinetEntry PackageEntry(const char* name, const Bytes& bytes) {
    fixtures::CabinetEntry entry = fixtures::MakeEntry(name, "", fixtures::kSupportGroup, bytes.size(), 9);
    entry.fill = [bytes](std::uint64_t offset, std::uint8_t* out, std::size_t length) {
        std::memcpy(out, bytes.data() + offset, length);
    };
    return entry;
}

Bytes ZipWithInfo(const std::string& info) {
    return fixtures::WriteZip({{"android-info.txt", Bytes(info.begin(), info.end()), true},
                               {"boot.img", fixtures::NoiseBytes(70000, 3), false}});
}

// The lines the label's text takes when painted in its font across its width.
int PaintedHeight(HWND label, const std::wstring& text) {
    HDC dc = GetDC(label);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    RECT client = {};
    GetClientRect(label, &client);
    RECT needed = client;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed, DT_LEFT | DT_WORDBREAK | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    return needed.bottom - needed.top;
}

class PackageDetailsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ole_.Ready());
        // The window binds its own controls to the drop handling, over the harness's.
        ASSERT_TRUE(window_.Create(GetModuleHandleW(nullptr))) << window_.FailedPart();
        label_ = window_.标签1.window;
        status_ = window_.标签_状态.window;
        instruction_ = platform::WideFromGbk(ui::kInstructionText);
    }

    // Drops an RUU carrying the entries; the desktop is emptied first, so no question is asked.
    void Drop(const std::vector<fixtures::CabinetEntry>& entries) {
        for (const char* name : {extraction::kPackageName, extraction::kFirstHalfName, extraction::kSecondHalfName})
            DeleteFileA((run_.Desktop() + name).c_str());
        const std::string ruu = run_.RuuFolder() + "RUU_Details_" + std::to_string(++drops_) + ".exe";
        ASSERT_TRUE(testsupport::WriteFileBytes(
            ruu, testsupport::StandInWithSetup(entries, 6, fixtures::LauncherStyle::kPlain)));
        ASSERT_TRUE(run_.DropAndWait(ruu));
        EXPECT_EQ(TextOf(status_), platform::WideFromGbk(extraction::kTextFinished));
    }

    testsupport::DesktopTurn turn_;
    testsupport::RunHarness run_;
    platform::OleScope ole_;
    ui::MainWindow window_{ui::OnFileDropped};
    HWND label_ = nullptr;
    HWND status_ = nullptr;
    std::wstring instruction_;
    int drops_ = 0;
};

TEST_F(PackageDetailsWindow, ShowAfterTheFinishedTextAndGiveWayToTheInstructionAtTheNextDrop) {
    EXPECT_EQ(TextOf(label_), instruction_);
    Drop({PackageEntry(extraction::kPackageName, ZipWithInfo(kInfo))});
    const std::wstring details = TextOf(label_);
    for (const wchar_t* part :
         {L"PG5813000", L"1.47.401.4", L"2", L"HTC__001", L"HTC__E11", L"rom.zip", L"PG58IMG.zip"})
        EXPECT_TRUE(Has(details, part)) << part << " in " << testsupport::GbkFromWide(details);
    // Three lines, and all of them within the label as it paints.
    RECT client = {};
    GetClientRect(label_, &client);
    EXPECT_EQ(std::count(details.begin(), details.end(), L'\n'), 2);
    EXPECT_LE(PaintedHeight(label_, details), client.bottom) << testsupport::GbkFromWide(details);

    // A split package: the name is for the two halves in turn.
    Drop({PackageEntry(extraction::kFirstHalfName, fixtures::WriteZip({{"boot.img", Bytes(100, 'b')}})),
          PackageEntry(extraction::kSecondHalfName, ZipWithInfo(kInfo))});
    const std::wstring split = TextOf(label_);
    EXPECT_TRUE(Has(split, L"PG58IMG.zip")) << testsupport::GbkFromWide(split);
    EXPECT_FALSE(Has(split, L"rom.zip")) << testsupport::GbkFromWide(split);
    EXPECT_LE(PaintedHeight(label_, split), client.bottom) << testsupport::GbkFromWide(split);

    // A package with no zip structure, as an encrypted one is: one line saying so.
    Drop({PackageEntry(extraction::kPackageName, fixtures::NoiseBytes(200000, 4))});
    const std::wstring reason = TextOf(label_);
    EXPECT_TRUE(Has(reason, L"\x52A0\x5BC6")) << testsupport::GbkFromWide(reason);        // 加密
    EXPECT_TRUE(Has(reason, L"\x6CA1\x95EE\x9898")) << testsupport::GbkFromWide(reason);  // 没问题
    EXPECT_FALSE(Has(reason, L"\n"));
    EXPECT_EQ(PaintedHeight(label_, reason), PaintedHeight(label_, L"x"))
        << "one line: " << testsupport::GbkFromWide(reason);

    // The next drop, whatever becomes of it, shows the instruction again.
    DeleteFileA((run_.Desktop() + extraction::kPackageName).c_str());
    ASSERT_TRUE(run_.DropAndWait(run_.RuuFolder() + "RUU_Missing.exe"));
    EXPECT_EQ(TextOf(label_), instruction_);
    EXPECT_EQ(TextOf(status_), platform::WideFromGbk(extraction::kTextStartFailed));
}

// An RUU whose package cannot be read out of its file is run; its package, copied out of the
// Temp tree to the desktop, shows its details just the same.
TEST_F(PackageDetailsWindow, ShowAfterARunOfTheRuuToo) {
    const Bytes zip = ZipWithInfo(kInfo);
    const std::string package = run_.RuuFolder() + "package.zip";
    ASSERT_TRUE(testsupport::WriteFileBytes(package, zip));
    DeleteFileA((run_.Desktop() + extraction::kPackageName).c_str());
    const std::string ruu = run_.MakeRuu("RUU_Run.exe", "layout=rom\npackageFrom=" + package + "\n");
    ASSERT_TRUE(run_.DropAndWait(ruu));
    ASSERT_EQ(TextOf(status_), platform::WideFromGbk(extraction::kTextFinished)) << run_.LogOf(ruu);
    EXPECT_NE(run_.LogOf(ruu).find("unpacked"), std::string::npos) << "the RUU was not run";
    const std::wstring details = TextOf(label_);
    for (const wchar_t* part : {L"PG5813000", L"1.47.401.4", L"HTC__001", L"PG58IMG.zip"})
        EXPECT_TRUE(Has(details, part)) << part << " in " << testsupport::GbkFromWide(details);
}

TEST_F(PackageDetailsWindow, SayWhyThereIsNoMemoryCardName) {
    Drop({PackageEntry(extraction::kPackageName, ZipWithInfo("modelid: PG5\r\ncidnum: 11111111\r\n"))});
    const std::wstring details = TextOf(label_);
    EXPECT_TRUE(Has(details, L"PG5")) << testsupport::GbkFromWide(details);
    EXPECT_FALSE(Has(details, L"IMG.zip")) << testsupport::GbkFromWide(details);
    EXPECT_EQ(std::count(details.begin(), details.end(), L'\n'), 2);
    RECT client = {};
    GetClientRect(label_, &client);
    EXPECT_LE(PaintedHeight(label_, details), client.bottom) << testsupport::GbkFromWide(details);
}

}  // namespace
