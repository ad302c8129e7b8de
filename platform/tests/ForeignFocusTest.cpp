// Reading another application's focused element through the accessibility bus, as the paste preflight
// does before pasting. The other application is this test binary started again as a small window with
// one focused text field.
#include "LinuxDesktopAccessibility.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// An X server of the fixture's own. On the display the other tests share, a window of theirs can take the
// input focus, and a field whose window is no longer active reports no focus.
struct FixtureDisplay {
    QProcess server;
    QString name;

    bool start()
    {
        server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
        if (!server.waitForStarted(int(test::hangGuard.count())))
            return false;
        if (!waitUntil([this] { return server.canReadLine() || server.waitForReadyRead(50); }))
            return false;
        name = QStringLiteral(":") + QString::fromLatin1(server.readLine().trimmed());
        return name.size() > 1;
    }
    ~FixtureDisplay()
    {
        server.terminate();
        server.waitForFinished(int(test::hangGuard.count()));
    }
};

struct TextFieldApplication {
    QProcess process;

    bool start(const QString& mode, const QString& display)
    {
        process.setProgram(QCoreApplication::applicationFilePath());
        process.setArguments({QStringLiteral("--text-field-fixture=") + mode});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(environment);
        process.start();
        if (!process.waitForStarted(int(test::hangGuard.count())))
            return false;
        return waitUntil([this] { return process.canReadLine() || process.waitForReadyRead(50); })
            && process.readLine().trimmed() == "ready";
    }
    ~TextFieldApplication()
    {
        process.kill();
        process.waitForFinished(int(test::hangGuard.count()));
    }
};

} // namespace

TEST(ForeignFocusTest, FocusedTextFieldOfAnotherApplicationIsReadThroughTheAccessibilityBus)
{
    QDBusInterface status(
        "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", QDBusConnection::sessionBus());
    const QDBusReply<QDBusVariant> wasEnabled = status.call("Get", "org.a11y.Status", "IsEnabled");
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !wasEnabled.isValid())
        GTEST_SKIP() << "needs an X display and the accessibility bus";
    FixtureDisplay display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    // Assistive access switched on, as a user with a screen reader has it; put back afterwards.
    status.call("Set", "org.a11y.Status", "IsEnabled", QVariant::fromValue(QDBusVariant(true)));
    const auto restore = qScopeGuard(
        [&] { status.call("Set", "org.a11y.Status", "IsEnabled", QVariant::fromValue(wasEnabled.value())); });
    LinuxDesktopAccessibility accessibility;

    const struct {
        const char* mode;
        bool settable;
    } cases[] = {{"editable", true}, {"read-only", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TextFieldApplication application;
        ASSERT_TRUE(application.start(QString::fromLatin1(c.mode), display.name));
        std::optional<DesktopAccessibility::FocusedElement> focus;
        // The application registers on the accessibility bus shortly after its window appears.
        ASSERT_TRUE(waitUntil([&] {
            focus = accessibility.focusedElement(application.process.processId());
            return focus.has_value();
        }));
        EXPECT_EQ(focus->valueSettable, std::optional<bool>(c.settable));
    }

    // A process that is no application on the bus has no focused element.
    EXPECT_FALSE(accessibility.focusedElement(QCoreApplication::applicationPid() + 1000000).has_value());
}
