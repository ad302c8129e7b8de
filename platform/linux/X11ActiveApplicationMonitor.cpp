#include "X11ActiveApplicationMonitor.h"

#include "constants/ApplicationIdentifiers.h"
#include "constants/DesktopApplicationAliases.h"

#include <QCoreApplication>
#include <QSet>
#include <QSocketNotifier>

// Xlib defines macros (Bool, None, Status…) that clash with Qt; it is included last.
#include "X11Windows.h"

#include <X11/Xutil.h>

namespace orvix {

struct X11ActiveApplicationMonitor::Connection {
    Display* display = nullptr;
    Window root = 0;
    Atom activeWindow = 0;
    Atom clientList = 0;
    Atom pid = 0;
    Atom gtkApplicationId = 0;
    Atom kdeDesktopFile = 0;
    Atom utf8String = 0;
    // A pass over Xlib's queue is posted and has not run yet.
    bool queuedPassPosted = false;
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

namespace {

QList<unsigned long> windowList(Display* display, Window window, Atom property)
{
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    QList<unsigned long> list;
    if (XGetWindowProperty(
            display, window, property, 0, 4096, False, XA_WINDOW, &actualType, &actualFormat, &count, &remaining, &data)
            == Success
        && data && actualFormat == 32) {
        const auto* values = reinterpret_cast<unsigned long*>(data);
        list = QList<unsigned long>(values, values + count);
    }
    if (data)
        XFree(data);
    return list;
}

std::optional<QString> windowText(Display* display, Window window, Atom property, Atom type)
{
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::optional<QString> value;
    if (XGetWindowProperty(
            display, window, property, 0, 1024, False, type, &actualType, &actualFormat, &count, &remaining, &data)
            == Success
        && data && actualFormat == 8 && count > 0)
        value = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
    if (data)
        XFree(data);
    return value;
}

} // namespace

X11ActiveApplicationMonitor::X11ActiveApplicationMonitor(
    const InstalledApplications& installed, const QString& displayName, QObject* parent)
    : ActiveApplicationMonitor(parent)
    , m_installed(installed)
    , m_connection(std::make_unique<Connection>())
{
    if (displayName.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    const QByteArray name = displayName.toLocal8Bit();
    Display* display = XOpenDisplay(displayName.isEmpty() ? nullptr : name.constData());
    if (!display)
        return;
    m_connection->display = display;
    m_connection->root = DefaultRootWindow(display);
    m_connection->activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    m_connection->clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    m_connection->pid = XInternAtom(display, "_NET_WM_PID", False);
    m_connection->gtkApplicationId = XInternAtom(display, "_GTK_APPLICATION_ID", False);
    m_connection->kdeDesktopFile = XInternAtom(display, "_KDE_NET_WM_DESKTOP_FILE", False);
    m_connection->utf8String = XInternAtom(display, "UTF8_STRING", False);
    XSelectInput(display, m_connection->root, PropertyChangeMask);
    XFlush(display);
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
}

X11ActiveApplicationMonitor::~X11ActiveApplicationMonitor()
{
    m_notifier.reset();
}

void X11ActiveApplicationMonitor::readEvents()
{
    Display* display = m_connection->display;
    bool activated = false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == PropertyNotify && event.xproperty.window == m_connection->root
            && event.xproperty.atom == m_connection->activeWindow)
            activated = true;
    }
    if (activated)
        emit applicationActivated(frontmostApplication());
}

void X11ActiveApplicationMonitor::takeQueuedEventsLater()
{
    // Every request that waits for a reply reads whatever came before the reply into Xlib's own queue, which
    // leaves nothing on the socket to wake the notifier: a change of the active window read that way would
    // wait there until some later event arrived. A pass of its own takes it.
    Display* display = m_connection->display;
    if (!display || m_connection->queuedPassPosted || XEventsQueued(display, QueuedAlready) == 0)
        return;
    m_connection->queuedPassPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_connection->queuedPassPosted = false;
            readEvents();
        },
        Qt::QueuedConnection);
}

