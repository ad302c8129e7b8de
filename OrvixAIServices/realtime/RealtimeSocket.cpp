#include "realtime/RealtimeSocket.h"

#include "BackgroundProxyLookup.h"

#include <QPointer>

#include <algorithm>

namespace orvix {

RealtimeSocket::RealtimeSocket(const QNetworkRequest& request, const RealtimeLiveness& liveness)
{
    connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        m_queue.append({false, text.toUtf8()});
        changed();
    });
    connect(&m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) {
        m_queue.append({true, data});
        changed();
    });
    connect(&m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
        [this](QAbstractSocket::SocketError) {
            if (m_error.isEmpty())
                m_error = m_socket.errorString();
        });
    // Qt closes in answer to the server's close frame; a close of our own is marked before it starts.
    connect(&m_socket, &QWebSocket::aboutToClose, this, [this] {
        if (!m_closingOurselves)
            m_closeFrameReceived = true;
    });
    connect(&m_socket, &QWebSocket::disconnected, this, [this] {
        m_over = true;
        // A connection that ended without a close frame has no close code (Qt would report 1000).
        if (m_closeFrameReceived) {
            m_closeCode = int(m_socket.closeCode());
            m_closeReason = m_socket.closeReason();
        }
        changed();
    });
    connect(&m_socket, &QWebSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::ConnectedState || state == QAbstractSocket::UnconnectedState)
            m_openingDeadline.stop();
        if (state == QAbstractSocket::ConnectedState && m_livenessTimer.interval() > 0)
            m_livenessTimer.start();
        else if (state == QAbstractSocket::UnconnectedState)
            m_livenessTimer.stop();
        changed();
    });
    // Any pong shows the peer alive: one it sent of its own accord as well.
    connect(&m_socket, &QWebSocket::pong, this, [this] { m_awaitingPong = false; });
    if (liveness.heartbeat) {
        connect(liveness.heartbeat.get(), &RealtimeHeartbeat::beat, this, &RealtimeSocket::checkLiveness);
    } else {
        m_livenessTimer.setInterval(std::max(liveness.period, std::chrono::milliseconds(1)));
        connect(&m_livenessTimer, &QTimer::timeout, this, &RealtimeSocket::checkLiveness);
    }
    // Qt's socket has no limit of its own on the opening handshake: without this a silent server would keep
    // every send and receive waiting for good.
    m_openingDeadline.setSingleShot(true);
    connect(&m_openingDeadline, &QTimer::timeout, this, [this] {
        if (m_socket.state() == QAbstractSocket::ConnectedState)
            return;
        if (m_error.isEmpty())
            m_error = QStringLiteral("The request timed out.");
        m_over = true;
        m_closingOurselves = true; // the handshake never finished: no close frame, no close code
        m_socket.abort();
        changed();
    });
    if (request.transferTimeout() > 0)
        m_openingDeadline.start(request.transferTimeout());
    QCoro::Task<> opening = openThroughItsProxy(request);
}

QCoro::Task<> RealtimeSocket::openThroughItsProxy(QNetworkRequest request)
{
    // Qt would ask the proxy factory on this thread as the socket connects, and the system's answer may wait on
    // the network: the proxy is found elsewhere first and given to the socket.
    const QPointer<RealtimeSocket> self(this);
    QCoro::Task<std::optional<QNetworkProxy>> finding = socketProxyFor(request.url());
    const std::optional<QNetworkProxy> proxy = co_await std::move(finding);
    if (!self)
        co_return;
    m_findingProxy = false;
    // Ended meanwhile (the opening's time-out, a close of ours): there is nothing to open.
    if (!m_over && !m_closingOurselves) {
        if (proxy)
            m_socket.setProxy(*proxy);
        m_socket.open(request);
    }
    changed();
}

QString RealtimeSocket::lostConnectionText()
{
    return QStringLiteral("The server stopped answering pings.");
}

void RealtimeSocket::checkLiveness()
{
    if (m_over || m_socket.state() != QAbstractSocket::ConnectedState)
        return;
    if (!m_awaitingPong) {
        m_awaitingPong = true;
        m_socket.ping();
        return;
    }
    // Lost like any connection that drops: what was received is still taken, then receives and sends fail.
    if (m_error.isEmpty())
        m_error = lostConnectionText();
    m_over = true;
    m_livenessTimer.stop();
    m_closingOurselves = true; // no close frame came: the connection has no close code
    m_socket.abort();
    changed();
}

void RealtimeSocket::changed()
{
    // Queued, so that a waiter never runs inside the socket's own signal; a waiter is resumed once.
    for (const std::coroutine_handle<> waiter : std::exchange(m_waiters, {}))
        QMetaObject::invokeMethod(
            this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

RealtimeSocket::~RealtimeSocket()
{
    m_socket.disconnect(this);
    m_socket.abort();
}

std::optional<QString> RealtimeSocket::closeReason() const
{
    const QString reason = m_closeReason.trimmed();
    if (reason.isEmpty())
        return std::nullopt;
    return reason;
}

std::optional<QString> RealtimeSocket::closeDescription() const
{
    if (m_closeCode == 0)
        return std::nullopt;
    QString text = QStringLiteral("websocket closeCode=%1").arg(m_closeCode);
    if (const std::optional<QString> reason = closeReason())
        text += QStringLiteral(", reason=") + *reason;
    return text;
}

QString RealtimeSocket::failureText() const
{
    if (!m_error.isEmpty())
        return m_error;
    return QStringLiteral("The connection is closed.");
}

QCoro::Task<RealtimeSocket::Message> RealtimeSocket::receive()
{
    while (m_queue.isEmpty() && !m_over) {
        ChangeAwaiter arrived{this};
        co_await arrived;
    }
    if (!m_queue.isEmpty())
        co_return m_queue.takeFirst();
    throw RealtimeSocketError(failureText());
}

QCoro::Task<> RealtimeSocket::waitWhileConnecting()
{
    while ((m_findingProxy && !m_over) || m_socket.state() == QAbstractSocket::ConnectingState
        || m_socket.state() == QAbstractSocket::HostLookupState) {
        ChangeAwaiter changedState{this};
        co_await changedState;
    }
}

QCoro::Task<> RealtimeSocket::sendText(QByteArray text)
{
    QCoro::Task<> opening = waitWhileConnecting();
    co_await std::move(opening);
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        throw RealtimeSocketError(failureText());
    const QString message = QString::fromUtf8(text);
    if (m_socket.sendTextMessage(message) != message.toUtf8().size())
        throw RealtimeSocketError(failureText());
}

QCoro::Task<> RealtimeSocket::sendBinary(QByteArray data)
{
    QCoro::Task<> opening = waitWhileConnecting();
    co_await std::move(opening);
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        throw RealtimeSocketError(failureText());
    if (m_socket.sendBinaryMessage(data) != data.size())
        throw RealtimeSocketError(failureText());
}

void RealtimeSocket::close(QWebSocketProtocol::CloseCode code)
{
    m_closingOurselves = true;
    // A socket still waiting for its proxy is never opened: it is over now.
    if (m_findingProxy && !m_over) {
        m_over = true;
        changed();
        return;
    }
    // A connection already over has nobody to say goodbye to.
    if (m_socket.state() == QAbstractSocket::UnconnectedState)
        return;
    m_socket.close(code);
}

} // namespace orvix
