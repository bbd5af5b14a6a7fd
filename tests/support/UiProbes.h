// SPDX-License-Identifier: MIT
// The tests' own view of the window's state that the program keeps to itself: the hyperlink's
// hover and opened flags (and another target for it), the main window's browser objects.
#pragma once

#include "ui/Hyperlink.h"
#include "ui/MainWindow.h"

#include <string>

namespace ui {

struct HyperlinkProbe {
    static bool Hovering(const Hyperlink& link) { return link.hover_; }
    static bool Opened(const Hyperlink& link) { return link.opened_; }
    static void SetTarget(Hyperlink& link, const std::string& target) { link.target_ = target; }
};

struct MainWindowProbe {
    static WebBrowser& Browser1(MainWindow& window) { return window.browser1_; }
    static WebBrowser& Browser2(MainWindow& window) { return window.browser2_; }
};

}  // namespace ui
