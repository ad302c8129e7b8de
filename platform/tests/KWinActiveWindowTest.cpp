// The focused window on KDE Plasma through KWin's scripting, against a stand-in KWin on the private session bus
// that runs our script in a JavaScript engine with KWin 6's or KWin 5's workspace: the script loaded and started,
// its reports arriving, the identity reaching the application monitor as the foreign toplevels' does, a KWin that
// restarts given the script again, and nothing told where KWin does not answer or where someone else reports.
#include "KWinActiveWindow.h"
#include "StandInKWin.h"
#include "TestSupport.h"
#include "WaylandActiveApplicationMonitor.h"
#include "constants/ApplicationIdentifiers.h"
#include "constants/DesktopApplicationAliases.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

QJsonObject kwinWindow(const char* resourceClass, const char* resourceName, int pid)
{
    return {{"resourceClass", resourceClass}, {"resourceName", resourceName}, {"pid", pid}};
}

} // namespace

TEST(KWinActiveWindowTest, TheScriptIsLoadedAndStartedAndItsReportsOfTheActiveWindowArriveOnKWin6AndKWin5)
{
    for (const bool kwin5 : {false, true}) {
        SCOPED_TRACE(kwin5 ? "KWin 5" : "KWin 6");
        test::StandInKWin kwin(kwin5);
        ASSERT_TRUE(kwin.isServing());
        kwin.activeAtStart = kwinWindow("org.kde.konsole", "konsole", 4242);
        QString scriptPath;
        {
            KWinActiveWindow focus(QDBusConnection::sessionBus(), kwin.serviceName());
            EXPECT_EQ(focus.state(), FocusedWindowSource::State::starting);
            EXPECT_FALSE(focus.focused());
            QSignalSpy changes(&focus, &FocusedWindowSource::focusChanged);
            focus.start();
            // The window active when the script starts is told at once.
            ASSERT_TRUE(waitUntil([&] { return focus.focused().has_value(); })) << kwin.scriptError.toStdString();
            EXPECT_EQ(focus.state(), FocusedWindowSource::State::following);
            EXPECT_EQ(*focus.focused(), (FocusedWindowIdentity{"org.kde.konsole", "konsole", 4242}));
            EXPECT_EQ(kwin.loadedPlugin, KWinActiveWindow::pluginName);
            EXPECT_EQ(kwin.starts, 1);
            EXPECT_TRUE(kwin.scriptError.isEmpty()) << kwin.scriptError.toStdString();
            scriptPath = kwin.loadedPath;
            EXPECT_TRUE(QFileInfo::exists(scriptPath));

            // Each activation is told; a desktop with no active window tells none.
            kwin.activate(kwinWindow("firefox", "Navigator", 77));
            ASSERT_TRUE(waitUntil([&] { return focus.focused() && focus.focused()->processIdentifier == 77; }));
            EXPECT_EQ(focus.focused()->applicationClass, "firefox");
            kwin.activate({});
            ASSERT_TRUE(waitUntil([&] { return !focus.focused(); }));
            EXPECT_EQ(changes.size(), 3);
        }
        // Gone with us: the script unloaded, its file removed.
        EXPECT_TRUE(waitUntil([&] { return kwin.unloaded.count(KWinActiveWindow::pluginName) == 2; }))
            << "once before loading (a leftover of an earlier run), once at the end";
        EXPECT_FALSE(QFileInfo::exists(scriptPath));
    }
}

// The identity KWin's script tells and the one the foreign toplevels tell take the same way to the application in
// front: named through the catalogue's table, the process kept where told; XWayland's answer stands where the
// compositor names nothing, and where it names the same application.
TEST(KWinActiveWindowTest, TheToldIdentityNamesTheApplicationInFrontAsTheForeignToplevelsOneDoes)
{
    test::StandInKWin kwin;
    kwin.activeAtStart = kwinWindow("firefox", "Navigator", 77);
    KWinActiveWindow kwinFocus(QDBusConnection::sessionBus(), kwin.serviceName());
    kwinFocus.start();
    ASSERT_TRUE(waitUntil([&] { return kwinFocus.focused().has_value(); }));
    QString toplevelId = QStringLiteral("firefox");
    ForeignToplevelFocus toplevelFocus(true, [&] { return toplevelId; });

    FakeInstalledApplications installed;
    const QString firefox = ApplicationIdentifiers::bundleIdentifierForDesktopId(QStringLiteral("firefox"));
    ASSERT_NE(firefox, "firefox") << "the table names Firefox by its cross-platform identifier";
    for (FocusedWindowSource* source :
        {static_cast<FocusedWindowSource*>(&kwinFocus), static_cast<FocusedWindowSource*>(&toplevelFocus)}) {
        SCOPED_TRACE(source == &kwinFocus ? "KWin" : "foreign toplevels");
        FakeActiveApplicationMonitor xwayland;
        xwayland.frontmost = RunningApplication{9, QStringLiteral("xterm"), QStringLiteral("XTerm")};
        WaylandActiveApplicationMonitor monitor(xwayland, installed, *source);
        EXPECT_EQ(monitor.focusedWindowSource(), source);
        const std::optional<RunningApplication> front = monitor.frontmostApplication();
        ASSERT_TRUE(front);
        EXPECT_EQ(front->bundleIdentifier, firefox);
        EXPECT_EQ(front->processIdentifier, source == &kwinFocus ? 77 : 0);
        // XWayland's own answer for the same application is the fuller one.
        xwayland.frontmost = RunningApplication{78, firefox, QStringLiteral("Firefox")};
        EXPECT_EQ(monitor.frontmostApplication(), xwayland.frontmost);
    }
    {
        SCOPED_TRACE("an activation is told as the application's");
        FakeActiveApplicationMonitor xwayland;
        WaylandActiveApplicationMonitor monitor(xwayland, installed, kwinFocus);
        QList<std::optional<RunningApplication>> activated;
        QObject::connect(&monitor, &ActiveApplicationMonitor::applicationActivated,
            [&](const std::optional<RunningApplication>& application) { activated.append(application); });
        kwin.activate(kwinWindow("org.kde.konsole", "konsole", 4242));
        ASSERT_TRUE(waitUntil([&] { return activated.size() == 1; }));
        const std::optional<RunningApplication> application = activated[0];
        ASSERT_TRUE(application);
        EXPECT_EQ(application->processIdentifier, 4242);
        EXPECT_EQ(monitor.application(4242)->name, "org.kde.konsole");
        // Nothing active: XWayland's answer (none here) stands.
        kwin.activate({});
        ASSERT_TRUE(waitUntil([&] { return !kwinFocus.focused(); }));
        EXPECT_FALSE(monitor.frontmostApplication());
    }
}

