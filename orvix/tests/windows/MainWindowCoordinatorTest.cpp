#include "windows/MainWindowCoordinator.h"
#include "TestSupport.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/AppState.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// A coordinator over windows the test owns, opening a new plain window when asked to.
struct CoordinatorFixture {
    AppState state;
    std::vector<std::unique_ptr<QWindow>> windows;
    bool hideDockIcon = false;
    int opened = 0;
    MainWindowCoordinator coordinator{state,
        {[this] {
             QList<QWindow*> list;
             for (auto& w : windows)
                 list.append(w.get());
             return list;
         },
            [this] { return hideDockIcon; }, [] {}}};

    QWindow* addWindow(const QString& identifier, int width = 1000)
    {
        auto window = std::make_unique<QWindow>();
        window->setObjectName(identifier);
        window->resize(width, 700);
        windows.push_back(std::move(window));
        return windows.back().get();
    }

    void installOpener()
    {
        coordinator.setOpenWindow([this](const QString& identifier) {
            ++opened;
            // The window appears a moment later, as a real one does.
            QTimer::singleShot(20, [this, identifier] {
                QWindow* window = addWindow(identifier);
                window->show();
                coordinator.attachMainWindow(window);
            });
        });
    }
};

} // namespace

TEST(MainWindowCoordinatorTest, CloseOnlyHidesAndTheNextShowBringsBackTheSameWindow)
{
    CoordinatorFixture f;
    f.installOpener();
    f.coordinator.showMainWindow(MainWindowShowSource::menuBar);
    ASSERT_TRUE(waitUntil([&] { return f.state.isMainWindowVisible(); }));
    QWindow* window = f.coordinator.resolveMainWindow();
    ASSERT_NE(window, nullptr);

    EXPECT_FALSE(window->close()); // refused: ordered out instead
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(f.state.isMainWindowVisible());
    EXPECT_FALSE(f.state.shouldKeepMarkdownWebViewsLoaded());

    f.coordinator.showMainWindow(MainWindowShowSource::dock);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(f.opened, 1);
    EXPECT_EQ(f.windows.size(), 1u);
}

TEST(MainWindowCoordinatorTest, TwoQuickShowsOpenTheWindowOnce)
{
    CoordinatorFixture f;
    f.installOpener();
    f.coordinator.showMainWindow(MainWindowShowSource::menuBar);
    f.coordinator.showMainWindow(MainWindowShowSource::menuBar);
    EXPECT_TRUE(f.coordinator.isOpeningMainWindow());
    ASSERT_TRUE(waitUntil([&] { return f.state.isMainWindowVisible(); }));
    EXPECT_EQ(f.opened, 1);
    EXPECT_FALSE(f.coordinator.isOpeningMainWindow());
}

TEST(MainWindowCoordinatorTest, ShowBeforeWindowActionsAreInstalledDoesNothing)
{
    CoordinatorFixture f;
    f.coordinator.showMainWindow(MainWindowShowSource::appLaunch);
    EXPECT_FALSE(f.coordinator.isOpeningMainWindow());
    EXPECT_EQ(f.coordinator.resolveMainWindow(), nullptr);
}

TEST(MainWindowCoordinatorTest, SuppressionSwallowsExactlyOneShow)
{
    for (bool keepVisible : {false, true}) {
        CoordinatorFixture f;
        QWindow* window = f.addWindow("main");
        window->show();
        f.coordinator.attachMainWindow(window);
        f.state.beginMainWindowActivationSuppression(keepVisible);

        f.coordinator.showMainWindow(MainWindowShowSource::appState);
        EXPECT_EQ(window->isVisible(), keepVisible);
        EXPECT_FALSE(f.state.suppressMainWindowActivation());
        EXPECT_FALSE(f.state.keepMainWindowVisibleDuringSuppression());

        f.coordinator.showMainWindow(MainWindowShowSource::appState);
        EXPECT_TRUE(window->isVisible());
    }
}

TEST(MainWindowCoordinatorTest, AttachingClosesDuplicatesAndIgnoresForeignWindows)
{
    CoordinatorFixture f;
    QWindow* first = f.addWindow("main");
    QWindow* second = f.addWindow("main");
    first->show();
    second->show();
    f.coordinator.attachMainWindow(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());

    QWindow stranger;
    f.coordinator.attachMainWindow(&stranger);
    EXPECT_EQ(f.coordinator.resolveMainWindow(), first);
}

