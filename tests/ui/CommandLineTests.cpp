// SPDX-License-Identifier: MIT
// The file named on the program's command line, taken as a drop would give it: real files in a
// fresh folder, command lines as the shell, "Open with" and a prompt write them.
#include "platform/AnsiText.h"
#include "support/TempFolder.h"
#include "ui/CommandLine.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using testsupport::TempFolder;

namespace {

// Widens through the ANSI code page, so command lines are built from the same narrow paths the
// helpers hand back.
std::wstring WideFromAnsi(const std::string& text) { return platform::WideFromCodePage(text, CP_ACP); }

// Returns the 8.3 form, or an empty string when the call fails (returns 0) or needs MAX_PATH or
// more, in which case it returns the size it needs.
std::string ShortForm(const std::string& path) {
    char buffer[MAX_PATH] = {};
    DWORD n = GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
    return n && n < MAX_PATH ? std::string(buffer, n) : std::string();
}

// Puts a quoted program path with a blank in it ahead of the arguments, so the parser must skip a
// first token that holds a space.
std::string Take(const std::string& arguments) {
    return ui::FileFromCommandLine(WideFromAnsi("\"C:\\Program Files\\Quillfen\\Quillfen.exe\" " + arguments).c_str());
}

class CommandLine : public ::testing::Test {
protected:
    // Real files are made so their long and short forms can be looked up; the nested folder with
    // blanks gives a path that splits into several tokens when typed unquoted.
    void SetUp() override {
        spaced_ = folder_.MakeFile("RUU folder\\RUU Setup 1.0.exe", "MZ");
        plain_ = folder_.MakeFile("RUU_Plain.exe", "MZ");
    }

    TempFolder folder_;
    std::string spaced_;
    std::string plain_;
};

}  // namespace

TEST_F(CommandLine, NamesTheFileAsADropWould) {
    std::string shortSpaced = ShortForm(spaced_);
    ASSERT_FALSE(shortSpaced.empty());
    // The short-form case proves something only when 8.3 names exist and differ from the long
    // path.
    ASSERT_NE(shortSpaced, spaced_);
    struct Case {
        const char* name;
        std::string arguments;
        std::string expected;
    };
    const Case cases[] = {
        {"quoted, as the shell writes it", "\"" + spaced_ + "\"", spaced_},
        {"unquoted with spaces, typed at a prompt", spaced_, spaced_},
        {"unquoted without spaces", plain_, plain_},
        {"the short form, given back long", shortSpaced, spaced_},
        {"several files: the first", "\"" + plain_ + "\" \"" + spaced_ + "\"", plain_},
        {"a missing file, as given", "\"" + folder_.Path() + "Missing RUU.exe\"", folder_.Path() + "Missing RUU.exe"},
        {"a file of another kind", "\"" + folder_.Path() + "RUU folder\"", folder_.Path() + "RUU folder"},
        {"nothing", "", ""},
        {"only blanks", "   ", ""},
    };
    // The missing file and the folder come back as given, so a path is resolved without needing a
    // file there.
    for (const Case& c : cases) EXPECT_EQ(Take(c.arguments), c.expected) << c.name;
    // A command line with only the program, and a null pointer, both give an empty string.
    EXPECT_EQ(ui::FileFromCommandLine(L"Quillfen.exe"), "");
    EXPECT_EQ(ui::FileFromCommandLine(nullptr), "");
}

TEST_F(CommandLine, ARelativePathIsTakenFromTheFolderTheProgramStartedIn) {
    char saved[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, saved);
    // Relative names are taken against the current directory, so it is switched into the spaced
    // folder and put back before any check can report.
    ASSERT_TRUE(SetCurrentDirectoryA((folder_.Path() + "RUU folder").c_str()));
    std::string taken = Take("\"RUU Setup 1.0.exe\"");
    // "..\Gone.exe" climbs to the temporary folder and is resolved although nothing exists there.
    std::string missing = Take("..\\Gone.exe");
    SetCurrentDirectoryA(saved);
    EXPECT_EQ(taken, spaced_);
    EXPECT_EQ(missing, folder_.Path() + "Gone.exe");
}

TEST_F(CommandLine, ANameBeyondTheAnsiCodePageComesAsItsShortForm) {
    // Hangul is in neither code page 936 nor 1252.
    std::wstring folder = WideFromAnsi(folder_.Path()) + L"RUU_\xD55C\xAE00";
    std::wstring file = folder + L"\\RUU_\xD55C.exe";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    HANDLE created = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    CloseHandle(created);

    // The command line is wide and the result narrow, so a name outside the ANSI code page must
    // come back in a form that code page can hold.
    std::string taken = ui::FileFromCommandLine((L"Quillfen.exe \"" + file + L"\"").c_str());
    // In the ANSI code page without loss, and the same file: its long form is the one given.
    EXPECT_EQ(WideFromAnsi(taken).find(L'?'), std::wstring::npos) << taken;
    // 8.3 names are upper case, so the short result ends in ".EXE" where the long name ends in
    // ".exe".
    EXPECT_EQ(taken.substr(taken.size() - 4), ".EXE") << taken;
    wchar_t longForm[MAX_PATH] = {};
    ASSERT_NE(GetLongPathNameW(WideFromAnsi(taken).c_str(), longForm, MAX_PATH), 0u) << taken;
    EXPECT_EQ(lstrcmpiW(longForm, file.c_str()), 0);
    // Reaching the file through an ANSI call shows the narrow result names an existing file.
    EXPECT_NE(GetFileAttributesA(taken.c_str()), INVALID_FILE_ATTRIBUTES) << taken;

    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
}
