#include "WaylandPasteboard.h"

#include "FutureWithin.h"
#include "WaylandConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QPointer>
#include <QPromise>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "wayland-client.h"
#include "wlr-data-control-unstable-v1-client.h"

namespace orvix {

// A format asked for through a pipe, read up to its limit.
struct WaylandPipe {
    QString mimeType;
    int fd = -1;
    qsizetype limit = 0;
};

// What came through the pipes: each format read whole, and those that went past their limit.
struct WaylandPipesRead {
    QList<Pasteboard::Representation> formats;
    QStringList overLimit;
};

struct WaylandPasteboard::Reading {
    quint64 generation = 0;
    QFuture<WaylandPipesRead> future;
    bool announce = false;
};

namespace {

using WaylandPipes = QList<WaylandPipe>;

// The names the desktop's clients ask for UTF-8 text by: Wayland's, and X11's as XWayland passes them on.
const QStringList& waylandTextMimeTypes()
{
    static const QStringList types{QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain"),
        QStringLiteral("UTF8_STRING"), QStringLiteral("TEXT"), QStringLiteral("STRING")};
    return types;
}

struct WaylandOfferFormats {
    QStringList mimeTypes;
};

void waylandOfferAnnounced(void* data, zwlr_data_control_offer_v1*, const char* mimeType)
{
    static_cast<WaylandOfferFormats*>(data)->mimeTypes.append(QString::fromUtf8(mimeType));
}

const zwlr_data_control_offer_v1_listener waylandOfferListener{&waylandOfferAnnounced};

void destroyWaylandOffer(zwlr_data_control_offer_v1* offer)
{
    if (!offer)
        return;
    delete static_cast<WaylandOfferFormats*>(zwlr_data_control_offer_v1_get_user_data(offer));
    zwlr_data_control_offer_v1_destroy(offer);
}

// Asks the offer for each format through a pipe of its own; the read ends come back, the write ends are the
// owner's alone once the requests are sent.
WaylandPipes receiveFormats(zwlr_data_control_offer_v1* offer, const QList<std::pair<QString, qsizetype>>& formats)
{
    WaylandPipes pipes;
    for (const auto& [mimeType, limit] : formats) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            continue;
        zwlr_data_control_offer_v1_receive(offer, mimeType.toUtf8().constData(), ends[1]);
        ::close(ends[1]);
        pipes.append({mimeType, ends[0], limit});
    }
    return pipes;
}

// Reads every pipe to its end at once (a source may write them in any order), all of them within the deadline; a
// format not read whole is left out, one longer than its limit noted as such. Closes the pipes.
WaylandPipesRead readPipes(const WaylandPipes& pipes, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    WaylandPipesRead read;
    QList<QByteArray> data(pipes.size());
    QList<pollfd> open;
    QList<qsizetype> which;
    for (qsizetype i = 0; i < pipes.size(); ++i) {
        open.append({pipes[i].fd, POLLIN, 0});
        which.append(i);
    }
    QList<bool> whole(pipes.size(), false);
    while (!open.isEmpty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(open.data(), nfds_t(open.size()), int(left.count())) <= 0)
            break;
        for (qsizetype k = open.size() - 1; k >= 0; --k) {
            if (!open[k].revents)
                continue;
            const qsizetype i = which[k];
            char buffer[65536];
            const ssize_t count = ::read(open[k].fd, buffer, sizeof buffer);
            if (count < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            bool done = count <= 0;
            whole[i] = count == 0;
            if (count > 0) {
                // Room for the whole limit at once: growing by doubling would copy a large format several times
                // over, and an allocator that keeps freed blocks a while (or a heap without remapping) would hold
                // every copy. Pages not written stay unused.
                if (data[i].capacity() == 0)
                    data[i].reserve(pipes[i].limit + 1);
                data[i].append(buffer, qsizetype(count));
                if (data[i].size() > pipes[i].limit) {
                    // Not kept, and no more read: an endless source would otherwise fill the memory.
                    read.overLimit.append(pipes[i].mimeType);
                    data[i].clear();
                    done = true;
                }
            }
            if (done) {
                open.removeAt(k);
                which.removeAt(k);
            }
        }
    }
    for (qsizetype i = 0; i < pipes.size(); ++i) {
        ::close(pipes[i].fd);
        if (!whole[i])
            continue;
        if (data[i].size() < data[i].capacity() / 2)
            data[i].squeeze();
        read.formats.append({pipes[i].mimeType, data[i]});
    }
    return read;
}

QFuture<WaylandPipesRead> readPipesInBackground(WaylandPipes pipes, std::chrono::milliseconds deadline)
{
    QPromise<WaylandPipesRead> promise;
    QFuture<WaylandPipesRead> future = promise.future();
    std::thread([promise = std::move(promise), pipes, deadline]() mutable {
        promise.start();
        promise.addResult(readPipes(pipes, deadline));
        promise.finish();
    }).detach();
    return future;
}

// Hands our data to a reader on a thread of its own: a reader that reads slowly, or never, holds up nothing.
// A reader that went away makes the write fail with EPIPE, not end the process.
void writeInBackground(int fd, QByteArray data)
{
    std::thread([fd, data] {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        qsizetype written = 0;
        while (written < data.size()) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd ready{fd, POLLOUT, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, int(left.count())) <= 0)
                break;
            const ssize_t count = ::write(fd, data.constData() + written, size_t(data.size() - written));
            if (count < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (count <= 0)
                break;
            written += count;
        }
        ::close(fd);
    }).detach();
}