TEST(MainWindowCoordinatorTest, UnnamedWindowIsAdoptedOnlyWhenItLooksLikeTheMainWindow)
{
    CoordinatorFixture narrow;
    narrow.addWindow(QString(), 500);
    EXPECT_EQ(narrow.coordinator.resolveMainWindow(), nullptr);

    CoordinatorFixture framed;
    QWindow* frameless = framed.addWindow(QString());
    frameless->setFlag(Qt::FramelessWindowHint);
    QWindow* plain = framed.addWindow(QString());
    EXPECT_EQ(framed.coordinator.resolveMainWindow(), plain);
    EXPECT_EQ(plain->objectName(), "main");
}

TEST(MainWindowCoordinatorTest, TrayOnlyPolicyFollowsTheWindow)
{
    CoordinatorFixture f;
    f.hideDockIcon = true;
    QWindow* window = f.addWindow("main");
    f.coordinator.showMainWindow(MainWindowShowSource::menuBar);
    EXPECT_EQ(f.coordinator.activationPolicy(), ActivationPolicy::regular);
    // No minimise button while running from the tray alone.
    EXPECT_FALSE(window->flags() & Qt::WindowMinimizeButtonHint);

    f.coordinator.hideMainWindow(MainWindowHideReason::backgroundAction);
    EXPECT_EQ(f.coordinator.activationPolicy(), ActivationPolicy::accessory);
    EXPECT_FALSE(window->isVisible());

    f.hideDockIcon = false;
    f.coordinator.updateActivationPolicy("dock-icon-preference");
    EXPECT_EQ(f.coordinator.activationPolicy(), ActivationPolicy::regular);
}

TEST(MainWindowCoordinatorTest, WebViewsUnloadOnlyAfterTheWindowStaysAway)
{
    CoordinatorFixture f;
    QWindow* window = f.addWindow("main");
    window->show();
    f.coordinator.attachMainWindow(window);
    ASSERT_TRUE(waitUntil([&] { return f.state.shouldKeepMarkdownWebViewsLoaded(); }));

    // Hiding unloads at once.
    f.coordinator.hideMainWindow(MainWindowHideReason::close);
    EXPECT_FALSE(f.state.shouldKeepMarkdownWebViewsLoaded());
}

TEST(MainWindowCoordinatorTest, TheTrayOnlyPreferenceCountsAfterOnboardingAndIsFollowedAsItChanges)
{
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    const struct {
        bool onboarded;
        bool hide;
        bool trayOnly;
    } cases[] = {{false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        settings.setValue(SettingsKeys::hasCompletedMacOSOnboarding, c.onboarded);
        settings.setValue(SettingsKeys::hideDockIconMacOS, c.hide);
        EXPECT_EQ(shouldHideDockIcon(settings), c.trayOnly) << c.onboarded << c.hide;
    }

    settings.setValue(SettingsKeys::hideDockIconMacOS, false);
    AppState state;
    QWindow window;
    window.setObjectName(QStringLiteral("main"));
    MainWindowCoordinator coordinator{
        state, {[&] { return QList<QWindow*>{&window}; }, [&] { return shouldHideDockIcon(settings); }, [] {}}};
    coordinator.followDockIconPreference(settings);
    coordinator.attachMainWindow(&window);
    EXPECT_TRUE(window.flags() & Qt::WindowMinimizeButtonHint);
    QSignalSpy changes(&coordinator, &MainWindowCoordinator::activationPolicyChanged);
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { logged << message; });

    // Hidden window, and the user asks for the tray alone: the policy follows at once, with its reason.
    settings.setValue(SettingsKeys::hideDockIconMacOS, true);
    EXPECT_FALSE(window.flags() & Qt::WindowMinimizeButtonHint);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(coordinator.activationPolicy(), ActivationPolicy::accessory);
    EXPECT_EQ(changes[0][1].toString(), QStringLiteral("dock-icon-preference"));
    qInstallMessageHandler(previous);
    EXPECT_TRUE(logged.contains(QStringLiteral("Activation policy updated to .accessory: dock-icon-preference")))
        << logged.join(QLatin1Char('\n')).toStdString();

    // Asking for the policy it has changes nothing and logs nothing.
    coordinator.updateActivationPolicy(QStringLiteral("again"));
    EXPECT_EQ(changes.count(), 1);

    settings.setValue(SettingsKeys::hideDockIconMacOS, false);
    EXPECT_TRUE(window.flags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(coordinator.activationPolicy(), ActivationPolicy::regular);
}
