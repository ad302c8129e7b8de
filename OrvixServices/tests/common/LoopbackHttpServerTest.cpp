// The loopback server the network tests use (testsupport) is tested here, beside those tests.
#include "LoopbackHttpServer.h"

#include "TestSupport.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;

TEST(LoopbackHttpServerTest, GoesAwayWithARequestStillHanging)
{
    auto server = std::make_unique<test::LoopbackHttpServer>();
    server->setHandler([](const auto&) {
        test::LoopbackHttpServer::Response silence;
        silence.hang = true;
        return silence;
    });
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(server->url().port()));
    ASSERT_TRUE(client.waitForConnected(int(test::hangGuard.count())));
    client.write("GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(test::waitUntil([&] { return server->requests().size() == 1; }));
    // The open connection goes with the server; its clean-up must not reach the server's freed state.
    server.reset();
    EXPECT_TRUE(test::waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
}
