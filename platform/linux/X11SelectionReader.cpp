#include "X11SelectionReader.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QPromise>
#include <QSet>

#include <poll.h>

#include <cstdlib>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace orvix {

namespace {

// A single format larger than this is left out rather than held in memory.
constexpr qsizetype maximumFormatBytes = 64 * 1024 * 1024;

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
XcbReply<T> xcbReply(T* reply)
{
    return XcbReply<T>(reply, &std::free);
}

} // namespace

// The reader's X connection and its requestor window; used on the reader's thread only.
struct X11SelectionReader::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_window_t window = 0;
    quint32 resourceIdMask = 0;
    QHash<QByteArray, xcb_atom_t> atoms;
    QByteArray display;
    // XFixes tells of every claim of a selection, an owner's new claim of a selection it held already among them;
    // each selection's claims are counted from the connection's opening. None without the extension.
    std::optional<uint8_t> xfixesNotify;
    QHash<xcb_atom_t, quint64> claims;
    // The count of claims at which a selection was set aside.
    QHash<xcb_atom_t, quint64> asideAt;

    ~Connection()
    {
        if (connection)
            xcb_disconnect(connection);
    }

    bool open()
    {
        if (connection)
            return !xcb_connection_has_error(connection);
        if (display.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
            return false;
        int screenNumber = 0;
        connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
        if (xcb_connection_has_error(connection))
            return false;
        const xcb_setup_t* setup = xcb_get_setup(connection);
        resourceIdMask = setup->resource_id_mask;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        root = screens.data->root;
        createWindow();
        watchClaims();
        return true;
    }

    void watchClaims()
    {
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_xfixes_id);
        if (!extension || !extension->present)
            return;
        // The client's version must be told before any other request of the extension.
        std::free(xcb_xfixes_query_version_reply(connection,
            xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
        const uint32_t mask = XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE;
        for (const xcb_atom_t selection : {xcb_atom_t(XCB_ATOM_PRIMARY), atom("CLIPBOARD")})
            xcb_xfixes_select_selection_input(connection, root, selection, mask);
        xfixesNotify = uint8_t(extension->first_event + XCB_XFIXES_SELECTION_NOTIFY);
        xcb_flush(connection);
    }

    // Counts a claim; every event read goes through here, whichever wait reads it.
    void note(const xcb_generic_event_t* event)
    {
        if (xfixesNotify && (event->response_type & ~0x80) == *xfixesNotify)
            ++claims[reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event)->selection];
    }

    // Counts every claim the server made before this call: its events precede the reply of a request sent now.
    void catchUpWithClaims()
    {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        while (xcb_generic_event_t* raw = xcb_poll_for_event(connection)) {
            note(raw);
            std::free(raw);
        }
    }

    void setAside(Selection which)
    {
        if (!open() || !xfixesNotify)
            return;
        catchUpWithClaims();
        const xcb_atom_t selection = which == Selection::clipboard ? atom("CLIPBOARD") : xcb_atom_t(XCB_ATOM_PRIMARY);
        asideAt.insert(selection, claims.value(selection));
    }

    bool isSetAside(xcb_atom_t selection)
    {
        const auto aside = asideAt.constFind(selection);
        if (aside == asideAt.constEnd())
            return false;
        catchUpWithClaims();
        return *aside == claims.value(selection);
    }

    // A fresh requestor window: an owner that answers after a read gave up writes to a window that is gone.
    void createWindow()
    {
        if (window)
            xcb_destroy_window(connection, window);
        window = xcb_generate_id(connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, -10, -10, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        xcb_flush(connection);
    }

    xcb_atom_t atom(const QByteArray& name)
    {
        if (const auto found = atoms.constFind(name); found != atoms.constEnd())
            return *found;
        auto reply = xcbReply(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr));
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        atoms.insert(name, value);
        return value;
    }

    QByteArray atomName(xcb_atom_t value)
    {
        auto reply = xcbReply(xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, value), nullptr));
        if (!reply)
            return {};
        return QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
    }

    // The next event that `wanted` accepts (others are dropped), or none at the deadline.
    template <typename Predicate>
    XcbReply<xcb_generic_event_t> waitForEvent(Predicate wanted, QDeadlineTimer deadline)
    {
        while (!xcb_connection_has_error(connection)) {
            while (xcb_generic_event_t* raw = xcb_poll_for_event(connection)) {
                auto event = xcbReply(raw);
                note(event.get());
                if (wanted(event.get()))
                    return event;
            }
            if (deadline.hasExpired())
                break;
            pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
            poll(&descriptor, 1, int(std::max<qint64>(1, deadline.remainingTime())));
        }
        return xcbReply<xcb_generic_event_t>(nullptr);
    }

    struct Property {
        xcb_atom_t type = XCB_ATOM_NONE;
        QByteArray data;
    };

    // Reads and deletes our window's property.
    std::optional<Property> takeProperty(xcb_atom_t property)
    {
        Property result;
        uint32_t offset = 0;
        for (;;) {
            auto reply = xcbReply(xcb_get_property_reply(connection,
                xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, 1 << 20),
                nullptr));
            if (!reply)
                return std::nullopt;
            result.type = reply->type;
            const int length = xcb_get_property_value_length(reply.get());
            result.data.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
            if (result.data.size() > maximumFormatBytes)
                return std::nullopt;
            if (reply->bytes_after == 0)
                break;
            offset += uint32_t(length / 4);
        }
        xcb_delete_property(connection, window, property);
        xcb_flush(connection);
        return result;
    }

    // The selection converted to `target`; nothing when the owner refused or did not answer in time.
    std::optional<Property> convert(xcb_atom_t selection, xcb_atom_t target, QDeadlineTimer deadline)
    {
        const xcb_atom_t property = atom("ORVIX_SELECTION");
        xcb_delete_property(connection, window, property);
        xcb_convert_selection(connection, window, selection, target, property, XCB_CURRENT_TIME);
        xcb_flush(connection);
        const auto notify = waitForEvent(
            [&](xcb_generic_event_t* event) {
                if ((event->response_type & ~0x80) != XCB_SELECTION_NOTIFY)
                    return false;
                const auto* selectionNotify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
                return selectionNotify->requestor == window && selectionNotify->selection == selection
                    && selectionNotify->target == target;
            },
            deadline);
        if (!notify) {
            createWindow();
            return std::nullopt;
        }
        if (reinterpret_cast<xcb_selection_notify_event_t*>(notify.get())->property == XCB_ATOM_NONE)
            return std::nullopt;
        std::optional<Property> first = takeProperty(property);
        if (!first || first->type != atom("INCR"))
            return first;
        // Large data comes in pieces: each is written to the property once we have deleted the one before,
        // and an empty piece ends it.
        Property whole;
        for (;;) {
            const auto piece = waitForEvent(
                [&](xcb_generic_event_t* event) {
                    if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
                        return false;
                    const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
                    return change->window == window && change->atom == property
                        && change->state == XCB_PROPERTY_NEW_VALUE;
                },
                deadline);
            if (!piece) {
                createWindow();
                return std::nullopt;
            }
            std::optional<Property> next = takeProperty(property);
            if (!next)
                return std::nullopt;
            if (next->data.isEmpty())
                return whole;
            whole.type = next->type;
            whole.data.append(next->data);
            if (whole.data.size() > maximumFormatBytes)
                return std::nullopt;
        }
    }

    std::optional<xcb_window_t> windowProperty(xcb_window_t of, xcb_atom_t property)
    {
        auto reply = xcbReply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, of, property, XCB_ATOM_WINDOW, 0, 1), nullptr));
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            return std::nullopt;
        return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    }

    std::optional<quint32> cardinalProperty(xcb_window_t of, xcb_atom_t property)
    {
        auto reply = xcbReply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, of, property, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            return std::nullopt;
        return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    }

    // The window and its ancestors below the root, nearest first (a window manager reparents its clients).
    QList<xcb_window_t> windowAndAncestors(xcb_window_t of)
    {
        QList<xcb_window_t> chain;
        for (int depth = 0; of != 0 && of != root && depth < 32; ++depth) {
            chain.append(of);
            auto tree = xcbReply(xcb_query_tree_reply(connection, xcb_query_tree(connection, of), nullptr));
            if (!tree)
                break;
            of = tree->parent;
        }
        return chain;
    }

    // The process behind a window: its own _NET_WM_PID, its client leader's, or its nearest ancestor's.
    std::optional<quint32> processOf(xcb_window_t of)
    {
        const xcb_atom_t pid = atom("_NET_WM_PID");
        QList<xcb_window_t> candidates{of};
        if (const auto leader = windowProperty(of, atom("WM_CLIENT_LEADER")))
            candidates.append(*leader);
        candidates.append(windowAndAncestors(of));
        for (const xcb_window_t candidate : candidates) {
            if (const auto value = cardinalProperty(candidate, pid); value && *value != 0)
                return value;
        }
        return std::nullopt;
    }

    // The active window (the window manager's word, else the keyboard focus).
    std::optional<xcb_window_t> activeWindow()
    {
        if (const auto active = windowProperty(root, atom("_NET_ACTIVE_WINDOW")); active && *active != 0)
            return active;
        auto focus = xcbReply(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == root)
            return std::nullopt;
        return focus->focus;
    }

    bool ownerIsFocusedApplication(xcb_window_t owner)
    {
        const std::optional<xcb_window_t> active = activeWindow();
        if (!active)
            return false;
        // Every resource one X client makes carries that client's base in the bits outside the mask.
        const auto clientOf = [this](xcb_window_t window) { return window & ~resourceIdMask; };
        if (clientOf(owner) == clientOf(*active))
            return true;
        // The focus may be on a frame or on a child window of the application: compare its windows' clients.
        for (const xcb_window_t window : windowAndAncestors(*active)) {
            if (clientOf(owner) == clientOf(window))
                return true;
        }
        const std::optional<quint32> ownerProcess = processOf(owner);
        return ownerProcess && ownerProcess == processOf(*active);
    }

    static std::optional<QString> mimeTypeFor(const QByteArray& target)
    {
        if (target == "UTF8_STRING")
            return QStringLiteral("text/plain");
        // Other targets are conversions (TARGETS, TIMESTAMP, MULTIPLE…) or legacy names of the text.
        if (!target.contains('/'))
            return std::nullopt;
        return QString::fromLatin1(target);
    }

    std::optional<Content> read(Selection which, bool allFormats, QDeadlineTimer deadline)
    {
        if (!open())
            return std::nullopt;
        const xcb_atom_t selection = which == Selection::clipboard ? atom("CLIPBOARD") : xcb_atom_t(XCB_ATOM_PRIMARY);
        auto owner = xcbReply(
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
        if (!owner || owner->owner == XCB_NONE || isSetAside(selection))
            return std::nullopt;
        Content content;
        content.ownerIsFocusedApplication = ownerIsFocusedApplication(owner->owner);
        QList<xcb_atom_t> targets;
        if (allFormats) {
            const std::optional<Property> offered = convert(selection, atom("TARGETS"), deadline);
            if (!offered)
                return std::nullopt;
            const auto* values = reinterpret_cast<const xcb_atom_t*>(offered->data.constData());
            for (qsizetype i = 0; i < offered->data.size() / qsizetype(sizeof(xcb_atom_t)); ++i)
                targets.append(values[i]);
        } else {
            targets.append(atom("UTF8_STRING"));
        }
        QSet<QString> taken;
        for (const xcb_atom_t target : targets) {
            const std::optional<QString> mimeType = mimeTypeFor(atomName(target));
            if (!mimeType || taken.contains(*mimeType))
                continue;
            const std::optional<Property> data = convert(selection, target, deadline);
            if (deadline.hasExpired())
                return std::nullopt;
            if (!data)
                continue;
            taken.insert(*mimeType);
            content.formats.append({*mimeType, data->data});
        }
        // Text offered only in the old Latin-1 form.
        if (!taken.contains(QStringLiteral("text/plain")) && (targets.contains(XCB_ATOM_STRING) || !allFormats)) {
            if (const std::optional<Property> data = convert(selection, XCB_ATOM_STRING, deadline))
                content.formats.append({QStringLiteral("text/plain"), QString::fromLatin1(data->data).toUtf8()});
            else if (deadline.hasExpired())
                return std::nullopt;
        }
        return content;
    }
};

