/*
 * Checks how launches that share a socket path settle on one running instance, and how the others
 * hand it their links. The side that forwards blocks until it is answered, while the running
 * instance answers from the test thread's event loop, so the two run on separate threads or in
 * separate processes. Results are read from the returned HandOver on one side and from a spy on
 * argumentsReceived on the other. Raw socket connections stand for senders that break the format,
 * and real child processes for launches that race each other.
 */
#include "SingleInstanceGuard.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <future>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace orvix;
using orvix::test::TempDir;
using orvix::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// The forwarding side blocks, as a second process does; it runs on a thread of its own here.
SingleInstanceGuard::HandOver forwardFromAnotherThread(
    const QString& path, const QStringList& arguments, int timeoutMs = int(test::hangGuard.count()))
{
    // The guard is made inside the worker, so it belongs to the thread that uses it. Capturing by
    // reference works because this function does not return before the result is in.
    auto result = std::async(
        std::launch::async, [&] { return SingleInstanceGuard(path).forwardToPrimary(arguments, timeoutMs); });
    // Calling get() straight away would block the thread the running instance lives on, and the
    // hand-over could then only time out.
    waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return result.get();
}

// This test binary started again as one launch of the application (see PlatformTestMain.cpp).
struct InstanceLaunch {
    QProcess process;
    // Reading from the process removes what was read, so all output is gathered here and split
    // anew on each call.
    QByteArray output;

    explicit InstanceLaunch(const QString& socketPath)
    {
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--instance-launcher=") + socketPath});
    }
    ~InstanceLaunch()
    {
        // An assertion that fails leaves the test early; the child is ended here so that it does
        // not outlive the test.
        process.kill();
        waitForExit();
    }
    // Only whole lines count: "ready\nprim" gives just "ready", so role() never judges half a
    // word. With no output yet, split gives one empty piece, which is dropped as well.
    QList<QByteArray> lines()
    {
        output += process.readAllStandardOutput();
        QList<QByteArray> complete = output.split('\n');
        complete.removeLast(); // an unfinished line, or the empty rest after the last one
        return complete;
    }
    bool hasSaid(const QByteArray& line) { return lines().contains(line); }
    // Not waitForFinished(): it reports false for a process whose end the event loop has already seen.
    bool waitForExit()
    {
        return waitUntil([this] { return process.state() == QProcess::NotRunning; }, 30s);
    }
    // "primary", "forwarded" or "failed: …", once it has decided.
    QByteArray role()
    {
        // The first line that tells a decision wins. Until there is one the result is empty, which
        // is what callers wait on.
        for (const QByteArray& line : lines()) {
            if (line == "primary" || line == "forwarded" || line.startsWith("failed"))
                return line;
        }
        return {};
    }
};

// A guard that is the running instance in a folder of its own, and what it has received.
struct PrimaryGuardInFolder {
    // The order of the members matters, as each is initialized from the one before it: the folder,
    // the path in it, the guard, then the spy on the guard.
    TempDir dir;
    QString path = dir.filePath("orvix.sock");
    SingleInstanceGuard primary{path};
    QSignalSpy received{&primary, &SingleInstanceGuard::argumentsReceived};
};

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

    // Delivery is reported to the sender; the signal on the receiving side is waited for
    // separately.
    EXPECT_TRUE(
        forwardFromAnotherThread(path, {"orvix://start-dictation?mode=Email", "orvix://stop-dictation"}).delivered);
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    // Both links arrive in one signal and in their order.
    EXPECT_EQ(received.last().first().toStringList(),
        (QStringList{"orvix://start-dictation?mode=Email", "orvix://stop-dictation"}));

    // A launch without arguments asks the running one to come forward.
    EXPECT_TRUE(forwardFromAnotherThread(path, {}).delivered);
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_TRUE(received.last().first().toStringList().isEmpty());
}

TEST(SingleInstanceGuardTest, StaleSocketFileOfADeadProcessIsReplaced)
{
    TempDir dir;
    const QString path = dir.filePath("orvix.sock");
    // A plain empty file plays the leftover socket: the path is taken, but nobody listens there.
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstanceGuard guard(path);
    EXPECT_TRUE(guard.tryBecomePrimary());
    // With no running instance at the path, forwarding gives up within its 200 ms instead of
    // waiting for one.
    EXPECT_FALSE(SingleInstanceGuard(dir.filePath("nobody.sock")).forwardToPrimary({"x"}, 200).delivered);
}

