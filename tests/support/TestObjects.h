// SPDX-License-Identifier: MIT
// Small pieces the GUI tests share: a turn at the desktop, and the frame of a test data object.
#pragma once

#include <windows.h>
#include <ole2.h>

namespace testsupport {

// Tests that move the real cursor, take the mouse capture, activate windows or change the
// ".htm" type affect every other GUI test. Under a parallel CTest run they take turns through a
// mutex that every test program of the prefix sees by name.
class DesktopTurn {
public:
    DesktopTurn() : mutex_(CreateMutexW(nullptr, FALSE, L"QuillfenTestsDesktopTurn")) {
        if (mutex_) WaitForSingleObject(mutex_, INFINITE);  // an abandoned turn is ours as well
    }
    ~DesktopTurn() {
        if (mutex_) {
            ReleaseMutex(mutex_);
            CloseHandle(mutex_);
        }
    }
    DesktopTurn(const DesktopTurn&) = delete;
    DesktopTurn& operator=(const DesktopTurn&) = delete;

private:
    HANDLE mutex_;
};

// An IDataObject that lives on the test's stack (its count does not decide its life) and
// supports nothing but what a derived class adds: QueryGetData and GetData.
class StackDataObject : public IDataObject {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDataObject)) return E_NOINTERFACE;
        *object = static_cast<IDataObject*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (out) out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

protected:
    StackDataObject() = default;
    ~StackDataObject() = default;
};

}  // namespace testsupport
