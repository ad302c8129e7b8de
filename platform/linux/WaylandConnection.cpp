/*
 * Keeps one Wayland connection alive and turns its callbacks into Qt signals and simple getters.
 * connectTo() binds the globals through the registry listener, then a socket notifier drives
 * readEvents(), which dispatches to the listeners that fill Globals. All connection state sits in
 * that one struct, whose address the listeners hold, so a reconnection replaces it whole. Failures
 * found while reading or in a round trip end in noteLoss(), which tells the owners of dependent
 * objects before the display goes.
 */
#include "WaylandConnection.h"
#include "WaylandEvents.h"

#include <QByteArray>
#include <QHash>
#include <QSocketNotifier>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include <poll.h>

#include "virtual-keyboard-unstable-v1-client.h"
#include "wayland-client.h"
#include "wlr-data-control-unstable-v1-client.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client.h"

namespace orvix {

// Owns every proxy bound here and the display itself. The registry and toplevel listeners get its
// raw address as their data, so it must stay in place for as long as those proxies exist.
struct WaylandConnection::Globals {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* dataControl = nullptr;
    zwp_virtual_keyboard_manager_v1* virtualKeyboard = nullptr;
    zwlr_foreign_toplevel_manager_v1* toplevels = nullptr;
    // Each toplevel's state as last made whole by its done event, and what has come since.
    struct Toplevel {
        // Told apart from every other window of the connection's life, and from X windows' ids (below 2^32).
        quint64 number = 0;
        QString applicationId;
        bool activated = false;
        QString pendingApplicationId;
        bool pendingActivated = false;
    };
    // Holds the handles not yet closed; whichever are left are destroyed with the struct.
    QHash<zwlr_foreign_toplevel_handle_v1*, Toplevel> windows;
    // The first window gets 4294967296, the next 4294967297. Numbers are not reused within a
    // connection, but a reconnection starts the count again.
    quint64 nextWindowNumber = quint64(1) << 32;
    // Told when the activated window or its application id changes.
    std::function<void()> activationChanged;
    // The activated window and its id as last told.
    std::pair<quint64, QString> activated;
    // Tells only real changes: a done event that leaves the same window and id activated is
    // silent. With no window activated the pair is 0 and an empty id, so a switch can be told
    // twice, once when the old window gives up its state and once when the new one takes it.
    void noteActivation()
    {
        std::pair<quint64, QString> now;
        for (const Toplevel& window : std::as_const(windows)) {
            if (window.activated)
                now = {window.number, window.applicationId};
        }
        if (now == activated)
            return;
        // Stored before the call, so that a listener asking activatedWindow() already gets the new
        // number.
        activated = now;
        if (activationChanged)
            activationChanged();
    }
    std::unique_ptr<QSocketNotifier> notifier;
    // The loss has been told.
    bool lost = false;

    ~Globals()
    {
        // The notifier watches the display's file descriptor, so it goes before the disconnection
        // closes it. The proxies follow, and the display is last because they all belong to it.
        notifier.reset();
        for (auto it = windows.keyBegin(); it != windows.keyEnd(); ++it)
            zwlr_foreign_toplevel_handle_v1_destroy(*it);
        if (toplevels)
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(toplevels));
        if (dataControl)
            zwlr_data_control_manager_v1_destroy(dataControl);
        // The manager's interface has no destructor request: the proxy alone goes.
        if (virtualKeyboard)
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(virtualKeyboard));
        if (seat)
            wl_seat_destroy(seat);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }
};

namespace {

struct WaylandToplevelListener {
    using Globals = WaylandConnection::Globals;
    static Globals* globals(void* data) { return static_cast<Globals*>(data); }
    // libwayland aborts on a null entry in a listener, so events of no interest here still need an
    // empty handler.
    static void title(void*, zwlr_foreign_toplevel_handle_v1*, const char*) { }
    static void applicationId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* id)
    {
        // Only the pending half changes here; readers see the new id once done() has copied it.
        globals(data)->windows[handle].pendingApplicationId = QString::fromUtf8(id);
    }
    static void outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) { }
    static void outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) { }
    static void state(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states)
    {
        // The array is the window's full list of states, so starting from false is what clears the
        // flag when the activated state is no longer listed.
        bool activated = false;
        const auto* values = static_cast<const uint32_t*>(states->data);
        // The array's size is in bytes: 8 bytes hold two states.
        for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
            activated = activated || values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
        globals(data)->windows[handle].pendingActivated = activated;
    }
    static void done(void* data, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto& window = globals(data)->windows[handle];
        // The pending values stay after the copy, since the compositor sends only what changed: a
        // later done that follows a state event alone still finds the application id here.
        window.applicationId = window.pendingApplicationId;
        window.activated = window.pendingActivated;
        globals(data)->noteActivation();
    }
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1* handle)
    {
        // Removed before the handle is destroyed, so that ~Globals() does not destroy it a second
        // time, and before noteActivation(), so that closing the activated window reports none.
        globals(data)->windows.remove(handle);
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        globals(data)->noteActivation();
    }
    static void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) { }
};

