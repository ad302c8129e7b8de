// The application's notification panels and its paste-fallback panel on a real X server with a window manager,
// while another application's text field has the keyboard: the pointer and keys go through XTest, the
// controls are found and pressed over the accessibility bus (the AT-SPI client on this process). Runs in a
// desktop session of its own (see the test "NotificationPanelsDesktopTest.InAPrivateDesktop"), where no other
// test's window lies over the panels or takes the keyboard.
#include "AtSpiTestClient.h"
#include "FakePlatform.h"
#include "TestSupport.h"
#include "TestWindowManager.h"
#include "TextFieldFixtureProcess.h"
#include "X11KeyboardGrabber.h"
#include "X11ScreenProvider.h"
#include "X11TestKeys.h"
#include "dictation/DictationServices.h"
#include "meetings/MeetingDetectionController.h"
#include "modes/TranscriptionMode.h"
#include "notifications/MeetingDetectionPromptView.h"
#include "notifications/NotificationManager.h"
#include "notifications/PanelNotificationManager.h"
#include "notifications/TranscriptionPasteFallbackPanelCoordinator.h"
#include "routing/LanguageModelDownloadOffer.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <qpa/qplatformscreen.h>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

bool inNotificationPanelsDesktop()
{
    return orvix::test::inItsOwnDesktop("ORVIX_NOTIFICATION_PANELS_DESKTOP");
}

QQuickItem* notifyItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = notifyItem(child, name))
            return found;
    }
    return nullptr;
}

bool notifyTap(const char* keysym)
{
    return x11SetKeyDown(QString::fromLatin1(keysym), true) && x11SetKeyDown(QString::fromLatin1(keysym), false);
}

bool notifyClickAt(QPoint point)
{
    return x11MovePointer(point.x(), point.y()) && x11SetButtonDown(1, true) && x11SetButtonDown(1, false);
}

// A key typed as by the user, and the field's text that must follow: the field still has the keyboard.
bool typeIntoNotifyField(test::TextFieldFixtureProcess& field, const char* keysym)
{
    return notifyTap(keysym) && field.waitForText(field.text + QLatin1String(keysym));
}

// Types "a" into the newly mapped field until it arrives: the window manager gives a new window the keyboard a
// moment after it maps, and a key typed before then goes elsewhere.
bool focusNotifyField(test::TextFieldFixtureProcess& field)
{
    for (int attempt = 0; attempt < 30; ++attempt) {
        const QString before = field.text;
        if (!notifyTap("a"))
            return false;
        const bool arrived = waitUntil(
            [&] {
                while (field.process.canReadLine()) {
                    const QByteArray line = field.process.readLine().chopped(1);
                    if (line.startsWith("text "))
                        field.text = QString::fromUtf8(line.mid(5));
                }
                if (field.text == before)
                    field.process.waitForReadyRead(20);
                return field.text != before;
            },
            std::chrono::seconds(3));
        if (arrived)
            return true;
    }
    return false;
}

// The panel window of one notification once it rests on screen.
QQuickWindow* restingPanelWindow(OrvixApp& app, const QUuid& id)
{
    PanelNotificationPanelModel* model = app.panelNotifications().panel(id);
    if (!model || !waitUntil([&] { return model->phase() == PanelNotificationPanelModel::Phase::onScreen; }))
        return nullptr;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick && quick->objectName() == "panelNotification" && quick->property("model").value<QObject*>() == model)
            return waitUntil([&] { return quick->isExposed(); }) ? quick : nullptr;
    }
    return nullptr;
}

QPoint notifyScreenPoint(QQuickWindow* window, QPointF local)
{
    return window->mapToGlobal(local.toPoint());
}

// The application on the real screens, started as at login beside the field that has the keyboard.
// The pictures of a window in the light and the dark scheme, when ORVIX_SCREENSHOT_DIR asks for them.
void saveNotifyScreenshots(OrvixApp& app, QQuickWindow* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    for (const char* scheme : {"light", "dark"}) {
        QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
        app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
        window->update(); // the scheme it has already draws no new frame by itself
        test::waitForSignal(drawn);
        EXPECT_TRUE(window->grabWindow().save(
            QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, QLatin1String(scheme)))));
    }
    app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
}

