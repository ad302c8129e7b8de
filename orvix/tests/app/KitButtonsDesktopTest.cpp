// The kit's buttons where the application places them, driven as a user drives them: the real pointer and keys
// through XTest on the test's own X server. The sidebar's rows are chosen by a click and by Tab and Space; a meeting
// noticed on the microphone is recorded from the prompt's button; a notification's close button shows its tooltip
// when the pointer rests on it. Both are also pressed through the accessibility bus
// (the AT-SPI client on this process), as a screen reader or voice control presses them. Runs in a desktop session of
// its own (see the test "KitButtonsDesktopTest.InAPrivateDesktop"), where no other test's window lies over the one
// clicked or takes the keyboard.
#include "AtSpiTestClient.h"
#include "FakePlatform.h"
#include "TestSupport.h"
#include "X11TestKeys.h"
#include "app/DictationEndToEndFixture.h"
#include "meetings/MeetingDetectionController.h"
#include "modes/TranscriptionMode.h"
#include "notifications/PanelNotificationManager.h"
#include "panels/TooltipClock.h"
#include "panels/TooltipStateManager.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "transcripts/Transcript.h"
#include "windows/MainViewModel.h"
#include "windows/MainWindowCoordinator.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

bool inKitButtonsDesktop()
{
    return orvix::test::inItsOwnDesktop("ORVIX_KIT_BUTTONS_DESKTOP");
}

// Items made by a Repeater are visual children only, so this walks the item tree.
QQuickItem* kitItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = kitItem(child, name))
            return found;
    }
    return nullptr;
}

// A point of an item on the screen, from its own coordinates, where the X server has its window: the pointer is
// placed there, and a window that moved may not have told the application its last place yet.
QPoint kitScreenPoint(QQuickItem* item, QPointF local)
{
    const QPoint scene = item->mapToScene(local).toPoint();
    return x11ScreenPointOfWindow(item->window()->winId(), scene).value_or(item->window()->mapToGlobal(scene));
}

bool kitMovePointer(QPoint point)
{
    return x11MovePointer(point.x(), point.y());
}

// A left click where the pointer is.
bool kitClick()
{
    return x11SetButtonDown(1, true) && x11SetButtonDown(1, false);
}

bool kitTap(const char* keysym)
{
    return x11SetKeyDown(QString::fromLatin1(keysym), true) && x11SetKeyDown(QString::fromLatin1(keysym), false);
}

QQuickWindow* visiblePanelNotification()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == "panelNotification" && window->isVisible())
            return qobject_cast<QQuickWindow*>(window);
    }
    return nullptr;
}

std::pair<QAccessible::Role, QString> kitAccessible(QQuickItem* item)
{
    QAccessibleInterface* accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    if (!accessible)
        return {QAccessible::NoRole, QString()};
    return {accessible->role(), accessible->text(QAccessible::Name)};
}

} // namespace

