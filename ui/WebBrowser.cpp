// SPDX-License-Identifier: MIT
// The WebBrowser control in a window of our own, with the smallest container it accepts: a
// client site, an in-place site and a frame that refuses every piece of UI it asks for.
#include "ui/WebBrowser.h"

#include "platform/CodePages.h"

#include <oleidl.h>

#include <new>

namespace ui {

namespace {

constexpr wchar_t kHostClassName[] = L"QuillfenBrowserHost";

// {8856F961-340A-11D0-A96B-00C04FD705A2}
constexpr CLSID kClsidWebBrowser = {0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};

// Text size 2 on the browser's 0..4 zoom scale: the medium size.
constexpr LONG kTextSize = 2;

// A BSTR owned for one call; null when it could not be made.
class Bstr {
public:
    explicit Bstr(const std::string& text) {
        std::wstring wide = platform::WideFromCodePage(text, CP_ACP);
        value_ = SysAllocStringLen(wide.c_str(), static_cast<UINT>(wide.size()));
    }
    ~Bstr() { SysFreeString(value_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR Get() const { return value_; }

private:
    BSTR value_ = nullptr;
};

}  // namespace

// The container side of the embedding. The control holds references to it for as long as it
// is in place, so it counts its own references and dies with the last one; the host window
// only detaches it, and a control that forgot a reference then meets a site that refuses.
class BrowserSite final : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame {
public:
    explicit BrowserSite(HWND host) : host_(host) {}
    void Detach() { host_ = nullptr; }

    // IUnknown. IOleInPlaceSite and IOleInPlaceFrame both reach IUnknown and IOleWindow, so
    // the casts pick one path through the hierarchy.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IOleClientSite)
            *object = static_cast<IOleClientSite*>(this);
        else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
            *object = static_cast<IOleInPlaceSite*>(this);
        else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame)
            *object = static_cast<IOleInPlaceFrame*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return left;
    }

    // IOleClientSite: nothing to save and no container to name.
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
        if (moniker) *moniker = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
        if (container) *container = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow, for the site and the frame alike: the host window.
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
        if (!window) return E_POINTER;
        *window = host_;
        return host_ ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return host_ ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                               LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
        if (frame) {
            *frame = static_cast<IOleInPlaceFrame*>(this);
            AddRef();
        }
        // No separate document window: the frame is the only one.
        if (document) *document = nullptr;
        RECT client = {};
        if (host_) GetClientRect(host_, &client);
        if (position) *position = client;
        if (clip) *clip = client;
        if (info) {
            // The control fills in cb itself; the rest is ours to say.
            info->fMDIApp = FALSE;
            info->hwndFrame = host_ ? GetAncestor(host_, GA_ROOT) : nullptr;
            info->haccel = nullptr;
            info->cAccelEntries = 0;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow and IOleInPlaceFrame: no toolbars, menus or status bar to share.
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return OLE_E_INVALIDRECT; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

private:
    HWND host_;
    LONG refs_ = 1;
};

WebBrowser::WebBrowser() = default;

WebBrowser::~WebBrowser() {
    ReleaseControl();
    if (window_) DestroyWindow(window_);
}

HRESULT WebBrowser::Create(HWND parent, int x, int y, int width, int height, DWORD style, HINSTANCE instance) {
    if (window_) return E_UNEXPECTED;
    WNDCLASSEXW wc = ClassFor(instance, kHostClassName);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    if (!platform::RegisterWindowClassOnce(wc)) return HRESULT_FROM_WIN32(GetLastError());
    HWND window = CreateFor(0, kHostClassName, L"", style | WS_CHILD, x, y, width, height, parent, instance);
    if (!window) {
        DWORD error = GetLastError();
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    HRESULT hr = Embed();
    if (FAILED(hr)) {
        ReleaseControl();
        DestroyWindow(window_);
    }
    return hr;
}

HRESULT WebBrowser::Embed() {
    *site_.Put() = new (std::nothrow) BrowserSite(window_);
    if (!site_) return E_OUTOFMEMORY;

    HRESULT hr =
        CoCreateInstance(kClsidWebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, oleObject_.PutVoid());
    if (FAILED(hr)) return hr;
    if (FAILED(hr = oleObject_->SetClientSite(site_.Get()))) return hr;

    RECT client = {};
    GetClientRect(window_, &client);
    if (FAILED(hr = oleObject_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.Get(), 0, window_, &client))) return hr;
    // Only for keeping the control's size in step with the host; not every build offers it.
    oleObject_->QueryInterface(IID_IOleInPlaceObject, inPlaceObject_.PutVoid());

    if (FAILED(hr = oleObject_->QueryInterface(IID_IWebBrowser2, browser_.PutVoid()))) return hr;
    // Offline mode would answer every load from the cache; the pages must really be asked for.
    if (FAILED(hr = browser_->put_Offline(VARIANT_FALSE))) return hr;
    if (FAILED(hr = browser_->put_Silent(VARIANT_FALSE))) return hr;

    // The zoom is a command of the loaded document, and at creation there is none yet: the
    // control may refuse it (Wine's answers E_UNEXPECTED, and without an HTML engine always
    // will). A refused text size is no reason to call the control unusable.
    VARIANT zoom;
    VariantInit(&zoom);
    zoom.vt = VT_I4;
    zoom.lVal = kTextSize;
    zoomResult_ = browser_->ExecWB(OLECMDID_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, &zoom, nullptr);
    return S_OK;
}

HRESULT WebBrowser::Navigate(const std::string& address) {
    if (!browser_) return E_UNEXPECTED;
    Bstr url(address);
    if (!url.Get()) return E_OUTOFMEMORY;
    // Empty variants rather than null pointers: some builds read them without looking.
    VARIANT flags, frame, postData, headers;
    VariantInit(&flags);
    VariantInit(&frame);
    VariantInit(&postData);
    VariantInit(&headers);
    return browser_->Navigate(url.Get(), &flags, &frame, &postData, &headers);
}

// Close before letting go: a control that is only released keeps its in-place window and the
// references to our site alive. Safe to run more than once.
void WebBrowser::ReleaseControl() {
    browser_.Reset();
    inPlaceObject_.Reset();
    if (oleObject_) {
        oleObject_->Close(OLECLOSE_NOSAVE);
        oleObject_->SetClientSite(nullptr);
        oleObject_.Reset();
    }
    if (site_) {
        site_->Detach();
        site_.Reset();
    }
}

LRESULT WebBrowser::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        if (inPlaceObject_) {
            RECT client = {};
            GetClientRect(window_, &client);
            inPlaceObject_->SetObjectRects(&client, &client);
        }
        return 0;
    case WM_DESTROY:
        // The control's own windows are children of ours: close it while they still exist.
        ReleaseControl();
        return 0;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace ui
