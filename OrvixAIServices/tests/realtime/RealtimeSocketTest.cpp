#include "realtime/RealtimeSocket.h"

#include "BackgroundProxyLookup.h"

#include "AwaitWithin.h"
#include "LoopbackTcpRelay.h"
#include "LoopbackWebSocketServer.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// A server that takes the connection and never answers the opening handshake, as a stalled proxy does.
class SilentHandshakeServer {
public:
    SilentHandshakeServer()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                accepted.append(socket);
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/socket").arg(server.serverPort())); }

    QTcpServer server;
    QList<QTcpSocket*> accepted;
};

// An HTTP proxy that tunnels each CONNECT to one loopback port, and notes what it was asked to reach.
class TunnellingProxy {
public:
    explicit TunnellingProxy(quint16 target)
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, target] {
            while (QTcpSocket* client = server.nextPendingConnection()) {
                auto* upstream = new QTcpSocket(client);
                auto head = std::make_shared<QByteArray>();
                QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, upstream, head, target] {
                    if (upstream->state() != QAbstractSocket::UnconnectedState) {
                        upstream->write(client->readAll());
                        return;
                    }
                    head->append(client->readAll());
                    if (!head->contains("\r\n\r\n"))
                        return;
                    asked.append(head->left(head->indexOf("\r\n")));
                    upstream->connectToHost(QHostAddress::LocalHost, target);
                    upstream->waitForConnected();
                    client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                    upstream->write(head->mid(head->indexOf("\r\n\r\n") + 4));
                });
                QObject::connect(upstream, &QTcpSocket::readyRead, client,
                    [client, upstream] { client->write(upstream->readAll()); });
            }
        });
    }
    QNetworkProxy proxy() const { return {QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), server.serverPort()}; }

    QTcpServer server;
    QList<QByteArray> asked;
};

// The system's lookup as it is with automatic proxy settings and no name server answering: it holds its caller
// until the main thread turns and lets it go, so a main thread waiting for it would hold it until the hang guard.
class LookupHeldUntilTheMainThreadTurns {
public:
    explicit LookupHeldUntilTheMainThreadTurns(QNetworkProxy proxy) : m_proxy(std::move(proxy)) { }
    QList<QNetworkProxy> operator()(const QNetworkProxyQuery&)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this] { m_turned.release(); }, Qt::QueuedConnection);
        const bool turned = m_turned.tryAcquire(1, int(test::hangGuard.count()));
        QMutexLocker locker(&m_lock);
        m_heldTheMainThread = m_heldTheMainThread || !turned;
        return {m_proxy};
    }
    bool heldTheMainThread()
    {
        QMutexLocker locker(&m_lock);
        return m_heldTheMainThread;
    }

private:
    QNetworkProxy m_proxy;
    QSemaphore m_turned;
    QMutex m_lock;
    bool m_heldTheMainThread = false;
};

} // namespace

// A socket to a host whose proxy the system takes long to find opens through the proxy found, and the main thread
// turns while it is looked up.
TEST(RealtimeSocketTest, ASocketOpensThroughTheProxyFoundOffTheMainThread)
{
    test::LoopbackWebSocketServer server;
    TunnellingProxy tunnel(quint16(server.url().port()));
    const auto lookup = std::make_shared<LookupHeldUntilTheMainThreadTurns>(tunnel.proxy());
    BackgroundProxyFactory::install([lookup](const QNetworkProxyQuery& query) { return (*lookup)(query); });
    const auto restore = qScopeGuard([] { QNetworkProxyFactory::setApplicationProxyFactory(nullptr); });

    RealtimeSocket socket(QNetworkRequest(QUrl(QStringLiteral("ws://realtime.orvix-test.invalid:8443/socket"))));
    test::awaitWithin(socket.sendText(R"({"hello":1})"));
    const std::shared_ptr<test::LoopbackWebSocketServer::Connection> connection = server.waitForConnection();
    ASSERT_TRUE(connection);
    EXPECT_TRUE(test::waitUntil([&] { return !connection->received.isEmpty(); }));
    EXPECT_EQ(connection->texts(), QList<QByteArray>{R"({"hello":1})"});
    EXPECT_EQ(tunnel.asked, QList<QByteArray>{"CONNECT realtime.orvix-test.invalid:8443 HTTP/1.1"});
    EXPECT_FALSE(lookup->heldTheMainThread());
}

TEST(RealtimeSocketTest, OpeningThatNeverCompletesEndsAtTheRequestTimeout)
{
    SilentHandshakeServer server;
    QNetworkRequest request(server.url());
    request.setTransferTimeout(200);
    RealtimeSocket socket(request);

    EXPECT_THROW(test::awaitWithin(socket.sendText("{}")), RealtimeSocketError);
    try {
        test::awaitWithin(socket.receive());
        ADD_FAILURE() << "an opening that never completed gave a frame";
    } catch (const RealtimeSocketError& error) {
        EXPECT_EQ(error.description, "The request timed out.");
    }
    EXPECT_EQ(server.accepted.size(), 1);
    EXPECT_FALSE(socket.closeDescription()) << "no close frame came: the connection has no close code";
}

TEST(RealtimeSocketTest, AConnectionThatStopsAnsweringPingsIsLostWhileOneThatAnswersStaysOpen)
{
    test::LoopbackWebSocketServer server;
    test::LoopbackTcpRelay route(quint16(server.url().port()));
    const auto heartbeat = std::make_shared<RealtimeHeartbeat>();
    RealtimeSocket socket(
        QNetworkRequest(QUrl(QStringLiteral("ws://127.0.0.1:%1/socket").arg(route.port()))), {.heartbeat = heartbeat});
    const auto connection = server.waitForConnection();
    ASSERT_TRUE(connection);

    // The ping of each beat goes out before the text; the server answers it before it reads the text, and its
    // pong reaches the socket before the reply to the text: so the next beat finds that ping answered.
    for (int round = 0; round < 3; ++round) {
        emit heartbeat->beat();
        test::awaitWithin(socket.sendText("audio"));
        ASSERT_TRUE(test::waitUntil([&] { return connection->received.size() > round; }));
        test::LoopbackWebSocketServer::sendText(*connection, "heard");
        EXPECT_EQ(test::awaitWithin(socket.receive()).data, "heard");
    }

    // Behind a route gone silent the next ping is never answered: the beat after it ends the connection, and
    // what the server sent before still reads first.
    test::LoopbackWebSocketServer::sendText(*connection, "last words");
    ASSERT_EQ(test::awaitWithin(socket.receive()).data, "last words");
    route.freeze();
    emit heartbeat->beat();
    test::LoopbackWebSocketServer::sendText(*connection, "never arrives");
    emit heartbeat->beat();
    try {
        test::awaitWithin(socket.receive());
        ADD_FAILURE() << "a lost connection gave a frame";
    } catch (const RealtimeSocketError& error) {
        EXPECT_EQ(error.description, RealtimeSocket::lostConnectionText());
    }
    EXPECT_THROW(test::awaitWithin(socket.sendText("more audio")), RealtimeSocketError);
    EXPECT_EQ(socket.closeCode(), 0);
}