const zwlr_foreign_toplevel_handle_v1_listener waylandToplevelHandleListener{&WaylandToplevelListener::title,
    &WaylandToplevelListener::applicationId, &WaylandToplevelListener::outputEnter,
    &WaylandToplevelListener::outputLeave, &WaylandToplevelListener::state, &WaylandToplevelListener::done,
    &WaylandToplevelListener::closed, &WaylandToplevelListener::parent};

void waylandToplevelAnnounced(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
{
    auto* globals = static_cast<WaylandConnection::Globals*>(data);
    // The entry is made before any event of the handle arrives, which gives it its number; the
    // handlers then find it by handle.
    globals->windows.insert(handle, {globals->nextWindowNumber++, {}, false, {}, false});
    // The window's details follow its announcement at once, and events of a proxy without a
    // listener are dropped.
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &waylandToplevelHandleListener, data);
}

void waylandToplevelsFinished(void* data, zwlr_foreign_toplevel_manager_v1*)
{
    // The compositor sends no new windows after this. Those already known keep their handles until
    // closed, which is why offersForeignToplevels() also looks at the windows.
    auto* globals = static_cast<WaylandConnection::Globals*>(data);
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(globals->toplevels));
    globals->toplevels = nullptr;
}

const zwlr_foreign_toplevel_manager_v1_listener waylandToplevelManagerListener{
    &waylandToplevelAnnounced, &waylandToplevelsFinished};

struct WaylandRegistryBinder {
    // Called once for each global the compositor announces. A bind may not ask for a higher
    // version than the one announced, hence the minimums: a manager announced at 1 is bound at 1,
    // one at 5 no higher than the limit given.
    static void added(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
    {
        auto* globals = static_cast<WaylandConnection::Globals*>(data);
        // The first seat announced wins; later ones are passed over.
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat) {
            globals->seat = static_cast<wl_seat*>(
                wl_registry_bind(registry, name, &wl_seat_interface, std::min<uint32_t>(version, 1)));
        } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
            // Version 2 brings the primary selection; the clipboard needs no more than 1.
            globals->dataControl = static_cast<zwlr_data_control_manager_v1*>(wl_registry_bind(
                registry, name, &zwlr_data_control_manager_v1_interface, std::min<uint32_t>(version, 2)));
        } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
            globals->virtualKeyboard = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        } else if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0) {
            globals->toplevels = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
                registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min<uint32_t>(version, 3)));
            // Attached in the same handler as the bind, so that the windows announced in reply
            // find a listener.
            zwlr_foreign_toplevel_manager_v1_add_listener(globals->toplevels, &waylandToplevelManagerListener, globals);
        }
    }
    static void removed(void*, wl_registry*, uint32_t) { }
};

const wl_registry_listener waylandRegistryListener{&WaylandRegistryBinder::added, &WaylandRegistryBinder::removed};

} // namespace

WaylandConnection::WaylandConnection(const QString& displayName, QObject* parent)
    : QObject(parent)
    , m_displayName(displayName)
    , m_globals(std::make_unique<Globals>())
{
    // A failure is not reported here: isConnected() shows it, and reconnect() can try again later.
    connectTo(displayName);
}

bool WaylandConnection::connectTo(const QString& displayName)
{
    // Without a name libwayland would fall back to its default socket, so an unset variable ends
    // the attempt here.
    if (displayName.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    const QByteArray name = displayName.toLocal8Bit();
    m_globals->display = wl_display_connect(displayName.isEmpty() ? nullptr : name.constData());
    if (!m_globals->display)
        return false;
    m_globals->registry = wl_display_get_registry(m_globals->display);
    wl_registry_add_listener(m_globals->registry, &waylandRegistryListener, m_globals.get());
    // The second round trip brings the windows' first state, announced once the manager is bound.
    if (wl_display_roundtrip(m_globals->display) < 0 || wl_display_roundtrip(m_globals->display) < 0) {
        // Drops the half-made connection; with no display left, isConnected() is false. lost() is
        // not emitted, as this connection was never announced.
        m_globals = std::make_unique<Globals>();
        return false;
    }
    // Set only after the round trips, so the windows' first state is recorded without a signal; it
    // is read through the getters.
    m_globals->activationChanged = [this] { emit activationChanged(); };
    m_globals->notifier
        = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_globals->display), QSocketNotifier::Read);
    connect(m_globals->notifier.get(), &QSocketNotifier::activated, this, &WaylandConnection::readEvents);
    return true;
}

bool WaylandConnection::reconnect()
{
    if (isConnected())
        return true;
    // Told first, should the failure not have been read yet: the objects made on the old display go before it.
    if (m_globals->display)
        noteLoss();
    // A fresh struct also clears the lost flag, which would otherwise keep readEvents() from
    // reading the new connection.
    m_globals = std::make_unique<Globals>();
    if (!connectTo(m_displayName))
        return false;
    emit reconnected();
    return true;
}

void WaylandConnection::noteLoss()
{
    // The flag is set before the signal goes out, so a slot that runs into the failure again does
    // not cause a second one.
    if (std::exchange(m_globals->lost, true))
        return;
    // A closed socket stays readable and would wake the event loop without end. The notifier is
    // only disabled, not deleted, because its own activated signal may be what led here.
    if (m_globals->notifier)
        m_globals->notifier->setEnabled(false);
    emit lost();
}

