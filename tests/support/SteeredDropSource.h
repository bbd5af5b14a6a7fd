// SPDX-License-Identifier: MIT
// The tests' drag source: steers an OLE drag from inside DoDragDrop's own loop.
#pragma once

#include <windows.h>
#include <ole2.h>

namespace testsupport {

// Each check moves the pointer one step along the way from `from` to `to`; once there the drag
// dwells for a few checks, so OLE has entered the window under the pointer, before it drops.
// A pointer moved from another thread while the loop runs is not reliably followed under Wine:
// the drag would end over no target. Gives up after many checks, so a drag never outlives the
// test. Lives on the stack for the whole drag.
class SteeredDropSource final : public IDropSource {
public:
    SteeredDropSource(POINT from, POINT to, int steps) : from_(from), to_(to), steps_(steps > 0 ? steps : 1) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDropSource) return E_NOINTERFACE;
        *object = static_cast<IDropSource*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escapePressed, DWORD) override {
        if (escapePressed || ++checks_ > 400) return DRAGDROP_S_CANCEL;
        if (step_ < steps_) {
            ++step_;
            SetCursorPos(from_.x + (to_.x - from_.x) * step_ / steps_, from_.y + (to_.y - from_.y) * step_ / steps_);
            return S_OK;
        }
        POINT now = {};
        GetCursorPos(&now);
        if (now.x != to_.x || now.y != to_.y) {
            SetCursorPos(to_.x, to_.y);  // something else moved it: back onto the target first
            return S_OK;
        }
        return ++checksAtTarget_ >= 4 ? DRAGDROP_S_DROP : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    POINT from_;
    POINT to_;
    int steps_;
    int step_ = 0;
    int checks_ = 0;
    int checksAtTarget_ = 0;
};

}  // namespace testsupport
