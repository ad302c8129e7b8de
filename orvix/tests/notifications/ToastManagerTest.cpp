#include "notifications/ToastManager.h"

#include "FakePlatform.h"
#include "TestSupport.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "windows/MainWindowCoordinator.h"

#include <QAccessible>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

QQuickItem* toastItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = toastItem(child, name))
            return found;
    }
    return nullptr;
}

QStringList toastQmlWarnings;
QtMessageHandler toastPreviousHandler = nullptr;

void collectToastQmlWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type >= QtWarningMsg && (QByteArray(context.category).startsWith("qml") || message.contains(".qml")))
        toastQmlWarnings << message;
    toastPreviousHandler(type, context, message);
}

} // namespace

TEST(ToastManagerTest, ReplacesItsToastAndNotifiesOnlyRealChangesOfTheRequest)
{
    ToastManager toasts;
    EXPECT_FALSE(toasts.showToast());
    EXPECT_EQ(toasts.currentToastConfiguration(), (ToastConfiguration{ToastType::success, "Copied to clipboard", 2.0}));
    QSignalSpy shown(&toasts, &ToastManager::showToastChanged);
    QSignalSpy replaced(&toasts, &ToastManager::currentToastConfigurationChanged);

    toasts.show(ToastType::error, QStringLiteral("Could not export"), 2.0);
    EXPECT_TRUE(toasts.showToast());
    EXPECT_EQ(toasts.symbol(), "xmark.circle.fill");
    toasts.show(QStringLiteral("info"), QStringLiteral("Hint"), 2.0);
    EXPECT_EQ(toasts.typeName(), "info");
    EXPECT_EQ(toasts.symbol(), "info.circle.fill");
    EXPECT_EQ(shown.count(), 1) << "asking again while it is asked for notifies nothing";
    EXPECT_EQ(replaced.count(), 2) << "every toast replaces the last, the same one again too";
    toasts.setCurrentToastConfiguration(toasts.currentToastConfiguration());
    EXPECT_EQ(replaced.count(), 3);
    toasts.setShowToast(false);
    toasts.setShowToast(false);
    EXPECT_EQ(shown.count(), 2);
}

// The real main window: a toast shown through `App.toasts` comes over the page on screen, changes in place, and
// goes at the first toast's deadline, clearing the request; one asked for while no page shows waits for one.
TEST(ToastManagerTest, AToastOverTheMainWindowsPageChangesInPlaceAndGoesAtItsFirstDeadline)
{
    toastQmlWarnings.clear();
    toastPreviousHandler = qInstallMessageHandler(collectToastQmlWarnings);
    {
        test::FakePlatform platform;
        OrvixApp app(platform.platform());
        app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        app.start();
        ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
        auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
        ASSERT_NE(window, nullptr);
        QQuickItem* toast = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (toast = toastItem(window->contentItem(), "toastView")); }));
        EXPECT_FALSE(toast->isVisible()) << "nothing is shown before a call";

        ToastManager& toasts = *app.toasts();
        // Its time is the view's own timer: 5 seconds leave room for the slide-in and the checks below on a loaded
        // machine (with less, the first toast could go before the second came, which would then stay a minute).
        toasts.show(ToastType::success, QStringLiteral("Meeting notes regenerated"), 5);
        ASSERT_TRUE(waitUntil([&] { return toast->isVisible() && toast->y() >= 79.5 && toast->y() <= 80.5; }))
            << "it rests 80 below the page's top";
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toast);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::AlertMessage);
        EXPECT_EQ(accessible->text(QAccessible::Name), "Meeting notes regenerated");

        // The second toast would stay a minute, longer than any wait here: it hides at the first one's deadline.
        toasts.show(ToastType::error, QStringLiteral("Could not export"), 60);
        EXPECT_EQ(toastItem(toast, "toastMessage")->property("text"), "Could not export");
        EXPECT_TRUE(toastItem(toast, "toastSymbol")
                        ->property("source")
                        .toString()
                        .startsWith("image://symbol/xmark.circle.fill"));
        ASSERT_TRUE(waitUntil([&] { return !toasts.showToast(); }));
        EXPECT_TRUE(waitUntil([&] { return !toast->isVisible(); }));

        // Asked for while the page is hidden: it waits, then shows its full time once the page is back.
        QQuickItem* wrapper = toastItem(window->contentItem(), "toastableView");
        ASSERT_NE(wrapper, nullptr);
        wrapper->setVisible(false);
        toasts.show(ToastType::info, QStringLiteral("Later"), 0.2);
        test::handlePostedEvents();
        EXPECT_TRUE(toasts.showToast());
        EXPECT_FALSE(wrapper->property("presented").toBool());
        wrapper->setVisible(true);
        EXPECT_TRUE(wrapper->property("presented").toBool());
        EXPECT_TRUE(waitUntil([&] { return !toasts.showToast(); }));

        // A tap takes it away at once.
        toasts.show(ToastType::success, QStringLiteral("Copied to clipboard"), 60);
        ASSERT_TRUE(waitUntil([&] { return toast->isVisible() && toast->y() >= 79.5 && toast->y() <= 80.5; }));
        // The pictures of the toast over the main window, light and dark, when asked for.
        if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
            for (const char* scheme : {"light", "dark"}) {
                QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
                app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
                window->update(); // the scheme it has already draws no new frame by itself
                test::waitForSignal(drawn);
                EXPECT_TRUE(window->grabWindow().save(
                    QDir(folder).filePath(QStringLiteral("toast-%1.png").arg(QLatin1String(scheme)))));
            }
            app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
        }
        QTest::mouseClick(
            window, Qt::LeftButton, {}, toast->mapToScene(QPointF(toast->width() / 2, toast->height() / 2)).toPoint());
        EXPECT_TRUE(waitUntil([&] { return !toasts.showToast(); }));
    }
    qInstallMessageHandler(toastPreviousHandler);
    EXPECT_TRUE(toastQmlWarnings.isEmpty()) << toastQmlWarnings.join('\n').toStdString();
}
