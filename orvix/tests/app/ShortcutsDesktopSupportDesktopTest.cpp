// The Shortcuts page in the running application tells what the session allows: on Wayland the key binding lines
// for the compositor, which of the shortcut, the paste and the panels work, and what to do for the rest. Runs in a
// desktop session of its own (ShortcutsDesktopSupportDesktopTest.InAPrivateDesktop), where the screenshots are
// taken at a small laptop's size and a larger one.
#include "FakePlatform.h"
#include "LaidOutFrame.h"
#include "TestSupport.h"
#include "X11ScreenProvider.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsWindowModel.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "shortcuts/DesktopSupport.h"
#include "windows/MainViewModel.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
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
        for (const QSize size : {QSize(1100, 700), QSize(1366, 768), QSize(1920, 1080)}) {
            window->resize(size);
            ASSERT_TRUE(waitUntil([&] { return window->size() == size; }));
            // A scroll bar shown while the page's width changed fades out only after half a second.
            QTest::qWait(1000);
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

// The button a facility's line shows under `name` ("desktopSupportAskAgain paste"…): the kit's control inside it,
// which takes the keyboard, and what it tells the accessibility tree.
QQuickItem* shortcutsSupportButtonControl(QQuickItem* button)
{
    if (!button)
        return nullptr;
    for (QQuickItem* child : button->childItems()) {
        if (child->objectName() == QLatin1String("orvixButtonControl"))
            return child;
    }
    return nullptr;
}

DesktopSupport::Facts shortcutsSupportFacts(const char* desktop, bool protocols)
{
    DesktopSupport::Facts facts;
    facts.wayland = true;
    facts.currentDesktop = QString::fromUtf8(desktop);
    facts.dataControl = protocols;
    facts.virtualKeyboard = protocols;
    // Without a virtual keyboard the executable sends the keys through the remote desktop portal.
    facts.remoteDesktopKeys = !protocols;
    facts.foreignToplevel = protocols;
    facts.xwayland = true;
    // sway's layer shell comes with its protocols; GNOME has none.
    facts.layerShell = protocols;
    // A build run from its checkout, as the README has it until Orvix is installed: lines wider than the page.
    facts.executable = QStringLiteral("/home/ana/Projects/dictation/orvix/build-release/orvix/orvix");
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
        const char* applications;
        const char* screenshot;
    } sessions[] = {
        {"sway", shortcutsSupportFacts("sway", true), "This Desktop: Wayland (sway)", "Works", "Works",
            "settings-shortcuts-wayland-sway"},
        {"GNOME", shortcutsSupportFacts("GNOME", false), "This Desktop: Wayland (GNOME)", "Needs setup",
            "Not available", "settings-shortcuts-wayland-gnome"},
    };
    for (const auto& session : sessions) {
        SCOPED_TRACE(session.name);
        const DesktopSupport support = DesktopSupport::describe(session.facts);
        ShortcutsSupportFixture f;
        // The portal's dialog is open while the page is first shown; a refusal can be asked again, as the
        // executable's portal keys let it.
        f.fakes.keys.asksConsent = support.pasteNeedsConsent;
        f.fakes.keys.keyboardConsent.setAskAgain([] {});
        f.fakes.keys.keyboardConsent.setState(KeyboardConsent::State::asking);
        ASSERT_NO_FATAL_FAILURE(f.start(support));
        EXPECT_EQ(f.item("desktopSupportSection")->property("title").toString(), QString::fromUtf8(session.title));
        EXPECT_EQ(f.text("desktopSupportStatus shortcut"), "Needs setup");
        EXPECT_EQ(f.text("desktopSupportStatus paste"), QString::fromUtf8(session.paste));
        EXPECT_EQ(f.text("desktopSupportStatus panels"), "Works");
        EXPECT_EQ(f.text("desktopSupportStatus applications"), QString::fromUtf8(session.applications));
        // The lines the user copies are the ones the compositor's binding needs, whole.
        EXPECT_EQ(f.text("desktopSupportBindings"), support.bindings);
        EXPECT_TRUE(
            f.text("desktopSupportBindings")
                .contains("/home/ana/Projects/dictation/orvix/build-release/orvix/orvix orvix://dictation/stop"));
        // At a small laptop's width each line stays one line, as the configuration takes it (a line wider than the
        // page scrolls sideways), and Copy puts them on the clipboard whole.
        f.window->resize(1366, 768);
        ASSERT_TRUE(waitUntil([&] { return f.window->width() == 1366; }));
        ASSERT_TRUE(test::waitForLaidOutFrame(f.window));
        QQuickItem* lines = f.item("desktopSupportBindings");
        ASSERT_NE(lines, nullptr);
        EXPECT_EQ(lines->property("lineCount").toInt(), int(support.bindings.split(QLatin1Char('\n')).size()))
            << "laid out for " << support.bindings.toStdString();
        // Lines cut at the page's edge show the bar that scrolls them, not only while it is dragged.
        QQuickItem* scroller = f.item("desktopSupportBindingsScroller");
        ASSERT_NE(scroller, nullptr);
        if (lines->implicitWidth() > scroller->width()) {
            QQuickItem* bar = f.item("desktopSupportBindingsScrollBar");
            ASSERT_NE(bar, nullptr) << "no bar under lines wider than the page";
            QQuickItem* handle = bar->property("contentItem").value<QQuickItem*>();
            ASSERT_NE(handle, nullptr);
            EXPECT_TRUE(waitUntil([&] { return handle->opacity() > 0.5; }))
                << "the lines are cut at the page's edge and nothing shows that they go on (handle opacity "
                << handle->opacity() << ")";
            // The bar lies below the last line, not over it.
            EXPECT_GE(bar->y(), lines->implicitHeight() - 1);
            EXPECT_LE(bar->y() + bar->height(), scroller->height() + 1);
        }
        QQuickItem* copy = shortcutsSupportButtonControl(f.item("desktopSupportCopyBindings"));
        ASSERT_NE(copy, nullptr) << "no Copy beside the lines";
        EXPECT_EQ(QAccessible::queryAccessibleInterface(copy)->text(QAccessible::Name), "Copy the key binding lines");
        QGuiApplication::clipboard()->clear();
        QAccessible::queryAccessibleInterface(copy)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text() == support.bindings; }))
            << QGuiApplication::clipboard()->text().toStdString();
        // Each row says what to do, not only whether it works.
        QQuickItem* pasteRow = f.item("desktopSupport paste");
        ASSERT_NE(pasteRow, nullptr);
        EXPECT_FALSE(pasteRow->property("description").toString().isEmpty());
        // Where the pill is an overlay surface the panels' line says so; elsewhere all panels are X windows.
        QQuickItem* panelsRow = f.item("desktopSupport panels");
        ASSERT_NE(panelsRow, nullptr);
        EXPECT_EQ(panelsRow->property("description").toString().contains("overlay layer"), session.facts.layerShell)
            << panelsRow->property("description").toString().toStdString();
        ASSERT_NO_FATAL_FAILURE(f.screenshots(QString::fromUtf8(session.screenshot)));
        if (!support.pasteNeedsConsent)
            continue;
        // The paste line follows the desktop's answer while the page is open.
        const QString asked = pasteRow->property("description").toString();
        EXPECT_TRUE(asked.contains("Answer the desktop's question")) << asked.toStdString();
        // What the page mends (Ask Again, the next dictation) needs setup, as the shortcut line above it does;
        // not available says why nothing here mends it. The refusal Ask Again mends is the last, as the desktop
        // leaves it.
        const struct {
            KeyboardConsent::State consent;
            bool mayAskAgain;
            const char* status;
            const char* advice;
        } answers[] = {{KeyboardConsent::State::granted, false, "Works", "typed into the focused window"},
            {KeyboardConsent::State::ended, false, "Needs setup", "The next dictation asks for it again"},
            {KeyboardConsent::State::refused, false, "Not available", "Quit Orvix and open it again"},
            {KeyboardConsent::State::refused, true, "Needs setup", "Ask Again to answer"}};
        for (const auto& answer : answers) {
            SCOPED_TRACE(answer.advice);
            f.fakes.keys.keyboardConsent.setState(answer.consent, answer.mayAskAgain);
            ASSERT_TRUE(waitUntil([&] {
                const QQuickItem* row = f.item("desktopSupport paste");
                return f.text("desktopSupportStatus paste") == answer.status && row
                    && row->property("description").toString().contains(answer.advice);
            })) << f.item("desktopSupport paste")->property("description").toString().toStdString();
            EXPECT_EQ(f.text("desktopSupportStatus shortcut"), "Needs setup");
            EXPECT_EQ(f.item("desktopSupportAskAgain paste") != nullptr, answer.mayAskAgain);
        }
        ASSERT_NO_FATAL_FAILURE(f.screenshots(QString::fromUtf8(session.screenshot) + QStringLiteral("-refused")));
    }
}

