#include "SingleInstanceGuard.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <future>

using namespace orvix;
using orvix::test::TempDir;
using orvix::test::waitUntil;

namespace {

// The forwarding side blocks, as a second process does; it runs on a thread of its own here.
bool forwardFromAnotherThread(const QString& path, const QStringList& arguments)
{
    auto result = std::async(std::launch::async, [&] { return SingleInstanceGuard(path).forwardToPrimary(arguments); });
    waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return result.get();
}

} // namespace

TEST(SingleInstanceGuardTest, FirstBecomesPrimaryLaterOnesForwardTheirArguments)
{
    TempDir dir;
    const QString path = dir.filePath("orvix.sock");
    SingleInstanceGuard primary(path);
    ASSERT_TRUE(primary.tryBecomePrimary());
    QSignalSpy received(&primary, &SingleInstanceGuard::argumentsReceived);

    auto secondIsPrimary = std::async(std::launch::async, [&] { return SingleInstanceGuard(path).tryBecomePrimary(); });
    waitUntil([&] { return secondIsPrimary.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_FALSE(secondIsPrimary.get());

    EXPECT_TRUE(forwardFromAnotherThread(path, {"orvix://start-dictation?mode=Email", "orvix://stop-dictation"}));
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received.last().first().toStringList(),
              (QStringList{"orvix://start-dictation?mode=Email", "orvix://stop-dictation"}));

    // A launch without arguments asks the running one to come forward.
    EXPECT_TRUE(forwardFromAnotherThread(path, {}));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_TRUE(received.last().first().toStringList().isEmpty());
}

TEST(SingleInstanceGuardTest, StaleSocketFileOfADeadProcessIsReplaced)
{
    TempDir dir;
    const QString path = dir.filePath("orvix.sock");
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstanceGuard guard(path);
    EXPECT_TRUE(guard.tryBecomePrimary());
    EXPECT_FALSE(SingleInstanceGuard(dir.filePath("nobody.sock")).forwardToPrimary({"x"}, 200));
}

TEST(SingleInstanceGuardTest, MalformedMessagesAreDropped)
{
    TempDir dir;
    const QString path = dir.filePath("orvix.sock");
    SingleInstanceGuard primary(path);
    ASSERT_TRUE(primary.tryBecomePrimary());
    QSignalSpy received(&primary, &SingleInstanceGuard::argumentsReceived);

    QStringList tooMany;
    for (int i = 0; i <= SingleInstanceGuard::maxArguments; ++i)
        tooMany << QStringLiteral("orvix://x");
    for (const QByteArray& message : {QByteArray("not json\n"), QByteArray("{\"a\":1}\n"), QByteArray("[1,2]\n"),
                                      QJsonDocument(QJsonArray::fromStringList(tooMany)).toJson(QJsonDocument::Compact) + "\n"}) {
        QLocalSocket socket;
        socket.connectToServer(path);
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(message);
        socket.flush();
        EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }))
            << message.toStdString();
    }
    EXPECT_TRUE(received.isEmpty());
}
