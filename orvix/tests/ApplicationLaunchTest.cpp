// The application's executable as the user starts it: what a second launch says when it cannot hand its
// links over.
#include "SingleInstanceGuard.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::TempDir;
using orvix::test::waitUntil;
using namespace std::chrono_literals;

namespace {

QString launchedOrvixExecutable()
{
    // The executable is built next to this test binary.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/orvix");
}

} // namespace

TEST(ApplicationLaunchTest, SecondLaunchThatCannotHandOverItsLinksSaysWhy)
{
    TempDir runtime;
    SingleInstanceGuard guard(QDir(runtime.path()).filePath("orvix.sock"));
    // The test process itself plays the first instance, so the guard must hold the socket before a
    // launch starts; otherwise there would be nobody to hand links to.
    ASSERT_TRUE(guard.tryBecomePrimary());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Leads the launched process to the directory of the guard's socket, apart from the user's own
    // session.
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");

    // One link past the limit; the message expected below spells the count as 33, so it changes
    // with maxArguments.
    const QStringList tooMany(SingleInstanceGuard::maxArguments + 1, QStringLiteral("orvix://dictation/cancel"));
    const struct {
        QStringList links;
        // Only the start of the message, which leaves out the first link's length (12 + 70000
        // characters).
        const char* why;
    } cases[] = {
        {{QStringLiteral("orvix://x?q=") + QString(70000, QLatin1Char('a'))}, "orvix: cannot hand over a link of"},
        {tooMany, "orvix: cannot hand over 33 links"},
    };
    for (const auto& c : cases) {
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(launchedOrvixExecutable(), c.links);
        // Waits with this process's events still running, since the guard being contacted lives
        // here.
        ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30s));
        EXPECT_NE(second.exitCode(), 0);
        const QByteArray error = second.readAllStandardError();
        // A substring match, so other output on standard error does no harm.
        EXPECT_TRUE(error.contains(c.why)) << error.toStdString();
    }
}
