// The application's executable as the user starts it: what a second launch says when it cannot hand its
// links over, and which files and folders a launch leaves for other users of the machine to read.
#include "SingleInstanceGuard.h"
#include "TestSupport.h"
#include "common/StoreCoordinator.h"
#include "providers/LocalModelPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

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

// One empty home for a launch: the user's folders and the runtime folder all lie under `root`.
struct LaunchHome {
    TempDir root;

    QString folder(const char* name) const { return QDir(root.path()).filePath(QLatin1String(name)); }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", folder("home"));
        env.insert("XDG_DATA_HOME", folder("data"));
        env.insert("XDG_CONFIG_HOME", folder("config"));
        env.insert("XDG_CACHE_HOME", folder("cache"));
        env.insert("XDG_STATE_HOME", folder("state"));
        env.insert("XDG_RUNTIME_DIR", folder("runtime"));
        // The test session's display, when it has one, so that what a desktop launch makes is made.
        env.insert("QT_LOGGING_RULES", "orvix.*=true");
        return env;
    }
    QString dataDirectory() const
    {
        return LocalModelPaths::dataDirectory({folder("data"), LocalModelPaths::Environment::current().appEnvironment});
    }
    QString storePath() const
    {
        return QDir(dataDirectory())
            .filePath(StoreCoordinator::storeFileName(StoreCoordinator::Location::current().bundleIdentifier));
    }
    // Every file and folder under the root that its group or other users can reach at all.
    QStringList openToOthers() const
    {
        QStringList open;
        QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat info { };
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISLNK(info.st_mode))
                continue;
            if (info.st_mode & (S_IRWXG | S_IRWXO))
                open << QStringLiteral("%1 %2").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')).arg(path);
        }
        return open;
    }
};

// Starts the application, waits until it has started up (its store is open by then), checks what
// it has made so far, and quits it.
void runOrvixOnce(const LaunchHome& home)
{
    QProcess orvix;
    orvix.setProcessEnvironment(home.environment());
    orvix.start(launchedOrvixExecutable(), {});
    ASSERT_TRUE(orvix.waitForStarted(30000));
    QByteArray log;
    ASSERT_TRUE(waitUntil(
        [&] {
            log += orvix.readAllStandardError();
            return log.contains("Orvix startup complete");
        },
        30s))
        << log.toStdString();
    EXPECT_TRUE(QFile::exists(home.storePath()));
    // The store's journal files exist only while it is open.
    const QStringList open = home.openToOthers();
    EXPECT_TRUE(open.isEmpty()) << "while running:\n" << open.join('\n').toStdString();
    ::kill(pid_t(orvix.processId()), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return orvix.state() == QProcess::NotRunning; }, 30s));
    EXPECT_EQ(orvix.exitCode(), 0) << log.toStdString();
}

} // namespace

TEST(ApplicationLaunchTest, SecondLaunchThatCannotHandOverItsLinksSaysWhy)
{
    TempDir runtime;
    SingleInstanceGuard guard(QDir(runtime.path()).filePath("orvix.sock"));
    ASSERT_TRUE(guard.tryBecomePrimary());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");

    const QStringList tooMany(SingleInstanceGuard::maxArguments + 1, QStringLiteral("orvix://dictation/cancel"));
    const struct {
        QStringList links;
        const char* why;
    } cases[] = {
        {{QStringLiteral("orvix://x?q=") + QString(70000, QLatin1Char('a'))}, "orvix: cannot hand over a link of"},
        {tooMany, "orvix: cannot hand over 33 links"},
    };
    for (const auto& c : cases) {
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(launchedOrvixExecutable(), c.links);
        ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30s));
        EXPECT_NE(second.exitCode(), 0);
        const QByteArray error = second.readAllStandardError();
        EXPECT_TRUE(error.contains(c.why)) << error.toStdString();
    }
}

TEST(ApplicationLaunchTest, SummarizeWithoutAWebAddressFailsAtOnceAndStartsNothing)
{
    // A running instance to hand over to: nothing reaches it.
    TempDir runtime;
    SingleInstanceGuard guard(QDir(runtime.path()).filePath("orvix.sock"));
    ASSERT_TRUE(guard.tryBecomePrimary());
    QStringList received;
    QObject::connect(&guard, &SingleInstanceGuard::argumentsReceived,
        [&](const QStringList& arguments) { received.append(arguments); });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const char* text : {"mailto:x", "file:///etc/passwd"}) {
        SCOPED_TRACE(text);
        QProcess launch;
        launch.setProcessEnvironment(env);
        launch.start(launchedOrvixExecutable(), {QStringLiteral("--summarize"), QString::fromLatin1(text)});
        ASSERT_TRUE(waitUntil([&] { return launch.state() == QProcess::NotRunning; }, 30s));
        EXPECT_EQ(launch.exitCode(), 1);
        const QByteArray error = launch.readAllStandardError();
        EXPECT_TRUE(error.contains("No valid URL found in the selection. Invalid request. Please try again."))
            << error.toStdString();
    }
    // A web address is handed over as the summarize request it is.
    QProcess launch;
    launch.setProcessEnvironment(env);
    launch.start(launchedOrvixExecutable(), {QStringLiteral("--summarize"), QStringLiteral("example.com/a")});
    ASSERT_TRUE(waitUntil([&] { return launch.state() == QProcess::NotRunning && !received.isEmpty(); }, 30s));
    EXPECT_EQ(launch.exitCode(), 0);
    EXPECT_EQ(received, (QStringList{QStringLiteral("--summarize"), QStringLiteral("example.com/a")}));
}

TEST(ApplicationLaunchTest, EverythingALaunchMakesIsTheUsersAlone)
{
    LaunchHome home;
    ASSERT_TRUE(QDir().mkpath(home.folder("runtime")));
    ASSERT_TRUE(QFile::setPermissions(home.folder("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    runOrvixOnce(home);
    EXPECT_TRUE(home.openToOthers().isEmpty()) << home.openToOthers().join('\n').toStdString();

    // What an earlier version left open is closed at the next start.
    ASSERT_EQ(::chmod(QFile::encodeName(home.dataDirectory()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(home.storePath()).constData(), 0644), 0);
    runOrvixOnce(home);
    EXPECT_TRUE(home.openToOthers().isEmpty()) << home.openToOthers().join('\n').toStdString();
}
