// Reading another application's focused element through the accessibility bus, as the paste preflight
// does before pasting. The other application is this test binary started again as a small window with
// one focused text field.
#include "LinuxDesktopAccessibility.h"
#include "X11ActiveApplicationMonitor.h"
#include "constants/DesktopApplicationAliases.h"

#include "PrivateXDisplay.h"
#include "TestSupport.h"
#include "TestWindowManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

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

// Assistive access switched on, as a user with a screen reader has it, and put back afterwards.
struct AssistiveAccessSwitch {
    QDBusInterface status{
        "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", QDBusConnection::sessionBus()};
    QDBusReply<QDBusVariant> wasEnabled = status.call("Get", "org.a11y.Status", "IsEnabled");

    // Whether there is an X display and an accessibility bus to test with.
    bool available() const { return !qEnvironmentVariableIsEmpty("DISPLAY") && wasEnabled.isValid(); }
    void switchOn() { status.call("Set", "org.a11y.Status", "IsEnabled", QVariant::fromValue(QDBusVariant(true))); }
    ~AssistiveAccessSwitch()
    {
        if (wasEnabled.isValid())
            status.call("Set", "org.a11y.Status", "IsEnabled", QVariant::fromValue(wasEnabled.value()));
    }
};

} // namespace

TEST(ForeignFocusTest, FocusedTextFieldOfAnotherApplicationIsReadThroughTheAccessibilityBus)
{
    AssistiveAccessSwitch access;
    if (!access.available())
        GTEST_SKIP() << "needs an X display and the accessibility bus";
    test::PrivateXDisplay display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    access.switchOn();
    LinuxDesktopAccessibility accessibility;

    const struct {
        const char* mode;
        QString role;
        std::optional<QString> subrole;
        std::optional<QString> text;
        std::optional<TextRange> selection;
        bool settable;
    } cases[] = {
        {"editable", "AXTextField", std::nullopt, "fixture", TextRange{7, 0}, true},
        {"selected", "AXTextField", std::nullopt, "fixture text", TextRange{8, 4}, true},
        {"text-edit", "AXTextArea", std::nullopt, "first line\nsecond line", TextRange{11, 6}, true},
        // A read-only field reports EDITABLE and READ_ONLY: readable, not settable.
        {"read-only", "AXTextField", std::nullopt, "fixture", TextRange{7, 0}, false},
        {"password", "AXTextField", "AXSecureTextField", std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TextFieldApplication application;
        ASSERT_TRUE(application.start(QString::fromLatin1(c.mode), display.name));
        std::shared_ptr<DesktopAccessibility::Element> focused;
        // The application registers on the accessibility bus shortly after its window appears.
        ASSERT_TRUE(waitUntil([&] {
            focused = accessibility.focusedAccessible(application.process.processId());
            return focused != nullptr;
        }));
        EXPECT_EQ(focused->role(), c.role);
        EXPECT_EQ(focused->subrole(), c.subrole);
        EXPECT_EQ(focused->stringValue(), c.text);
        EXPECT_EQ(focused->selectedTextRange(), c.selection);
        EXPECT_EQ(focused->isValueSettable(), c.settable);
        EXPECT_EQ(focused->processId(), application.process.processId());
        EXPECT_EQ(accessibility.focusedElement(application.process.processId())->valueSettable,
            std::optional<bool>(c.settable));
    }

    // A walk stops at its time limit, however few elements it has seen: the field is not found.
    {
        TextFieldApplication application;
        ASSERT_TRUE(application.start(QStringLiteral("editable"), display.name));
        ASSERT_TRUE(
            waitUntil([&] { return accessibility.focusedAccessible(application.process.processId()) != nullptr; }));
        LinuxDesktopAccessibility::setWalkTimeLimit(std::chrono::milliseconds(0));
        const std::shared_ptr<DesktopAccessibility::Element> walkedTooLong
            = accessibility.focusedAccessible(application.process.processId());
        LinuxDesktopAccessibility::setWalkTimeLimit(std::chrono::seconds(2));
        EXPECT_EQ(walkedTooLong, nullptr);
        EXPECT_NE(accessibility.focusedAccessible(application.process.processId()), nullptr);
    }

    // A process that is no application on the bus has no focused element.
    EXPECT_FALSE(accessibility.focusedElement(QCoreApplication::applicationPid() + 1000000).has_value());

    // This process is never asked about itself: it would have to answer while it waits.
    EXPECT_EQ(accessibility.focusedAccessible(QCoreApplication::applicationPid()), nullptr);
}

// A GTK application talks to its readers over a connection of its own. Its focused text view is read from
// another thread than the main one, as the dictation's context reads do, while the main thread runs its event
// loop, the view's text changes under typing, and the application quits; an element read before it quit then
// reads as gone.
TEST(ForeignFocusTest, AGtkTextViewIsReadWhileItsTextChangesAndAfterItQuits)
{
    AssistiveAccessSwitch access;
    if (!access.available())
        GTEST_SKIP() << "needs an X display and the accessibility bus";
    if (QStandardPaths::findExecutable(QStringLiteral("zenity")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs zenity and xdotool (scripts/setup installs them)";
    test::PrivateXDisplay display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    access.switchOn();
    LinuxDesktopAccessibility accessibility;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name);
    QTemporaryDir folder;
    QFile(folder.filePath(QStringLiteral("empty.txt"))).open(QIODevice::WriteOnly);

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        QProcess view;
        view.setProcessEnvironment(environment);
        view.start(QStringLiteral("zenity"),
            {QStringLiteral("--text-info"), QStringLiteral("--editable"),
                QStringLiteral("--filename=") + folder.filePath(QStringLiteral("empty.txt"))});
        ASSERT_TRUE(view.waitForStarted(int(test::hangGuard.count())));
        const qint64 pid = view.processId();
        ASSERT_TRUE(waitUntil([&] {
            const auto focused = accessibility.focusedAccessible(pid);
            return focused && focused->role() == QStringLiteral("AXTextArea");
        }));
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0};
        std::thread reader([&] {
            while (!stop) {
                if (const auto focused = accessibility.focusedAccessible(pid)) {
                    focused->role();
                    focused->stringValue();
                    focused->selectedTextRange();
                    focused->isValueSettable();
                    focused->children();
                    ++reads;
                }
            }
        });
        QProcess typing;
        typing.setProcessEnvironment(environment);
        typing.start(QStringLiteral("xdotool"),
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                QStringLiteral("the weather is nice today the weather is nice")});
        EXPECT_TRUE(waitUntil([&] { return typing.state() == QProcess::NotRunning; }));
        const std::shared_ptr<DesktopAccessibility::Element> held = accessibility.focusedAccessible(pid);
        ASSERT_NE(held, nullptr);
        view.kill();
        EXPECT_TRUE(waitUntil([&] { return view.state() == QProcess::NotRunning; }));
        // The bus tells of the application's leaving shortly after it is gone.
        EXPECT_TRUE(waitUntil([&] { return !held->role(); }));
        EXPECT_EQ(held->stringValue(), std::nullopt);
        EXPECT_EQ(held->selectedTextRange(), std::nullopt);
        EXPECT_NE(held->isValueSettable(), std::optional<bool>(true));
        EXPECT_TRUE(held->children().isEmpty());
        EXPECT_EQ(accessibility.focusedAccessible(pid), nullptr);
        QDeadlineTimer after(500);
        waitUntil([&] { return after.hasExpired(); });
        stop = true;
        reader.join();
        EXPECT_GT(reads.load(), 0);
    }
}

