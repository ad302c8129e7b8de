#include "FutureWithin.h"
#include "Pasteboard.h"
#include "SelectionReader.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <qpa/qplatformnativeinterface.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace orvix {

namespace {

// Content whose every read by another application is reported; our own reads are left out by the owner.
class FetchNotingMimeData final : public QMimeData {
public:
    explicit FetchNotingMimeData(std::function<void()> onFetch) : m_onFetch(std::move(onFetch)) { }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        m_onFetch();
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    std::function<void()> m_onFetch;
};

// The X server's time now, read on a connection of its own: the time stamp of a property change on a window
// that only this connection knows. Qt's own way to ask hands out the stamp of an earlier ask's change when its
// event loop has not turned since, which is a time from before whatever happened meanwhile.
class ServerClock {
public:
    ServerClock()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        if (!screen)
            return;
        m_window = xcb_generate_id(m_connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        const QByteArray name = QByteArrayLiteral("_ORVIX_SERVER_CLOCK");
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()), nullptr);
        if (atom) {
            m_property = atom->atom;
            free(atom);
        }
    }
    ~ServerClock() { xcb_disconnect(m_connection); }
    ServerClock(const ServerClock&) = delete;
    ServerClock& operator=(const ServerClock&) = delete;

    std::optional<quint32> now()
    {
        if (xcb_connection_has_error(m_connection) || m_property == XCB_NONE)
            return std::nullopt;
        // Appending nothing changes nothing but is still announced, with the server's time.
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, m_property, XCB_ATOM_INTEGER, 32, 0, nullptr);
        xcb_flush(m_connection);
        while (xcb_generic_event_t* event = xcb_wait_for_event(m_connection)) {
            const bool stamp = (event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY;
            const quint32 time = stamp ? reinterpret_cast<xcb_property_notify_event_t*>(event)->time : 0;
            free(event);
            if (stamp)
                return time;
        }
        return std::nullopt;
    }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_property = XCB_NONE;
};

// On X11 Qt takes the clipboard at the time of the last X event it has handled, and the X server refuses a
// take at a time before the selection's last change: after another program has copied something since (a
// text editor, on the user's Ctrl+C) and Qt has not heard of it yet, the take would do nothing while Qt still
// reported the clipboard as its own, and the paste that follows would find no owner to fetch the text from.
// Qt's clock is brought up to the server's first, at the cost of one round trip.
std::optional<quint32> readServerClock()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    static ServerClock clock;
    return clock.now();
}

void bringClipboardClockToServerTime(const std::optional<quint32>& now)
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!native || !screen || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // The platform hands every function out under one type; this one takes the screen and an X time stamp.
    using SetTime = void (*)(QScreen*, quint32);
    const auto setTime = reinterpret_cast<SetTime>(
        reinterpret_cast<void (*)()>(native->nativeResourceFunctionForScreen(QByteArrayLiteral("setapptime"))));
    if (now && setTime)
        setTime(screen, *now);
}

