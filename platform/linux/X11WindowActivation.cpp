#include "X11WindowActivation.h"

#include <QByteArray>

#include <memory>

// Xlib defines macros (Bool, None, Status…) that clash with Qt; it is included last.
#include "X11Windows.h"

namespace orvix {

namespace {

struct ActivationDisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using ActivationDisplay = std::unique_ptr<Display, ActivationDisplayCloser>;

ActivationDisplay openActivationDisplay(const QString& name)
{
    if (name.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    const QByteArray display = name.toLocal8Bit();
    return ActivationDisplay(XOpenDisplay(name.isEmpty() ? nullptr : display.constData()));
}

// The X server's time now: a property change on a window of this connection comes back as an event stamped
// with the server's time. The server answers at once; no other client is waited for.
Time serverTime(Display* display, Window root)
{
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    const Window window
        = XCreateWindow(display, root, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &attributes);
    const Atom stamp = XInternAtom(display, "_ORVIX_TIMESTAMP", False);
    XChangeProperty(display, window, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event{};
    XWindowEvent(display, window, PropertyChangeMask, &event);
    XDestroyWindow(display, window);
    return event.xproperty.time;
}

} // namespace

X11WindowActivation::X11WindowActivation(QString display) : m_display(std::move(display)) { }

std::optional<quint64> X11WindowActivation::activeWindow()
{
    const ActivationDisplay display = openActivationDisplay(m_display);
    if (!display)
        return std::nullopt;
    const Atom active = XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", False);
    const auto window = x11::cardinalProperty(display.get(), DefaultRootWindow(display.get()), active, XA_WINDOW);
    if (!window || *window == 0)
        return std::nullopt;
    return quint64(*window);
}

bool X11WindowActivation::activate(quint64 window)
{
    const ActivationDisplay display = openActivationDisplay(m_display);
    if (!display || window == 0)
        return false;
    Display* x = display.get();
    const Window root = DefaultRootWindow(x);
    // Only a window manager acts on the message; without one nobody would.
    const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    if (!x11::cardinalProperty(x, root, check, XA_WINDOW))
        return false;
    const Atom active = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
    const auto current = x11::cardinalProperty(x, root, active, XA_WINDOW);

    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = Window(window);
    message.xclient.message_type = active;
    message.xclient.format = 32;
    // Source indication: 1, an application.
    message.xclient.data.l[0] = 1;
    message.xclient.data.l[1] = long(serverTime(x, root));
    // The requestor's own active window: the one in front now.
    message.xclient.data.l[2] = current ? long(*current) : 0;
    const Status sent = XSendEvent(x, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XSync(x, False);
    return sent != 0;
}

} // namespace orvix
