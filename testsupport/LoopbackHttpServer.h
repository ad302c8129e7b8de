#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace orvix::test {

// A small HTTP/1.1 server on 127.0.0.1 with a free port, for testing network
// clients against a real socket. Each request is answered by the handler (by
// default 200 with an empty body) and the connection is closed afterwards.
class LoopbackHttpServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray target; // path and query, as sent
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body; // empty when a body observer takes it
        qint64 bodySize = 0; // as received
    };
    // Sees a request's body piece by piece as it arrives (its head first parsed), instead of the server keeping it.
    using BodyObserver = std::function<void(const Request& head, QByteArrayView piece)>;
    // A body the test hands out piece by piece: the head goes out at once, announcing a chunked body, and each
    // piece goes out as one chunk when the test sends it, so a test decides what the client has seen without
    // any timing. Pieces sent before the request arrives wait for it.
    class PacedBody {
    public:
        void send(const QByteArray& piece);
        // The last chunk; the connection then closes.
        void finish();
        // Closes the connection with the body unfinished.
        void drop();
        // From the request's arrival until the connection closes (either side).
        bool isConnected() const { return !m_socket.isNull(); }

    private:
        friend class LoopbackHttpServer;
        void attach(QTcpSocket* socket);
        void write(const QByteArray& bytes);

        QPointer<QTcpSocket> m_socket;
        QByteArray m_waiting; // before the request came
        enum class Ending { open, finished, dropped } m_ending = Ending::open;
    };

    struct Response {
        int status = 200;
        QByteArray body = {};
        QList<std::pair<QByteArray, QByteArray>> headers = {};
        // Sent verbatim instead of an HTTP response when set (malformed answers).
        QByteArray raw = {};
        // Never answer: the client's time-out is what ends the request.
        bool hang = false;
        // Announce the whole body, send only its first half, and close the connection.
        bool dropMidBody = false;
        // Sent piece by piece as the test releases it (the other body fields are ignored).
        std::shared_ptr<PacedBody> pacedBody = {};
    };
    using Handler = std::function<Response(const Request&)>;

    explicit LoopbackHttpServer(QObject* parent = nullptr);

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Bodies go to the observer as they arrive and are not kept: the server then holds no more than a socket
    // read of an upload (64 KiB), however large, and the handler and requests() see each request without its
    // body. Set it before the client connects.
    void setBodyObserver(BodyObserver observer) { m_bodyObserver = std::move(observer); }
    // "http://127.0.0.1:<port>"
    QUrl url() const;
    const QList<Request>& requests() const { return m_requests; }

private:
    // What a connection has sent of its request so far.
    struct Incoming {
        QByteArray buffer; // unparsed input, or the body when no observer takes it
        std::optional<Request> head; // once parsed, with an observer
        qint64 remaining = 0; // of the observed body
    };

    void onNewConnection();
    // The complete request of this input, or none while more is needed.
    std::optional<Request> takeRequest(Incoming& incoming, QByteArray input);
    void answer(QTcpSocket* socket, const Request& request);

    Handler m_handler;
    BodyObserver m_bodyObserver;
    QList<Request> m_requests;
    QHash<QObject*, Incoming> m_buffers; // per connection
    // Last, so that it goes first: connections still open (a request left hanging) die with it, and their
    // handler that drops their buffer must find the table still there.
    QTcpServer m_server;
};

} // namespace orvix::test
