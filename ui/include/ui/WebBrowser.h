// SPDX-License-Identifier: MIT
// A child window hosting the system's WebBrowser ActiveX control, driven through IWebBrowser2.
#pragma once

#include "platform/BaseWindow.h"
#include "platform/Handle.h"

#include <windows.h>
#include <ole2.h>
#include <exdisp.h>

#include <string>

namespace ui {

class BrowserSite;

class WebBrowser : public platform::BaseWindow<WebBrowser> {
public:
    WebBrowser();
    ~WebBrowser();

    // Makes the host window (white, shown only when style holds WS_VISIBLE) and the control
    // filling it: in-place active, online, not silent, text size 2 of 0..4. Any failing step
    // but the text size undoes what was made and returns its HRESULT; the host window is then
    // gone too.
    HRESULT Create(HWND parent, int x, int y, int width, int height, DWORD style, HINSTANCE instance);

    IWebBrowser2* Browser() const { return browser_.Get(); }
    // What the control answered to the text size (it may refuse while it holds no document).
    HRESULT ZoomResult() const { return zoomResult_; }

    // IWebBrowser2::Navigate with no flags, target frame, post data or headers; the load goes
    // on in the background.
    HRESULT Navigate(const std::string& address);

private:
    friend class platform::BaseWindow<WebBrowser>;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    HRESULT Embed();
    void ReleaseControl();

    platform::ComPtr<BrowserSite> site_;
    platform::ComPtr<IOleObject> oleObject_;
    platform::ComPtr<IOleInPlaceObject> inPlaceObject_;
    platform::ComPtr<IWebBrowser2> browser_;
    HRESULT zoomResult_ = E_PENDING;
};

}  // namespace ui
