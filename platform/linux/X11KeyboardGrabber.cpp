#include "X11KeyboardGrabber.h"

#include "dictation/GlobalShortcut.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QSocketNotifier>

// Xlib defines macros (Bool, None, Status…) that clash with Qt; it is included last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

Q_LOGGING_CATEGORY(keyboardGrabLog, "com.brentavox.orvix.KeyboardGrab")

namespace orvix {

struct X11KeyboardGrabber::Connection {
    Display* display = nullptr;
    Window window = 0;
    std::unique_ptr<QSocketNotifier> events;
    // The grab held now (0: none) and who its keys go to.
    quint64 holder = 0;
    quint64 nextGrab = 1;
    std::function<void(const GrabbedKeyEvent&)> onKey;

    ~Connection()
    {
        end(holder);
        events.reset();
        if (display)
            XCloseDisplay(display);
    }

    bool open(const QString& name)
    {
        if (display)
            return true;
        if (name.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
            return false;
        const QByteArray displayName = name.toLocal8Bit();
        display = XOpenDisplay(name.isEmpty() ? nullptr : displayName.constData());
        if (!display)
            return false;
        // Off every screen, so it is never seen; input-only windows take no drawing. Override-redirect keeps the
        // window manager from placing or focusing it.
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.event_mask = KeyPressMask | KeyReleaseMask;
        window = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
            CWOverrideRedirect | CWEventMask, &attributes);
        events = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
        QObject::connect(events.get(), &QSocketNotifier::activated, [this] { dispatch(); });
        return true;
    }

    bool grab()
    {
        // A grab needs a viewable window: mapped (at once, being override-redirect) before it is asked for.
        XMapWindow(display, window);
        XSync(display, False);
        const int status = XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (status != GrabSuccess) {
            // AlreadyGrabbed (1): another client holds the keyboard; GrabNotViewable (3); GrabFrozen (4).
            qCWarning(keyboardGrabLog) << "The keyboard could not be grabbed, status" << status;
            XUnmapWindow(display, window);
            XFlush(display);
        }
        // XSync may have read events into Xlib's queue, where the socket notifier never sees them.
        QMetaObject::invokeMethod(
            events.get(), [this] { dispatch(); }, Qt::QueuedConnection);
        return status == GrabSuccess;
    }

    void end(quint64 grab)
    {
        if (!display || grab == 0 || holder != grab)
            return;
        holder = 0;
        onKey = {};
        XUngrabKeyboard(display, CurrentTime);
        XUnmapWindow(display, window);
        // A round trip, not a flush: keys that another connection synthesizes next (a paste right after a panel
        // gives the keyboard back) must reach the focused window, and the server may read that connection first.
        XSync(display, False);
        QMetaObject::invokeMethod(
            events.get(), [this] { dispatch(); }, Qt::QueuedConnection);
    }

    static quint64 modifiersOf(unsigned int state)
    {
        quint64 modifiers = 0;
        if (state & ShiftMask)
            modifiers |= GlobalShortcut::shift;
        if (state & ControlMask)
            modifiers |= GlobalShortcut::control;
        if (state & Mod1Mask)
            modifiers |= GlobalShortcut::option;
        if (state & Mod4Mask)
            modifiers |= GlobalShortcut::command;
        return modifiers;
    }

    void dispatch()
    {
        while (display && XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if ((event.type != KeyPress && event.type != KeyRelease) || holder == 0)
                continue;
            const GrabbedKeyEvent key{.keysym = quint32(XLookupKeysym(&event.xkey, 0)),
                .modifiers = modifiersOf(event.xkey.state),
                .down = event.type == KeyPress};
            // A copy: the recorder may end its grab, or start another, from inside.
            const std::function<void(const GrabbedKeyEvent&)> receiver = onKey;
            if (receiver)
                receiver(key);
        }
    }
};

namespace {

class X11KeyboardGrab final : public KeyboardGrabber::Grab {
public:
    X11KeyboardGrab(std::weak_ptr<X11KeyboardGrabber::Connection> connection, quint64 id)
        : m_connection(std::move(connection))
        , m_id(id)
    {
    }
    ~X11KeyboardGrab() override { release(); }

    void release() override
    {
        if (const auto connection = m_connection.lock())
            connection->end(m_id);
    }
    bool isHeld() const override
    {
        const auto connection = m_connection.lock();
        return connection && connection->holder == m_id;
    }

private:
    std::weak_ptr<X11KeyboardGrabber::Connection> m_connection;
    quint64 m_id;
};

} // namespace

X11KeyboardGrabber::X11KeyboardGrabber(QString display)
    : m_display(std::move(display))
    , m_connection(std::make_shared<Connection>())
{
}

X11KeyboardGrabber::~X11KeyboardGrabber() = default;

std::unique_ptr<KeyboardGrabber::Grab> X11KeyboardGrabber::grabKeyboard(
    std::function<void(const GrabbedKeyEvent&)> onKey)
{
    if (!m_connection->open(m_display))
        return nullptr;
    // A newer grab takes the keyboard over from an older one of ours.
    m_connection->end(m_connection->holder);
    if (!m_connection->grab())
        return nullptr;
    const quint64 id = m_connection->nextGrab++;
    m_connection->holder = id;
    m_connection->onKey = std::move(onKey);
    return std::make_unique<X11KeyboardGrab>(m_connection, id);
}

} // namespace orvix