std::optional<RunningApplication> X11ActiveApplicationMonitor::identify(unsigned long window)
{
    Display* display = m_connection->display;
    std::optional<qint64> pid;
    WindowApplicationHints hints;
    for (Window w : x11::windowAndAncestors(display, Window(window))) {
        if (!pid) {
            if (auto value = x11::cardinalProperty(display, w, m_connection->pid, XA_CARDINAL))
                pid = qint64(*value);
        }
        if (!hints.gtkApplicationId)
            hints.gtkApplicationId = windowText(display, w, m_connection->gtkApplicationId, m_connection->utf8String);
        if (!hints.kdeDesktopFile)
            hints.kdeDesktopFile = windowText(display, w, m_connection->kdeDesktopFile, m_connection->utf8String);
        if (!hints.wmClassClass) {
            XClassHint hint{};
            if (XGetClassHint(display, w, &hint)) {
                hints.wmClassInstance = QString::fromLocal8Bit(hint.res_name);
                hints.wmClassClass = QString::fromLocal8Bit(hint.res_class);
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
    }
    if (!pid)
        return std::nullopt;
    if (*pid == QCoreApplication::applicationPid())
        return RunningApplication{*pid, OrvixBundleIdentifiers::current(), QCoreApplication::applicationName()};
    RunningApplication application{*pid, std::nullopt, hints.wmClassClass};
    if (const auto desktopId = desktopIdForWindow(hints, m_installed))
        application.bundleIdentifier = ApplicationIdentifiers::bundleIdentifierForDesktopId(*desktopId);
    return application;
}

std::optional<RunningApplication> X11ActiveApplicationMonitor::frontmostApplication()
{
    std::optional<RunningApplication> front = readFrontmostApplication();
    takeQueuedEventsLater();
    return front;
}

std::optional<RunningApplication> X11ActiveApplicationMonitor::application(qint64 pid)
{
    std::optional<RunningApplication> found = findApplication(pid);
    takeQueuedEventsLater();
    return found;
}

std::optional<RunningApplication> X11ActiveApplicationMonitor::readFrontmostApplication()
{
    Display* display = m_connection->display;
    if (!display)
        return std::nullopt;
    if (auto active = x11::cardinalProperty(display, m_connection->root, m_connection->activeWindow, XA_WINDOW);
        active && *active != 0)
        return identify(*active);
    // No window manager: the window holding the keyboard focus is the one in front.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == m_connection->root)
        return std::nullopt;
    return identify(focus);
}

std::optional<quint64> X11ActiveApplicationMonitor::frontmostWindow()
{
    Display* display = m_connection->display;
    if (!display)
        return std::nullopt;
    std::optional<quint64> front;
    if (auto active = x11::cardinalProperty(display, m_connection->root, m_connection->activeWindow, XA_WINDOW);
        active && *active != 0) {
        front = quint64(*active);
    } else {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        // The focus may sit on a child of the application's window; the window itself is the target.
        if (focus != None && focus != PointerRoot && focus != m_connection->root) {
            const QList<Window> chain = x11::windowAndAncestors(display, focus);
            if (!chain.isEmpty())
                front = quint64(chain.last());
        }
    }
    takeQueuedEventsLater();
    return front;
}

std::optional<RunningApplication> X11ActiveApplicationMonitor::findApplication(qint64 pid)
{
    Display* display = m_connection->display;
    if (pid == QCoreApplication::applicationPid())
        return RunningApplication{pid, OrvixBundleIdentifiers::current(), QCoreApplication::applicationName()};
    if (!display)
        return std::nullopt;
    if (auto front = readFrontmostApplication(); front && front->processIdentifier == pid)
        return front;
    // The managed windows when a window manager lists them, else the root's children.
    QList<unsigned long> windows = windowList(display, m_connection->root, m_connection->clientList);
    if (windows.isEmpty()) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, m_connection->root, &root, &parent, &children, &count) && children) {
            for (unsigned int i = 0; i < count; ++i)
                windows.append(children[i]);
            XFree(children);
        }
    }
    for (unsigned long window : windows) {
        if (x11::cardinalProperty(display, Window(window), m_connection->pid, XA_CARDINAL)
            == static_cast<unsigned long>(pid))
            return identify(window);
    }
    return std::nullopt;
}

QList<RunningApplication> X11ActiveApplicationMonitor::runningApplications()
{
    Display* display = m_connection->display;
    if (!display)
        return {};
    // Only what the window manager manages: the root's other children are menus, tooltips and helpers.
    QList<RunningApplication> applications;
    QSet<qint64> seen;
    for (unsigned long window : windowList(display, m_connection->root, m_connection->clientList)) {
        std::optional<RunningApplication> application = identify(window);
        if (!application || seen.contains(application->processIdentifier))
            continue;
        seen.insert(application->processIdentifier);
        applications.append(*application);
    }
    takeQueuedEventsLater();
    return applications;
}

} // namespace orvix
