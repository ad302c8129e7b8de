#include "WaylandPasteboard.h"

#include "FutureWithin.h"
#include "WaylandConnection.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QStringList>

#include <chrono>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "wayland-client.h"
#include "wlr-data-control-unstable-v1-client.h"

namespace orvix {

namespace {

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

using WaylandPipes = QList<std::pair<QString, int>>;

// Asks the offer for each format through a pipe of its own; the read ends come back, the write ends are the
// owner's alone once the requests are sent.
WaylandPipes receiveFormats(zwlr_data_control_offer_v1* offer, const QStringList& mimeTypes)
{
    WaylandPipes pipes;
    for (const QString& mimeType : mimeTypes) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            continue;
        zwlr_data_control_offer_v1_receive(offer, mimeType.toUtf8().constData(), ends[1]);
        ::close(ends[1]);
        pipes.append({mimeType, ends[0]});
    }
    return pipes;
}

// Reads every pipe to its end, all of them within the deadline; a format not read whole is left out. Closes
// the pipes.
QList<Pasteboard::Representation> readPipes(const WaylandPipes& pipes, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    QList<Pasteboard::Representation> read;
    for (const auto& [mimeType, fd] : pipes) {
        QByteArray data;
        bool whole = false;
        while (true) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, int(left.count())) <= 0)
                break;
            char buffer[65536];
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count == 0) {
                whole = true;
                break;
            }
            if (count < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                break;
            }
            data.append(buffer, qsizetype(count));
        }
        ::close(fd);
        if (whole)
            read.append({mimeType, data});
    }
    return read;
}

QFuture<QList<Pasteboard::Representation>> readPipesInBackground(WaylandPipes pipes, std::chrono::milliseconds deadline)
{
    QPromise<QList<Pasteboard::Representation>> promise;
    QFuture<QList<Pasteboard::Representation>> future = promise.future();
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

} // namespace

struct WaylandPasteboard::Device {
    WaylandPasteboard* owner = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    // Our standing source and what it offers, by format.
    zwlr_data_control_source_v1* source = nullptr;
    QList<std::pair<QString, QByteArray>> offered;
    quint64 sourceGeneration = 0;
    bool noteFetches = false;
    // The primary selection's offer as it stands, unless set aside.
    zwlr_data_control_offer_v1* primary = nullptr;
    bool primaryOurs = false;

    ~Device()
    {
        destroyWaylandOffer(primary);
        if (source)
            zwlr_data_control_source_v1_destroy(source);
        if (device)
            zwlr_data_control_device_v1_destroy(device);
    }

    static void dataOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        zwlr_data_control_offer_v1_add_listener(offer, &waylandOfferListener, new WaylandOfferFormats);
    }
    static void selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        auto* self = static_cast<Device*>(data);
        // Our own selection comes back as an offer too; its content is known.
        if (self->source) {
            destroyWaylandOffer(offer);
            return;
        }
        const QStringList mimeTypes = offer
            ? static_cast<WaylandOfferFormats*>(zwlr_data_control_offer_v1_get_user_data(offer))->mimeTypes
            : QStringList{};
        const WaylandPipes pipes = offer ? receiveFormats(offer, mimeTypes) : WaylandPipes{};
        destroyWaylandOffer(offer);
        self->owner->m_connection.flush();
        self->owner->readForeign(pipes);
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

    static void sourceSend(void* data, zwlr_data_control_source_v1*, const char* mimeType, int32_t fd)
    {
        auto* self = static_cast<Device*>(data);
        const QString type = QString::fromUtf8(mimeType);
        QByteArray bytes;
        for (const auto& [offeredType, offeredData] : self->offered) {
            if (offeredType == type)
                bytes = offeredData;
        }
        writeInBackground(fd, bytes);
        if (self->noteFetches)
            self->owner->ownSourceSent(self->sourceGeneration);
    }
    static void sourceCancelled(void* data, zwlr_data_control_source_v1* source)
    {
        auto* self = static_cast<Device*>(data);
        zwlr_data_control_source_v1_destroy(source);
        if (source != self->source)
            return;
        self->source = nullptr;
        self->offered.clear();
        self->owner->ownSourceCancelled();
    }
};

namespace {

const zwlr_data_control_device_v1_listener waylandDeviceListener{&WaylandPasteboard::Device::dataOffer,
    &WaylandPasteboard::Device::selection, &WaylandPasteboard::Device::finished,
    &WaylandPasteboard::Device::primarySelection};
const zwlr_data_control_source_v1_listener waylandSourceListener{
    &WaylandPasteboard::Device::sourceSend, &WaylandPasteboard::Device::sourceCancelled};

} // namespace

