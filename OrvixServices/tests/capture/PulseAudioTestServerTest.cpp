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
    std::printf("server %lld\n", static_cast<long long>(server.processId()));
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}

// A test that crashes leaves no audio server running: one left behind kept the test's error stream open, and
// CTest waited on it until the test's time-out.
TEST(PulseAudioTestServerTest, TheServerEndsWhenItsTestIsKilled)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        GTEST_FAIL() << "pulseaudio is missing: run scripts/setup";
    test::KillWorkerProcess worker(QStringLiteral("PulseAudioServerWorker.DISABLED_Run"), {});
    const qint64 server = worker.waitFor(QStringLiteral("server "));
    ASSERT_GT(server, 0);
    ASSERT_TRUE(processRuns(server));
    worker.kill();
    EXPECT_TRUE(test::waitUntil([&] { return !processRuns(server); }))
        << "the server " << server << " runs on after its test was killed";
    if (processRuns(server))
        ::kill(pid_t(server), SIGKILL);
}
