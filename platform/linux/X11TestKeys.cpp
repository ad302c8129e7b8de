#include "X11TestKeys.h"

#include <QByteArray>

// Xlib defines macros (Bool, None, Status…) that clash with Qt; it is included last and only here.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace orvix {

namespace {

// Sends one XTest event on a connection of its own, as another device of the desktop would.
template <class Send>
bool sendTestEvent(Send send)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    const bool sent = XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) && send(display);
    XSync(display, False);
    XCloseDisplay(display);
    return sent;
}

} // namespace

bool x11SetKeyDown(const QString& keysymName, bool down)
{
    return sendTestEvent([&](Display* display) {
        const KeySym keysym = XStringToKeysym(keysymName.toLatin1().constData());
        const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
        return code != 0 && XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    });
}

bool x11SetButtonDown(int button, bool down)
{
    return sendTestEvent([&](Display* display) {
        return XTestFakeButtonEvent(display, unsigned(button), down ? True : False, CurrentTime) != 0;
    });
}

bool x11MovePointer(int x, int y)
{
    return sendTestEvent([&](Display* display) {
        return XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime) != 0;
    });
}

X11ForeignKeyGrab::X11ForeignKeyGrab(const QString& keysymName, unsigned int modifierMask)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    Display* display = XOpenDisplay(nullptr);
    m_display = display;
    if (!display)
        return;
    const KeySym keysym = XStringToKeysym(keysymName.toLatin1().constData());
    const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (code == 0)
        return;
    XGrabKey(display, code, modifierMask, DefaultRootWindow(display), True, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    m_held = true;
}

X11ForeignKeyGrab::~X11ForeignKeyGrab()
{
    if (m_display)
        XCloseDisplay(static_cast<Display*>(m_display));
}

} // namespace orvix