struct NotifyDesktop {
    test::TestWindowManager windowManager;
    test::TextFieldFixtureProcess field;
    test::FakePlatform fakes;
    // The desktop's own, as the application has it: a clicked panel holds the keys through it.
    X11KeyboardGrabber grabber;
    std::unique_ptr<OrvixApp> app;

    testing::AssertionResult start()
    {
        if (!windowManager.start(qEnvironmentVariable("DISPLAY")))
            return testing::AssertionFailure() << windowManager.failure.toStdString();
        if (!field.start() || !focusNotifyField(field))
            return testing::AssertionFailure() << "the text field did not take the keyboard";
        Platform platform = fakes.platform();
        platform.screens = std::make_shared<X11ScreenProvider>();
        platform.keyboardGrabber = grabber;
        app = std::make_unique<OrvixApp>(platform);
        app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        app->appState()->beginMainWindowActivationSuppression(false);
        app->start();
        return testing::AssertionSuccess();
    }
};

} // namespace

// A failed dictation's error panel: the pointer over it stops its bar and shows Close, which takes it away
// over the accessibility bus; a fourth panel retires the oldest; the field keeps the keyboard throughout.
TEST(NotificationPanelsDesktopTest, ErrorPanelsCloseStackAndLeaveTheFocusedFieldItsKeyboard)
{
    if (!inNotificationPanelsDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (NotificationPanelsDesktopTest.InAPrivateDesktop)";
    if (!test::TestWindowManager::isInstalled())
        GTEST_SKIP() << "needs openbox (scripts/setup installs it)";
    NotifyDesktop desktop;
    ASSERT_TRUE(desktop.start());
    OrvixApp& app = *desktop.app;
    PanelNotificationManager& panels = app.panelNotifications();

    app.shell().notifications.showTranscriptionFailed(std::make_exception_ptr(std::runtime_error("refused")));
    ASSERT_TRUE(waitUntil([&] { return panels.activeNotifications().size() == 1; }));
    const PanelNotificationData failed = panels.activeNotifications().first();
    EXPECT_EQ(failed.type, PanelNotificationType::error);
    QQuickWindow* window = restingPanelWindow(app, failed.id);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));

    // The pointer over the card: the countdown holds (so nothing below races its time) and Close shows.
    PanelNotificationPanelModel* model = panels.panel(failed.id);
    const QPoint middle = notifyScreenPoint(window, {window->width() / 2.0, window->height() / 2.0});
    ASSERT_TRUE(x11MovePointer(middle.x(), middle.y()));
    ASSERT_TRUE(waitUntil([&] { return model->isHovered(); }));
    EXPECT_FALSE(model->isCountingDown());
    ASSERT_TRUE(typeIntoNotifyField(desktop.field, "b")) << "the panel took no focus";

    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    const std::optional<test::AccessibleNode> bar = client.find("progress bar", failed.title);
    ASSERT_TRUE(bar) << qPrintable(client.tree());
    EXPECT_TRUE(client.find("panel", failed.title)) << "the panel is named by its title";
    QQuickItem* close = notifyItem(window->contentItem(), "panelNotificationClose");
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(waitUntil([&] { return close->isVisible() && close->opacity() == 1; }));
    saveNotifyScreenshots(app, window, QStringLiteral("panel-notification"));
    ASSERT_TRUE(client.act("push button", "Close", "Press"));
    ASSERT_TRUE(waitUntil([&] { return panels.activeNotifications().isEmpty(); })) << "slid out and forgotten";
    EXPECT_EQ(panels.panel(failed.id), nullptr);

    // Four at once: the fourth retires the oldest, which leaves while the others stay.
    ASSERT_TRUE(x11MovePointer(2, 2));
    QList<QUuid> ids;
    for (const char* title : {"First failure", "Second failure", "Third failure", "Fourth failure"}) {
        PanelNotificationData data;
        data.type = PanelNotificationType::error;
        data.title = QString::fromLatin1(title);
        data.duration = 0; // stays until dismissed, so none leaves by time meanwhile
        ids << data.id;
        panels.show(data);
        ASSERT_NE(restingPanelWindow(app, data.id), nullptr) << title;
    }
    ASSERT_TRUE(waitUntil([&] { return !panels.panel(ids.first()); })) << "the oldest is retired";
    EXPECT_EQ(panels.activeNotifications().size(), 3);
    for (int i = 1; i < 4; ++i)
        EXPECT_NE(panels.panel(ids[i]), nullptr);
    EXPECT_TRUE(typeIntoNotifyField(desktop.field, "c")) << "four panels later the field still types";
}

