// SPDX-License-Identifier: MIT
// Test helper: shows a top-level "#32770" dialog titled by its first argument and runs until it
// is ended from outside (closing it does nothing, as with a wizard that ignores the close box).
#include <windows.h>

namespace {

INT_PTR CALLBACK DialogProcedure(HWND, UINT message, WPARAM, LPARAM) {
    // TRUE for WM_INITDIALOG keeps the default focus; WM_CLOSE is swallowed.
    return message == WM_INITDIALOG || message == WM_CLOSE;
}

}  // namespace

int main(int argc, char** argv) {
    const char* title = argc > 1 ? argv[1] : "Quillfen test dialog";

    // An in-memory template with no menu, the standard dialog class and no font: the header
    // must be DWORD-aligned and is followed by three WORD zeros (menu, class, title).
    struct alignas(4) Template {
        DLGTEMPLATE header;
        WORD menu;
        WORD windowClass;
        WORD title;
    } dialogTemplate = {};
    dialogTemplate.header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_CENTER;
    dialogTemplate.header.cx = 200;
    dialogTemplate.header.cy = 80;

    HWND dialog =
        CreateDialogIndirectParamA(GetModuleHandleA(nullptr), &dialogTemplate.header, nullptr, DialogProcedure, 0);
    if (!dialog) return 2;
    // Titled before it shows, so whoever finds it visible also finds its title.
    SetWindowTextA(dialog, title);
    ShowWindow(dialog, SW_SHOWNORMAL);

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageA(dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
