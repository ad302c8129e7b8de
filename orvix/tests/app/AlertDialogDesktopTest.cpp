// The kit's alerts in the real main window, as a screen reader and the keyboard meet them: over the accessibility
// bus (the AT-SPI client on this process) an open alert is a dialog named by its title, its title a heading, its
// message and buttons named, read in that order; the real keys (XTest on the test's own X server) move between its
// buttons with Tab and Shift+Tab, never out of it, and Return, Escape and the buttons do what they say. Runs in a
// desktop session of its own (see "AlertDialogDesktopTest.InAPrivateDesktop"): the keys go to whichever window
// has the keyboard.
#include "AtSpiTestClient.h"
#include "FakePlatform.h"
#include "TestSupport.h"
#include "X11TestKeys.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "transcripts/Transcript.h"
#include "windows/MainWindowCoordinator.h"

#include <QCoreApplication>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;
using orvix::test::AccessibleNode;
using orvix::test::waitUntil;

namespace {

bool alertDesktopSkipped()
{
    return !orvix::test::inItsOwnDesktop("ORVIX_ALERT_DIALOG_DESKTOP");
}

// The roles Qt's bridge gives a dialog; an alert is a dialog too.
bool alertDesktopIsDialog(const AccessibleNode& node)
{
    return node.role == u"dialog" || node.role == u"alert";
}

// The application with one transcript on Home, its main window up and holding the keyboard.
struct AlertDesktopFixture {
    test::FakePlatform fakes;
    std::unique_ptr<OrvixApp> app;
    QQuickWindow* window = nullptr;
    std::unique_ptr<test::AtSpiTestClient> client;
    std::shared_ptr<Transcript> transcript;
    QString dialogRole = QStringLiteral("dialog"); // the role the bus gave the last dialog opened

    ::testing::AssertionResult start()
    {
        transcript = std::make_shared<Transcript>();
        transcript->setText(QStringLiteral("The quarterly budget review moved to Thursday."));
        transcript->setStatus(TranscriptionStatus::completed);
        transcript->setCreatedAt(QDateTime::currentDateTimeUtc().addSecs(-300));
        fakes.modelContainer.mainContext().insert(transcript);
        fakes.modelContainer.mainContext().save();
        app = std::make_unique<OrvixApp>(fakes.platform());
        app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        app->settings().setValue(SettingsKeys::transcriptionStorageEnabled, true);
        app->start();
        if (!waitUntil([&] { return app->appState()->isMainWindowVisible(); }))
            return ::testing::AssertionFailure() << "the main window never showed";
        window = qobject_cast<QQuickWindow*>(app->coordinator().resolveMainWindow());
        if (!window || !waitUntil([&] { return window->isExposed(); }))
            return ::testing::AssertionFailure() << "the main window is not on the screen";
        window->requestActivate();
        if (!waitUntil([&] { return window->isActive(); }))
            return ::testing::AssertionFailure() << "the main window never took the keyboard";
        client = std::make_unique<test::AtSpiTestClient>(QCoreApplication::applicationPid());
        return ::testing::AssertionSuccess();
    }

    bool transcriptStored() { return fakes.modelContainer.mainContext().fetchCount<Transcript>() == 1; }

    // The open dialog named `title` as the bus has it, once it is there.
    std::optional<AccessibleNode> openDialog(const QString& title)
    {
        std::optional<AccessibleNode> dialog;
        waitUntil([&] {
            for (const AccessibleNode& node : client->matching(QString(), title))
                if (alertDesktopIsDialog(node))
                    return bool(dialog = node);
            return false;
        });
        if (dialog)
            dialogRole = dialog->role;
        return dialog;
    }

    // Whether no dialog of that title is left on the bus.
    bool dialogGone(const QString& title)
    {
        return waitUntil([&] {
            for (const AccessibleNode& node : client->matching(QString(), title))
                if (alertDesktopIsDialog(node))
                    return false;
            return true;
        });
    }

    // The button of the open dialog `title` that has the keyboard, once one has it and the bus tells it.
    QString focusedButton(const QString& title, const QString& expected)
    {
        QString focused;
        waitUntil([&] {
            focused.clear();
            for (const AccessibleNode& node : client->inside(dialogRole, title))
                if (node.role == u"push button" && node.hasState(QStringLiteral("focused")))
                    focused = node.name;
            return focused == expected;
        });
        return focused;
    }

    // What a screen reader reads inside the dialog, in order: its heading, texts and buttons, "role 'name'".
    QStringList readOut(const QString& title)
    {
        QStringList read;
        for (const AccessibleNode& node : client->inside(dialogRole, title))
            if (!node.name.isEmpty()
                && (node.role == u"heading" || node.role == u"label" || node.role == u"push button"))
                read << QStringLiteral("%1 '%2'").arg(node.role, node.name);
        return read;
    }
};

} // namespace