// Whether the X server names a window of this process's own connection as the clipboard's owner. Qt counts
// the clipboard as its own once it has asked for it, even when the server ignored the take (one stamped
// before the selection's last change), and goes on doing so, as no clear undoes a take that never was: the
// other applications then find no owner, or another one, and a paste would insert nothing or someone else's
// text. Without X11 there is nobody else to ask.
bool serverNamesUsAsClipboardOwner()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return false;
    static const xcb_atom_t clipboard = [connection] {
        xcb_intern_atom_reply_t* atom
            = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 9, "CLIPBOARD"), nullptr);
        const xcb_atom_t value = atom ? atom->atom : xcb_atom_t(XCB_NONE);
        free(atom);
        return value;
    }();
    if (clipboard == XCB_NONE)
        return false;
    xcb_get_selection_owner_reply_t* reply
        = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_NONE);
    free(reply);
    if (owner == XCB_NONE)
        return false;
    // The ids of a connection's windows all carry its resource base.
    const xcb_setup_t* setup = xcb_get_setup(connection);
    return (owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

// The windows the paste key went to: the one with the input focus, and the active window where the window manager
// names one of another X client (one that focused a frame of its own). None where no client's window has the keyboard
// (no focus, the pointer's root, a root window), and then no read is told from another. Under XWayland a Wayland
// window's focus is no X window's: mutter then focuses a hidden window of its own, so that its client, which carries
// our X selection over to its Wayland clients, is the one the key went to.
QList<xcb_window_t> keyboardTargetWindows()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return {};
    const xcb_setup_t* setup = xcb_get_setup(connection);
    QList<xcb_window_t> roots;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it))
        roots.append(it.data->root);
    const auto clientsWindow = [&](xcb_window_t window) {
        return window != XCB_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT && !roots.contains(window);
    };
    xcb_get_input_focus_reply_t* focus
        = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t focused = focus ? focus->focus : xcb_window_t(XCB_NONE);
    free(focus);
    if (!clientsWindow(focused) || roots.isEmpty())
        return {};
    QList<xcb_window_t> windows{focused};
    static const xcb_atom_t activeWindow = [connection] {
        const char name[] = "_NET_ACTIVE_WINDOW";
        xcb_intern_atom_reply_t* atom
            = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof(name) - 1, name), nullptr);
        const xcb_atom_t value = atom ? atom->atom : xcb_atom_t(XCB_NONE);
        free(atom);
        return value;
    }();
    if (activeWindow == XCB_NONE)
        return windows;
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, roots.first(), activeWindow, XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (property && property->format == 32 && xcb_get_property_value_length(property) >= 4) {
        const auto active = *static_cast<const xcb_window_t*>(xcb_get_property_value(property));
        if (clientsWindow(active) && (active & ~setup->resource_id_mask) != (focused & ~setup->resource_id_mask))
            windows.append(active);
    }
    free(property);
    return windows;
}

// The process of the X client that made `window`, as the server knows it (X-Resource 1.2's client ids): nothing for
// a client on another machine, or a server without the extension. Asked by hand, as the extension's own binding is
// one library more for one request.
std::optional<qint64> processOfWindowsClient(xcb_window_t window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection) || window == XCB_NONE)
        return std::nullopt;
    static xcb_extension_t resource{"X-Resource", 0};
    const xcb_query_extension_reply_t* present = xcb_get_extension_data(connection, &resource);
    if (!present || !present->present)
        return std::nullopt;
    constexpr uint8_t queryClientIds = 4;
    constexpr uint32_t localClientProcessMask = 1u << 1;
    // The request's head (filled in by xcb), the number of client specifications, and the one: a resource of the
    // client, and what is asked of it.
    struct {
        uint8_t majorOpcode;
        uint8_t minorOpcode;
        uint16_t length;
        uint32_t specifications;
        uint32_t client;
        uint32_t mask;
    } request{0, 0, 0, 1, window, localClientProcessMask};
    static_assert(sizeof(request) == 16);
    iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof(request);
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    const xcb_protocol_request_t protocol{2, &resource, queryClientIds, 0};
    const unsigned int sequence = xcb_send_request(connection, XCB_REQUEST_CHECKED, parts + 2, &protocol);
    xcb_generic_error_t* error = nullptr;
    auto* reply = static_cast<uint8_t*>(xcb_wait_for_reply(connection, sequence, &error));
    free(error);
    if (!reply)
        return std::nullopt;
    const auto done = qScopeGuard([reply] { free(reply); });
    // A reply of 32 bytes and 4 for every unit its length names: the number of ids, then each id's specification,
    // its value's length in bytes and the value.
    const auto word = [reply](std::size_t offset) {
        uint32_t value = 0;
        std::memcpy(&value, reply + offset, sizeof(value));
        return value;
    };
    const std::size_t size = 32 + std::size_t(word(4)) * 4;
    const uint32_t ids = word(8);
    std::size_t offset = 32;
    for (uint32_t i = 0; i < ids && offset + 12 <= size; ++i) {
        const uint32_t mask = word(offset + 4);
        const uint32_t length = word(offset + 8);
        if (offset + 12 + std::size_t(length) > size)
            break;
        if (mask == localClientProcessMask && length == 4)
            return qint64(word(offset + 12));
        offset += 12 + (std::size_t(length) + 3) / 4 * 4;
    }
    return std::nullopt;
}

} // namespace