// A click anywhere in a row, its empty end too, shows that destination; the row stays the same row, so the pointer
// over it keeps its highlight and the keyboard keeps its place. Tab walks the rows and Space chooses one. The
// selected row shows the filled symbol.
TEST(KitButtonsDesktopTest, SidebarRowsAreChosenByClickAndByTabAndSpace)
{
    if (!inKitButtonsDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (KitButtonsDesktopTest.InAPrivateDesktop)";
    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
    auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    ASSERT_NE(window, nullptr);
    MainViewModel& model = *app.mainViewModel();
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* row = kitItem(window->contentItem(), "sidebar-settings");
        return window->isExposed() && row && row->isVisible() && row->width() > 0;
    }));
    QHash<QString, QQuickItem*> rows;
    for (const char* id : {"transcribe", "transcripts", "meetings", "vocabulary", "writingTools", "settings"}) {
        rows[id] = kitItem(window->contentItem(), QStringLiteral("sidebar-") + id);
        ASSERT_NE(rows[id], nullptr) << id;
    }
    EXPECT_EQ(model.selectedItemRaw(), "transcribe");
    EXPECT_EQ(rows["transcribe"]->property("symbol"), "house.fill");
    EXPECT_EQ(kitAccessible(rows["settings"]), std::make_pair(QAccessible::Button, QStringLiteral("Settings")));

    {
        SCOPED_TRACE("by the pointer");
        QQuickItem* settings = rows["settings"];
        ASSERT_TRUE(kitMovePointer(kitScreenPoint(settings, settings->boundingRect().center())));
        ASSERT_TRUE(waitUntil([&] { return settings->property("isHovered").toBool(); }));
        ASSERT_TRUE(kitClick());
        ASSERT_TRUE(waitUntil([&] { return model.selectedItemRaw() == "settings"; }));
        EXPECT_EQ(kitItem(window->contentItem(), "sidebar-settings"), settings) << "the row is kept, not made again";
        EXPECT_TRUE(settings->property("isHovered").toBool()) << "the pointer is still over it";
        EXPECT_TRUE(settings->property("selected").toBool());
        EXPECT_EQ(settings->property("symbol"), "gearshape.fill");
        EXPECT_EQ(rows["transcribe"]->property("symbol"), "house");
        EXPECT_FALSE(rows["transcribe"]->property("selected").toBool());

        // The empty end of a row, past its title, takes the click as well.
        QQuickItem* meetings = rows["meetings"];
        ASSERT_TRUE(kitMovePointer(kitScreenPoint(meetings, {meetings->width() - 6, meetings->height() / 2})));
        ASSERT_TRUE(waitUntil([&] { return meetings->property("isHovered").toBool(); }));
        EXPECT_FALSE(settings->property("isHovered").toBool());
        ASSERT_TRUE(kitClick());
        ASSERT_TRUE(waitUntil([&] { return model.selectedItemRaw() == "meetings"; }));
        EXPECT_EQ(meetings->property("symbol"), "person.2.fill");
        EXPECT_EQ(settings->property("symbol"), "gearshape");
        // Away from the sidebar: the hover goes, the selection stays.
        ASSERT_TRUE(
            kitMovePointer(kitScreenPoint(window->contentItem(), {window->width() - 10.0, window->height() - 10.0})));
        ASSERT_TRUE(waitUntil([&] { return !meetings->property("isHovered").toBool(); }));
        EXPECT_TRUE(meetings->property("selected").toBool());
    }

    {
        SCOPED_TRACE("by the keyboard");
        window->requestActivate();
        ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
        // Tab until the keyboard reaches the first row; each press moves it on.
        QQuickItem* first = rows["transcribe"];
        for (int press = 0; press < 20 && window->activeFocusItem() != first; ++press) {
            QQuickItem* before = window->activeFocusItem();
            ASSERT_TRUE(kitTap("Tab"));
            ASSERT_TRUE(waitUntil([&] { return window->activeFocusItem() != before; }));
        }
        ASSERT_EQ(window->activeFocusItem(), first) << "Tab reaches the sidebar";
        EXPECT_TRUE(first->property("visualFocus").toBool()) << "the row shows where the keyboard is";
        ASSERT_TRUE(kitTap("Tab"));
        ASSERT_TRUE(waitUntil([&] { return window->activeFocusItem() == rows["transcripts"]; }));
        ASSERT_TRUE(kitTap("space"));
        ASSERT_TRUE(waitUntil([&] { return model.selectedItemRaw() == "transcripts"; }));
        EXPECT_EQ(window->activeFocusItem(), rows["transcripts"]) << "the keyboard stays on the chosen row";
        ASSERT_TRUE(kitTap("Tab"));
        ASSERT_TRUE(waitUntil([&] { return window->activeFocusItem() == rows["meetings"]; }));
        ASSERT_TRUE(kitTap("Tab"));
        ASSERT_TRUE(waitUntil([&] { return window->activeFocusItem() == rows["vocabulary"]; }));
        ASSERT_TRUE(kitTap("space"));
        ASSERT_TRUE(waitUntil([&] { return model.selectedItemRaw() == "vocabulary"; }));
        EXPECT_EQ(rows["vocabulary"]->property("symbol"), "book.closed.fill");
        EXPECT_FALSE(rows["transcripts"]->property("selected").toBool());
    }
}