// A panel rests in the top right corner of its screen's work area: when the screen changes its geometry (as the
// display server tells it) the panel goes to the new corner, and back when the screen is as it was.
TEST(NotificationPanelsDesktopTest, APanelGoesToTheNewCornerWhenItsScreenChangesGeometry)
{
    if (!inNotificationPanelsDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (NotificationPanelsDesktopTest.InAPrivateDesktop)";
    if (!test::TestWindowManager::isInstalled())
        GTEST_SKIP() << "needs openbox (scripts/setup installs it)";
    NotifyDesktop desktop;
    ASSERT_TRUE(desktop.start());
    OrvixApp& app = *desktop.app;
    ASSERT_TRUE(x11MovePointer(2, 2));
    PanelNotificationData data;
    data.title = QStringLiteral("Saved");
    data.message = QStringLiteral("The transcript is saved.");
    data.duration = 0; // stays until dismissed, so that it is there throughout
    app.panelNotifications().show(data);
    QQuickWindow* window = restingPanelWindow(app, data.id);
    ASSERT_NE(window, nullptr);
    QScreen* screen = window->screen();
    ASSERT_NE(screen, nullptr);

    QString seen;
    const auto inTheTopRightCornerOf = [&](const QRect& area) {
        const QRect frame = window->geometry();
        seen = QStringLiteral("the panel at %1,%2 %3x%4 in %5,%6 %7x%8")
                   .arg(frame.x())
                   .arg(frame.y())
                   .arg(frame.width())
                   .arg(frame.height())
                   .arg(area.x())
                   .arg(area.y())
                   .arg(area.width())
                   .arg(area.height());
        return std::abs(frame.x() + frame.width() - (area.x() + area.width() - 20)) <= 1
            && std::abs(frame.y() - (area.y() + 20)) <= 1;
    };
    const QRect area = screen->availableGeometry();
    ASSERT_TRUE(inTheTopRightCornerOf(area)) << seen.toStdString();

    struct ScreenGeometry {
        QScreen* screen;
        static void set(QScreen* screen, const QRect& geometry, const QRect& available)
        {
            QWindowSystemInterface::handleScreenGeometryChange(screen->handle()->screen(), geometry, available);
            QWindowSystemInterface::flushWindowSystemEvents();
        }
        ~ScreenGeometry() { set(screen, screen->handle()->geometry(), screen->handle()->availableGeometry()); }
    } restored{screen};
    const QRect smaller = screen->geometry().adjusted(60, 40, -240, -120);
    ScreenGeometry::set(screen, smaller, area.intersected(smaller));
    ASSERT_EQ(screen->availableGeometry(), area.intersected(smaller));
    EXPECT_TRUE(waitUntil([&] { return inTheTopRightCornerOf(area.intersected(smaller)); }))
        << "the panel stayed where it was: " << seen.toStdString();

    ScreenGeometry::set(screen, screen->handle()->geometry(), screen->handle()->availableGeometry());
    EXPECT_TRUE(waitUntil([&] { return inTheTopRightCornerOf(area); }))
        << "the panel did not go back: " << seen.toStdString();
    EXPECT_TRUE(typeIntoNotifyField(desktop.field, "d")) << "the move took the keyboard from the field";
    app.panelNotifications().dismissNotification(data.id);
}

// A noticed meeting's panel: the pointer on it stops its bar, leaving lets it run on from there, and its
// "Start Recording" pressed over the accessibility bus starts the meeting.
TEST(NotificationPanelsDesktopTest, AMeetingPanelPausesUnderThePointerAndStartsTheMeeting)
{
    if (!inNotificationPanelsDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (NotificationPanelsDesktopTest.InAPrivateDesktop)";
    if (!test::TestWindowManager::isInstalled())
        GTEST_SKIP() << "needs openbox (scripts/setup installs it)";
    NotifyDesktop desktop;
    desktop.fakes.applications.frontmost
        = RunningApplication{42, QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom")};
    ASSERT_TRUE(desktop.start());
    OrvixApp& app = *desktop.app;
    MeetingDetectionController* detection = app.meetingDetection();
    ASSERT_NE(detection, nullptr);
    desktop.fakes.microphoneUsage.change(true);
    ASSERT_TRUE(waitUntil([&] { return bool(detection->currentPrompt()); }));
    const QUuid id = detection->currentPrompt()->id;
    QQuickWindow* window = restingPanelWindow(app, id);
    ASSERT_NE(window, nullptr);
    PanelNotificationPanelModel* model = app.panelNotifications().panel(id);
    ASSERT_TRUE(model->isCountingDown());
    ASSERT_TRUE(waitUntil([&] { return model->progress() < 1; }));

    const QPoint middle = notifyScreenPoint(window, {window->width() / 2.0, 14});
    ASSERT_TRUE(x11MovePointer(middle.x(), middle.y()));
    ASSERT_TRUE(waitUntil([&] { return model->isHovered(); }));
    EXPECT_FALSE(model->isCountingDown()) << "the bar stops under the pointer";
    const double held = model->progress();
    test::handlePostedEvents();
    EXPECT_EQ(model->progress(), held);
    ASSERT_TRUE(x11MovePointer(2, 2));
    ASSERT_TRUE(waitUntil([&] { return !model->isHovered(); }));
    EXPECT_TRUE(model->isCountingDown());
    ASSERT_TRUE(waitUntil([&] { return model->progress() < held; })) << "and runs on from where it stood";
    EXPECT_GT(model->progress(), held - 0.5);
    EXPECT_TRUE(typeIntoNotifyField(desktop.field, "b"));

    // The recording starts in the Meeting mode (the fake microphone may end it at once, which brings the mode
    // before back: the change is what shows the start).
    QStringList modes;
    QObject::connect(&app.dictation().orchestrator, &DictationOrchestrator::activeTranscriptionModeChanged, &app, [&] {
        if (const auto mode = app.dictation().orchestrator.activeTranscriptionMode())
            modes << mode->name();
    });
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    ASSERT_TRUE(client.act("push button", "Start Recording", "Press")) << qPrintable(client.tree());
    ASSERT_TRUE(waitUntil([&] { return !detection->currentPrompt(); })) << "the prompt went with the press";
    EXPECT_TRUE(waitUntil([&] { return modes.contains("Meeting"); })) << modes.join(", ").toStdString();
    app.dictation().orchestrator.cancelDictationSilently(DictationInitiator::app);
}

// An offer's panel (a model's download, as "No Language Model Set Up" makes it): its reason is shown above its
// button, to the eye and to a screen reader, not left out for the button.
TEST(NotificationPanelsDesktopTest, AnOffersPanelShowsItsReasonAboveItsButton)
{
    if (!inNotificationPanelsDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (NotificationPanelsDesktopTest.InAPrivateDesktop)";
    if (!test::TestWindowManager::isInstalled())
        GTEST_SKIP() << "needs openbox (scripts/setup installs it)";
    NotifyDesktop desktop;
    ASSERT_TRUE(desktop.start());
    OrvixApp& app = *desktop.app;
    int pressed = 0;
    PanelNotificationData data;
    data.type = PanelNotificationType::warning;
    data.title = QStringLiteral("No Language Model Set Up");
    // The longest of the dictation's notices, with the largest model's offer.
    const LanguageModelDownloadOffer offer{.modelName = QStringLiteral("SmolLM3 3B"), .downloadMegabytes = 6168};
    data.message = QStringLiteral("The transcript was pasted as spoken. For its rewrite, ")
        + missingLanguageModelRemedy(offer, false);
    data.duration = 0;
    data.customContent = PanelNotificationCustomContent{MeetingDetectionPromptView::component(),
        std::make_shared<MeetingDetectionPromptView>(offer.actionTitle(), [&] { ++pressed; })};
    app.panelNotifications().show(data);
    QQuickWindow* window = restingPanelWindow(app, data.id);
    ASSERT_NE(window, nullptr);
    QQuickItem* message = notifyItem(window->contentItem(), "panelNotificationMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible()) << "the reason is left out for the button";
    EXPECT_GT(message->height(), 0);
    EXPECT_FALSE(message->property("truncated").toBool()) << "the reason is cut short";
    QQuickItem* content = notifyItem(window->contentItem(), "panelNotificationCustomContent");
    ASSERT_NE(content, nullptr);
    EXPECT_GE(content->mapToScene({0, 0}).y(), message->mapToScene({0, message->height()}).y())
        << "the button stands over the reason";
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    QString read;
    for (const test::AccessibleNode& node : client.inside("panel", data.title))
        read += node.name + QLatin1Char(' ') + node.text + QLatin1Char('\n');
    EXPECT_TRUE(read.contains(QStringLiteral("provider API key"))) << read.toStdString();
    saveNotifyScreenshots(app, window, QStringLiteral("notification-language-model-offer"));
    ASSERT_TRUE(client.act("push button", offer.actionTitle(), "Press")) << qPrintable(client.tree());
    EXPECT_TRUE(waitUntil([&] { return pressed == 1; }));
    app.panelNotifications().dismissNotification(data.id);
    EXPECT_TRUE(typeIntoNotifyField(desktop.field, "c")) << "the panel took the keyboard from the field";
}

// A paste the desktop refused: the fallback panel comes up beside the field without taking its keyboard; once
// clicked it has the keys at once (typed right after the click, they went to the field while the window manager
// had yet to move the focus, though Qt already called the panel active), Return copies the text and closes,
// Escape only closes, and so does a click on its close button; each way the application state's fallback is
// cleared.
TEST(NotificationPanelsDesktopTest, ARefusedPasteOffersTheFallbackPanelThatReturnCopiesAndEscapeCloses)
{
    if (!inNotificationPanelsDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (NotificationPanelsDesktopTest.InAPrivateDesktop)";
    if (!test::TestWindowManager::isInstalled())
        GTEST_SKIP() << "needs openbox (scripts/setup installs it)";
    NotifyDesktop desktop;
    desktop.fakes.keys.keysInKeymap = false; // the paste key never goes out
    ASSERT_TRUE(desktop.start());
    OrvixApp& app = *desktop.app;
    DictationOrchestrator& orchestrator = app.dictation().orchestrator;
    AppState& state = *app.appState();
    test::AtSpiTestClient client(QCoreApplication::applicationPid());

    const auto refusedPaste = [&](const QString& text) -> FloatingPanel* {
        test::await(orchestrator.performAutoPaste(text, orchestrator.prepareAutoPaste(), false));
        if (!state.transcriptionPasteFallback() || state.transcriptionPasteFallback()->text != text) {
            ADD_FAILURE() << "no fallback for the refused paste";
            return nullptr;
        }
        FloatingPanel* panel = app.pasteFallback().panel();
        if (!panel || !waitUntil([&] { return panel->isExposed(); })) {
            ADD_FAILURE() << "the fallback panel did not come up";
            return nullptr;
        }
        return panel;
    };
    const auto clickIntoPanel = [&](FloatingPanel* panel) {
        // The title, away from the buttons and the text.
        QQuickItem* title = notifyItem(panel->contentItem(), "fallbackTitle");
        const QPoint point = panel->mapToGlobal(title->mapToScene({title->width() / 2, title->height() / 2}).toPoint());
        return notifyClickAt(point) && waitUntil([&] { return panel->holdsKeys(); });
    };

    desktop.fakes.pasteboard.writeText(QStringLiteral("the user's clipboard"));
    FloatingPanel* panel = refusedPaste(QStringLiteral("Dictated words that did not land"));
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isActive());
    ASSERT_TRUE(typeIntoNotifyField(desktop.field, "b")) << "unfocused until clicked";
    const std::optional<test::AccessibleNode> text = client.find("text", "Transcription");
    ASSERT_TRUE(text) << qPrintable(client.tree());
    EXPECT_EQ(text->text, "Dictated words that did not land");
    EXPECT_TRUE(text->hasState("read only") || !text->hasState("editable")) << text->states.join(' ').toStdString();
    EXPECT_TRUE(client.find("push button", "Copy"));
    EXPECT_TRUE(client.find("push button", "Close"));
    saveNotifyScreenshots(app, panel, QStringLiteral("paste-fallback"));

    // The user's clipboard comes back after the refused paste, before anything is copied from the panel.
    ASSERT_TRUE(waitUntil([&] { return desktop.fakes.pasteboard.plainText() == "the user's clipboard"; }));
    ASSERT_TRUE(clickIntoPanel(panel));
    // Tab, through the keys the clicked panel holds, reaches the text, which shows the kit's ring (inside its box)
    // while it has the keyboard and not once Tab takes it on.
    QQuickItem* fallbackText = notifyItem(panel->contentItem(), "fallbackText");
    QQuickItem* textBox = notifyItem(panel->contentItem(), "fallbackTextBox");
    ASSERT_TRUE(fallbackText && textBox);
    auto* textBoxBackground = qvariant_cast<QQuickItem*>(textBox->property("background"));
    QQuickItem* textRing = textBoxBackground ? notifyItem(textBoxBackground, "focusRing") : nullptr;
    ASSERT_NE(textRing, nullptr) << "the text's box has the kit's ring";
    EXPECT_FALSE(textRing->isVisible()) << "ringed before the keyboard came";
    for (int tab = 0; tab < 4 && panel->activeFocusItem() != fallbackText; ++tab) {
        QQuickItem* before = panel->activeFocusItem();
        ASSERT_TRUE(notifyTap("Tab"));
        waitUntil([&] { return panel->activeFocusItem() != before; });
    }
    ASSERT_EQ(panel->activeFocusItem(), fallbackText) << "Tab never reached the text";
    EXPECT_TRUE(textRing->isVisible()) << "the text has the keyboard and no ring";
    ASSERT_TRUE(notifyTap("Tab"));
    ASSERT_TRUE(waitUntil([&] { return panel->activeFocusItem() != fallbackText; })) << "Tab stayed in the text";
    EXPECT_FALSE(textRing->isVisible()) << "the ring stayed after the keyboard left";
    ASSERT_TRUE(notifyTap("Return"));
    ASSERT_TRUE(waitUntil([&] { return !app.pasteFallback().panel(); }));
    EXPECT_EQ(desktop.fakes.pasteboard.plainText(), "Dictated words that did not land");
    ASSERT_TRUE(typeIntoNotifyField(desktop.field, "c")) << "the keys went back with the panel";
    EXPECT_EQ(state.transcriptionPasteFallback(), std::nullopt);

    desktop.fakes.pasteboard.writeText(QStringLiteral("copied since"));
    panel = refusedPaste(QStringLiteral("Another refused paste"));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(waitUntil([&] { return desktop.fakes.pasteboard.plainText() == "copied since"; }));
    const qint64 writes = desktop.fakes.pasteboard.count;
    ASSERT_TRUE(clickIntoPanel(panel));
    ASSERT_TRUE(notifyTap("Escape"));
    ASSERT_TRUE(waitUntil([&] { return !app.pasteFallback().panel(); }));
    EXPECT_EQ(desktop.fakes.pasteboard.count, writes) << "Escape copies nothing";
    EXPECT_EQ(state.transcriptionPasteFallback(), std::nullopt);
    EXPECT_TRUE(typeIntoNotifyField(desktop.field, "d"));

    // A click on its close button, the first click it gets, closes it and copies nothing.
    panel = refusedPaste(QStringLiteral("A third refused paste"));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(waitUntil([&] { return desktop.fakes.pasteboard.plainText() == "copied since"; }));
    const qint64 writesBeforeClose = desktop.fakes.pasteboard.count;
    QQuickItem* close = notifyItem(panel->contentItem(), "closeButton");
    ASSERT_NE(close, nullptr);
    const QPoint onClose = panel->mapToGlobal(close->mapToScene({close->width() / 2, close->height() / 2}).toPoint());
    ASSERT_TRUE(notifyClickAt(onClose));
    EXPECT_TRUE(waitUntil([&] { return !app.pasteFallback().panel(); })) << "a click on its close button left it up";
    EXPECT_EQ(desktop.fakes.pasteboard.count, writesBeforeClose) << "closing copies nothing";
    EXPECT_EQ(state.transcriptionPasteFallback(), std::nullopt);
    EXPECT_TRUE(typeIntoNotifyField(desktop.field, "e")) << "the keys did not go back to the field";
}
