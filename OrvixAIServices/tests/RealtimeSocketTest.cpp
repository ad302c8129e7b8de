#include "RealtimeSocket.h"

#include "AwaitWithin.h"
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
    EXPECT_THROW(test::awaitWithin(socket.receive()), RealtimeSocketError);
    EXPECT_EQ(server.accepted.size(), 1);
}