TEST(ForeignFocusTest, CharacterRectanglesOfAnotherApplicationsFieldLieInItsFrameOnScreen)
{
    AssistiveAccessSwitch access;
    if (!access.available())
        GTEST_SKIP() << "needs an X display and the accessibility bus";
    test::PrivateXDisplay display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    access.switchOn();
    LinuxDesktopAccessibility accessibility;

    TextFieldApplication application;
    ASSERT_TRUE(application.start(QStringLiteral("editable"), display.name));
    std::shared_ptr<DesktopAccessibility::Element> field;
    ASSERT_TRUE(waitUntil([&] {
        field = accessibility.focusedAccessible(application.process.processId());
        return field != nullptr;
    }));
    const std::optional<QRectF> frame = field->frame();
    ASSERT_TRUE(frame);
    EXPECT_GT(frame->width(), 0);
    EXPECT_GT(frame->height(), 0);
    EXPECT_EQ(field->numberOfCharacters(), 7);
    EXPECT_TRUE(field->attributeNames().contains("AXSelectedTextRange"));
    EXPECT_FALSE(field->visibleCharacterRange());

    // "fixture": the first and the last character side by side inside the field, in screen coordinates.
    const std::optional<QRectF> first = field->boundsForRange({0, 1});
    const std::optional<QRectF> last = field->boundsForRange({6, 1});
    ASSERT_TRUE(first && last);
    EXPECT_GT(first->height(), 0);
    EXPECT_GT(first->width(), 0);
    EXPECT_TRUE(frame->contains(first->center())) << first->x() << "," << first->y();
    EXPECT_TRUE(frame->contains(last->center())) << last->x() << "," << last->y();
    EXPECT_GT(last->left(), first->left());
    EXPECT_EQ(last->top(), first->top());

    // Where a password's characters lie would tell its length.
    TextFieldApplication password;
    ASSERT_TRUE(password.start(QStringLiteral("password"), display.name));
    std::shared_ptr<DesktopAccessibility::Element> secret;
    ASSERT_TRUE(waitUntil([&] {
        secret = accessibility.focusedAccessible(password.process.processId());
        return secret != nullptr;
    }));
    EXPECT_FALSE(secret->boundsForRange({0, 1}));
    EXPECT_FALSE(secret->attributeNames().contains("AXSelectedTextRange"));
}

