/*
 * Opens a plain X11 window and reports on standard output when it is mapped, focused or sent a key
 * press. An optional key grab on the root window also brings in presses made while another window
 * has focus. After setup the event loop runs without a return.
 */
#include "X11ClientFixture.h"

#include <cstdio>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orvix::test {

int runX11ClientFixture(const char* grabbedKey)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 2;
    const Window root = DefaultRootWindow(display);
    const Window window = XCreateSimpleWindow(display, root, 40, 40, 320, 200, 0, 0, WhitePixel(display, 0));
    XStoreName(display, window, "Orvix test client");
    // Xlib takes format 32 property data as an array of long, even where long has 64 bits, so the
    // pid is widened first.
    const long pid = long(::getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(&pid), 1);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(display, window, &hints);
    // Selected before the window is mapped, or the MapNotify that leads to "ready" could be
    // missed.
    XSelectInput(display, window, KeyPressMask | FocusChangeMask | StructureNotifyMask);
    if (std::strcmp(grabbedKey, "none") != 0) {
        const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(grabbedKey));
        XGrabKey(display, code, AnyModifier, root, True, GrabModeAsync, GrabModeAsync);
    }
    XMapWindow(display, window);
    XFlush(display);
    bool mapped = false;
    for (;;) {
        // A window manager that has named itself may still be starting and miss the first request to map the
        // window: it is asked again until the window is mapped.
        if (!mapped && XPending(display) == 0) {
            // Polling is right only with Xlib's own queue empty, since events already read from
            // the socket would not wake it. A quiet 200 ms leads to another map request.
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            if (::poll(&connection, 1, 200) == 0) {
                XMapWindow(display, window);
                XFlush(display);
                continue;
            }
        }
        XEvent event{};
        XNextEvent(display, &event);
        if (event.type == MapNotify && event.xmap.window == window && !mapped) {
            mapped = true;
            std::printf("ready %lu\n", window);
        } else if (event.type == KeyPress) {
            // Index 0 is the unshifted keysym, so Shift with the A key prints "key a".
            const char* name = XKeysymToString(XLookupKeysym(&event.xkey, 0));
            std::printf("key %s\n", name ? name : "?");
        } else if (event.type == FocusIn && event.xfocus.window == window) {
            std::printf("focus\n");
        }
        std::fflush(stdout);
    }
}

} // namespace orvix::test
