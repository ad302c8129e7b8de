/*
 * Feeds input to the X server and inspects or alters its state over short-lived connections
 * separate from Qt's. The input functions pass a callable to sendTestEvent, which opens the
 * display, checks for XTest, runs the callable and closes again, so no state is shared between
 * calls and a press and its release are two independent calls. The two classes instead keep their
 * connection open from constructor to destructor, because what they set up must last that long and
 * be undone afterwards.
 */
#include "X11TestKeys.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <vector>

// Xlib defines macros (Bool, None, Status…) that clash with Qt; it is included last and only here.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace orvix {

namespace {

// A connection of its own to the DISPLAY; null without one.
Display* openDisplay()
{
    return qEnvironmentVariableIsEmpty("DISPLAY") ? nullptr : XOpenDisplay(nullptr);
}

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
    // The && keeps `send` from running on a server without XTest. The result says that the
    // requests were issued, not that a client reacted to them.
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
        // XKeysymToKeycode gives 0 when no key carries the keysym. It names a key, not a modifier
        // state: "V" and "v" usually give the same keycode, so Shift has to be pressed separately.
        const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
        return code != 0 && XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    });
}

bool x11TapKeys(const QStringList& keysymNames)
{
    return sendTestEvent([&](Display* display) {
        std::vector<KeyCode> codes;
        for (const QString& name : keysymNames) {
            const KeySym keysym = XStringToKeysym(name.toLatin1().constData());
            const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
            // All names are resolved before the first event is queued, so an unknown name late in
            // the list cannot leave earlier keys pressed.
            if (code == 0)
                return false;
            codes.push_back(code);
        }
        // Queued on the connection and sent together when sendTestEvent syncs.
        bool sent = !codes.empty();
        // The call stands left of && so that one failure does not skip the remaining events, above
        // all the releases.
        for (const KeyCode code : codes)
            sent = XTestFakeKeyEvent(display, code, True, CurrentTime) && sent;
        for (auto code = codes.rbegin(); code != codes.rend(); ++code)
            sent = XTestFakeKeyEvent(display, *code, False, CurrentTime) && sent;
        return sent;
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

std::optional<QPoint> x11ScreenPointOfWindow(unsigned long window, QPoint local)
{
    Display* display = openDisplay();
    if (!display)
        return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = 0;
    const bool translated = XTranslateCoordinates(
        display, Window(window), DefaultRootWindow(display), local.x(), local.y(), &x, &y, &child);
    XCloseDisplay(display);
    return translated ? std::optional<QPoint>(QPoint(x, y)) : std::nullopt;
}

std::optional<unsigned long> x11InputFocusWindow()
{
    Display* display = openDisplay();
    if (!display)
        return std::nullopt;
    Window focus = 0;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    XCloseDisplay(display);
    return static_cast<unsigned long>(focus);
}

X11ForeignKeyGrab::X11ForeignKeyGrab(const QString& keysymName, unsigned int modifierMask)
{
    Display* display = openDisplay();
    // Stored before the early returns, so the destructor closes the connection even when no key
    // was grabbed.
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
    // The server drops a client's grabs when its connection closes, so no XUngrabKey is needed.
    if (m_display)
        XCloseDisplay(static_cast<Display*>(m_display));
}

X11KeyUnmapped::X11KeyUnmapped(const QString& keysymName)
{
    Display* display = openDisplay();
    m_display = display;
    if (!display)
        return;
    const KeySym keysym = XStringToKeysym(keysymName.toLatin1().constData());
    if (keysym == NoSymbol)
        return;
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    int perKeycode = 0;
    // One block of perKeycode keysyms per keycode, both ends included: keycodes 8 to 255 make 248
    // rows.
    KeySym* map = XGetKeyboardMapping(display, KeyCode(minKeycode), maxKeycode - minKeycode + 1, &perKeycode);
    if (!map)
        return;
    for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
        // With minKeycode 8 and perKeycode 7, keycode 10 starts at index 14.
        const KeySym* row = map + std::ptrdiff_t(keycode - minKeycode) * perKeycode;
        // A match in any column takes the whole key: removing "v" also removes the "V" on the same
        // key.
        if (std::find(row, row + perKeycode, keysym) == row + perKeycode)
            continue;
        // Copied because the map is freed below, while the destructor needs the old row.
        m_rows.push_back(Row{keycode, std::vector<unsigned long>(row, row + perKeycode)});
        std::vector<KeySym> empty(std::size_t(perKeycode), NoSymbol);
        XChangeKeyboardMapping(display, keycode, perKeycode, empty.data(), 1);
    }
    XFree(map);
    XSync(display, False);
}

X11KeyUnmapped::~X11KeyUnmapped()
{
    Display* display = static_cast<Display*>(m_display);
    if (!display)
        return;
    // A changed keyboard map belongs to the server and outlives the connection, unlike a grab, so
    // each row is written back explicitly.
    for (Row& row : m_rows) {
        std::vector<KeySym> keysyms(row.keysyms.begin(), row.keysyms.end());
        XChangeKeyboardMapping(display, row.keycode, int(keysyms.size()), keysyms.data(), 1);
    }
    XSync(display, False);
    XCloseDisplay(display);
}

} // namespace orvix
