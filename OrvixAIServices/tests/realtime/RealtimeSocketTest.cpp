#include "realtime/RealtimeSocket.h"

#include "AwaitWithin.h"
#include "LoopbackTcpRelay.h"
#include "LoopbackWebSocketServer.h"
#include "TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>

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

} // namespace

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
