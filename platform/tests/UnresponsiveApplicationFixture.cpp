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
#include <utility>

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

    // Each request is taken and left unanswered. The root's children are watched, as readers make their requestor
    // windows there, and so is its property that the caller turns (UnresponsiveApplication::tick()): the server
    // tells of both in the order it carried them out, so the turns counted at a request and at its requestor's
    // end are those the server had carried out by then, however late this process or its caller reads them.
    const xcb_atom_t tickAtom = internTestAtom(connection, "ORVIX_TEST_TICK");
    const uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &rootEvents);
    xcb_flush(connection);
    int ticks = 0;
    QHash<xcb_window_t, int> requestors;
    int requests = 0;
    // A probe's request for the clipboard, from a connection of its own, until the owner has taken it.
    xcb_connection_t* probe = nullptr;
    xcb_window_t probeWindow = XCB_NONE;
    QSocketNotifier events(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
    QObject::connect(&events, &QSocketNotifier::activated, [&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const int type = event->response_type & ~0x80;
            if (type == XCB_SELECTION_REQUEST) {
                const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
                const int number = ++requests;
                if (probe && request->requestor == probeWindow) {
                    sayUnresponsive(QStringLiteral("probe %1").arg(number));
                    xcb_disconnect(std::exchange(probe, nullptr));
                    probeWindow = XCB_NONE;
                }
                sayUnresponsive(QStringLiteral("selection request %1 at %2").arg(number).arg(ticks));
                requestors.insert(request->requestor, number);
            } else if (type == XCB_DESTROY_NOTIFY) {
                const auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
                if (requestors.contains(destroyed->window)) {
                    sayUnresponsive(
                        QStringLiteral("requestor gone %1 at %2").arg(requestors.take(destroyed->window)).arg(ticks));
                }
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (change->window == screen->root && change->atom == tickAtom)
                    ++ticks;
            }
            std::free(event);
        }
    });

    // "probe" on standard input: a request for the clipboard from another X client. The server hands the owner
    // its requests in the order it carried them out, so the probe's number tells how many others came first.
    QByteArray input;
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            commands.setEnabled(false);
            return;
        }
        input.append(buffer, got);
        for (qsizetype end = input.indexOf('\n'); end >= 0; end = input.indexOf('\n')) {
            const QByteArray command = input.left(end);
            input.remove(0, end + 1);
            if (command != "probe" || probe)
                continue;
            probe = xcb_connect(nullptr, nullptr);
            if (xcb_connection_has_error(probe)) {
                xcb_disconnect(std::exchange(probe, nullptr));
                sayUnresponsive(QStringLiteral("probe failed"));
                continue;
            }
            const xcb_screen_t* probeScreen = xcb_setup_roots_iterator(xcb_get_setup(probe)).data;
            probeWindow = xcb_generate_id(probe);
            xcb_create_window(probe, XCB_COPY_FROM_PARENT, probeWindow, probeScreen->root, -10, -10, 1, 1, 0,
                XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
            xcb_convert_selection(probe, probeWindow, internTestAtom(probe, "CLIPBOARD"),
                internTestAtom(probe, "UTF8_STRING"), internTestAtom(probe, "ORVIX_PROBE"), XCB_CURRENT_TIME);
            xcb_flush(probe);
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