TEST(KWinActiveWindowTest, WithoutKWinOrFromAnotherSenderNothingIsTold)
{
    {
        SCOPED_TRACE("no KWin on the bus");
        KWinActiveWindow focus(QDBusConnection::sessionBus(), QStringLiteral("com.brentavox.orvix.Test.NoSuchKWin"));
        focus.start();
        ASSERT_TRUE(waitUntil([&] { return focus.state() == FocusedWindowSource::State::unavailable; }));
        EXPECT_FALSE(focus.focused());
        FakeActiveApplicationMonitor xwayland;
        xwayland.frontmost = RunningApplication{9, QStringLiteral("xterm"), QStringLiteral("XTerm")};
        FakeInstalledApplications installed;
        WaylandActiveApplicationMonitor monitor(xwayland, installed, focus);
        EXPECT_EQ(monitor.frontmostApplication(), xwayland.frontmost) << "X applications alone are named";
    }
    {
        SCOPED_TRACE("a report from another client than KWin");
        test::StandInKWin kwin;
        KWinActiveWindow focus(QDBusConnection::sessionBus(), kwin.serviceName());
        focus.start();
        ASSERT_TRUE(waitUntil([&] { return focus.state() == FocusedWindowSource::State::following; }));
        EXPECT_FALSE(focus.focused());
        QDBusMessage forged = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
            QString::fromLatin1(KWinActiveWindow::objectPath), QStringLiteral("com.brentavox.orvix.KWinActiveWindow"),
            QStringLiteral("Report"));
        forged << QStringLiteral("evil") << QStringLiteral("evil") << QStringLiteral("1");
        QDBusConnection other
            = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("kwin-forger"));
        // Answered by our own thread, which must not wait for it.
        QDBusPendingCall answer = other.asyncCall(forged);
        ASSERT_TRUE(waitUntil([&] { return answer.isFinished(); }));
        QDBusConnection::disconnectFromBus(QStringLiteral("kwin-forger"));
        EXPECT_FALSE(focus.focused());
        // KWin's own report still counts.
        kwin.activate(kwinWindow("org.kde.dolphin", "dolphin", 5));
        ASSERT_TRUE(waitUntil([&] { return focus.focused().has_value(); }));
        EXPECT_EQ(focus.focused()->applicationClass, "org.kde.dolphin");
    }
}

TEST(KWinActiveWindowTest, AKWinThatRestartsIsGivenTheScriptAgainAndItsReportsFollow)
{
    auto kwin = std::make_unique<test::StandInKWin>();
    ASSERT_TRUE(kwin->isServing());
    const QString id = kwin->id();
    kwin->activeAtStart = kwinWindow("org.kde.konsole", "konsole", 1);
    KWinActiveWindow focus(QDBusConnection::sessionBus(), kwin->serviceName());
    focus.start();
    ASSERT_TRUE(waitUntil([&] { return focus.focused() && focus.focused()->processIdentifier == 1; }));

    // KWin goes: what it told is known no longer.
    kwin.reset();
    ASSERT_TRUE(waitUntil([&] { return focus.state() == FocusedWindowSource::State::unavailable; }));
    EXPECT_FALSE(focus.focused());

    // A new KWin takes the name, with none of our script: it is loaded and started there, and reports again.
    kwin = std::make_unique<test::StandInKWin>(false, id);
    ASSERT_TRUE(kwin->isServing());
    kwin->activeAtStart = kwinWindow("firefox", "Navigator", 2);
    ASSERT_TRUE(waitUntil([&] { return focus.focused() && focus.focused()->processIdentifier == 2; }))
        << kwin->scriptError.toStdString();
    EXPECT_EQ(focus.state(), FocusedWindowSource::State::following);
    EXPECT_EQ(kwin->loadedPlugin, KWinActiveWindow::pluginName);
    EXPECT_EQ(kwin->starts, 1);
    kwin->activate(kwinWindow("org.kde.dolphin", "dolphin", 3));
    ASSERT_TRUE(waitUntil([&] { return focus.focused() && focus.focused()->processIdentifier == 3; }));
}