// The selection request Qt is answering now, for the read it hands our data to: Qt asks the data of the request's
// handling, which a native event filter sees just before. The next event, or the next turn of the event loop, ends it.
class QtPasteboard::SelectionRequests final : public QAbstractNativeEventFilter {
public:
    SelectionRequests() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~SelectionRequests() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    SelectionRequests(const SelectionRequests&) = delete;
    SelectionRequests& operator=(const SelectionRequests&) = delete;

    // The requestor window of the request being answered; nothing outside one (this process's own reads).
    std::optional<quint32> requestor() const { return m_requestor; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) {
            m_requestor.reset();
            return false;
        }
        m_requestor = reinterpret_cast<xcb_selection_request_event_t*>(event)->requestor;
        const quint64 request = ++m_request;
        QMetaObject::invokeMethod(
            &m_context,
            [this, request] {
                if (request == m_request)
                    m_requestor.reset();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QObject m_context;
    std::optional<quint32> m_requestor;
    quint64 m_request = 0;
};

QtPasteboard::QtPasteboard(QObject* parent) : QtPasteboard(nullptr, parent) { }

QtPasteboard::QtPasteboard(SelectionReader* reader, QObject* parent)
    : Pasteboard(parent)
    , m_reader(reader)
    , m_clientProcess(&processOfWindowsClient)
{
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            clipboardChanged();
    });
    // What another application held before we started is no change.
    if (m_reader && !ownsContent())
        readForeignContent(false);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 && x11->connection() && !xcb_connection_has_error(x11->connection())) {
            m_resourceMask = xcb_get_setup(x11->connection())->resource_id_mask;
            m_requests = std::make_unique<SelectionRequests>();
        }
    }
}

QtPasteboard::~QtPasteboard() = default;

void QtPasteboard::stopReadingForeignContent()
{
    m_reader = nullptr;
    // A read on its way is dropped.
    ++m_foreignGeneration;
    m_foreign.reset();
}

void QtPasteboard::notePasteKeySent()
{
    m_pasteKeyFor = m_writeGeneration;
    m_targetClients.clear();
    m_targetProcesses.clear();
    if (!m_requests)
        return;
    // Whoever read the text before anyone was asked to paste it reads every new selection at once.
    for (quint32 client : std::exchange(m_readersBeforeKey, {}))
        noteClipboardManager(client);
    for (xcb_window_t window : keyboardTargetWindows()) {
        m_targetClients.append(window & ~m_resourceMask);
        if (const std::optional<qint64> process = m_clientProcess ? m_clientProcess(window) : std::nullopt)
            m_targetProcesses.append(*process);
    }
}

void QtPasteboard::noteClipboardManager(quint32 client)
{
    m_clipboardManagers.removeAll(client);
    m_clipboardManagers.append(client);
    // A client's resource base passes to a later client once it has gone: only the latest few are kept.
    if (m_clipboardManagers.size() > remembersClipboardManagers)
        m_clipboardManagers.removeFirst();
}

void QtPasteboard::noteRead(quint64 generation, bool pasteFollows)
{
    if (m_ownReads > 0 || generation != m_writeGeneration)
        return;
    const std::optional<quint32> requestor = m_requests ? m_requests->requestor() : std::nullopt;
    if (pasteFollows && generation == m_pasteKeyFor) {
        noteFetch(requestor);
        return;
    }
    if (!requestor)
        return;
    const quint32 client = *requestor & ~m_resourceMask;
    // Nobody has been asked to paste this yet, nor a restored clipboard: what reads it at once is a clipboard
    // manager (a read of a restore long after is a paste of the user's own, by anyone).
    if (pasteFollows) {
        if (!m_readersBeforeKey.contains(client))
            m_readersBeforeKey.append(client);
    } else if (m_writtenAt.isValid() && m_writtenAt.elapsed() < managerReadWindow.count()) {
        noteClipboardManager(client);
    }
}

