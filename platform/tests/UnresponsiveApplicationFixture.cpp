#include "UnresponsiveApplicationFixture.h"
#include "PrivateXDisplay.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QHash>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>
#include <xcb/xcb.h>

namespace orvix::test {

namespace {

void sayUnresponsive(const QString& line)
{
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

// Takes every call on the accessibility bus and answers none.
class SilentAccessible final : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        sayUnresponsive(QStringLiteral("call ") + message.interface() + QLatin1Char('.') + message.member());
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

} // namespace

int runUnresponsiveApplicationFixture()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 2;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 100, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const uint32_t pid = uint32_t(QCoreApplication::applicationPid());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, internTestAtom(connection, "_NET_WM_PID"),
        XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(connection, window);
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    xcb_set_selection_owner(connection, window, internTestAtom(connection, "CLIPBOARD"), XCB_CURRENT_TIME);
    xcb_set_selection_owner(connection, window, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
    xcb_flush(connection);

    // Each request is taken and left unanswered; the requestor's window is watched to tell when its reader
    // gave up on it.
    QHash<xcb_window_t, int> requestors;
    int requests = 0;
    QSocketNotifier events(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
    QObject::connect(&events, &QSocketNotifier::activated, [&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const int type = event->response_type & ~0x80;
            if (type == XCB_SELECTION_REQUEST) {
                const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
                requestors.insert(request->requestor, ++requests);
                const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(connection, request->requestor, XCB_CW_EVENT_MASK, &mask);
                xcb_flush(connection);
                sayUnresponsive(QStringLiteral("selection request %1").arg(requests));
            } else if (type == XCB_DESTROY_NOTIFY) {
                const auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
                if (requestors.contains(destroyed->window))
                    sayUnresponsive(QStringLiteral("requestor gone %1").arg(requestors.take(destroyed->window)));
            }
            std::free(event);
        }
    });

    const QDBusMessage address
        = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
            QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty())
        return 3;
    QDBusConnection bus
        = QDBusConnection::connectToBus(address.arguments().first().toString(), QStringLiteral("accessibility"));
    SilentAccessible silent;
    if (!bus.isConnected() || !bus.registerVirtualObject(QStringLiteral("/"), &silent, QDBusConnection::SubPath))
        return 4;
    // Joins the desktop's applications, as a toolkit does for its application.
    QDBusMessage embed = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
        QStringLiteral("/org/a11y/atspi/accessible/root"), QStringLiteral("org.a11y.atspi.Socket"),
        QStringLiteral("Embed"));
    QDBusArgument plug;
    plug.beginStructure();
    plug << bus.baseService() << QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"));
    plug.endStructure();
    embed << QVariant::fromValue(plug);
    if (bus.call(embed).type() != QDBusMessage::ReplyMessage)
        return 5;
    sayUnresponsive(QStringLiteral("ready"));
    const int result = QCoreApplication::exec();
    xcb_disconnect(connection);
    return result;
}

} // namespace orvix::test
