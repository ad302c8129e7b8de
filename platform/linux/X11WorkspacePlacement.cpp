#include "X11WorkspacePlacement.h"

#include <QGuiApplication>
#include <QWindow>

#include <memory>

// Xlib defines macros (Bool, None, Status…) that clash with Qt; it is included last.
#include "X11Windows.h"

namespace orvix {

namespace {
struct WorkspaceDisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using WorkspaceDisplay = std::unique_ptr<Display, WorkspaceDisplayCloser>;

WorkspaceDisplay openWorkspaceDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    return WorkspaceDisplay(XOpenDisplay(nullptr));
}
} // namespace

namespace {
// Only a window of Qt's own X11 connection has an X window to mark: under another platform (offscreen,
// Wayland) its id means nothing to the X server, and Xlib ends the process on the error. The platform is asked by
// name: the offscreen platform also answers for an X display once an OpenGL context was made on one (Qt
// WebEngine makes one as the application starts), and its windows' ids are still no X windows.
Display* qtWorkspaceDisplay()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}
} // namespace

void X11WorkspacePlacement::showWithoutTitle(QWindow* window)
{
    Display* display = qtWorkspaceDisplay();
    if (!window || !display)
        return;
    const Window target = Window(window->winId());
    const unsigned char empty[] = "";
    XChangeProperty(display, target, XInternAtom(display, "_NET_WM_NAME", False),
        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace, empty, 0);
    XChangeProperty(display, target, XA_WM_NAME, XA_STRING, 8, PropModeReplace, empty, 0);
    XFlush(display);
}

void X11WorkspacePlacement::showOnAllWorkspaces(QWindow* window)
{
    Display* display = qtWorkspaceDisplay();
    if (!window || !display)
        return;
    const Window target = Window(window->winId());
    const Window root = DefaultRootWindow(display);
    const Atom desktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom sticky = XInternAtom(display, "_NET_WM_STATE_STICKY", False);
    // The property for a window manager that reads it (and for none at all); the messages for one that
    // manages the window already.
    const unsigned long all = allDesktops;
    XChangeProperty(
        display, target, desktop, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&all), 1);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = desktop;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(all);
    event.xclient.data.l[1] = 1;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    event.xclient.message_type = state;
    event.xclient.data.l[0] = 1; // _NET_WM_STATE_ADD
    event.xclient.data.l[1] = long(sticky);
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = 1;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

std::optional<quint32> x11WindowDesktop(WId window)
{
    WorkspaceDisplay display = openWorkspaceDisplay();
    if (!display)
        return std::nullopt;
    const Atom desktop = XInternAtom(display.get(), "_NET_WM_DESKTOP", False);
    const std::optional<unsigned long> value
        = x11::cardinalProperty(display.get(), Window(window), desktop, XA_CARDINAL);
    return value ? std::optional(quint32(*value)) : std::nullopt;
}

} // namespace orvix
