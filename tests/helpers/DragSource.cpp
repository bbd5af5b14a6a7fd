// SPDX-License-Identifier: MIT
// A drag source for the tests, where no X11 one can be had (or on Windows): drags one file onto
// a point of the screen with DoDragDrop, moving the pointer there step by step.
// usage: DragSource.exe <file> <x> <y>
// Exit code 0 when a drop target took the file, 1 when the drag ended without one, 2 on a bad
// start. One line on standard output says how DoDragDrop ended.
#include "support/SteeredDropSource.h"

#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The shell's own data object for the file: it offers CF_HDROP, as a file manager's drag does.
IDataObject* DataObjectFor(const wchar_t* path) {
    PIDLIST_ABSOLUTE item = nullptr;
    if (FAILED(SHParseDisplayName(path, nullptr, &item, 0, nullptr))) return nullptr;
    IShellFolder* parent = nullptr;
    PCUITEMID_CHILD child = nullptr;
    IDataObject* data = nullptr;
    if (SUCCEEDED(SHBindToParent(item, IID_IShellFolder, reinterpret_cast<void**>(&parent), &child))) {
        parent->GetUIObjectOf(nullptr, 1, &child, IID_IDataObject, nullptr, reinterpret_cast<void**>(&data));
        parent->Release();
    }
    CoTaskMemFree(item);
    return data;
}

}  // namespace

int main() {
    // The wide command line: the file's path may hold any character.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 4) return 2;
    if (FAILED(OleInitialize(nullptr))) return 2;
    int result = 2;
    if (IDataObject* data = DataObjectFor(argv[1])) {
        POINT to = {_wtoi(argv[2]), _wtoi(argv[3])};
        // From up and to the left of the target, outside a window of the usual size around it.
        POINT from = {to.x > 260 ? to.x - 250 : 5, to.y > 210 ? to.y - 200 : 5};
        SetCursorPos(from.x, from.y);
        testsupport::SteeredDropSource source(from, to, 8);
        DWORD effect = DROPEFFECT_NONE;
        HRESULT hr = DoDragDrop(data, &source, DROPEFFECT_COPY | DROPEFFECT_LINK, &effect);
        std::printf("DoDragDrop: 0x%08lX, effect %lu\n", static_cast<unsigned long>(hr), effect);
        // A target that took the drop leaves an effect. Its Drop may still return a failure,
        // which DoDragDrop hands back (the program's does, so no source deletes a moved file).
        result = hr != DRAGDROP_S_CANCEL && effect != DROPEFFECT_NONE ? 0 : 1;
        data->Release();
    } else {
        std::printf("no data object for the file\n");
    }
    OleUninitialize();
    LocalFree(argv);
    return result;
}