TEST(ForeignFocusTest, TheWindowBroughtToTheFrontNamesItsApplication)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    if (!test::TestWindowManager::isInstalled())
        GTEST_SKIP() << "needs openbox (scripts/setup installs it)";
    test::PrivateXDisplay display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    FakeInstalledApplications installed;
    const QString instance = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    installed.locations.insert(instance, QStringLiteral("/usr/share/applications/fixture.desktop"));
    X11ActiveApplicationMonitor monitor(installed, display.name);
    QList<std::optional<RunningApplication>> activations;
    QObject::connect(&monitor, &ActiveApplicationMonitor::applicationActivated, &monitor,
        [&](const std::optional<RunningApplication>& application) { activations.append(application); });

    EXPECT_TRUE(monitor.runningApplications().isEmpty()) << "without a window manager no client is listed";

    // The window manager announces the active window on the root window.
    test::TestWindowManager windowManager;
    ASSERT_TRUE(windowManager.start(display.name)) << windowManager.failure.toStdString();

    TextFieldApplication first;
    ASSERT_TRUE(first.start(QStringLiteral("editable"), display.name));
    const auto activated = [&](const QProcess& process) {
        return waitUntil([&] {
            return !activations.isEmpty() && activations.last()
                && activations.last()->processIdentifier == process.processId();
        });
    };
    ASSERT_TRUE(activated(first.process));
    // The window's class names an installed desktop entry: that is its identifier.
    EXPECT_EQ(activations.last()->bundleIdentifier, instance);
    const std::optional<quint64> firstWindow = monitor.frontmostWindow();
    TextFieldApplication second;
    ASSERT_TRUE(second.start(QStringLiteral("read-only"), display.name));
    ASSERT_TRUE(activated(second.process));
    EXPECT_EQ(monitor.frontmostApplication(), activations.last());
    // Two windows of one application are two places to paste into.
    EXPECT_TRUE(firstWindow);
    EXPECT_TRUE(monitor.frontmostWindow());
    EXPECT_NE(monitor.frontmostWindow(), firstWindow);
    // Another process is found by its window; this one is the application itself.
    ASSERT_TRUE(monitor.application(first.process.processId()));
    EXPECT_EQ(monitor.application(first.process.processId())->bundleIdentifier, instance);
    EXPECT_EQ(
        monitor.application(QCoreApplication::applicationPid())->bundleIdentifier, OrvixBundleIdentifiers::current());

    // The running applications are the window manager's clients, once per process.
    QList<qint64> listed;
    for (const RunningApplication& application : monitor.runningApplications()) {
        listed.append(application.processIdentifier);
        EXPECT_EQ(application.bundleIdentifier, instance);
    }
    std::sort(listed.begin(), listed.end());
    QList<qint64> expected{first.process.processId(), second.process.processId()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

TEST(ForeignFocusTest, AChangeOfTheActiveWindowReadAlongWithAnAnswerIsStillReported)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        GTEST_SKIP() << "needs Xvfb and xprop (scripts/setup installs them)";
    test::PrivateXDisplay display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    FakeInstalledApplications installed;
    X11ActiveApplicationMonitor monitor(installed, display.name);
    QSignalSpy activations(&monitor, &ActiveApplicationMonitor::applicationActivated);

    // Another client names an active window and ends: the server has sent the change before it answers any
    // later request. Nothing here runs the event loop until the wait below.
    QProcess xprop;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name);
    xprop.setProcessEnvironment(environment);
    xprop.start(
        QStringLiteral("xprop"), {"-root", "-f", "_NET_ACTIVE_WINDOW", "32x", "-set", "_NET_ACTIVE_WINDOW", "0"});
    ASSERT_TRUE(xprop.waitForFinished(int(test::hangGuard.count())));
    ASSERT_EQ(xprop.exitCode(), 0) << xprop.readAllStandardError().toStdString();

    // A question to the monitor reads the change off the connection together with its answer.
    EXPECT_FALSE(monitor.application(QCoreApplication::applicationPid() + 1000000));
    EXPECT_TRUE(test::waitUntil([&] { return !activations.isEmpty(); })) << "the change was left in the queue";
}