// Which of an offer's formats a restore needs, each with the most read of it before a paste asks for it. Text once
// (ours is offered again under every name), one picture (a source offers each conversion it can make), X11's
// bookkeeping targets never; what is larger than its first limit waits until a restore needs it.
QList<std::pair<QString, qsizetype>> formatsToRead(const QStringList& offered)
{
    QList<std::pair<QString, qsizetype>> formats;
    for (const QString& type : waylandTextMimeTypes()) {
        if (offered.contains(type)) {
            formats.append({type, WaylandPasteboard::textFormatLimit});
            break;
        }
    }
    static const QStringList bookkeeping{QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"),
        QStringLiteral("TIMESTAMP"), QStringLiteral("SAVE_TARGETS")};
    const QString png = QStringLiteral("image/png");
    bool picture = false;
    for (const QString& type : offered) {
        if (waylandTextMimeTypes().contains(type) || bookkeeping.contains(type))
            continue;
        if (type.startsWith(QLatin1String("image/"))) {
            if (picture || (type != png && offered.contains(png)))
                continue;
            picture = true;
        }
        formats.append({type, WaylandPasteboard::eagerFormatLimit});
    }
    return formats;
}

bool isWaylandTextType(const char* mimeType)
{
    return waylandTextMimeTypes().contains(QString::fromUtf8(mimeType));
}

} // namespace

// Our sources' events and the paste key's round trip's, on a queue of their own that a thread of its own reads and
// answers. Qt reads the X clipboard by waiting on the main thread for its owner, and where an X window of ours has
// the keyboard that owner is the compositor's bridge to the Wayland selection, which is ours: a source answered on
// the main thread answered only after Qt had given up (five seconds, with nothing pasted). What a source offers is
// here under the mutex, by source; everything else of the pasteboard stays the main thread's, told in order.
struct WaylandPasteboard::Answering {
    using Offered = QList<std::pair<QString, QByteArray>>;
    struct Source {
        quint64 id = 0;
        Offered offered;
    };

