// SPDX-License-Identifier: MIT
// What the built program says about itself: its version resource, read back the way Explorer's
// file properties read it, against the release's version; and the manifest beside it.
#include "platform/AnsiText.h"
#include "support/ReleaseVersion.h"
#include "support/TempFolder.h"
#include "ui/Version.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using testsupport::ChangelogVersion;
using testsupport::ProgramFolder;
using testsupport::ProjectVersion;

namespace {

// The numbers of a dotted version, "1.1.3.0"; none past a part that is no number.
std::vector<WORD> VersionNumbers(const std::string& version) {
    std::vector<WORD> numbers;
    size_t at = 0;
    while (at < version.size()) {
        const size_t end = std::min(version.find('.', at), version.size());
        const std::string part = version.substr(at, end - at);
        if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos) break;
        numbers.push_back(static_cast<WORD>(std::stoul(part)));
        at = end + 1;
    }
    return numbers;
}

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::wstring ProgramPath() {
    std::string path = ProgramFolder() + "Quillfen.exe";
    return std::wstring(path.begin(), path.end());  // the build tree's path is plain ASCII
}

// The activation context the loader makes of the program's manifest (resource 1), as it does
// when the program starts; INVALID_HANDLE_VALUE when it refuses the manifest.
HANDLE ProgramActivationContext(const std::wstring& program) {
    ACTCTXW context = {};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = program.c_str();
    context.lpResourceName = MAKEINTRESOURCEW(1);
    return CreateActCtxW(&context);
}

// The program's manifest resource as it is stored, "" when it cannot be read.
std::string ManifestText(const std::wstring& program) {
    HMODULE image = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!image) return "";
    std::string manifest;
    if (HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {  // RT_MANIFEST
        if (const char* bytes = static_cast<const char*>(LockResource(LoadResource(image, found))))
            manifest.assign(bytes, SizeofResource(image, found));
    }
    FreeLibrary(image);
    return manifest;
}

std::string Utf8(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

class VersionResource : public ::testing::Test {
protected:
    void SetUp() override {
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeW(ProgramPath().c_str(), &ignored);
        ASSERT_NE(size, 0u) << "no version resource in Quillfen.exe, error " << GetLastError();
        block_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(ProgramPath().c_str(), 0, size, block_.data()));
    }

    // The string at path (under one language block); false when there is none.
    bool Query(const std::wstring& path, std::wstring& value) {
        void* data = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(block_.data(), path.c_str(), &data, &length) || !data) return false;
        // length counts characters with the terminating zero, which some writers leave out.
        value.assign(static_cast<const wchar_t*>(data), length);
        while (!value.empty() && value.back() == L'\0') value.pop_back();
        return true;
    }

    std::vector<unsigned char> block_;
};

// The project's version, which everything below is generated from, is the release of CHANGELOG's
// newest entry and a fourth number: a version changed by mistake in one place fails here.
TEST(ReleaseVersion, ProjectsVersionIsTheChangelogsNewestRelease) {
    const std::string release = ChangelogVersion();
    const std::string project = ProjectVersion();
    ASSERT_EQ(VersionNumbers(release).size(), 3u) << "CHANGELOG's newest entry names no version: " << release;
    ASSERT_EQ(VersionNumbers(project).size(), 4u) << "CMakeLists.txt's project() names no version: " << project;
    EXPECT_EQ(project.rfind(release + ".", 0), 0u) << project << " is not release " << release;
}

// The header the build generates for the resource and the bundle's name names this release.
TEST(VersionHeader, NamesTheRelease) {
    EXPECT_EQ(std::string(QUILLFEN_VERSION_TEXT), ChangelogVersion());
    EXPECT_EQ(std::string(QUILLFEN_VERSION_FULL_TEXT), ProjectVersion());
}

TEST_F(VersionResource, FixedPartCarriesTheReleasesVersion) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const std::vector<WORD> fixedNumbers = {HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                                            HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)};
    EXPECT_EQ(fixedNumbers, VersionNumbers(ProjectVersion()));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask & (VS_FF_DEBUG | VS_FF_PRERELEASE), 0u);
}