X11SelectionReader::X11SelectionReader(QByteArray display) : m_connection(std::make_shared<Connection>())
{
    m_connection->display = std::move(display);
    m_thread.setMaxThreadCount(1);
    // The connection belongs to the thread for good. Opened at once, so that claims count from here on.
    m_thread.setExpiryTimeout(-1);
    m_thread.start([connection = m_connection] { connection->open(); });
}

X11SelectionReader::~X11SelectionReader()
{
    // Every read ends by its deadline.
    m_thread.waitForDone();
}

QFuture<std::optional<SelectionReader::Content>> X11SelectionReader::read(
    Selection selection, bool allFormats, std::chrono::milliseconds deadline)
{
    auto promise = std::make_shared<QPromise<std::optional<Content>>>();
    QFuture<std::optional<Content>> future = promise->future();
    promise->start();
    const QDeadlineTimer until(deadline);
    m_thread.start([promise, connection = m_connection, selection, allFormats, until] {
        // A read that waited in line past its deadline is not started.
        promise->addResult(until.hasExpired() ? std::nullopt : connection->read(selection, allFormats, until));
        promise->finish();
    });
    return future;
}

QFuture<void> X11SelectionReader::setAside(Selection selection)
{
    // On the reading thread, in line with the reads.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    m_thread.start([promise, connection = m_connection, selection] {
        connection->setAside(selection);
        promise->finish();
    });
    return future;
}

} // namespace orvix