TEST(SingleInstanceGuardTest, MalformedMessagesAreDropped)
{
    TempDir dir;
    const QString path = dir.filePath("orvix.sock");
    SingleInstanceGuard primary(path);
    ASSERT_TRUE(primary.tryBecomePrimary());
    QSignalSpy received(&primary, &SingleInstanceGuard::argumentsReceived);

    QStringList tooMany;
    // The loop includes its upper bound, which makes one more than allowed: 33 links for a limit
    // of 32.
    for (int i = 0; i <= SingleInstanceGuard::maxArguments; ++i)
        tooMany << QStringLiteral("orvix://x");
    // Each message fails in its own way: no JSON, an object where an array is due, an array of
    // numbers, and a proper array with one link too many.
    for (const QByteArray& message : {QByteArray("not json\n"), QByteArray("{\"a\":1}\n"), QByteArray("[1,2]\n"),
             QJsonDocument(QJsonArray::fromStringList(tooMany)).toJson(QJsonDocument::Compact) + "\n"}) {
        QLocalSocket socket;
        socket.connectToServer(path);
        ASSERT_TRUE(socket.waitForConnected(int(test::hangGuard.count())));
        socket.write(message);
        socket.flush();
        // The running instance hangs up on a message it drops. Waiting for that also makes sure it
        // has dealt with the message before the spy is checked.
        EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }))
            << message.toStdString();
    }
    EXPECT_TRUE(received.isEmpty());
}

TEST(SingleInstanceGuardTest, PairedLaunchesMakeExactlyOneRunningInstance)
{
    // Both launches of a pair are let loose together, in one folder for all pairs. Every other running
    // instance is killed, leaving its socket file behind for the next pair to clear.
    TempDir dir;
    const QString path = dir.filePath("orvix.sock");
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Both launches are local to the round, so whichever is still running is killed at its
        // end.
        InstanceLaunch first(path);
        InstanceLaunch second(path);
        // Both wait at this point, so the time a process takes to start does not decide the race.
        ASSERT_TRUE(waitUntil([&] { return first.hasSaid("ready") && second.hasSaid("ready"); }, 30s));
        first.process.write("go\n");
        second.process.write("go\n");
        ASSERT_TRUE(waitUntil([&] { return !first.role().isEmpty() && !second.role().isEmpty(); }, 30s));
        const QList<QByteArray> roles{first.role(), second.role()};
        ASSERT_EQ(roles.count("primary"), 1) << roles.join(" / ").toStdString();
        ASSERT_EQ(roles.count("forwarded"), 1) << roles.join(" / ").toStdString();

        InstanceLaunch& primary = roles[0] == "primary" ? first : second;
        InstanceLaunch& secondary = roles[0] == "primary" ? second : first;
        ASSERT_TRUE(secondary.waitForExit());
        EXPECT_EQ(secondary.process.exitCode(), 0);
        ASSERT_TRUE(waitUntil([&] { return primary.hasSaid("received orvix://launch"); }, 30s));
        if (round % 2 == 0) {
            // The end of its input tells the launcher to quit in the normal way.
            primary.process.closeWriteChannel();
            ASSERT_TRUE(primary.waitForExit());
            EXPECT_EQ(primary.process.exitCode(), 0);
            EXPECT_FALSE(QFile::exists(path)) << "a running instance that quits takes its socket along";
        } else {
            // A killed process cannot clean up. Round 1 ends like this, for example, so the pair
            // of round 2 meets its socket file.
            primary.process.kill();
            ASSERT_TRUE(primary.waitForExit());
        }
    }
}

