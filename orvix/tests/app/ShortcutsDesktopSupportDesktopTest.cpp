// The Shortcuts page in the running application tells what the session allows: on Wayland the key binding lines
// for the compositor, which of the shortcut, the paste and the panels work, and what to do for the rest. Runs in a
// desktop session of its own (ShortcutsDesktopSupportDesktopTest.InAPrivateDesktop), where the screenshots are
// taken at a small laptop's size and a larger one.
#include "FakePlatform.h"
#include "TestSupport.h"
#include "X11ScreenProvider.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsWindowModel.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "shortcuts/DesktopSupport.h"
#include "windows/MainViewModel.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

bool shortcutsSupportDesktopSession()
{
    return orvix::test::inItsOwnDesktop("ORVIX_SHORTCUTS_SUPPORT_DESKTOP");
}

QQuickItem* shortcutsSupportItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = shortcutsSupportItem(child, name))
            return found;
    }
    return nullptr;
}

struct ShortcutsSupportFixture {
    test::FakePlatform fakes;
    std::unique_ptr<OrvixApp> app;
    QQuickWindow* window = nullptr;

    void start(const DesktopSupport& support)
    {
        Platform platform = fakes.platform();
        platform.screens = std::make_shared<X11ScreenProvider>();
        platform.desktopSupport = support;
        app = std::make_unique<OrvixApp>(platform);
        app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        app->start();
        ASSERT_TRUE(waitUntil([&] { return app->appState()->isMainWindowVisible(); }));
        window = qobject_cast<QQuickWindow*>(app->coordinator().resolveMainWindow());
        ASSERT_NE(window, nullptr);
        app->mainViewModel()->selectSidebarItem(NavigationItem::settings);
        app->settingsWindow()->selectSection(QStringLiteral("Shortcuts"));
        ASSERT_TRUE(waitUntil([&] { return item("desktopSupportSection"); }));
    }
    QQuickItem* item(const QString& name) const { return shortcutsSupportItem(window->contentItem(), name); }
    QString text(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<no %1>").arg(name);
    }

    void screenshots(const QString& name)
    {
        const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        const QSize before = window->size();
        for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
            window->resize(size);
            ASSERT_TRUE(waitUntil([&] { return window->size() == size; }));
            for (const char* scheme : {"light", "dark"}) {
                QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
                app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
                test::waitForSignal(drawn);
                QTest::qWait(400);
                EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(QStringLiteral("%1-%2x%3-%4.png")
                                                                                .arg(name)
                                                                                .arg(size.width())
                                                                                .arg(size.height())
                                                                                .arg(QLatin1String(scheme)))));
            }
        }
        app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
        window->resize(before);
    }
};

DesktopSupport::Facts shortcutsSupportFacts(const char* desktop, bool protocols)
{
    DesktopSupport::Facts facts;
    facts.wayland = true;
    facts.currentDesktop = QString::fromUtf8(desktop);
    facts.dataControl = protocols;
    facts.virtualKeyboard = protocols;
    // Without a virtual keyboard the executable sends the keys through the remote desktop portal.
    facts.remoteDesktopKeys = !protocols;
    facts.xwayland = true;
    facts.executable = QStringLiteral("/usr/bin/orvix");
    return facts;
}

} // namespace

TEST(ShortcutsDesktopSupportDesktopTest, TheShortcutsPageTellsWhatTheSessionAllowsAndTheLinesForItsBinding)
{
    if (!shortcutsSupportDesktopSession())
        GTEST_SKIP() << "runs in a desktop session of its own (ShortcutsDesktopSupportDesktopTest.InAPrivateDesktop)";
    const struct {
        const char* name;
        DesktopSupport::Facts facts;
        const char* title;
        const char* paste;
        const char* screenshot;
    } sessions[] = {
        {"sway", shortcutsSupportFacts("sway", true), "This Desktop: Wayland (sway)", "Works",
            "settings-shortcuts-wayland-sway"},
        {"GNOME", shortcutsSupportFacts("GNOME", false), "This Desktop: Wayland (GNOME)", "Needs setup",
            "settings-shortcuts-wayland-gnome"},
    };
    for (const auto& session : sessions) {
        SCOPED_TRACE(session.name);
        const DesktopSupport support = DesktopSupport::describe(session.facts);
        ShortcutsSupportFixture f;
        // The portal's dialog is open while the page is first shown.
        f.fakes.keys.asksConsent = support.pasteNeedsConsent;
        f.fakes.keys.keyboardConsent.setState(KeyboardConsent::State::asking);
        ASSERT_NO_FATAL_FAILURE(f.start(support));
        EXPECT_EQ(f.item("desktopSupportSection")->property("title").toString(), QString::fromUtf8(session.title));
        EXPECT_EQ(f.text("desktopSupportStatus shortcut"), "Needs setup");
        EXPECT_EQ(f.text("desktopSupportStatus paste"), QString::fromUtf8(session.paste));
        EXPECT_EQ(f.text("desktopSupportStatus panels"), "Works");
        // The lines the user copies are the ones the compositor's binding needs, whole.
        EXPECT_EQ(f.text("desktopSupportBindings"), support.bindings);
        EXPECT_TRUE(f.text("desktopSupportBindings").contains("/usr/bin/orvix orvix://dictation/stop"));
        // Each row says what to do, not only whether it works.
        QQuickItem* pasteRow = f.item("desktopSupport paste");
        ASSERT_NE(pasteRow, nullptr);
        EXPECT_FALSE(pasteRow->property("description").toString().isEmpty());
        ASSERT_NO_FATAL_FAILURE(f.screenshots(QString::fromUtf8(session.screenshot)));
        if (!support.pasteNeedsConsent)
            continue;
        // The paste line follows the desktop's answer while the page is open.
        const QString asked = pasteRow->property("description").toString();
        EXPECT_TRUE(asked.contains("Answer the desktop's question")) << asked.toStdString();
        const struct {
            KeyboardConsent::State consent;
            const char* status;
            const char* advice;
        } answers[] = {{KeyboardConsent::State::granted, "Works", "typed into the focused window"},
            {KeyboardConsent::State::ended, "Not available", "The next dictation asks for it again"},
            {KeyboardConsent::State::refused, "Not available", "Quit Orvix and open it again"}};
        for (const auto& answer : answers) {
            SCOPED_TRACE(answer.status);
            f.fakes.keys.keyboardConsent.setState(answer.consent);
            ASSERT_TRUE(waitUntil([&] { return f.text("desktopSupportStatus paste") == answer.status; }));
            pasteRow = f.item("desktopSupport paste");
            ASSERT_NE(pasteRow, nullptr);
            EXPECT_TRUE(pasteRow->property("description").toString().contains(answer.advice))
                << pasteRow->property("description").toString().toStdString();
        }
        ASSERT_NO_FATAL_FAILURE(f.screenshots(QString::fromUtf8(session.screenshot) + QStringLiteral("-refused")));
    }
}
