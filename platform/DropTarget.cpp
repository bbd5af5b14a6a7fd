// SPDX-License-Identifier: MIT
// The window's drop target: file lists in, everything else refused.
#include "platform/DropTarget.h"

#include <shellapi.h>

#include <utility>

namespace platform {

namespace {

// The shell drags files as CF_HDROP in global memory; asking for exactly that lets text,
// HTML fragments and links fall through as "not acceptable".
FORMATETC FileListFormat() { return FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// ReleaseStgMedium on every way out, including an exception from the handler.
class MediumGuard {
public:
    explicit MediumGuard(STGMEDIUM& medium) : medium_(medium) {}
    ~MediumGuard() { ReleaseStgMedium(&medium_); }
    MediumGuard(const MediumGuard&) = delete;
    MediumGuard& operator=(const MediumGuard&) = delete;

private:
    STGMEDIUM& medium_;
};

// One file gives its bare path; several give every path followed by CR LF, the last one too.
std::string FileListText(HDROP drop) {
    UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    std::string text;
    for (UINT i = 0; i < count; ++i) {
        UINT length = DragQueryFileA(drop, i, nullptr, 0);
        std::string path(length + 1, '\0');
        UINT copied = DragQueryFileA(drop, i, path.data(), length + 1);
        path.resize(copied);
        text += path;
        if (count > 1) text += "\r\n";
    }
    return text;
}

}  // namespace

DropTarget::DropTarget(FileReceived onFileReceived) : onFileReceived_(std::move(onFileReceived)) {}

HRESULT STDMETHODCALLTYPE DropTarget::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
        *object = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Counted for COM's sake only: OLE keeps a reference while the window is registered, but the
// object belongs to its window and is never deleted through Release.
ULONG STDMETHODCALLTYPE DropTarget::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG STDMETHODCALLTYPE DropTarget::Release() { return static_cast<ULONG>(InterlockedDecrement(&refs_)); }

HRESULT STDMETHODCALLTYPE DropTarget::DragEnter(IDataObject* data, DWORD keys, POINTL, DWORD* effect) {
    if (effect == nullptr) return E_INVALIDARG;
    FORMATETC format = FileListFormat();
    // Only a plain S_OK counts: S_FALSE and the DV_E_ codes all mean "not this format".
    dataAcceptable_ = data != nullptr && data->QueryGetData(&format) == S_OK;
    *effect = DropEffectFor(dataAcceptable_, keys, *effect);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::DragOver(DWORD keys, POINTL, DWORD* effect) {
    if (effect == nullptr) return E_INVALIDARG;
    *effect = DropEffectFor(dataAcceptable_, keys, *effect);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::DragLeave() {
    dataAcceptable_ = false;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::Drop(IDataObject* data, DWORD keys, POINTL, DWORD* effect) {
    DWORD chosen = DropEffectFor(dataAcceptable_, keys, effect ? *effect : DROPEFFECT_NONE);
    if (effect) *effect = chosen;
    if (chosen == DROPEFFECT_NONE || data == nullptr) return E_FAIL;
    try {
        FORMATETC format = FileListFormat();
        STGMEDIUM medium = {};
        if (data->GetData(&format, &medium) != S_OK) return E_FAIL;
        MediumGuard release(medium);
        if (medium.tymed != TYMED_HGLOBAL || medium.hGlobal == nullptr) return E_FAIL;
        // The data object is only valid during this call, so the paths are copied out now.
        std::string text = FileListText(static_cast<HDROP>(medium.hGlobal));
        if (!text.empty() && onFileReceived_) onFileReceived_(text);
    } catch (...) {
        // An exception must not unwind into OLE's drag loop.
    }
    // The source is told the drop failed, whatever happened: the program only reads the
    // paths, so a source that moved the files must not delete its originals.
    return E_FAIL;
}

DWORD DropEffectFor(bool dataAcceptable, DWORD keys, DWORD allowed) {
    if (!dataAcceptable) return DROPEFFECT_NONE;
    bool control = (keys & MK_CONTROL) != 0;
    bool shift = (keys & MK_SHIFT) != 0;
    if (control && shift) return DROPEFFECT_NONE;
    if (control) return (allowed & DROPEFFECT_COPY) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    if (shift) return (allowed & DROPEFFECT_MOVE) ? DROPEFFECT_MOVE : DROPEFFECT_NONE;
    for (DWORD preferred : {DROPEFFECT_COPY, DROPEFFECT_MOVE, DROPEFFECT_LINK})
        if (allowed & preferred) return preferred;
    return DROPEFFECT_NONE;
}

bool RegisterDropWindow(DropTarget& target, HWND window) {
    if (target.boundWindow_ != nullptr) return false;
    // Recorded before asking OLE: a refused window stays bound, and later registrations are
    // refused until the next revocation.
    target.boundWindow_ = window;
    return RegisterDragDrop(window, &target) == S_OK;
}

void RevokeDropWindow(DropTarget& target, HWND) {
    if (target.boundWindow_ == nullptr) return;
    RevokeDragDrop(target.boundWindow_);
    target.boundWindow_ = nullptr;
}

}  // namespace platform