TEST(SingleInstanceGuardTest, HandOverThatCannotBeDeliveredSaysWhy)
{
    PrimaryGuardInFolder running;
    ASSERT_TRUE(running.primary.tryBecomePrimary());

    // The start of the link has 12 characters, so the whole is 12 + 70000 = 70012 bytes, the
    // number the message must give.
    const QString longLink = QStringLiteral("orvix://x?q=") + QString(70000, QLatin1Char('a'));
    const QStringList tooMany(SingleInstanceGuard::maxArguments + 1, QStringLiteral("orvix://x"));
    // Each link has 4012 bytes, together 80240. Twenty links are within the limit of 32, so it is
    // their total length that is refused.
    const QStringList tooLongTogether(20, QStringLiteral("orvix://x?q=") + QString(4000, QLatin1Char('a')));
    const struct {
        QStringList links;
        const char* why;
    } cases[] = {
        {{"orvix://a", longLink}, "a link of 70012 bytes"},
        {tooMany, "cannot hand over 33 links: the running Orvix takes at most 32 at once"},
        {tooLongTogether, "cannot hand over 20 links of"},
    };
    for (const auto& c : cases) {
        const SingleInstanceGuard::HandOver handOver = forwardFromAnotherThread(running.path, c.links);
        EXPECT_FALSE(handOver.delivered);
        EXPECT_TRUE(handOver.failure.contains(QLatin1String(c.why))) << handOver.failure.toStdString();
    }
    // The limits themselves still pass.
    EXPECT_TRUE(
        forwardFromAnotherThread(running.path, QStringList(SingleInstanceGuard::maxArguments, "orvix://x")).delivered);
    // Exactly one signal also shows that none of the three refused hand-overs reached the running
    // instance.
    ASSERT_TRUE(waitUntil([&] { return running.received.size() == 1; }));
    EXPECT_EQ(running.received.first().first().toStringList().size(), SingleInstanceGuard::maxArguments);

    // Another launch holds the lock but never listens: nobody answers.
    TempDir silentDir;
    SingleInstanceGuard silent(silentDir.filePath("orvix.sock"));
    // A flock belongs to the opened file and not to the process, so this descriptor keeps the
    // guard out although both are in one process. The lock file may not exist yet, hence O_CREAT.
    const int lock = ::open(QFile::encodeName(silent.lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    EXPECT_FALSE(silent.tryBecomePrimary());
    // An empty failure beside a false result tells "someone else is running" apart from "this
    // could not be set up".
    EXPECT_TRUE(silent.failure().isEmpty()) << "another instance is running";
    const SingleInstanceGuard::HandOver unanswered = silent.forwardToPrimary({"orvix://x"}, 200);
    EXPECT_FALSE(unanswered.delivered);
    EXPECT_EQ(unanswered.failure, "the running Orvix did not answer");
    ::close(lock);
    // The earlier refusal leaves nothing behind in the guard; the same object can try again.
    EXPECT_TRUE(silent.tryBecomePrimary()) << "the lock is free again";
}

TEST(SingleInstanceGuardTest, UnfinishedHandOverIsDisconnectedAfterTheTimeOut)
{
    PrimaryGuardInFolder running;
    running.primary.setHandOverTimeout(50ms);
    ASSERT_TRUE(running.primary.tryBecomePrimary());

    // One connection sends nothing, the other an array without its closing bracket and newline.
    // Neither is a whole message, so only the time-out can end them.
    for (const QByteArray& start : {QByteArray(), QByteArray("[\"orvix://x\"")}) {
        QLocalSocket socket;
        socket.connectToServer(running.path);
        ASSERT_TRUE(socket.waitForConnected(30000));
        socket.write(start);
        socket.flush();
        EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 30s))
            << start.toStdString();
    }
    EXPECT_TRUE(running.received.isEmpty());
    // A hand-over on a loaded machine may take longer than the short time-out above.
    running.primary.setHandOverTimeout(test::hangGuard);
    EXPECT_TRUE(forwardFromAnotherThread(running.path, {"orvix://x"}).delivered) << "a whole message is still taken";
}

TEST(SingleInstanceGuardTest, SocketFolderOthersCouldTakeOverIsRefused)
{
    TempDir dir;
    const QString open = dir.filePath("open");
    ASSERT_TRUE(QDir().mkdir(open));
    // This gives mode 0703. It is set afterwards because the umask would normally take the write
    // permission for others from a new folder.
    ASSERT_TRUE(QFile::setPermissions(
        open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteOther | QFile::ExeOther));
    const QString linked = dir.filePath("linked");
    ASSERT_TRUE(QDir().mkdir(dir.filePath("private")));
    // The folder behind the link is an ordinary one, so the link itself is the only reason to
    // refuse.
    ASSERT_TRUE(QFile::link(dir.filePath("private"), linked));

    const struct {
        QString folder;
        const char* why;
    } cases[] = {{open, "other users may write to it"}, {linked, "it is a symbolic link"}};
    for (const auto& c : cases) {
        SingleInstanceGuard guard(QDir(c.folder).filePath("orvix.sock"));
        EXPECT_FALSE(guard.tryBecomePrimary());
        EXPECT_TRUE(guard.failure().contains(QLatin1String(c.why))) << guard.failure().toStdString();
        // The forwarding side examines the folder too and gives the same reason, so the login link
        // is not sent.
        const SingleInstanceGuard::HandOver handOver = guard.forwardToPrimary({"orvix://login?token=t"}, 200);
        EXPECT_FALSE(handOver.delivered);
        EXPECT_TRUE(handOver.failure.contains(QLatin1String(c.why))) << handOver.failure.toStdString();
        // The refusal comes before the lock file is created, so nothing is left in the folder.
        EXPECT_FALSE(QFile::exists(guard.lockPath()));
    }
}
