#include "LinuxBrowserWindows.h"
#include "LinuxDesktopAccessibility.h"

#include <QByteArray>

// Xlib defines macros (Bool, None, Status…) that clash with Qt; it is included last.
#include "X11Windows.h"

namespace orvix {

namespace x11 {

std::optional<unsigned long> cardinalProperty(Display* display, Window window, Atom property, Atom type)
{
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(
        display, window, property, 0, 1, False, type, &actualType, &actualFormat, &count, &remaining, &data);
    std::optional<unsigned long> value;
    if (status == Success && data && count == 1 && actualFormat == 32)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return value;
}

QList<Window> windowAndAncestors(Display* display, Window window)
{
    QList<Window> chain;
    for (int depth = 0; window != 0 && depth < 32; ++depth) {
        chain.append(window);
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int childCount = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &childCount))
            break;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            break;
        window = parent;
    }
    return chain;
}

} // namespace x11

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// The pid of a window or, failing that, of its nearest ancestor that names one.
std::optional<qint64> pidOfWindowOrAncestor(Display* display, Window window, Atom pidAtom)
{
    for (Window w : x11::windowAndAncestors(display, window)) {
        if (auto pid = x11::cardinalProperty(display, w, pidAtom, XA_CARDINAL))
            return qint64(*pid);
    }
    return std::nullopt;
}

} // namespace

std::optional<qint64> x11ActiveWindowPid()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return std::nullopt;
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display)
        return std::nullopt;
    const Window root = DefaultRootWindow(display.get());
    const Atom pidAtom = XInternAtom(display.get(), "_NET_WM_PID", False);
    const Atom activeAtom = XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", False);
    if (auto active = x11::cardinalProperty(display.get(), root, activeAtom, XA_WINDOW); active && *active != 0)
        return pidOfWindowOrAncestor(display.get(), Window(*active), pidAtom);
    // No window manager: the window holding the keyboard focus is the one in front.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display.get(), &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root)
        return std::nullopt;
    return pidOfWindowOrAncestor(display.get(), focus, pidAtom);
}

namespace {

QString x11WindowTitle(Display* display, Window window)
{
    const Atom nameAtom = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    QString title;
    if (XGetWindowProperty(
            display, window, nameAtom, 0, 4096, False, utf8, &actualType, &actualFormat, &count, &remaining, &data)
            == Success
        && data && actualFormat == 8)
        title = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
    if (data)
        XFree(data);
    return title;
}

// The managed windows bottom to top: the window manager's stacking list, else the root's children.
QList<Window> x11StackingOrder(Display* display, Window root)
{
    QList<Window> order;
    const Atom stacking = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(
            display, root, stacking, 0, 65536, False, XA_WINDOW, &actualType, &actualFormat, &count, &remaining, &data)
            == Success
        && data && actualFormat == 32) {
        const auto* windows = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            order.append(Window(windows[i]));
    }
    if (data)
        XFree(data);
    if (!order.isEmpty())
        return order;
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int childCount = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &childCount)) {
        for (unsigned int i = 0; i < childCount; ++i)
            order.append(children[i]);
    }
    if (children)
        XFree(children);
    return order;
}

} // namespace

std::optional<BrowserWindows::Window> x11FrontWindowOfProcess(qint64 pid)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return std::nullopt;
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display)
        return std::nullopt;
    const Window root = DefaultRootWindow(display.get());
    const Atom pidAtom = XInternAtom(display.get(), "_NET_WM_PID", False);
    QList<Window> order = x11StackingOrder(display.get(), root);
    for (auto it = order.crbegin(); it != order.crend(); ++it) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display.get(), *it, &attributes) || attributes.map_state != IsViewable)
            continue;
        if (pidOfWindowOrAncestor(display.get(), *it, pidAtom) != pid)
            continue;
        const QString title = x11WindowTitle(display.get(), *it);
        if (!title.trimmed().isEmpty())
            return BrowserWindows::Window{qint64(*it), title, std::nullopt};
    }
    return std::nullopt;
}

std::optional<BrowserWindows::Window> LinuxBrowserWindows::frontWindowFromWindowList(qint64 pid)
{
    return x11FrontWindowOfProcess(pid);
}

} // namespace orvix
