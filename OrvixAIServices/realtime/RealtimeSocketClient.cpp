/*
 * Runs one realtime connection for a derived client. beginSession stores the handler that the
 * receive loop of openConnection reports to, and endSession drops both connection and handler. The
 * loop reaches the client through callbacks guarded by a shared cancel flag, so that flag has to
 * be set before the client goes away. A failed send and the loop can both meet the same closed
 * socket; a second flag keeps the notice to one event until the session begins or ends.
 */
#include "realtime/RealtimeSocketClient.h"

#include "realtime/RealtimeReceiveLoop.h"
#include "realtime/RealtimeSocket.h"

namespace orvix {

qint64 realtimeEnvironmentMilliseconds(const QProcessEnvironment& environment, const QString& name, qint64 fallback)
{
    // Example: " 250 " gives 250, "-5" gives 0, and "1.5" or a number too large for 64 bits gives
    // the fallback.
    const QString text = environment.value(name).trimmed();
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (text.isEmpty() || !ok)
        return fallback;
    return std::max<qint64>(value, 0);
}

QString RealtimeSocketClientError::errorDescription() const
{
    switch (kind) {
    case invalidURL:
        return QStringLiteral("The operation couldn't be completed. (invalid URL)");
    case missingSocket:
        return QStringLiteral("The operation couldn't be completed. (no connection)");
    case invalidPayload:
        return QStringLiteral("The operation couldn't be completed. (invalid payload)");
    }
    return {};
}

RealtimeSocketClient::~RealtimeSocketClient()
{
    // The loop's callbacks hold a bare pointer to this client, so they are cut off before the
    // close, whose end would wake the loop.
    m_isStopping = true;
    endReceiving();
    if (m_socket)
        m_socket->close(QWebSocketProtocol::CloseCodeNormal);
}

void RealtimeSocketClient::beginSession(DirectRealtimeTranscriptionEventHandler eventHandler)
{
    m_eventHandler = std::move(eventHandler);
    m_isStopping = false;
    m_hasEmittedSocketClosedEvent = false;
}

void RealtimeSocketClient::openConnection(const QNetworkRequest& request, QString receiveFailurePrefix)
{
    m_socket = std::make_shared<RealtimeSocket>(request, m_liveness);
    m_started = true;
    // Cancels the loop of an earlier connection through that loop's own flag; the new loop gets a
    // fresh one, so ending the old does not stop the new.
    endReceiving();
    m_receiveCancelled = std::make_shared<bool>(false);
    // Captured by value: the loop can still read the flag after the client is destroyed.
    const std::shared_ptr<bool> cancelled = m_receiveCancelled;
    // Not awaited: a QCoro task starts at once and runs on after its handle is dropped.
    QCoro::Task<> receiving = receiveRealtimeEvents(m_socket,
        {.cancelled = [cancelled] { return *cancelled; },
            .map = [this](const QByteArray& text) { return map(text); },
            .socketClosedNotice = [this] { return socketClosedNotice(); },
            .deliver = [this](DirectRealtimeTranscriptionEvent::Event event) { return emitEvent(std::move(event)); },
            .receiveFailurePrefix = std::move(receiveFailurePrefix),
            .inspect = [this](const QByteArray& text) { return inspect(text); }});
}

void RealtimeSocketClient::endReceiving()
{
    if (m_receiveCancelled) {
        *m_receiveCancelled = true;
        m_receiveCancelled.reset();
    }
}

void RealtimeSocketClient::endSession()
{
    if (m_socket)
        m_socket->close(QWebSocketProtocol::CloseCodeNormal);
    // Drops only the client's reference; a receive still waiting holds its own, so the socket is
    // not destroyed under it.
    m_socket.reset();
    m_eventHandler = nullptr;
    m_hasEmittedSocketClosedEvent = false;
}

QCoro::Task<> RealtimeSocketClient::inspect(const QByteArray&)
{
    co_return;
}

QCoro::Task<> RealtimeSocketClient::emitEvent(DirectRealtimeTranscriptionEvent::Event event)
{
    // A copy: stop() may forget the handler while this call is under way.
    const DirectRealtimeTranscriptionEventHandler handler = m_eventHandler;
    if (!handler)
        co_return;
    QCoro::Task<> handling = handler(std::move(event));
    co_await std::move(handling);
}

std::optional<DirectRealtimeTranscriptionEvent::Event> RealtimeSocketClient::socketClosedNotice()
{
    if (m_isStopping || m_hasEmittedSocketClosedEvent || !m_socket || m_socket->closeCode() == 0)
        return std::nullopt;
    // Set before the event is handed out, so a second caller that arrives while the handler is
    // still busy gets none.
    m_hasEmittedSocketClosedEvent = true;
    return DirectRealtimeTranscriptionEvent::SocketClosed{m_socket->closeCode(), m_socket->closeReason()};
}

QCoro::Task<> RealtimeSocketClient::reportFailure(QString prefix, std::exception_ptr error)
{
    // Read before the first await: the handler may stop the client meanwhile, and the socket would
    // be forgotten.
    const std::optional<QString> description = m_socket ? m_socket->closeDescription() : std::nullopt;
    if (std::optional<DirectRealtimeTranscriptionEvent::Event> notice = socketClosedNotice()) {
        QCoro::Task<> emitting = emitEvent(std::move(*notice));
        co_await std::move(emitting);
    }
    QString message = prefix + describeError(error);
    // Example: the prefix "Send failed: ", an error described as "lost" and code 1011 without a
    // reason give "Send failed: lost (websocket closeCode=1011)".
    if (description)
        message += QStringLiteral(" (") + *description + u')';
    QCoro::Task<> emitting = emitEvent(DirectRealtimeTranscriptionEvent::Error{message});
    co_await std::move(emitting);
}

QCoro::Task<> RealtimeSocketClient::sendText(QByteArray text)
{
    if (!m_socket)
        throw RealtimeSocketClientError(RealtimeSocketClientError::missingSocket);
    // Held here: a stop while the send waits forgets the client's reference.
    const std::shared_ptr<RealtimeSocket> socket = m_socket;
    QCoro::Task<> sending = socket->sendText(std::move(text));
    co_await std::move(sending);
}

QCoro::Task<> RealtimeSocketClient::sendBinary(QByteArray data)
{
    if (!m_socket)
        throw RealtimeSocketClientError(RealtimeSocketClientError::missingSocket);
    const std::shared_ptr<RealtimeSocket> socket = m_socket;
    QCoro::Task<> sending = socket->sendBinary(std::move(data));
    co_await std::move(sending);
}

QCoro::Task<bool> RealtimeSocketClient::reportingFailure(QCoro::Task<> sending, QString failurePrefix)
{
    std::exception_ptr failure;
    try {
        // The send has already begun when it is passed in; what it threw, a missing socket
        // included, is stored in the task and comes out here.
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return true;
    QCoro::Task<> reporting = reportFailure(std::move(failurePrefix), failure);
    co_await std::move(reporting);
    co_return false;
}

QCoro::Task<bool> RealtimeSocketClient::sendBinaryOrReport(QByteArray data, QString failurePrefix)
{
    return reportingFailure(sendBinary(std::move(data)), std::move(failurePrefix));
}

QCoro::Task<bool> RealtimeSocketClient::sendTextOrReport(QByteArray text, QString failurePrefix)
{
    return reportingFailure(sendText(std::move(text)), std::move(failurePrefix));
}

} // namespace orvix