    WaylandPasteboard* owner = nullptr;
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    // The manager and the display as proxies of the queue: what is made through them is the queue's from the start.
    zwlr_data_control_manager_v1* manager = nullptr;
    wl_display* displayOnQueue = nullptr;
    int wake[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    std::thread thread;
    std::mutex mutex;
    QHash<zwlr_data_control_source_v1*, Source> sources;
    QHash<wl_callback*, quint64> roundTrips;

    Answering(WaylandPasteboard& pasteboard, wl_display* connection, zwlr_data_control_manager_v1* dataControl)
        : owner(&pasteboard)
        , display(connection)
        , queue(wl_display_create_queue(connection))
    {
        manager = static_cast<zwlr_data_control_manager_v1*>(wl_proxy_create_wrapper(dataControl));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(manager), queue);
        displayOnQueue = static_cast<wl_display*>(wl_proxy_create_wrapper(connection));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(displayOnQueue), queue);
        if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0)
            thread = std::thread([this] { run(); });
    }
    // After stop(), and after every object of the queue has gone.
    ~Answering()
    {
        stop();
        wl_proxy_wrapper_destroy(manager);
        wl_proxy_wrapper_destroy(displayOnQueue);
        wl_event_queue_destroy(queue);
        for (int end : wake) {
            if (end >= 0)
                ::close(end);
        }
    }
    // Ends the thread: once it returns, no listener of the queue runs until the next start.
    void stop()
    {
        if (!thread.joinable())
            return;
        stopping = true;
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(wake[1], &byte, 1);
        thread.join();
    }
    void run()
    {
        pollfd ready[2] = {{wl_display_get_fd(display), POLLIN, 0}, {wake[0], POLLIN, 0}};
        while (!stopping) {
            while (wl_display_prepare_read_queue(display, queue) != 0) {
                if (wl_display_dispatch_queue_pending(display, queue) < 0)
                    return tellConnection();
            }
            ready[0].revents = ready[1].revents = 0;
            if (::poll(ready, 2, -1) <= 0 || ready[1].revents || !(ready[0].revents & POLLIN)) {
                wl_display_cancel_read(display);
                if (ready[0].revents & (POLLERR | POLLHUP))
                    return tellConnection();
                continue;
            }
            if (wl_display_read_events(display) < 0 || wl_display_dispatch_queue_pending(display, queue) < 0)
                return tellConnection();
            // What came for the main thread's queue was read here, and the socket will not tell the main thread.
            tellConnection();
        }
    }
    // The main thread reads what is queued for it, and learns of a failure.
    void tellConnection()
    {
        tell([](WaylandPasteboard& pasteboard) { pasteboard.m_connection.flush(); });
    }
    // Hands the news to the main thread, behind what was told before.
    template <typename News>
    void tell(News news)
    {
        WaylandPasteboard* pasteboard = owner;
        QMetaObject::invokeMethod(
            pasteboard, [pasteboard, news] { news(*pasteboard); }, Qt::QueuedConnection);
    }

    // The main thread's, before the source is offered. The ids are the process's, so that an object's address taken
    // again by a later one, of this connection or the next, never passes for it.
    static quint64 nextId()
    {
        static quint64 last = 0;
        return ++last;
    }
    quint64 add(zwlr_data_control_source_v1* source, const Offered& offered)
    {
        const quint64 id = nextId();
        const std::lock_guard lock(mutex);
        sources.insert(source, {id, offered});
        return id;
    }
    quint64 add(wl_callback* callback)
    {
        const quint64 id = nextId();
        const std::lock_guard lock(mutex);
        roundTrips.insert(callback, id);
        return id;
    }
    // The main thread's, before the object goes.
    void remove(zwlr_data_control_source_v1* source)
    {
        const std::lock_guard lock(mutex);
        sources.remove(source);
    }
    void remove(wl_callback* callback)
    {
        const std::lock_guard lock(mutex);
        roundTrips.remove(callback);
    }
    // The thread's: the object's id, none once the main thread has let it go.
    std::optional<quint64> idOf(zwlr_data_control_source_v1* source)
    {
        const std::lock_guard lock(mutex);
        const auto it = sources.constFind(source);
        return it == sources.constEnd() ? std::nullopt : std::optional<quint64>(it->id);
    }
    std::optional<quint64> idOf(wl_callback* callback)
    {
        const std::lock_guard lock(mutex);
        const auto it = roundTrips.constFind(callback);
        return it == roundTrips.constEnd() ? std::nullopt : std::optional<quint64>(*it);
    }

    // The listeners, on the thread.
    static void sourceSend(void* data, zwlr_data_control_source_v1* source, const char* mimeType, int32_t fd)
    {
        auto* self = static_cast<Answering*>(data);
        const QString type = QString::fromUtf8(mimeType);
        QByteArray bytes;
        std::optional<quint64> id;
        {
            const std::lock_guard lock(self->mutex);
            if (const auto it = self->sources.constFind(source); it != self->sources.constEnd()) {
                id = it->id;
                for (const auto& [offeredType, offeredData] : it->offered) {
                    if (offeredType == type)
                        bytes = offeredData;
                }
            }
        }
        writeInBackground(fd, bytes);
        if (id && isWaylandTextType(mimeType))
            self->tell([source, id = *id](WaylandPasteboard& pasteboard) { pasteboard.ownTextRead(source, id); });
    }
    static void sourceCancelled(void* data, zwlr_data_control_source_v1* source)
    {
        auto* self = static_cast<Answering*>(data);
        if (const std::optional<quint64> id = self->idOf(source))
            self->tell(
                [source, id = *id](WaylandPasteboard& pasteboard) { pasteboard.ownSourceCancelled(source, id); });
    }
    static void roundTripDone(void* data, wl_callback* callback, uint32_t)
    {
        auto* self = static_cast<Answering*>(data);
        if (const std::optional<quint64> id = self->idOf(callback))
            self->tell([callback, id = *id](
                           WaylandPasteboard& pasteboard) { pasteboard.pasteKeyRoundTripBack(callback, id); });
    }
    static void markerDone(void* data, wl_callback* callback, uint32_t)
    {
        auto* self = static_cast<Answering*>(data);
        if (const std::optional<quint64> id = self->idOf(callback))
            self->tell([callback, id = *id](WaylandPasteboard& pasteboard) { pasteboard.markerBack(callback, id); });
    }
    static void heldOfferCheckDone(void* data, wl_callback* callback, uint32_t)
    {
        auto* self = static_cast<Answering*>(data);
        if (const std::optional<quint64> id = self->idOf(callback))
            self->tell(
                [callback, id = *id](WaylandPasteboard& pasteboard) { pasteboard.heldOfferChecked(callback, id); });
    }
};