TEST_F(VersionResource, ListsChineseAndEnglishUnicodeBlocks) {
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* list = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&list), &length));
    ASSERT_EQ(length % sizeof(Translation), 0u);
    std::vector<std::pair<WORD, WORD>> listed;
    for (UINT i = 0; i < length / sizeof(Translation); ++i) listed.emplace_back(list[i].language, list[i].codePage);
    // Simplified Chinese first: Explorer falls back on the first block listed.
    std::vector<std::pair<WORD, WORD>> expected = {{0x0804, 1200}, {0x0409, 1200}};
    EXPECT_EQ(listed, expected);
}

// Every string under both language blocks, as Explorer's Details page and the download checks
// read it. The version strings are the release's.
TEST_F(VersionResource, StringsReadBackUnderBothLanguages) {
    const std::wstring version = Wide(ChangelogVersion());
    const std::wstring fileVersion = Wide(ProjectVersion());
    ASSERT_FALSE(version.empty());
    ASSERT_FALSE(fileVersion.empty());
    struct Field {
        const wchar_t* name;
        std::wstring chinese;
        std::wstring english;
    };
    const Field fields[] = {
        {L"CompanyName", L"Norveth", L"Norveth"},
        {L"FileDescription", L"Quillfen HTC RUU 卡刷包提取工具", L"Quillfen HTC RUU flash package extractor"},
        {L"FileVersion", fileVersion, fileVersion},
        {L"InternalName", L"Quillfen", L"Quillfen"},
        {L"LegalCopyright", L"版权所有 (C) 2026 Norveth", L"Copyright (C) 2026 Norveth"},
        {L"OriginalFilename", L"Quillfen.exe", L"Quillfen.exe"},
        {L"ProductName", L"Quillfen", L"Quillfen"},
        {L"ProductVersion", version, version},
    };
    for (const Field& field : fields) {
        for (const auto& [block, expected] : {std::pair<std::wstring, std::wstring>{L"080404B0", field.chinese},
                                              std::pair<std::wstring, std::wstring>{L"040904B0", field.english}}) {
            std::wstring value;
            std::wstring path = L"\\StringFileInfo\\" + block + L"\\" + field.name;
            ASSERT_TRUE(Query(path, value)) << Utf8(path) << " is missing";
            EXPECT_EQ(Utf8(value), Utf8(expected)) << Utf8(path);
        }
    }
}

// The file version string's last two numbers are the fixed part's: the two cannot drift apart.
TEST_F(VersionResource, FileVersionStringMatchesFixedPart) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    wchar_t expected[64];
    swprintf(expected, 64, L"%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
             HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    std::wstring value;
    ASSERT_TRUE(Query(L"\\StringFileInfo\\080404B0\\FileVersion", value));
    EXPECT_EQ(value, expected);
}

// The manifest is now written inside the resource script. It must still be one the loader
// accepts, bring common controls 6 and carry the program's own version.
TEST(ProgramManifest, LoaderAcceptsItAndItCarriesTheVersion) {
    std::wstring program = ProgramPath();
    HMODULE image = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(image) << "error " << GetLastError();
    HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_TRUE(found);
    DWORD size = SizeofResource(image, found);
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(image, found)));
    ASSERT_TRUE(bytes);
    std::string manifest(bytes, size);
    FreeLibrary(image);

    EXPECT_EQ(manifest.find('\0'), std::string::npos) << "a zero byte inside the manifest";
    EXPECT_EQ(manifest.rfind("<?xml", 0), 0u);
    EXPECT_NE(manifest.find("</assembly>"), std::string::npos);
    ASSERT_FALSE(ProjectVersion().empty());
    EXPECT_NE(manifest.find("name=\"Norveth.Quillfen\" version=\"" + ProjectVersion() + "\""), std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);

    // The loader's own parse: an activation context made from the program's manifest, which
    // redirects comctl32.dll to the common controls 6 assembly it depends on.
    HANDLE activation = ProgramActivationContext(program);
    ASSERT_NE(activation, INVALID_HANDLE_VALUE) << "the loader refused the manifest, error " << GetLastError();
    ULONG_PTR cookie = 0;
    ASSERT_TRUE(ActivateActCtx(activation, &cookie));
    ACTCTX_SECTION_KEYED_DATA redirection = {};
    redirection.cbSize = sizeof redirection;
    BOOL redirected =
        FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, L"comctl32.dll", &redirection);
    DeactivateActCtx(0, cookie);
    ReleaseActCtx(activation);
    EXPECT_TRUE(redirected) << "comctl32.dll is not redirected: no common controls 6";
}