// The sidebar's "Settings" row, found on the accessibility bus as a push button by its name, is chosen by the
// accessibility action "Press", as by a click; the bus then reports it selected.
TEST(KitButtonsDesktopTest, ASidebarRowIsChosenByTheAccessibilityActionPress)
{
    if (!inKitButtonsDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (KitButtonsDesktopTest.InAPrivateDesktop)";
    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
    auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    ASSERT_NE(window, nullptr);
    MainViewModel& model = *app.mainViewModel();
    EXPECT_EQ(model.selectedItemRaw(), "transcribe");

    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    const std::optional<test::AccessibleNode> before = client.find("push button", "Settings");
    ASSERT_TRUE(before) << qPrintable(client.tree());
    EXPECT_FALSE(before->hasState("selected"));
    ASSERT_TRUE(client.act("push button", "Settings", "Press"));
    ASSERT_TRUE(waitUntil([&] { return model.selectedItemRaw() == "settings"; }));
    QQuickItem* row = kitItem(window->contentItem(), "sidebar-settings");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->property("selected").toBool());
    EXPECT_EQ(row->property("symbol"), "gearshape.fill");
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<test::AccessibleNode> after = client.find("push button", "Settings");
        return after && after->hasState("selected");
    })) << "the bus reports the row selected";
}