void QtPasteboard::clipboardChanged()
{
    if (!m_reader || ownsContent()) {
        // A read of content that is no longer there is dropped.
        ++m_foreignGeneration;
        m_foreign.reset();
        noteChange();
        return;
    }
    readForeignContent(true);
}

void QtPasteboard::readForeignContent(bool announce)
{
    const quint64 generation = ++m_foreignGeneration;
    auto* watcher = new QFutureWatcher<std::optional<SelectionReader::Content>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, announce] {
        watcher->deleteLater();
        if (generation != m_foreignGeneration)
            return;
        m_foreign.reset();
        const QFuture<std::optional<SelectionReader::Content>> future = watcher->future();
        const std::optional<SelectionReader::Content> content
            = future.resultCount() > 0 ? future.result() : std::nullopt;
        if (content) {
            Item item;
            for (const SelectionReader::Format& format : content->formats)
                item.representations.append({format.mimeType, format.data});
            if (!item.representations.isEmpty())
                m_foreign = item;
        }
        if (announce)
            noteChange();
    });
    watcher->setFuture(m_reader->read(SelectionReader::Selection::clipboard, true, foreignReadDeadline));
}

void QtPasteboard::noteChange()
{
    ++m_changeCount;
    emit changed();
}

void QtPasteboard::noteFetch(std::optional<quint32> requestor)
{
    if (m_ownReads > 0 || m_fetched)
        return;
    if (requestor && !m_targetClients.isEmpty() && !isTargetsRead(*requestor))
        return;
    m_fetched = true;
    emit lastWriteWasFetched();
}

bool QtPasteboard::isTargetsRead(quint32 requestor) const
{
    // Toolkits read through hidden windows of their own, which carry their client's resource base all the same.
    const quint32 client = requestor & ~m_resourceMask;
    if (m_targetClients.contains(client))
        return true;
    // Some programs read on an X connection of their own (one per thread, or one for the clipboard alone), a client
    // of its own in the same process. A clipboard manager slower than the key is another process, even the first
    // time it is seen.
    if (!m_targetProcesses.isEmpty()) {
        if (const std::optional<qint64> process = m_clientProcess ? m_clientProcess(requestor) : std::nullopt)
            return m_targetProcesses.contains(*process);
    }
    // Where the server names no processes, only the clipboard managers seen so far are told from the target.
    return !m_clipboardManagers.contains(client);
}

std::optional<QString> QtPasteboard::plainText() const
{
    if (m_reader && !ownsContent()) {
        if (m_foreign) {
            for (const Representation& r : m_foreign->representations) {
                if (r.typeIdentifier == QLatin1String("text/plain"))
                    return QString::fromUtf8(r.data);
            }
        }
        return std::nullopt;
    }
    ++m_ownReads;
    const auto done = qScopeGuard([this] { --m_ownReads; });
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

QList<Pasteboard::Item> QtPasteboard::items() const
{
    if (m_reader && !ownsContent())
        return m_foreign ? QList<Item>{*m_foreign} : QList<Item>{};
    ++m_ownReads;
    const auto done = qScopeGuard([this] { --m_ownReads; });
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || data->formats().isEmpty())
        return {};
    // X11 has a single item per selection, offered in several formats.
    Item item;
    for (const QString& format : data->formats()) {
        const QByteArray bytes = data->data(format);
        if (!bytes.isNull())
            item.representations.append({format, bytes});
    }
    return {item};
}

