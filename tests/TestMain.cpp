// SPDX-License-Identifier: MIT
// The entry of every test program that runs under Wine.
#include <gtest/gtest.h>

#include <windows.h>

int main(int argc, char** argv) {
    // Wine closes its desktop (the "explorer.exe /desktop" process) a second after the last
    // program on it has gone, and the next program that needs it starts a new explorer.exe as its
    // own child. Quillfen's window is on the desktop for as long as Quillfen runs, so an RUU it
    // starts never finds it closed. A test program shows no window of its own: the first stand-in
    // RUU or helper to show a dialog would start explorer.exe inside its own process tree or job,
    // where the test counts it and ends it. Asked for here, the desktop is opened (if need be) by
    // the test program itself before anything else starts. On Windows the call only reads a handle.
    GetDesktopWindow();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
