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
        QByteArray body;
    };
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
    // "http://127.0.0.1:<port>"
    QUrl url() const;
    const QList<Request>& requests() const { return m_requests; }

private:
    void onNewConnection();

    Handler m_handler;
    QList<Request> m_requests;
    QHash<QObject*, QByteArray> m_buffers; // unparsed input per connection
    // Last, so that it goes first: connections still open (a request left hanging) die with it, and their
    // handler that drops their buffer must find the table still there.
    QTcpServer m_server;
};

} // namespace orvix::test