WaylandPasteboard::WaylandPasteboard(WaylandConnection& connection, QObject* parent)
    : Pasteboard(parent)
    , m_connection(connection)
    , m_device(std::make_unique<Device>())
{
    m_device->owner = this;
    if (!m_connection.dataControlManager() || !m_connection.seat())
        return;
    m_device->device
        = zwlr_data_control_manager_v1_get_data_device(m_connection.dataControlManager(), m_connection.seat());
    zwlr_data_control_device_v1_add_listener(m_device->device, &waylandDeviceListener, m_device.get());
    // The selection another client holds already is announced at once, and read as no change.
    m_startingUp = true;
    m_connection.roundTrip();
    m_startingUp = false;
}

WaylandPasteboard::~WaylandPasteboard() = default;

bool WaylandPasteboard::isAvailable() const
{
    return m_device->device != nullptr;
}

void WaylandPasteboard::noteChange()
{
    ++m_changeCount;
    emit changed();
}

void WaylandPasteboard::readForeign(const WaylandPipes& pipes)
{
    const quint64 generation = ++m_foreignGeneration;
    m_ownsContent = false;
    m_content.reset();
    const bool announce = !m_startingUp;
    if (pipes.isEmpty()) {
        if (announce)
            noteChange();
        return;
    }
    auto* watcher = new QFutureWatcher<QList<Representation>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, announce] {
        watcher->deleteLater();
        // A read of content that is no longer there is dropped.
        if (generation != m_foreignGeneration || m_ownsContent)
            return;
        const QFuture<QList<Representation>> future = watcher->future();
        const QList<Representation> formats = future.resultCount() > 0 ? future.result() : QList<Representation>{};
        if (!formats.isEmpty())
            m_content = Item{formats};
        if (announce)
            noteChange();
    });
    watcher->setFuture(readPipesInBackground(pipes, foreignReadDeadline));
}

void WaylandPasteboard::ownSourceSent(quint64 generation)
{
    if (generation != m_sourceGeneration || m_fetched)
        return;
    m_fetched = true;
    emit lastWriteWasFetched();
}

void WaylandPasteboard::ownSourceCancelled()
{
    // Another client's selection follows, read as it comes.
    m_ownsContent = false;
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
    if (!m_device->device)
        return false;
    ++m_foreignGeneration;
    const quint64 generation = ++m_sourceGeneration;
    zwlr_data_control_source_v1* old = m_device->source;
    m_device->source = nullptr;
    m_device->offered.clear();
    if (old)
        zwlr_data_control_source_v1_destroy(old);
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
    if (offered.isEmpty()) {
        zwlr_data_control_device_v1_set_selection(m_device->device, nullptr);
        m_ownsContent = false;
        m_content.reset();
    } else {
        zwlr_data_control_source_v1* source
            = zwlr_data_control_manager_v1_create_data_source(m_connection.dataControlManager());
        zwlr_data_control_source_v1_add_listener(source, &waylandSourceListener, m_device.get());
        for (const auto& entry : offered)
            zwlr_data_control_source_v1_offer(source, entry.first.toUtf8().constData());
        m_device->source = source;
        m_device->offered = offered;
        m_device->sourceGeneration = generation;
        m_device->noteFetches = noteFetches;
        zwlr_data_control_device_v1_set_selection(m_device->device, source);
        m_ownsContent = true;
        m_content = items.value(0);
    }
    m_connection.flush();
    noteChange();
    return m_connection.isConnected();
}

bool WaylandPasteboard::writeText(const QString& text)
{
    m_fetched = false;
    return offer({Item{{Representation{QStringLiteral("text/plain"), text.toUtf8()}}}}, true);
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
    QStringList asked;
    for (const QString& type : waylandTextMimeTypes()) {
        if (asked.isEmpty() && offered.contains(type))
            asked.append(type);
    }
    if (asked.isEmpty())
        co_return std::nullopt;
    const WaylandPipes pipes = receiveFormats(offer, asked);
    m_connection.flush();
    QCoro::Task<std::optional<QList<Representation>>> reading
        = awaitFutureWithin(readPipesInBackground(pipes, deadline), deadline);
    const std::optional<QList<Representation>> read = co_await std::move(reading);
    if (!read || read->isEmpty())
        co_return std::nullopt;
    // Nothing on Wayland tells which client holds the selection, so it is never taken for the focused
    // application's: a stale highlight elsewhere must not pass for what the user is working on.
    co_return PrimarySelection{QString::fromUtf8(read->first().data), false};
}

void WaylandPasteboard::setPrimarySelectionAside()
{
    destroyWaylandOffer(m_device->primary);
    m_device->primary = nullptr;
}

} // namespace orvix
