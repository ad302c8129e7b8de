#include "X11CompositingManagerWatch.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cstdlib>
#include <optional>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace orvix {

namespace {

Q_LOGGING_CATEGORY(compositingLog, "com.brentavox.orvix.Compositing")

} // namespace

struct X11CompositingManagerWatch::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_atom_t selection = XCB_ATOM_NONE;
    uint8_t notifyEvent = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Connection()
    {
        notifier.reset();
        if (connection)
            xcb_disconnect(connection);
    }
};

X11CompositingManagerWatch::X11CompositingManagerWatch(QString display, QObject* parent)
    : CompositingManagerWatch(parent)
{
    // Qt drawing through a Wayland compositor, which always composites, whatever an Xwayland display says.
    if (display.isEmpty() && qGuiApp && QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto watch = std::make_unique<Connection>();
    int screenNumber = 0;
    const QByteArray name = display.toLocal8Bit();
    watch->connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (xcb_connection_has_error(watch->connection))
        return; // no X display: a Wayland session, whose compositor composites
    const xcb_setup_t* setup = xcb_get_setup(watch->connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return;
    const xcb_window_t root = screens.data->root;

    const QByteArray atomName = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(watch->connection,
        xcb_intern_atom(watch->connection, 0, uint16_t(atomName.size()), atomName.constData()), nullptr);
    watch->selection = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(watch->connection, &xcb_xfixes_id);
    if (watch->selection == XCB_ATOM_NONE || !extension || !extension->present) {
        qCWarning(compositingLog) << "No XFixes: the compositing manager is taken as running";
        return;
    }
    std::free(xcb_xfixes_query_version_reply(watch->connection,
        xcb_xfixes_query_version(watch->connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
    // Listening before reading the owner: a change between the two comes as an event after the reply.
    xcb_xfixes_select_selection_input(watch->connection, root, watch->selection,
        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    watch->notifyEvent = uint8_t(extension->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        watch->connection, xcb_get_selection_owner(watch->connection, watch->selection), nullptr);
    m_running = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    qCInfo(compositingLog) << (m_running ? "A compositing manager runs" : "No compositing manager runs");

    watch->notifier
        = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(watch->connection), QSocketNotifier::Read);
    connect(watch->notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    m_connection = std::move(watch);
    // Events the owner's reply brought with it are already queued and would wake no notifier.
    readEvents();
}

X11CompositingManagerWatch::~X11CompositingManagerWatch() = default;

void X11CompositingManagerWatch::readEvents()
{
    if (!m_connection)
        return;
    std::optional<bool> latest;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection->connection)) {
        if ((event->response_type & ~0x80) == m_connection->notifyEvent) {
            const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
            if (notify->selection == m_connection->selection)
                latest = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER
                    && notify->owner != XCB_WINDOW_NONE;
        }
        std::free(event);
    }
    if (xcb_connection_has_error(m_connection->connection)) {
        // The display went away: nothing more will be told, and nothing is drawn there either.
        qCWarning(compositingLog) << "The X connection of the compositing watch was lost";
        m_connection.reset();
        return;
    }
    if (!latest || *latest == m_running)
        return;
    m_running = *latest;
    qCInfo(compositingLog) << (m_running ? "A compositing manager started" : "The compositing manager stopped");
    emit runningChanged(m_running);
}

} // namespace orvix