namespace {
extern const wl_callback_listener waylandHeldOfferCheckListener;
} // namespace

struct WaylandPasteboard::Device {
    WaylandPasteboard* owner = nullptr;
    // Where our sources and the paste key's round trip answer; none until the device is made.
    Answering* answering = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    // Our standing source, by its id among the answering thread's.
    zwlr_data_control_source_v1* source = nullptr;
    quint64 sourceId = 0;
    // Sources we replaced, by id, until the compositor says they are done with: a read asked of one before the
    // replacement still gets its copy (destroyed at once, the reader got nothing, which a clipboard manager keeps as
    // an empty copy).
    QHash<zwlr_data_control_source_v1*, quint64> replaced;
    quint64 sourceGeneration = 0;
    bool noteFetches = false;
    // Reads of our text count as the target's fetch once the paste key's round trip is back, less those the
    // clipboard managers still owe.
    quint64 fetchesCountFor = 0;
    wl_callback* pasteKeyRoundTrip = nullptr;
    quint64 pasteKeyRoundTripId = 0;
    // A round trip of roundTrip()'s on the answering queue, until its answer is taken in.
    wl_callback* marker = nullptr;
    quint64 markerId = 0;
    // The reads of the standing source's text: before the paste key's round trip was back, owed by managers after
    // it, and (a restore's) within the managers' window.
    int readsBeforeKey = 0;
    int managerReadsOwed = 0;
    int readsInWindow = 0;
    QElapsedTimer since;
    // Another client's selection as it stands, kept for the formats read only when a restore needs them.
    zwlr_data_control_offer_v1* foreign = nullptr;
    // The primary selection's offer as it stands, unless set aside.
    zwlr_data_control_offer_v1* primary = nullptr;
    // A selection that came while our source stood, until a round trip on the answering queue tells whose it is.
    zwlr_data_control_offer_v1* held = nullptr;
    wl_callback* heldCheck = nullptr;
    quint64 heldCheckId = 0;

    // While the answering thread is stopped.
    ~Device()
    {
        if (pasteKeyRoundTrip)
            destroyRoundTrip();
        if (marker)
            destroyMarker();
        dropHeld();
        destroyWaylandOffer(foreign);
        destroyWaylandOffer(primary);
        if (source)
            destroySource(source);
        for (auto it = replaced.keyBegin(); it != replaced.keyEnd(); ++it)
            destroySource(*it);
        if (device)
            zwlr_data_control_device_v1_destroy(device);
    }
    void destroySource(zwlr_data_control_source_v1* gone)
    {
        answering->remove(gone);
        zwlr_data_control_source_v1_destroy(gone);
    }
    void destroyRoundTrip()
    {
        answering->remove(pasteKeyRoundTrip);
        wl_callback_destroy(std::exchange(pasteKeyRoundTrip, nullptr));
    }
    void destroyMarker()
    {
        answering->remove(marker);
        wl_callback_destroy(std::exchange(marker, nullptr));
    }
    void dropHeld()
    {
        if (heldCheck) {
            answering->remove(heldCheck);
            wl_callback_destroy(std::exchange(heldCheck, nullptr));
        }
        destroyWaylandOffer(std::exchange(held, nullptr));
    }
    // Another client's selection (none: the clipboard is empty), read from now on.
    void takeForeign(zwlr_data_control_offer_v1* offer)
    {
        destroyWaylandOffer(std::exchange(foreign, offer));
        const QStringList mimeTypes = offer
            ? static_cast<WaylandOfferFormats*>(zwlr_data_control_offer_v1_get_user_data(offer))->mimeTypes
            : QStringList{};
        const WaylandPipes pipes = offer ? receiveFormats(offer, formatsToRead(mimeTypes)) : WaylandPipes{};
        // Only sent: reading events here would hand a later selection to the listener before this one is done.
        owner->m_connection.sendRequests();
        owner->readForeign(pipes, offer != nullptr);
    }

