#pragma once

#include "Error.h"
#include "realtime/DirectRealtimeTranscription.h"
#include "realtime/RealtimeSocket.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace orvix {

// A tuning of the environment in milliseconds: unset, blank or not a decimal integer gives the fallback; 0 or below
// gives 0.
qint64 realtimeEnvironmentMilliseconds(const QProcessEnvironment& environment, const QString& name, qint64 fallback);

// A socket client's own failures: the address could not be formed, a message was to go out with no connection,
// or a message could not be written as JSON.
class RealtimeSocketClientError : public Error {
public:
    enum Kind { invalidURL, missingSocket, invalidPayload };
    explicit RealtimeSocketClientError(Kind kind) : kind(kind) { }
    Kind kind;
    QString errorDescription() const override;
};

// What the realtime clients over a WebSocket share: one connection with its receive loop, the event handler,
// and the closed socket reported once per connection and never once stopping. A client maps each message to
// its event and says how a failure reads. Runs on the thread that made it.
class RealtimeSocketClient : public DirectRealtimeTranscriptionClient {
public:
    // Closes a connection still open: its receive loop would keep it open with nobody reading.
    ~RealtimeSocketClient() override;

protected:
    // Every connection of the client is checked for life as `liveness` says.
    explicit RealtimeSocketClient(RealtimeLiveness liveness = {}) : m_liveness(std::move(liveness)) { }

    // The session's begin: the handler stored, the flags of the last connection cleared.
    void beginSession(DirectRealtimeTranscriptionEventHandler eventHandler);
    // Opens the connection, which is not waited for, and starts receiving: each message's event goes to the
    // handler, awaited before the next; a connection that ends without a close code reports an error that
    // begins with `receiveFailurePrefix`, and so does one that stops answering pings.
    void openConnection(const QNetworkRequest& request, QString receiveFailurePrefix);
    // Stops receiving and reporting: once stopping, no closed socket is reported.
    void endReceiving();
    // stop()'s end: the connection closed normally and forgotten with the handler.
    void endSession();

    virtual std::optional<DirectRealtimeTranscriptionEvent::Event> map(const QByteArray& text) = 0;
    // Sees each message's text before map(), and is awaited; nothing by default.
    virtual QCoro::Task<> inspect(const QByteArray& text);

    QCoro::Task<> emitEvent(DirectRealtimeTranscriptionEvent::Event event);
    std::optional<DirectRealtimeTranscriptionEvent::Event> socketClosedNotice();
    // The closed socket's notice, then an error: the prefix, the failure's description and, when the server gave
    // a close code, the close description in parentheses.
    QCoro::Task<> reportFailure(QString prefix, std::exception_ptr error);
    QCoro::Task<> sendText(QByteArray text);
    QCoro::Task<> sendBinary(QByteArray data);
    // A send whose failure becomes the closed socket's notice and an error beginning with `failurePrefix`
    // (reportFailure); true when the message went out.
    QCoro::Task<bool> sendBinaryOrReport(QByteArray data, QString failurePrefix);
    QCoro::Task<bool> sendTextOrReport(QByteArray text, QString failurePrefix);

    std::shared_ptr<RealtimeSocket> m_socket;
    bool m_started = false;
    bool m_isStopping = false;

private:
    QCoro::Task<bool> reportingFailure(QCoro::Task<> sending, QString failurePrefix);

    RealtimeLiveness m_liveness;
    DirectRealtimeTranscriptionEventHandler m_eventHandler;
    bool m_hasEmittedSocketClosedEvent = false;
    // Shared with the receive loop of the current connection, which reads nothing more once it is set.
    std::shared_ptr<bool> m_receiveCancelled;
};

} // namespace orvix
