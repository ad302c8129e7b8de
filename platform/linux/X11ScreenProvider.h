#pragma once

#include "ScreenProvider.h"

namespace orvix {

// Qt's screens, and floating windows kept on every workspace through the window manager's desktop
// property. Outside an X11 session the windows stay where the compositor puts them.
class X11ScreenProvider final : public QtScreenProvider {
public:
    void showOnAllWorkspaces(QWindow& window) override;
};

} // namespace orvix