    static void dataOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        zwlr_data_control_offer_v1_add_listener(offer, &waylandOfferListener, new WaylandOfferFormats);
    }
    static void selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        auto* self = static_cast<Device*>(data);
        // Whatever came before is no longer the selection.
        self->dropHeld();
        // Our own selection comes back as an offer too, but so does another client's that ends ours: the
        // compositor cancels our source before it tells of the next selection, and that cancellation is the
        // answering thread's to read, so it may not be here yet. A round trip on its queue comes back after it:
        // the selection is another client's if our source is gone by then.
        if (self->source) {
            self->held = offer;
            self->heldCheck = wl_display_sync(self->answering->displayOnQueue);
            self->heldCheckId = self->answering->add(self->heldCheck);
            wl_callback_add_listener(self->heldCheck, &waylandHeldOfferCheckListener, self->answering);
            self->owner->m_connection.sendRequests();
            return;
        }
        self->takeForeign(offer);
    }
    static void finished(void* data, zwlr_data_control_device_v1*)
    {
        auto* self = static_cast<Device*>(data);
        zwlr_data_control_device_v1_destroy(self->device);
        self->device = nullptr;
    }
    static void primarySelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        auto* self = static_cast<Device*>(data);
        destroyWaylandOffer(self->primary);
        self->primary = offer;
    }
};

namespace {

const zwlr_data_control_device_v1_listener waylandDeviceListener{&WaylandPasteboard::Device::dataOffer,
    &WaylandPasteboard::Device::selection, &WaylandPasteboard::Device::finished,
    &WaylandPasteboard::Device::primarySelection};
const zwlr_data_control_source_v1_listener waylandSourceListener{
    &WaylandPasteboard::Answering::sourceSend, &WaylandPasteboard::Answering::sourceCancelled};
const wl_callback_listener waylandPasteKeyRoundTripListener{&WaylandPasteboard::Answering::roundTripDone};
const wl_callback_listener waylandAnsweringMarkerListener{&WaylandPasteboard::Answering::markerDone};
const wl_callback_listener waylandHeldOfferCheckListener{&WaylandPasteboard::Answering::heldOfferCheckDone};

} // namespace

WaylandPasteboard::WaylandPasteboard(WaylandConnection& connection, QObject* parent)
    : Pasteboard(parent)
    , m_connection(connection)
    , m_device(std::make_unique<Device>())
{
    m_device->owner = this;
    // Every object of the lost connection goes with it, before a reconnection ends its display: the thread first,
    // then the objects of its queue, then the queue.
    connect(&m_connection, &WaylandConnection::lost, this, [this] {
        if (m_answering)
            m_answering->stop();
        m_device = std::make_unique<Device>();
        m_device->owner = this;
        m_answering.reset();
        ++m_foreignGeneration;
        m_reading.reset();
        m_ownsContent = false;
        m_content.reset();
        m_contentKnown = false;
    });
    connect(&m_connection, &WaylandConnection::reconnected, this, &WaylandPasteboard::makeDevice);
    makeDevice();
}

WaylandPasteboard::~WaylandPasteboard()
{
    if (m_answering)
        m_answering->stop();
    m_device.reset();
    m_answering.reset();
}

void WaylandPasteboard::makeDevice()
{
    if (!m_connection.dataControlManager() || !m_connection.seat() || m_device->device)
        return;
    m_answering = std::make_unique<Answering>(*this, m_connection.display(), m_connection.dataControlManager());
    m_device->answering = m_answering.get();
    m_device->device
        = zwlr_data_control_manager_v1_get_data_device(m_connection.dataControlManager(), m_connection.seat());
    zwlr_data_control_device_v1_add_listener(m_device->device, &waylandDeviceListener, m_device.get());
    // The selection another client holds already is announced at once, and read as no change.
    m_startingUp = true;
    m_connection.roundTrip();
    m_startingUp = false;
}

bool WaylandPasteboard::isAvailable() const
{
    return m_device->device != nullptr && m_connection.dataControlManager() != nullptr;
}

void WaylandPasteboard::noteChange()
{
    ++m_changeCount;
    emit changed();
}

void WaylandPasteboard::readForeign(const WaylandPipes& pipes, bool offered)
{
    const quint64 generation = ++m_foreignGeneration;
    m_ownsContent = false;
    m_reading.reset();
    // Announced at once; what the clipboard held before stays until the new content is in.
    const bool announce = !m_startingUp;
    if (announce)
        noteChange();
    if (!offered || pipes.isEmpty()) {
        // An empty clipboard is known content; an offer with nothing we can read is not.
        m_content.reset();
        m_contentKnown = !offered;
        return;
    }
    m_reading
        = std::make_unique<Reading>(Reading{generation, readPipesInBackground(pipes, foreignReadDeadline), announce});
    auto* watcher = new QFutureWatcher<WaylandPipesRead>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        takeForeignRead(generation);
    });
    watcher->setFuture(m_reading->future);
}

