#include "notifications/NotificationManager.h"
#include "ZephraneAPIError.h"
#include "notifications/PanelNotificationManager.h"
#include "settings/defaults/UserDefaults.h"

#include "TestSupport.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

class RecordingPresenter : public PanelNotificationPresenter {
public:
    QList<PanelNotificationData> shown;
    QList<QPointF> origins;
    QList<QUuid> dismissed;
    double prepare(PanelNotificationPanelModel&, double) override { return 0; }
    void present(PanelNotificationPanelModel& panel, QPointF origin, QSizeF) override
    {
        shown << panel.notification();
        origins << origin;
    }
    void dismiss(const QUuid& id) override { dismissed << id; }
};

struct NotificationFixture {
    InMemoryUserDefaults defaults;
    RecordingPresenter presenter;
    PanelNotificationManager panels{{.configuration = [this] { return PanelNotificationConfiguration(defaults); },
        .display =
            [] {
                return std::optional(
                    DisplayInfo{.id = 1, .name = QStringLiteral("test"), .frame = QRectF(0, 0, 1000, 800)});
            }}};
    NotificationFixture() { panels.setPresenter(&presenter); }

    QStringList titles() const
    {
        QStringList titles;
        for (const auto& n : presenter.shown)
            titles << n.title;
        return titles;
    }
    // The notification manager hands its panels over in a later turn of the event loop.
    QStringList titlesAfterEvents()
    {
        test::handlePostedEvents();
        return titles();
    }
};

} // namespace

TEST(NotificationManagerTest, SwitchesDecideWhatIsShown)
{
    NotificationFixture f;
    f.defaults.setObject("showCompletionNotifications", false);
    f.defaults.setObject("showErrorNotifications", QStringLiteral("no")); // not a Boolean: on
    NotificationManager notifications(f.defaults, f.panels);
    notifications.showTranscriptionCompleted(57, 12.34);
    notifications.showTranscriptionFailed(std::make_exception_ptr(ZephraneAPIError::jobNotFound("x")));
    notifications.showAuthenticationFailed(std::make_exception_ptr(std::runtime_error("expired")));
    EXPECT_EQ(f.titlesAfterEvents(), (QStringList{"Transcription Failed", "Authentication Failed"}));
    EXPECT_EQ(f.presenter.shown.at(0).message, "Transcription failed: Job not found: x");
    EXPECT_EQ(f.presenter.shown.at(0).type, PanelNotificationType::error);
    EXPECT_EQ(f.presenter.shown.at(0).duration, 5.0);

    f.defaults.setObject("notificationsEnabled", false);
    notifications.loadConfiguration();
    notifications.showTranscriptionModeDisabled("Email");
    notifications.showNotification("Permission Required", "…", NotificationKind::permission);
    notifications.showError("Recording Start Failed", "no microphone");
    EXPECT_EQ(f.titlesAfterEvents().last(), "Recording Start Failed") << "the plain panels ignore the switches";
    EXPECT_EQ(f.presenter.shown.size(), 3);
}

TEST(NotificationManagerTest, MessagesAndKinds)
{
    NotificationFixture f;
    NotificationManager notifications(f.defaults, f.panels);
    notifications.showTranscriptionCompleted(0, 0.04);
    notifications.showTranscriptionModeDisabled("");
    f.titlesAfterEvents();
    ASSERT_EQ(f.presenter.shown.size(), 2);
    EXPECT_EQ(f.presenter.shown.at(0).message, "Transcription completed in 0.0s with 0 words");
    EXPECT_EQ(f.presenter.shown.at(0).type, PanelNotificationType::success);
    EXPECT_EQ(f.presenter.shown.at(1).message, "Transcription mode '' is currently disabled");
    EXPECT_EQ(panelType(NotificationKind::permission), PanelNotificationType::warning);
    EXPECT_EQ(panelType(NotificationKind::authentication), PanelNotificationType::error);
}

