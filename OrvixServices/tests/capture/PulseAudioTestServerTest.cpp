#include "PulseAudioTestServer.h"
#include "KillWorkerProcess.h"
#include "TestSupport.h"

#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace orvix;

namespace {

// Whether the process still runs: gone, or a zombie that only waits for its parent to read its end.
bool processRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) state …": the name may hold spaces and parentheses, the state follows the last ")".
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end < 0 || end + 2 >= line.size() || line.at(end + 2) != 'Z';
}

} // namespace

// Started only as the worker of the test below, which names it in --gtest_filter; never returns by itself.
TEST(PulseAudioServerWorker, DISABLED_Run)
{
    test::PulseAudioTestServer server(QStringLiteral("virtmic"));
    if (!server.ready()) {
        std::printf("failed the server did not answer\n");
        std::fflush(stdout);
        return;
    }
    // Each of its processes (PipeWire's three daemons), one line each.
    const QList<qint64> ids = server.processIds();
    for (qsizetype i = 0; i < ids.size(); ++i)
        std::printf("server%lld %lld\n", static_cast<long long>(i), static_cast<long long>(ids[i]));
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}

// A test that crashes leaves no audio server running (none of PipeWire's daemons either): one left behind kept the
// test's error stream open, and CTest waited on it until the test's time-out.
TEST(PulseAudioTestServerTest, TheServerEndsWhenItsTestIsKilled)
{
    if (const QString missing = test::PulseAudioTestServer::missingPrograms(); !missing.isEmpty())
        GTEST_FAIL() << qPrintable(missing);
    test::KillWorkerProcess worker(QStringLiteral("PulseAudioServerWorker.DISABLED_Run"), {});
    const int count
        = test::PulseAudioTestServer::kindFromEnvironment() == test::PulseAudioTestServer::Kind::pipeWire ? 3 : 1;
    QList<qint64> servers;
    for (int i = 0; i < count; ++i) {
        servers << worker.waitFor(QStringLiteral("server%1 ").arg(i));
        ASSERT_GT(servers.back(), 0);
        ASSERT_TRUE(processRuns(servers.back()));
    }
    worker.kill();
    for (const qint64 server : servers) {
        EXPECT_TRUE(test::waitUntil([&] { return !processRuns(server); }))
            << "the server's process " << server << " runs on after its test was killed";
        if (processRuns(server))
            ::kill(pid_t(server), SIGKILL);
    }
}
