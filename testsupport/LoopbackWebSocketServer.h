#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

namespace orvix::test {

// A WebSocket server on 127.0.0.1 with a free port, for realtime clients. A test reads what each connection
// sent and scripts the server's side: frames, a close with code and reason, or a dropped TCP connection.
class LoopbackWebSocketServer : public QObject {
public:
    struct Frame {
        bool binary = false;
        QByteArray data;
    };
    struct Connection {
        QByteArray target; // path and query of the opening handshake
        QNetworkRequest request; // its headers
        QList<Frame> received;
        QPointer<QWebSocket> socket;
        bool disconnected = false;
        QList<QByteArray> texts() const;
    };

    explicit LoopbackWebSocketServer(QObject* parent = nullptr);
    ~LoopbackWebSocketServer() override;

    // "ws://127.0.0.1:<port>"
    QUrl url() const;
    const QList<std::shared_ptr<Connection>>& connections() const { return m_connections; }
    // The connection at `index` once it is open (waits with the hang guard); null when none came.
    std::shared_ptr<Connection> waitForConnection(int index = 0);

    static void sendText(const Connection& connection, const QByteArray& text);
    static void sendBinary(const Connection& connection, const QByteArray& data);
    static void close(const Connection& connection, int code, const QString& reason = {});
    // Closes the TCP connection without a close frame.
    static void drop(const Connection& connection);

private:
    QList<std::shared_ptr<Connection>> m_connections;
    QWebSocketServer m_server;
};

} // namespace orvix::test