// The loader's parse of the program's manifest (the one CreateActCtx makes of it): the DPI
// awareness Windows reads before the first window and every Windows version the program is
// known to run on. Windows leaves a program with no supportedOS entry its Vista-era behaviour,
// and stretches one that declares no awareness as a bitmap.
TEST(ProgramManifest, DeclaresPerMonitorAwarenessAndTheSupportedWindows) {
    std::wstring program = ProgramPath();
    HANDLE activation = ProgramActivationContext(program);
    ASSERT_NE(activation, INVALID_HANDLE_VALUE) << "the loader refused the manifest, error " << GetLastError();

    // The loader's own reading of the 2005 setting; Wine's QueryActCtxSettingsW knows no
    // dpiAwareness (error 14007), so the 2016 element is checked in the manifest's text.
    wchar_t dpiAware[64] = {};
    SIZE_T written = 0;
    EXPECT_TRUE(QueryActCtxSettingsW(0, activation, L"http://schemas.microsoft.com/SMI/2005/WindowsSettings",
                                     L"dpiAware", dpiAware, 64, &written))
        << "error " << GetLastError();
    EXPECT_EQ(Utf8(dpiAware), "true/pm");
    std::string manifest = ManifestText(program);
    EXPECT_NE(manifest.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                            "PerMonitorV2, PerMonitor</dpiAwareness>"),
              std::string::npos)
        << manifest;

    // Vista, 7, 8, 8.1 and 10/11, as Microsoft's application manifest documentation lists them.
    const char* const expected[] = {"{E2011457-1546-43C5-A5FE-008DEEE3D3F0}", "{35138B9A-5D96-4FBD-8E2D-A2440225F93A}",
                                    "{4A2F28E3-53B9-4441-BA9C-D69D4A4A6E38}", "{1F676C76-80E1-4239-95BB-83D0F6D0DA78}",
                                    "{8E0F7A12-BFB3-4FE8-B9A5-48FD50A15A9A}"};
    std::vector<unsigned char> buffer(4096);
    SIZE_T needed = 0;
    ASSERT_TRUE(QueryActCtxW(0, activation, nullptr, CompatibilityInformationInActivationContext, buffer.data(),
                             buffer.size(), &needed))
        << "error " << GetLastError();
    ReleaseActCtx(activation);
    // The documented layout of today's SDK: a count, then per entry the GUID, its kind and the
    // highest version tested, aligned for the 64-bit number.
    struct Element {
        GUID id;
        DWORD type;
        ULONGLONG maxVersionTested;
    };
    DWORD count = 0;
    std::memcpy(&count, buffer.data(), sizeof count);
    ASSERT_LE(8 + count * sizeof(Element), needed);
    std::vector<std::string> listed;
    for (DWORD i = 0; i < count; ++i) {
        Element element;
        std::memcpy(&element, buffer.data() + 8 + i * sizeof(Element), sizeof element);
        if (element.type != ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS) continue;
        wchar_t text[40] = {};
        StringFromGUID2(element.id, text, 40);
        listed.push_back(Utf8(text));
    }
    EXPECT_EQ(listed, std::vector<std::string>(std::begin(expected), std::end(expected)));
}

}  // namespace