bool QtPasteboard::writeText(const QString& text)
{
    m_fetched = false;
    const quint64 generation = ++m_writeGeneration;
    // The clipboard keeps the data after this pasteboard has gone (until something else is copied), and
    // another application may still fetch it then.
    m_readersBeforeKey.clear();
    auto* data = new FetchNotingMimeData([self = QPointer<QtPasteboard>(this), generation] {
        if (self)
            self->noteRead(generation, true);
    });
    data->setText(text);
    const qint64 before = m_changeCount;
    bringClipboardClockToServerTime(m_serverTime ? m_serverTime() : readServerClock());
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    if (m_changeCount == before)
        noteChange();
    return ownsContent();
}

bool QtPasteboard::writePrimaryText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return false;
    // The target's read of the primary selection is the fetch of the paste it was written for.
    const quint64 generation = m_writeGeneration;
    auto* data = new FetchNotingMimeData([self = QPointer<QtPasteboard>(this), generation] {
        if (self)
            self->noteRead(generation, true);
    });
    data->setText(text);
    bringClipboardClockToServerTime(m_serverTime ? m_serverTime() : readServerClock());
    clipboard->setMimeData(data, QClipboard::Selection);
    if (!clipboard->ownsSelection())
        return false;
    m_primaryText = text;
    return true;
}

void QtPasteboard::releasePrimaryText()
{
    const std::optional<QString> written = std::exchange(m_primaryText, std::nullopt);
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Another application's selection made since stays.
    if (!written || !clipboard->ownsSelection())
        return;
    ++m_ownReads;
    const auto done = qScopeGuard([this] { --m_ownReads; });
    const QMimeData* data = clipboard->mimeData(QClipboard::Selection);
    if (data && data->text() == *written)
        clipboard->clear(QClipboard::Selection);
}

bool QtPasteboard::writeItems(const QList<Item>& items)
{
    const quint64 generation = ++m_writeGeneration;
    m_readersBeforeKey.clear();
    const qint64 before = m_changeCount;
    // A clear is a take of the selection as well (by no window), refused at an old time just the same.
    bringClipboardClockToServerTime(m_serverTime ? m_serverTime() : readServerClock());
    if (items.isEmpty()) {
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    } else {
        // Its reads teach which clients are clipboard managers.
        auto* data = new FetchNotingMimeData([self = QPointer<QtPasteboard>(this), generation] {
            if (self)
                self->noteRead(generation, false);
        });
        for (const Item& item : items) {
            for (const Representation& r : item.representations)
                data->setData(r.typeIdentifier, r.data);
        }
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
        m_writtenAt.start();
    }
    if (m_changeCount == before)
        noteChange();
    return items.isEmpty() || ownsContent();
}

bool QtPasteboard::ownsContent() const
{
    // Qt's word, checked with the X server's (one round trip): reads then answer with what the clipboard
    // holds after an ignored take, not with our text.
    return QGuiApplication::clipboard()->ownsClipboard() && serverNamesUsAsClipboardOwner();
}

QCoro::Task<std::optional<Pasteboard::PrimarySelection>> QtPasteboard::primarySelection(
    std::chrono::milliseconds deadline)
{
    // Without a reader nothing tells who holds the selection, so it is never taken for the focused
    // application's: a stale highlight elsewhere must not pass for what the user is working on.
    if (!m_reader)
        co_return std::nullopt;
    QCoro::Task<std::optional<std::optional<SelectionReader::Content>>> reading
        = awaitFutureWithin(m_reader->read(SelectionReader::Selection::primary, false, deadline), deadline);
    const std::optional<std::optional<SelectionReader::Content>> read = co_await std::move(reading);
    if (!read || !*read)
        co_return std::nullopt;
    for (const SelectionReader::Format& format : (*read)->formats) {
        if (format.mimeType == QLatin1String("text/plain"))
            co_return PrimarySelection{QString::fromUtf8(format.data), (*read)->ownerIsFocusedApplication};
    }
    co_return std::nullopt;
}

void QtPasteboard::setPrimarySelectionAside()
{
    // Without a reader the primary selection is never read.
    if (m_reader)
        m_reader->setAside(SelectionReader::Selection::primary);
}

} // namespace orvix