namespace {

// The meeting flow of the tests below, up to the prompt's button on screen; `press` presses it, as a user does.
// Once stopped, the recording is a saved meeting transcript of what was said, and the mode before comes back.
void recordAMeetingFromThePrompt(const std::function<bool(QQuickItem* button)>& press)
{
    test::EndToEndFixture f;
    ASSERT_TRUE(f.pulse.ready());
    ASSERT_TRUE(f.localModels.isInstalled(LocalTranscriptionModelId::pocketSphinxEnglish)) << "run scripts/setup";
    const QString dictation = test::spokenRecording(f.dir, QStringLiteral("let us begin the weekly planning meeting"));
    ASSERT_FALSE(dictation.isEmpty());
    f.fakes.applications.frontmost = RunningApplication{42, QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom")};
    f.makeApp();
    f.app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    f.app->start();
    MeetingDetectionController* detection = f.app->meetingDetection();
    ASSERT_NE(detection, nullptr);
    const QString modeBefore = f.orchestrator().activeTranscriptionMode()->name();

    const auto pressStartRecording = [&] {
        // Another program's recording stream appears on the sound server.
        f.fakes.microphoneUsage.change(true);
        if (!waitUntil([&] { return bool(detection->currentPrompt()); })) {
            ADD_FAILURE() << "no meeting was noticed";
            return false;
        }
        PanelNotificationPanelModel* panel = f.app->panelNotifications().panel(detection->currentPrompt()->id);
        if (!panel || !waitUntil([&] { return panel->phase() == PanelNotificationPanelModel::Phase::onScreen; })) {
            ADD_FAILURE() << "the prompt did not come on screen";
            return false;
        }
        QQuickWindow* window = nullptr;
        QQuickItem* button = nullptr;
        if (!waitUntil([&] {
                window = visiblePanelNotification();
                button = window ? kitItem(window->contentItem(), "meetingDetectionStartRecording") : nullptr;
                return button && window->isExposed() && button->isVisible() && button->width() > 0;
            })) {
            ADD_FAILURE() << "the prompt has no button";
            return false;
        }
        EXPECT_EQ(button->property("text"), "Start Recording");
        QQuickItem* control = kitItem(button, "orvixButtonControl");
        EXPECT_EQ(kitAccessible(control), std::make_pair(QAccessible::Button, QStringLiteral("Start Recording")));
        // Full width: the button spans the panel's content.
        QQuickItem* content = button->parentItem();
        EXPECT_EQ(button->width(), content->width());
        return press(button);
    };
    const std::shared_ptr<Transcript> transcript = f.dictate(
        dictation, pressStartRecording, [&] { return f.openLink(QStringLiteral("orvix://dictation/stop")); });
    ASSERT_TRUE(transcript);
    ASSERT_TRUE(transcript->transcriptionMode());
    EXPECT_EQ(transcript->transcriptionMode()->name(), "Meeting");
    EXPECT_FALSE(transcript->finalText().trimmed().isEmpty());
    f.expectSaved(transcript);
    EXPECT_FALSE(detection->currentPrompt()) << "the prompt went with the press";
    EXPECT_EQ(f.orchestrator().activeTranscriptionMode()->name(), modeBefore);
}

} // namespace

// The microphone comes into use while a meeting application is in front: the "Meeting detected" panel shows its
// button, a click on it records in the Meeting mode.
TEST(KitButtonsDesktopTest, AMeetingNoticedOnTheMicrophoneIsRecordedFromThePromptsButton)
{
    if (!inKitButtonsDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (KitButtonsDesktopTest.InAPrivateDesktop)";
    recordAMeetingFromThePrompt([](QQuickItem* button) {
        return kitMovePointer(kitScreenPoint(button, button->boundingRect().center()))
            && waitUntil([&] { return button->property("isHovered").toBool(); }) && kitClick();
    });
}

// As a screen reader or voice control presses it: the button found on the accessibility bus by its role and
// name, and its "Press" action run through the bus, records the meeting as the click does.
TEST(KitButtonsDesktopTest, ThePromptsButtonPressedOverTheAccessibilityBusRecordsTheMeeting)
{
    if (!inKitButtonsDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (KitButtonsDesktopTest.InAPrivateDesktop)";
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    recordAMeetingFromThePrompt([&](QQuickItem*) {
        const testing::AssertionResult pressed = client.act("push button", "Start Recording", "Press");
        EXPECT_TRUE(pressed);
        return bool(pressed);
    });
}

namespace {

// The item of the window that assistive technology sees as a button of that name.
QQuickItem* kitButtonNamed(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (kitAccessible(root) == std::make_pair(QAccessible::Button, name))
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = kitButtonNamed(child, name))
            return found;
    }
    return nullptr;
}

// The hover tooltip's window on the screen, showing that text, or none.
QWindow* kitShownTooltip(const QString& text)
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->type() == Qt::ToolTip && window->isVisible() && window->property("shown").toBool()
            && window->property("text").toString() == text)
            return window;
    }
    return nullptr;
}

// Whether the bus shows a tooltip of that text, as a screen reader reads it.
bool kitBusShowsTooltip(test::AtSpiTestClient& client, const QString& text)
{
    for (const test::AccessibleNode& node : client.matching(QStringLiteral("tool tip"), text)) {
        if (node.hasState(QStringLiteral("showing")))
            return true;
    }
    return false;
}

} // namespace