void WaylandPasteboard::takeForeignRead(quint64 generation)
{
    // A read of content that is no longer there is dropped.
    if (!m_reading || m_reading->generation != generation || !m_reading->future.isFinished())
        return;
    const Reading reading = *std::exchange(m_reading, nullptr);
    const WaylandPipesRead read = reading.future.resultCount() > 0 ? reading.future.result() : WaylandPipesRead{};
    m_deferredFormats.clear();
    for (const QString& type : read.overLimit) {
        if (!waylandTextMimeTypes().contains(type))
            m_deferredFormats.append(type);
    }
    // A source that went away before it wrote (its selection replaced meanwhile) closes every pipe at once: that
    // says nothing of what it held.
    const bool anyData = std::any_of(
        read.formats.begin(), read.formats.end(), [](const Representation& r) { return !r.data.isEmpty(); });
    if (anyData || !m_deferredFormats.isEmpty()) {
        m_content = Item{read.formats};
        m_contentKnown = true;
    } else {
        m_content.reset();
        m_contentKnown = false;
    }
    if (reading.announce)
        noteChange();
}

// What is left until `end`, never less than nothing. (A function, not a lambda: a coroutine's frame may not hold
// a lambda's closure, whose type has no linkage.)
static std::chrono::milliseconds millisecondsLeft(std::chrono::steady_clock::time_point end)
{
    return std::max(std::chrono::milliseconds(0),
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
}

QCoro::Task<bool> WaylandPasteboard::waitUntilContentRead(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // Another copy while we wait starts a read of its own, which replaces the one awaited: that one is awaited
    // in turn, within what is left of the limit.
    while (m_reading) {
        const quint64 generation = m_reading->generation;
        QCoro::Task<std::optional<WaylandPipesRead>> waiting
            = awaitFutureWithin(m_reading->future, millisecondsLeft(end));
        const bool answered = (co_await std::move(waiting)).has_value();
        takeForeignRead(generation);
        if (!answered && m_reading && m_reading->generation == generation)
            break;
    }
    if (m_reading || !m_contentKnown)
        co_return false;
    if (m_deferredFormats.isEmpty() || !m_device->foreign || m_ownsContent)
        co_return true;
    // The larger formats, now that a restore needs them.
    QList<std::pair<QString, qsizetype>> formats;
    for (const QString& type : std::as_const(m_deferredFormats))
        formats.append({type, foreignFormatLimit});
    m_deferredFormats.clear();
    const quint64 generation = m_foreignGeneration;
    const WaylandPipes pipes = receiveFormats(m_device->foreign, formats);
    m_connection.sendRequests();
    const auto left = millisecondsLeft(end);
    QCoro::Task<std::optional<WaylandPipesRead>> reading = awaitFutureWithin(readPipesInBackground(pipes, left), left);
    const std::optional<WaylandPipesRead> read = co_await std::move(reading);
    if (generation != m_foreignGeneration || !m_content)
        co_return m_contentKnown && !m_reading;
    if (read)
        m_content->representations.append(read->formats);
    co_return true;
}

void WaylandPasteboard::ownTextRead(zwlr_data_control_source_v1* source, quint64 id)
{
    Device& device = *m_device;
    // A read of a replaced copy is no read of the one standing: neither the target's fetch nor a manager's.
    if (source != device.source || id != device.sourceId)
        return;
    if (!device.noteFetches) {
        // Nobody was asked to paste a restored clipboard: what reads it at once is a clipboard manager.
        if (device.since.isValid() && device.since.elapsed() < managerReadWindow.count())
            m_clipboardManagers = ++device.readsInWindow;
        return;
    }
    // Clipboard managers read each new selection at once, before the paste key has reached anyone.
    if (device.fetchesCountFor != device.sourceGeneration) {
        ++device.readsBeforeKey;
        return;
    }
    if (device.managerReadsOwed > 0) {
        --device.managerReadsOwed;
        return;
    }
    ownSourceSent(device.sourceGeneration);
}

void WaylandPasteboard::learnClipboardManagers()
{
    const Device& device = *m_device;
    // A restore that no manager read within the window says there is none.
    if (device.source && !device.noteFetches && device.since.isValid()
        && device.since.elapsed() >= managerReadWindow.count())
        m_clipboardManagers = device.readsInWindow;
}

bool WaylandPasteboard::awaitsClipboardManagers() const
{
    const Device& device = *m_device;
    if (!device.source || !device.noteFetches || device.pasteKeyRoundTrip
        || device.fetchesCountFor == device.sourceGeneration)
        return false;
    // Until a restore has shown how many read at once, one is waited for, briefly.
    const bool known = m_clipboardManagers >= 0;
    const int expected = known ? m_clipboardManagers : 1;
    const std::chrono::milliseconds limit = known ? managerReadWindow : unknownManagersWait;
    return device.readsBeforeKey < expected && device.since.elapsed() < limit.count();
}

void WaylandPasteboard::ownSourceSent(quint64 generation)
{
    if (generation != m_sourceGeneration || m_fetched)
        return;
    m_fetched = true;
    emit lastWriteWasFetched();
}

void WaylandPasteboard::ownSourceCancelled(zwlr_data_control_source_v1* source, quint64 id)
{
    Device& device = *m_device;
    if (device.replaced.value(source) == id && id != 0) {
        device.replaced.remove(source);
        device.destroySource(source);
        return;
    }
    if (source != device.source || id != device.sourceId)
        return;
    learnClipboardManagers();
    device.destroySource(source);
    device.source = nullptr;
    // Another client's selection follows, read as it comes.
    m_ownsContent = false;
}

void WaylandPasteboard::heldOfferChecked(wl_callback* callback, quint64 id)
{
    Device& device = *m_device;
    if (callback != device.heldCheck || id != device.heldCheckId)
        return;
    device.answering->remove(callback);
    wl_callback_destroy(std::exchange(device.heldCheck, nullptr));
    zwlr_data_control_offer_v1* offer = std::exchange(device.held, nullptr);
    // Our source still stands: the offer was our own selection, whose content is known.
    if (device.source) {
        destroyWaylandOffer(offer);
        return;
    }
    device.takeForeign(offer);
}

void WaylandPasteboard::markerBack(wl_callback* callback, quint64 id)
{
    if (callback == m_device->marker && id == m_device->markerId)
        m_device->destroyMarker();
}

bool WaylandPasteboard::roundTrip()
{
    if (!m_connection.roundTrip())
        return false;
    if (!m_answering || !m_device->answering)
        return true;
    // Answered on the answering queue after everything the compositor sent there before, and told in order.
    Device& device = *m_device;
    if (device.marker)
        device.destroyMarker();
    wl_callback* marker = wl_display_sync(device.answering->displayOnQueue);
    device.marker = marker;
    device.markerId = device.answering->add(marker);
    wl_callback_add_listener(marker, &waylandAnsweringMarkerListener, device.answering);
    m_connection.sendRequests();
    // A lost connection takes the device, and the marker with it.
    while (m_device->marker == marker && m_connection.isConnected())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return m_connection.isConnected();
}

void WaylandPasteboard::pasteKeyRoundTripBack(wl_callback* callback, quint64 id)
{
    Device& device = *m_device;
    if (callback != device.pasteKeyRoundTrip || id != device.pasteKeyRoundTripId)
        return;
    device.destroyRoundTrip();
    device.fetchesCountFor = device.sourceGeneration;
    if (m_clipboardManagers < 0 && device.readsBeforeKey > 0)
        m_clipboardManagers = device.readsBeforeKey;
    // A manager slower than the paste key reads after it: its read is not the target's either.
    device.managerReadsOwed = std::max(0, m_clipboardManagers - device.readsBeforeKey);
}

void WaylandPasteboard::notePasteKeySent()
{
    if (!m_device->source || !m_device->noteFetches || !m_connection.isConnected())
        return;
    // Told before the key goes on the same connection, which the compositor takes after this request: every read
    // it passed on before then is answered before this round trip is, and only those after it can be the target's.
    // Its answer comes on the sources' queue, in order with their reads.
    Device& device = *m_device;
    if (device.pasteKeyRoundTrip)
        device.destroyRoundTrip();
    device.pasteKeyRoundTrip = wl_display_sync(device.answering->displayOnQueue);
    device.pasteKeyRoundTripId = device.answering->add(device.pasteKeyRoundTrip);
    wl_callback_add_listener(device.pasteKeyRoundTrip, &waylandPasteKeyRoundTripListener, device.answering);
    m_connection.sendRequests();
}

std::optional<QString> WaylandPasteboard::plainText() const
{
    if (!m_content)
        return std::nullopt;
    for (const QString& type : waylandTextMimeTypes()) {
        for (const Representation& r : m_content->representations) {
            if (r.typeIdentifier == type)
                return QString::fromUtf8(r.data);
        }
    }
    return std::nullopt;
}

QList<Pasteboard::Item> WaylandPasteboard::items() const
{
    return m_content ? QList<Item>{*m_content} : QList<Item>{};
}

bool WaylandPasteboard::offer(const QList<Item>& items, bool noteFetches)
{
    // A compositor that went away may be back: the next write connects again.
    if (!isAvailable() && !m_connection.isConnected())
        m_connection.reconnect();
    if (!isAvailable())
        return false;
    ++m_foreignGeneration;
    m_reading.reset();
    m_deferredFormats.clear();
    destroyWaylandOffer(std::exchange(m_device->foreign, nullptr));
    m_device->dropHeld();
    learnClipboardManagers();
    const quint64 generation = ++m_sourceGeneration;
    // The source it replaces answers what was asked of it until the compositor cancels it.
    if (zwlr_data_control_source_v1* old = std::exchange(m_device->source, nullptr))
        m_device->replaced.insert(old, std::exchange(m_device->sourceId, 0));
    QList<std::pair<QString, QByteArray>> offered;
    for (const Item& item : items) {
        for (const Representation& r : item.representations)
            offered.append({r.typeIdentifier, r.data});
    }
    // Text is offered under every name it is asked for by, so that a Wayland client, an X client and a client
    // of either that asks for plain text alone all find it.
    QByteArray text;
    bool hasText = false;
    for (const QString& type : waylandTextMimeTypes()) {
        for (const auto& [offeredType, data] : offered) {
            if (!hasText && offeredType == type) {
                text = data;
                hasText = true;
            }
        }
    }
    if (hasText) {
        for (const QString& type : waylandTextMimeTypes()) {
            if (std::none_of(offered.begin(), offered.end(), [&](const auto& entry) { return entry.first == type; }))
                offered.append({type, text});
        }
    }
    m_ownsContent = false;
    if (offered.isEmpty()) {
        zwlr_data_control_device_v1_set_selection(m_device->device, nullptr);
    } else {
        // Made on the answering thread's queue, which knows what it offers before anyone can ask.
        zwlr_data_control_source_v1* source
            = zwlr_data_control_manager_v1_create_data_source(m_device->answering->manager);
        m_device->sourceId = m_device->answering->add(source, offered);
        zwlr_data_control_source_v1_add_listener(source, &waylandSourceListener, m_device->answering);
        for (const auto& entry : offered)
            zwlr_data_control_source_v1_offer(source, entry.first.toUtf8().constData());
        m_device->source = source;
        m_device->sourceGeneration = generation;
        m_device->noteFetches = noteFetches;
        m_device->readsBeforeKey = 0;
        m_device->managerReadsOwed = 0;
        m_device->readsInWindow = 0;
        m_device->since.start();
        zwlr_data_control_device_v1_set_selection(m_device->device, source);
    }
    // Ours only once the compositor has taken it: a write into a connection that is failing would otherwise
    // send the paste key for whatever the clipboard held before.
    if (!m_connection.roundTripQuietly()) {
        noteChange();
        return false;
    }
    m_ownsContent = !offered.isEmpty();
    m_content = offered.isEmpty() ? std::nullopt : std::optional<Item>(items.value(0));
    m_contentKnown = true;
    noteChange();
    return true;
}

bool WaylandPasteboard::writeText(const QString& text)
{
    m_fetched = false;
    // Klipper keeps no history of a selection that says it holds a secret; the dictated text is no concern of a
    // clipboard manager's.
    return offer({Item{{Representation{QStringLiteral("text/plain"), text.toUtf8()},
                     Representation{QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret")}}}},
        true);
}

bool WaylandPasteboard::writeItems(const QList<Item>& items)
{
    return offer(items, false);
}

bool WaylandPasteboard::ownsContent() const
{
    return m_ownsContent;
}

QCoro::Task<std::optional<Pasteboard::PrimarySelection>> WaylandPasteboard::primarySelection(
    std::chrono::milliseconds deadline)
{
    zwlr_data_control_offer_v1* offer = m_device->primary;
    if (!offer)
        co_return std::nullopt;
    const QStringList offered
        = static_cast<WaylandOfferFormats*>(zwlr_data_control_offer_v1_get_user_data(offer))->mimeTypes;
    QList<std::pair<QString, qsizetype>> asked;
    for (const QString& type : waylandTextMimeTypes()) {
        if (asked.isEmpty() && offered.contains(type))
            asked.append({type, textFormatLimit});
    }
    if (asked.isEmpty())
        co_return std::nullopt;
    const WaylandPipes pipes = receiveFormats(offer, asked);
    m_connection.flush();
    QCoro::Task<std::optional<WaylandPipesRead>> reading
        = awaitFutureWithin(readPipesInBackground(pipes, deadline), deadline);
    const std::optional<WaylandPipesRead> read = co_await std::move(reading);
    if (!read || read->formats.isEmpty())
        co_return std::nullopt;
    // Nothing on Wayland tells which client holds the selection, so it is never taken for the focused
    // application's: a stale highlight elsewhere must not pass for what the user is working on.
    co_return PrimarySelection{QString::fromUtf8(read->formats.first().data), false};
}

void WaylandPasteboard::setPrimarySelectionAside()
{
    destroyWaylandOffer(m_device->primary);
    m_device->primary = nullptr;
}

} // namespace orvix
