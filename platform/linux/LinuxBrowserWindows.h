#pragma once

#include "BrowserWindows.h"

#include <optional>

namespace orvix {

// A browser's windows on X11 and AT-SPI: titles from the window system (_NET_WM_NAME), and the page and its
// address from the document each window shows (Firefox and Chromium-family browsers give "DocURL" on their
// AT-SPI document when accessibility is on).
class LinuxBrowserWindows final : public BrowserWindows {
public:
    std::optional<Window> focusedAccessibleWindow(qint64 pid) override;
    std::optional<Window> frontWindowFromWindowList(qint64 pid) override;
    std::optional<QString> windowSnapshots(qint64 pid) override;
};

// The topmost window of the process with a title that is not blank, in the window manager's stacking order
// (or the root's children without one); nothing without an X display.
std::optional<BrowserWindows::Window> x11FrontWindowOfProcess(qint64 pid);

} // namespace orvix
