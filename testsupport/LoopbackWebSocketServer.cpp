#include "LoopbackWebSocketServer.h"

#include "TestSupport.h"

#include <QTcpSocket>

namespace orvix::test {

QList<QByteArray> LoopbackWebSocketServer::Connection::texts() const
{
    QList<QByteArray> result;
    for (const Frame& frame : received) {
        if (!frame.binary)
            result.append(frame.data);
    }
    return result;
}

LoopbackWebSocketServer::LoopbackWebSocketServer(QObject* parent)
    : QObject(parent)
    , m_server(QStringLiteral("orvix-test"), QWebSocketServer::NonSecureMode)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            auto connection = std::make_shared<Connection>();
            connection->request = socket->request();
            const QUrl url = socket->requestUrl();
            connection->target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
            connection->socket = socket;
            std::weak_ptr<Connection> weak = connection;
            connect(socket, &QWebSocket::textMessageReceived, this, [weak](const QString& text) {
                if (auto c = weak.lock())
                    c->received.append({false, text.toUtf8()});
            });
            connect(socket, &QWebSocket::binaryMessageReceived, this, [weak](const QByteArray& data) {
                if (auto c = weak.lock())
                    c->received.append({true, data});
            });
            connect(socket, &QWebSocket::disconnected, this, [weak] {
                if (auto c = weak.lock())
                    c->disconnected = true;
            });
            m_connections.append(std::move(connection));
        }
    });
}

LoopbackWebSocketServer::~LoopbackWebSocketServer()
{
    for (const auto& connection : m_connections) {
        if (connection->socket)
            connection->socket->abort();
    }
}

QUrl LoopbackWebSocketServer::url() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort()));
}

std::shared_ptr<LoopbackWebSocketServer::Connection> LoopbackWebSocketServer::waitForConnection(int index)
{
    if (!waitUntil([&] { return m_connections.size() > index; }))
        return nullptr;
    return m_connections.at(index);
}

void LoopbackWebSocketServer::sendText(const Connection& connection, const QByteArray& text)
{
    connection.socket->sendTextMessage(QString::fromUtf8(text));
}

void LoopbackWebSocketServer::sendBinary(const Connection& connection, const QByteArray& data)
{
    connection.socket->sendBinaryMessage(data);
}

void LoopbackWebSocketServer::close(const Connection& connection, int code, const QString& reason)
{
    connection.socket->close(QWebSocketProtocol::CloseCode(code), reason);
}

void LoopbackWebSocketServer::drop(const Connection& connection)
{
    connection.socket->abort();
}

} // namespace orvix::test
