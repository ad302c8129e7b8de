#pragma once

#include "Error.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QTimer>
#include <QWebSocket>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

namespace orvix {

// A send or receive on a realtime socket that failed, in the transport's words.
class RealtimeSocketError : public Error {
public:
    explicit RealtimeSocketError(QString description) : description(std::move(description)) { }
    QString description;
    QString errorDescription() const override { return description; }
};

// Beats that pace the liveness check of realtime sockets, for tests that move it by hand.
class RealtimeHeartbeat : public QObject {
    Q_OBJECT
signals:
    void beat();
};

// How an open connection is checked for life: a ping goes out at one beat, and a beat that finds it still
// unanswered ends the connection as lost. A half-open connection (a peer or a route gone without a word) would
// otherwise keep every receive waiting for good while sends still seem to go out.
struct RealtimeLiveness {
    // Between the beats of the socket's own timer: an unanswered ping is given one period.
    std::chrono::milliseconds period = std::chrono::seconds(15);
    // Beats in place of the timer, when set.
    std::shared_ptr<RealtimeHeartbeat> heartbeat;
};

// One WebSocket connection of a realtime client, opened with a request that carries the headers. Frames that
// arrive are queued, so a receiver that is busy with the previous one misses none.
class RealtimeSocket : public QObject {
    Q_OBJECT
public:
    struct Message {
        bool binary = false;
        QByteArray data;
    };

    // Starts opening; does not wait for the server. The request's transfer time-out, when it has one, limits
    // the opening: a server that takes the connection and never completes the handshake ends it then.
    // A connection that stops answering pings ends with the text lostConnectionText.
    explicit RealtimeSocket(const QNetworkRequest& request, const RealtimeLiveness& liveness = {});
    static QString lostConnectionText();
    ~RealtimeSocket() override;

    // The next frame; throws RealtimeSocketError once the connection is over and every frame was taken.
    QCoro::Task<Message> receive();
    // Waits while the connection opens; throws RealtimeSocketError when it is not open.
    QCoro::Task<> sendText(QByteArray text);
    QCoro::Task<> sendBinary(QByteArray data);
    void close(QWebSocketProtocol::CloseCode code);

    // The close code the server gave, 0 while there is none.
    int closeCode() const { return m_closeCode; }
    std::optional<QString> closeReason() const;
    // "websocket closeCode=<code>[, reason=<reason>]", or none without a close code.
    std::optional<QString> closeDescription() const;

private:
    // Resumes, from the event loop, whoever waits for the next change: a frame, a state, the end.
    struct ChangeAwaiter {
        RealtimeSocket* socket;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { socket->m_waiters.append(waiter); }
        void await_resume() const noexcept { }
    };
    void changed();
    QCoro::Task<> openThroughItsProxy(QNetworkRequest request);
    QCoro::Task<> waitWhileConnecting();
    QString failureText() const;
    void checkLiveness();

    QWebSocket m_socket;
    QTimer m_openingDeadline;
    QTimer m_livenessTimer;
    bool m_awaitingPong = false;
    // Until the socket's proxy is known it is not opened yet.
    bool m_findingProxy = true;
    QList<Message> m_queue;
    QList<std::coroutine_handle<>> m_waiters;
    bool m_over = false;
    bool m_closingOurselves = false;
    bool m_closeFrameReceived = false;
    int m_closeCode = 0;
    QString m_closeReason;
    QString m_error;
};

} // namespace orvix