TEST(PanelNotificationManagerTest, StacksAtMostThreeWithoutRepeatsThroughThePresenter)
{
    NotificationFixture f;
    for (const char* title : {"One", "Two", "Two", "Three", "Four"})
        f.panels.showInfo(title, "message");
    // No event is handled before these checks, so no panel can have timed out yet.
    EXPECT_EQ(f.titles(), (QStringList{"One", "Two", "Three", "Four"}));
    ASSERT_EQ(f.presenter.dismissed.size(), 1);
    EXPECT_EQ(f.presenter.dismissed.first(), f.presenter.shown.first().id) << "the oldest goes first";
    EXPECT_EQ(f.panels.activeNotifications().size(), 3);
    // Top right, 20 from the edges, each further panel 30 below the one before (they overlap).
    EXPECT_EQ(f.presenter.origins.at(0), QPointF(1000 - 20 - 320, 20));
    EXPECT_EQ(f.presenter.origins.at(1), QPointF(1000 - 20 - 320, 20 + 30));
}

namespace {

// Where each panel was put, and where it was moved since.
class PlacingPresenter final : public PanelNotificationPresenter {
public:
    QHash<QString, QPointF> at;
    int moves = 0;
    double prepare(PanelNotificationPanelModel&, double) override { return 0; }
    void present(PanelNotificationPanelModel& panel, QPointF origin, QSizeF) override
    {
        at.insert(panel.title(), origin);
    }
    void place(PanelNotificationPanelModel& panel, QPointF origin) override
    {
        at.insert(panel.title(), origin);
        ++moves;
    }
    void dismiss(const QUuid&) override { }
};

} // namespace

// A panel rests in its corner of the display it was shown on, at its stack index: when that display changes size it
// goes to the new corner, a display that only became the one new panels go on leaves it, and when its display has
// gone it goes to the same corner of the one new panels go on.
TEST(PanelNotificationManagerTest, PanelsGoToTheirCornerOfTheirDisplayAsItIsNowOrOfTheOneThatRemains)
{
    InMemoryUserDefaults defaults;
    QList<DisplayInfo> displays{{.id = 1, .name = QStringLiteral("left"), .frame = QRectF(0, 0, 1000, 800)},
        {.id = 2, .name = QStringLiteral("right"), .frame = QRectF(1000, 0, 800, 600)}};
    DisplayInfo preferred = displays.first();
    PlacingPresenter presenter;
    PanelNotificationManager panels{{.configuration = [&] { return PanelNotificationConfiguration(defaults); },
        .display = [&] { return std::optional(preferred); },
        .displays = [&] { return displays; }}};
    panels.setPresenter(&presenter);
    panels.showInfo("One", "message");
    panels.showInfo("Two", "message");
    ASSERT_EQ(presenter.at.value("One"), QPointF(1000 - 20 - 320, 20));
    ASSERT_EQ(presenter.at.value("Two"), QPointF(1000 - 20 - 320, 20 + 30));

    // Its display grows: the top right corner is further right.
    displays[0].frame = QRectF(0, 0, 1400, 900);
    panels.placePanelsAgain();
    EXPECT_EQ(presenter.at.value("One"), QPointF(1400 - 20 - 320, 20));
    EXPECT_EQ(presenter.at.value("Two"), QPointF(1400 - 20 - 320, 20 + 30));
    EXPECT_EQ(presenter.moves, 2);

    // New panels now go to the other display; these stay on theirs, which has not changed.
    preferred = displays.at(1);
    panels.placePanelsAgain();
    EXPECT_EQ(presenter.moves, 2) << "a panel moved though its display stayed as it was";

    // Their display has gone: the other display's corner, the stack kept.
    displays.removeFirst();
    panels.placePanelsAgain();
    EXPECT_EQ(presenter.at.value("One"), QPointF(1000 + 800 - 20 - 320, 20));
    EXPECT_EQ(presenter.at.value("Two"), QPointF(1000 + 800 - 20 - 320, 20 + 30));
}