// The question that deletes a transcript, opened from its row's menu on Home as a user opens it. It opens on Cancel;
// Tab and Shift+Tab move between its two buttons and stay inside it; Return on Cancel and Escape keep the transcript,
// Return on Delete deletes it.
TEST(AlertDialogDesktopTest, TheDeleteQuestionReadsAsADialogAndItsKeysDoWhatItsButtonsSay)
{
    if (alertDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (AlertDialogDesktopTest.InAPrivateDesktop)";
    AlertDesktopFixture f;
    ASSERT_TRUE(f.start());
    test::AtSpiTestClient& client = *f.client;
    const QString title = QStringLiteral("Delete Transcript");
    const QString message
        = QStringLiteral("Are you sure you want to delete this transcript? This action cannot be undone.");
    const auto openQuestion = [&]() -> ::testing::AssertionResult {
        // The row's actions show under the pointer only; a screen reader presses them all the same.
        if (auto pressed = client.act(QStringLiteral("push button"), QStringLiteral("More actions")); !pressed)
            return pressed << "\n" << client.tree().toStdString();
        if (!client.find(QStringLiteral("menu item"), QStringLiteral("Delete")))
            return ::testing::AssertionFailure() << "the row's menu never opened:\n" << client.tree().toStdString();
        if (auto chosen = client.act(QStringLiteral("menu item"), QStringLiteral("Delete"), QStringLiteral("Press"));
            !chosen)
            return chosen << "\n" << client.tree().toStdString();
        if (!f.openDialog(title))
            return ::testing::AssertionFailure() << "no dialog named \"" << title.toStdString() << "\" opened:\n"
                                                 << client.tree().toStdString();
        return ::testing::AssertionSuccess();
    };

    ASSERT_TRUE(openQuestion());
    EXPECT_EQ(f.readOut(title).join(u'\n').toStdString(),
        QStringList({QStringLiteral("heading '%1'").arg(title), QStringLiteral("label '%1'").arg(message),
                        QStringLiteral("push button 'Cancel'"), QStringLiteral("push button 'Delete'")})
            .join(u'\n')
            .toStdString());
    EXPECT_EQ(f.focusedButton(title, QStringLiteral("Cancel")), QStringLiteral("Cancel"))
        << "a question that deletes opens on Cancel";

    struct Step {
        QStringList keys;
        const char* focused;
    };
    // Tab reaches Delete and comes round to Cancel again; Shift+Tab goes the other way round.
    for (const Step& step : {Step{{"Tab"}, "Delete"}, Step{{"Tab"}, "Cancel"}, Step{{"Shift_L", "Tab"}, "Delete"},
             Step{{"Shift_L", "Tab"}, "Cancel"}}) {
        SCOPED_TRACE(step.keys.join(u'+').toStdString());
        ASSERT_TRUE(x11TapKeys(step.keys));
        EXPECT_EQ(f.focusedButton(title, QString::fromLatin1(step.focused)), QString::fromLatin1(step.focused));
    }
    ASSERT_TRUE(x11TapKeys({QStringLiteral("Return")}));
    EXPECT_TRUE(f.dialogGone(title)) << "Return on Cancel closes the question";
    EXPECT_TRUE(f.transcriptStored()) << "and deletes nothing";

    ASSERT_TRUE(openQuestion());
    EXPECT_EQ(f.focusedButton(title, QStringLiteral("Cancel")), QStringLiteral("Cancel")) << "again on Cancel";
    ASSERT_TRUE(x11TapKeys({QStringLiteral("Escape")}));
    EXPECT_TRUE(f.dialogGone(title)) << "Escape closes the question";
    EXPECT_TRUE(f.transcriptStored()) << "and deletes nothing";

    ASSERT_TRUE(openQuestion());
    ASSERT_TRUE(x11TapKeys({QStringLiteral("Tab")}));
    ASSERT_EQ(f.focusedButton(title, QStringLiteral("Delete")), QStringLiteral("Delete"));
    ASSERT_TRUE(x11TapKeys({QStringLiteral("Return")}));
    EXPECT_TRUE(f.dialogGone(title));
    EXPECT_TRUE(waitUntil([&] { return !f.transcriptStored(); })) << "Return on Delete deletes the transcript";
}

// The accessibility sheet, an alert whose content is its own: named by its title, its title a heading, its two
// buttons named; it opens on its default button, so Return shows the desktop's steps, and Escape closes it as
// "Maybe Later" does. Either way the request that raised it is lowered.
TEST(AlertDialogDesktopTest, TheAccessibilitySheetOpensOnItsDefaultButton)
{
    if (alertDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (AlertDialogDesktopTest.InAPrivateDesktop)";
    AlertDesktopFixture f;
    ASSERT_TRUE(f.start());
    test::AtSpiTestClient& client = *f.client;
    const QString title = QStringLiteral("Accessibility Permission");
    AppState& state = *f.app->appState();

    struct Ending {
        const char* key;
        int instructionsShown;
    };
    for (const Ending& ending : {Ending{"Escape", 0}, Ending{"Return", 1}}) {
        SCOPED_TRACE(ending.key);
        state.setPresentAccessibilityPermissionAlert(true);
        ASSERT_TRUE(f.openDialog(title)) << client.tree().toStdString();
        const QStringList read = f.readOut(title);
        EXPECT_EQ(read.value(0).toStdString(), QStringLiteral("heading '%1'").arg(title).toStdString())
            << read.join(u'\n').toStdString();
        EXPECT_TRUE(read.contains(QStringLiteral("label 'Accessibility Permission for Keyboard Shortcuts'")))
            << read.join(u'\n').toStdString();
        EXPECT_EQ(read.mid(read.size() - 2).join(u'\n').toStdString(),
            "push button 'Maybe Later'\npush button 'Show Instructions'")
            << "its buttons come last, the default on the right";
        EXPECT_EQ(f.focusedButton(title, QStringLiteral("Show Instructions")), QStringLiteral("Show Instructions"));
        ASSERT_TRUE(x11TapKeys({QString::fromLatin1(ending.key)}));
        EXPECT_TRUE(f.dialogGone(title));
        EXPECT_TRUE(waitUntil([&] { return !state.presentAccessibilityPermissionAlert(); }));
        EXPECT_EQ(f.fakes.permissionPrompter.instructions.size(), ending.instructionsShown);
    }
}
