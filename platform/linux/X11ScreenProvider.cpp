#include "X11ScreenProvider.h"

#include "X11WorkspacePlacement.h"

namespace orvix {

void X11ScreenProvider::showOnAllWorkspaces(QWindow& window)
{
    X11WorkspacePlacement().showOnAllWorkspaces(&window);
}

} // namespace orvix
