// SPDX-License-Identifier: MIT
// The window's drop target: takes dropped file lists (CF_HDROP) and nothing else.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <functional>
#include <string>

namespace platform {

class DropTarget final : public IDropTarget {
public:
    // Raised on the user-interface thread inside Drop with the dropped path, or for several
    // files every path followed by CR LF. The text is valid only during the call.
    using FileReceived = std::function<void(const std::string& text)>;

    explicit DropTarget(FileReceived onFileReceived);
    DropTarget(const DropTarget&) = delete;
    DropTarget& operator=(const DropTarget&) = delete;

    // IUnknown: the object lives as long as its owner (the window), not by its count.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

private:
    // The tests' own seam (tests/support/PlatformProbes.h): the window bound and the last verdict.
    friend struct DropTargetProbe;
    friend bool RegisterDropWindow(DropTarget& target, HWND window);
    friend void RevokeDropWindow(DropTarget& target, HWND window);

    FileReceived onFileReceived_;
    HWND boundWindow_ = nullptr;
    bool dataAcceptable_ = false;
    LONG refs_ = 1;
};

// The effect a drag gets from the keys held (MK_CONTROL, MK_SHIFT) and what the source allows.
DWORD DropEffectFor(bool dataAcceptable, DWORD keys, DWORD allowed);

// False when the target is bound already (to any window) or the platform refuses; a refused
// window stays bound until the next revocation.
bool RegisterDropWindow(DropTarget& target, HWND window);
// Revokes the bound window, whatever window is passed.
void RevokeDropWindow(DropTarget& target, HWND window);

}  // namespace platform