// A refused consent is asked for again from its own line: the paste's (the remote desktop portal) and the
// shortcut's (the global shortcuts portal), each an "Ask Again" button reached by the keyboard with its focus ring
// shown, pressed with Space. Each shortcut the desktop runs is told with its trigger, the key binding lines gone,
// and "Change Shortcut" opens the desktop's dialog.
TEST(ShortcutsDesktopSupportDesktopTest, ARefusedConsentIsAskedAgainFromItsLineAndABoundShortcutTellsItsTrigger)
{
    if (!shortcutsSupportDesktopSession())
        GTEST_SKIP() << "runs in a desktop session of its own (ShortcutsDesktopSupportDesktopTest.InAPrivateDesktop)";
    const DesktopSupport support = DesktopSupport::describe(shortcutsSupportFacts("KDE", false));
    ShortcutsSupportFixture f;
    int pasteAsked = 0;
    int shortcutAsked = 0;
    int changes = 0;
    f.fakes.keys.asksConsent = true;
    f.fakes.keys.keyboardConsent.setAskAgain([&] {
        ++pasteAsked;
        f.fakes.keys.keyboardConsent.setState(KeyboardConsent::State::asking);
    });
    f.fakes.keys.keyboardConsent.setState(KeyboardConsent::State::refused, true);
    f.fakes.globalInput.usesShortcutsPortal = true;
    ShortcutsConsent& shortcut = f.fakes.globalInput.portalShortcut;
    shortcut.setActions(
        [&] {
            ++shortcutAsked;
            shortcut.setState(ShortcutsConsent::State::asking);
        },
        [&] { ++changes; });
    shortcut.setState(ShortcutsConsent::State::refused);
    // KWin's scripting does not answer: the modes follow X applications alone, and the page says so.
    FakeFocusedWindowSource kwin;
    f.fakes.applications.focusSource = &kwin;
    kwin.tell(FocusedWindowSource::State::unavailable);
    ASSERT_NO_FATAL_FAILURE(f.start(support));
    EXPECT_EQ(f.text("desktopSupportStatus applications"), "Not available");
    EXPECT_TRUE(f.item(QStringLiteral("desktopSupport applications"))
                    ->property("description")
                    .toString()
                    .contains("KWin's scripting did not answer"));
    EXPECT_TRUE(f.text("desktopSupportBindings")
                    .contains("/home/ana/Projects/dictation/orvix/build-release/orvix/orvix orvix://dictation/start"))
        << "refused, the desktop's own shortcuts stay the way";
    ASSERT_NO_FATAL_FAILURE(f.screenshots(QStringLiteral("settings-shortcuts-wayland-kde-refused")));

    for (const char* id : {"paste", "shortcut"}) {
        SCOPED_TRACE(id);
        QQuickItem* button = f.item(QStringLiteral("desktopSupportAskAgain %1").arg(QLatin1String(id)));
        ASSERT_NE(button, nullptr);
        QQuickItem* control = shortcutsSupportButtonControl(button);
        ASSERT_NE(control, nullptr);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::Button);
        EXPECT_EQ(accessible->text(QAccessible::Name), "Ask Again");
        // Reached by the keyboard: its ring shows where the keyboard is.
        QMetaObject::invokeMethod(button, "takeFocus", Q_ARG(QVariant, QVariant(int(Qt::TabFocusReason))));
        ASSERT_TRUE(waitUntil([&] { return control->hasActiveFocus(); }));
        EXPECT_TRUE(control->property("visualFocus").toBool());
        QTest::keyClick(f.window, Qt::Key_Space);
    }
    ASSERT_TRUE(waitUntil([&] { return pasteAsked == 1 && shortcutAsked == 1; }));
    // Asking, the buttons go: nothing to ask twice.
    ASSERT_TRUE(waitUntil([&] {
        return !f.item(QStringLiteral("desktopSupportAskAgain paste"))
            && !f.item(QStringLiteral("desktopSupportAskAgain shortcut"));
    }));
    EXPECT_EQ(f.text("desktopSupportStatus shortcut"), "Needs setup");

    // The desktop bound the hold and the toggle shortcut: the hold, the user's Right Ctrl, on the combination that
    // stands in for a lone modifier, which the line explains; the toggle on another key than the user's (kept from
    // an earlier run, or chosen in its dialog). Each is told with its trigger.
    using R = DictationShortcutRole;
    f.app->settings().setValue(SettingsKeys::toggleRecordingShortcut,
        std::optional(GlobalShortcut{49, QStringLiteral("Space"), GlobalShortcut::control | GlobalShortcut::shift}));
    shortcut.setState(ShortcutsConsent::State::bound,
        {{R::hold, QStringLiteral("Super+Space"), false, true}, {R::toggle, QStringLiteral("Meta+D"), true}});
    ASSERT_TRUE(waitUntil([&] { return f.text("desktopSupportStatus shortcut") == "Works"; }));
    QQuickItem* shortcutRow = f.item(QStringLiteral("desktopSupport shortcut"));
    ASSERT_NE(shortcutRow, nullptr);
    const QString told = shortcutRow->property("description").toString();
    for (const char* words : {"The desktop cannot run Right Ctrl alone", "so it runs Hold to record on Super+Space",
             "Start or stop recording on Meta+D", "keeps its own key, Meta+D,",
             "Right Ctrl stays your shortcut in Settings"})
        EXPECT_TRUE(told.contains(QString::fromUtf8(words))) << words << ": " << told.toStdString();
    EXPECT_EQ(f.item(QStringLiteral("desktopSupportBindings")), nullptr) << "no lines to add while the desktop runs it";
    QQuickItem* change = f.item(QStringLiteral("desktopSupportChange shortcut"));
    ASSERT_NE(change, nullptr);
    QQuickItem* changeControl = shortcutsSupportButtonControl(change);
    ASSERT_NE(changeControl, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(changeControl)->text(QAccessible::Name), "Change Shortcut");
    QMetaObject::invokeMethod(change, "takeFocus", Q_ARG(QVariant, QVariant(int(Qt::TabFocusReason))));
    ASSERT_TRUE(waitUntil([&] { return changeControl->hasActiveFocus(); }));
    EXPECT_TRUE(changeControl->property("visualFocus").toBool());
    QTest::keyClick(f.window, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
    f.fakes.keys.keyboardConsent.setState(KeyboardConsent::State::granted);
    // Where KWin answers, the modes follow every application.
    kwin.tell(FocusedWindowSource::State::following);
    ASSERT_TRUE(waitUntil([&] { return f.text("desktopSupportStatus applications") == "Works"; }));
    ASSERT_NO_FATAL_FAILURE(f.screenshots(QStringLiteral("settings-shortcuts-wayland-kde-bound")));
}