TEST(ForeignFocusTest, DesktopIdsBecomeTheApplicationsIdentifiers)
{
    FakeInstalledApplications installed;
    installed.locations.insert(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("/a.desktop"));
    installed.locations.insert(QStringLiteral("gimp"), QStringLiteral("/b.desktop"));
    const struct {
        WindowApplicationHints hints;
        std::optional<QString> desktopId;
        QString bundleIdentifier;
    } cases[] = {
        {{.gtkApplicationId = "org.gnome.TextEditor", .wmClassInstance = "gnome-text-editor"}, "org.gnome.TextEditor",
            "org.gnome.TextEditor"},
        {{.kdeDesktopFile = "org.kde.kate.desktop"}, "org.kde.kate", "org.kde.kate"},
        {{.wmClassInstance = "Navigator", .wmClassClass = "firefox"}, "navigator", "navigator"},
        {{.wmClassInstance = "firefox", .wmClassClass = "Firefox"}, "firefox", "org.mozilla.firefox"},
        {{.wmClassInstance = "gimp-2.10", .wmClassClass = "Gimp"}, "gimp", "gimp"},
        {{.wmClassInstance = "code", .wmClassClass = "Code"}, "code", "com.microsoft.VSCode"},
        {{}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const std::optional<QString> id = desktopIdForWindow(c.hints, installed);
        EXPECT_EQ(id, c.desktopId);
        if (id) {
            EXPECT_EQ(ApplicationIdentifiers::bundleIdentifierForDesktopId(*id), c.bundleIdentifier);
        }
    }
    EXPECT_EQ(ApplicationIdentifiers::bundleIdentifierForDesktopId("google-chrome.desktop"), "com.google.Chrome");
}

TEST(ForeignFocusTest, MeetingClientsAndBrowsersHaveTheirIdentifiers)
{
    const struct {
        const char* desktopId;
        const char* bundleIdentifier;
    } cases[] = {
        {"Zoom.desktop", "us.zoom.xos"},
        {"us.zoom.Zoom", "us.zoom.xos"},
        {"teams-for-linux", "com.microsoft.teams"},
        {"com.github.IsmaelMartinez.teams_for_linux", "com.microsoft.teams"},
        {"firefox-esr", "org.mozilla.firefox"},
        {"chromium", "org.chromium.Chromium"},
        {"chromium-browser", "org.chromium.Chromium"},
        {"google-chrome-stable", "com.google.Chrome"},
        {"brave-browser", "com.brave.Browser"},
        {"microsoft-edge", "com.microsoft.edgemac"},
        {"vivaldi-stable", "com.vivaldi.Vivaldi"},
        {"opera", "com.operasoftware.Opera"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationIdentifiers::bundleIdentifierForDesktopId(c.desktopId), c.bundleIdentifier) << c.desktopId;
}