// The pointer rests on a notification's close button: its tooltip shows once the button's delay of a second has
// passed, on the tooltips' clock (moved by hand here), and reads "Close" on the accessibility bus; back on the
// button within half a second of leaving it, the tooltip shows again at once, and after longer it waits again.
TEST(KitButtonsDesktopTest, ANotificationsCloseButtonShowsItsTooltipAfterItsDelayAndAtOnceWhenWarm)
{
    if (!inKitButtonsDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (KitButtonsDesktopTest.InAPrivateDesktop)";
    FakeTooltipClock clock;
    TooltipStateManager& tooltips = TooltipStateManager::shared();
    tooltips.setClock(&clock);
    tooltips.setLastDismissalTime(std::nullopt);
    struct RestoreTooltipClock {
        ~RestoreTooltipClock() { TooltipStateManager::shared().setClock(nullptr); }
    } restore;
    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    // No window manager keeps the panel above the main window here: the start's retries to bring the main window
    // forward would raise it over the panel, where the pointer goes. The panel is the subject, so the start shows
    // no main window, as when Orvix starts at login.
    app.appState()->beginMainWindowActivationSuppression(false);
    app.start();
    PanelNotificationData saved;
    saved.title = QStringLiteral("Transcript saved");
    saved.duration = 0; // stays until closed
    app.panelNotifications().show(saved);
    QQuickWindow* window = nullptr;
    QQuickItem* close = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        window = visiblePanelNotification();
        close = window ? kitButtonNamed(window->contentItem(), QStringLiteral("Close")) : nullptr;
        return close && window->isExposed();
    }));
    // The panel slides in: the pointer rests on the button only once the panel rests where it stays, on the X
    // server too, or the rest of the slide carries the button away from under the pointer and hides its tooltip.
    PanelNotificationPanelModel* model = app.panelNotifications().panel(saved.id);
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        const QPoint resting(qRound(window->property("originX").toDouble()), window->y());
        return model->phase() == PanelNotificationPanelModel::Phase::onScreen
            && x11ScreenPointOfWindow(window->winId(), QPoint(0, 0)) == resting;
    }));

    // Over the panel the button appears; the pointer then rests on it.
    ASSERT_TRUE(kitMovePointer(kitScreenPoint(window->contentItem(), window->contentItem()->boundingRect().center())));
    ASSERT_TRUE(waitUntil([&] { return close->isVisible() && close->opacity() == 1.0; }));
    const auto restOnClose = [&] {
        return kitMovePointer(kitScreenPoint(close, close->boundingRect().center()))
            && waitUntil([&] { return clock.pendingCount() > 0; });
    };
    const auto leaveClose = [&] {
        return kitMovePointer(kitScreenPoint(close, QPointF(-40, close->height() + 20)))
            && waitUntil([&] { return clock.pendingCount() == 0 && !kitShownTooltip(QStringLiteral("Close")); });
    };
    ASSERT_TRUE(restOnClose());
    clock.advance(0.99);
    test::handlePostedEvents();
    EXPECT_EQ(kitShownTooltip(QStringLiteral("Close")), nullptr) << "shown before its delay";
    clock.advance(0.01);
    ASSERT_TRUE(waitUntil([&] { return kitShownTooltip(QStringLiteral("Close")) != nullptr; }));
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    EXPECT_TRUE(waitUntil([&] { return kitBusShowsTooltip(client, QStringLiteral("Close")); }))
        << qPrintable(client.tree());
    const std::optional<test::AccessibleNode> button
        = client.find(QStringLiteral("push button"), QStringLiteral("Close"));
    ASSERT_TRUE(button) << qPrintable(client.tree());
    EXPECT_EQ(button->description, QStringLiteral("Close")) << "the tooltip describes its button";

    // Left and rested on again with no time passed: at once, without the delay.
    ASSERT_TRUE(leaveClose());
    ASSERT_TRUE(restOnClose());
    clock.advance(0);
    ASSERT_TRUE(waitUntil([&] { return kitShownTooltip(QStringLiteral("Close")) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return kitBusShowsTooltip(client, QStringLiteral("Close")); }));

    // Half a second after leaving, the warm window has closed: the full delay again.
    ASSERT_TRUE(leaveClose());
    clock.advance(TooltipStateManager::warmWindow);
    ASSERT_TRUE(restOnClose());
    clock.advance(0.5);
    test::handlePostedEvents();
    EXPECT_EQ(kitShownTooltip(QStringLiteral("Close")), nullptr) << "shown at once after the warm window";
    clock.advance(0.5);
    EXPECT_TRUE(waitUntil([&] { return kitShownTooltip(QStringLiteral("Close")) != nullptr; }));
    ASSERT_TRUE(leaveClose());
}