// Defined here because the unique pointer needs the complete Globals to delete it.
WaylandConnection::~WaylandConnection() = default;

bool WaylandConnection::isConnected() const
{
    // A display's error is permanent, so once false this stays false until a reconnection. It can
    // turn false before lost() has been emitted.
    return m_globals->display && wl_display_get_error(m_globals->display) == 0;
}

wl_display* WaylandConnection::display() const
{
    return m_globals->display;
}

wl_seat* WaylandConnection::seat() const
{
    // Not tied to isConnected(), unlike the two managers: after a failure the old seat is still
    // returned until the connection is replaced.
    return m_globals->seat;
}

zwlr_data_control_manager_v1* WaylandConnection::dataControlManager() const
{
    return isConnected() ? m_globals->dataControl : nullptr;
}

zwp_virtual_keyboard_manager_v1* WaylandConnection::virtualKeyboardManager() const
{
    return isConnected() ? m_globals->virtualKeyboard : nullptr;
}

QString WaylandConnection::activatedApplicationId() const
{
    for (const Globals::Toplevel& window : std::as_const(m_globals->windows)) {
        if (window.activated)
            return window.applicationId;
    }
    return {};
}

quint64 WaylandConnection::activatedWindow() const
{
    // Taken from the last noted activation, so it is 0 when no window is activated.
    return m_globals->activated.first;
}

bool WaylandConnection::offersForeignToplevels() const
{
    return isConnected() && (m_globals->toplevels != nullptr || !m_globals->windows.isEmpty());
}

void WaylandConnection::flush()
{
    if (!isConnected())
        return;
    wl_display_flush(m_globals->display);
    // Listeners run inside this call, and so may the slots of lost(): callers must check
    // isConnected() again afterwards.
    readEvents();
}

void WaylandConnection::sendRequests()
{
    if (isConnected())
        wl_display_flush(m_globals->display);
}

bool WaylandConnection::roundTrip()
{
    if (!isConnected())
        return false;
    // Dispatches the default queue while waiting, so listeners can run before it returns.
    const bool done = wl_display_roundtrip(m_globals->display) >= 0;
    if (!done)
        noteLoss();
    return done;
}

bool WaylandConnection::roundTripQuietly()
{
    if (!isConnected())
        return false;
    // A queue of its own holds the sync alone: the events read meanwhile wait on the default queue.
    wl_event_queue* queue = wl_display_create_queue(m_globals->display);
    // A new proxy inherits the queue of the one it is made from. The wrapper lets the sync
    // callback be born on the private queue without moving the display's own events there.
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(m_globals->display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
    wl_callback* callback = wl_display_sync(wrapped);
    wl_proxy_wrapper_destroy(wrapped);
    bool done = false;
    // Static because libwayland keeps the pointer to the listener, not a copy.
    static const wl_callback_listener listener{
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(callback, &listener, &done);
    bool failed = false;
    // Blocks until the callback fires. The failure check ends the loop when the connection breaks,
    // as the callback would then never come.
    while (!done && !failed)
        failed = wl_display_dispatch_queue(m_globals->display, queue) < 0;
    // The callback goes before its queue, and before the local flag it points to goes out of
    // scope.
    wl_callback_destroy(callback);
    wl_event_queue_destroy(queue);
    if (failed)
        noteLoss();
    // Events for the default queue may have been read from the socket, which the notifier no longer tells.
    else
        QMetaObject::invokeMethod(this, &WaylandConnection::readEvents, Qt::QueuedConnection);
    return !failed;
}

void WaylandConnection::readEvents()
{
    wl_display* display = m_globals->display;
    // A read queued by roundTripQuietly() can arrive after the loss, or after a reconnection that
    // failed and left no display.
    if (!display || m_globals->lost)
        return;
    if (wl_display_get_error(display) != 0 || !dispatchWaylandEventsNow(display))
        noteLoss();
}

bool dispatchWaylandEventsNow(wl_display* display)
{
    // Reading can be prepared only while the queue is empty, so events already queued are handed
    // out first. Once prepared, the read must be either carried out or cancelled.
    while (wl_display_prepare_read(display) != 0)
        wl_display_dispatch_pending(display);
    wl_display_flush(display);
    pollfd ready{wl_display_get_fd(display), POLLIN, 0};
    // A timeout of 0 makes this a mere check. A hang-up also counts as ready, so the read that
    // follows is what discovers that the compositor has gone.
    if (::poll(&ready, 1, 0) > 0)
        wl_display_read_events(display);
    else
        wl_display_cancel_read(display);
    if (wl_display_dispatch_pending(display) < 0)
        return false;
    // What the listeners asked for (a keyboard once the seat has one) goes now: the socket may say nothing more
    // until it has gone, and nothing else would send it.
    wl_display_flush(display);
    // Catches an error recorded by the read or by the last flush, which the dispatch result alone
    // may not show.
    return wl_display_get_error(display) == 0;
}

} // namespace orvix
