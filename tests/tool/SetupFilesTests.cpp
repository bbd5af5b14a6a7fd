// SPDX-License-Identifier: MIT
// quillfen-extract.exe's opener of the files beside a cabinet, on Win32 files under Wine.
#include "support/TempFolder.h"
#include "tool/Platform.h"

#include <gtest/gtest.h>

#include <memory>

using testsupport::TempFolder;

// The files beside a cabinet given directly are opened by quillfen-extract.exe's opener: a name
// from the input never leads out of the cabinet's folder.
TEST(SetupFiles, SiblingsOpenOnlyPlainNamesBesideTheCabinet) {
    TempFolder folder;
    folder.MakeFile("cab\\data1.hdr", "header");
    folder.MakeFile("cab\\data2.cab", "volume 2");
    folder.MakeFile("secret.txt", "not a volume");
    std::unique_ptr<setupreader::FileOpener> siblings = tool::OpenSiblings(folder.Path() + "cab\\data1.hdr");
    ASSERT_TRUE(siblings);
    std::unique_ptr<setupreader::ByteSource> volume = siblings->Open("data2.cab");
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->Size(), 8u);
    EXPECT_NE(siblings->Open("DATA2.CAB"), nullptr) << "Windows matches names without regard to case";
    for (const char* name : {"..\\secret.txt", "../secret.txt", "C:\\Windows\\win.ini", "..", ""}) {
        EXPECT_EQ(siblings->Open(name), nullptr) << name;
    }
}
