#include "X11ScreenProvider.h"

#include <QGuiApplication>
#include <QWindow>

#include "X11Windows.h"

namespace orvix {

void X11ScreenProvider::showOnAllWorkspaces(QWindow& window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return;
    const ::Window handle = ::Window(window.winId());
    // The desktop number 0xFFFFFFFF means every desktop. A window not mapped yet carries it as a property
    // that the window manager reads when it maps the window; a mapped one asks the window manager.
    const Atom desktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
    const long all = 0xFFFFFFFF;
    XChangeProperty(
        display, handle, desktop, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&all), 1);
    if (window.isVisible()) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = handle;
        event.xclient.message_type = desktop;
        event.xclient.format = 32;
        event.xclient.data.l[0] = all;
        event.xclient.data.l[1] = 1; // from an application
        XSendEvent(
            display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    XFlush(display);
}

} // namespace orvix
