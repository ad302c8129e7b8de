#include "notifications/PanelNotificationManager.h"

#include "TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// A clock the test moves by hand; the panel's timers still run on real time, so tests wait for what they
// bring about and read the values from this clock.
struct PanelClock {
    qint64 now = 1'000'000;
    PanelNotificationPanelModel::Clock clock()
    {
        return [this] { return now; };
    }
};

PanelNotificationData panelNotification(const QString& title, std::optional<double> duration = 5.0)
{
    PanelNotificationData data;
    data.title = title;
    data.duration = duration;
    return data;
}

// Records what the manager puts on screen; its windows "animate", so slides end only when the test says.
class AnimatingPresenter : public PanelNotificationPresenter {
public:
    QList<QPair<QString, QPointF>> presented;
    QList<QUuid> closed;
    double prepare(PanelNotificationPanelModel&, double) override { return 0; }
    void present(PanelNotificationPanelModel& panel, QPointF origin, QSizeF) override
    {
        panel.setAnimatesSlides(true);
        presented << qMakePair(panel.title(), origin);
    }
    void dismiss(const QUuid& id) override { closed << id; }
};

} // namespace

TEST(PanelNotificationPanelTest, HoverPausesTheCountdownAndLeavingResumesWithTheTimeLeft)
{
    PanelClock time;
    PanelNotificationPanelModel panel(panelNotification("Saved"), {}, time.clock());
    panel.show();
    ASSERT_EQ(panel.phase(), PanelNotificationPanelModel::Phase::onScreen);
    EXPECT_TRUE(panel.isCountingDown());
    EXPECT_DOUBLE_EQ(panel.progress(), 1.0);

    time.now += 2000;
    panel.updateProgress();
    EXPECT_DOUBLE_EQ(panel.progress(), 0.6);

    panel.pointerEntered();
    EXPECT_TRUE(panel.isHovered());
    EXPECT_DOUBLE_EQ(panel.pausedProgress(), 0.4);
    EXPECT_FALSE(panel.isCountingDown()) << "no time passes while the pointer is over the panel";

    time.now += 60'000;
    panel.pointerExited();
    EXPECT_FALSE(panel.isHovered());
    ASSERT_TRUE(panel.isCountingDown());
    panel.updateProgress();
    EXPECT_DOUBLE_EQ(panel.progress(), 0.6) << "the bar carries on from where it stopped";
    time.now += 1500;
    panel.updateProgress();
    EXPECT_DOUBLE_EQ(panel.progress(), 0.3);
    time.now += 5000;
    panel.updateProgress();
    EXPECT_DOUBLE_EQ(panel.progress(), 0.0) << "never below empty";
}

TEST(PanelNotificationPanelTest, CountsDownOnItsTimersAndLeavesByItself)
{
    PanelClock time;
    PanelNotificationData data = panelNotification("Done", 0.3);
    QStringList events;
    data.onDismiss = [&] { events << "notification"; };
    PanelNotificationPanelModel panel(data, {}, time.clock());
    panel.setOnDismiss([&] { events << "panel"; });
    QList<double> values;
    QObject::connect(&panel, &PanelNotificationPanelModel::progressChanged, [&] { values << panel.progress(); });

    panel.show();
    time.now += 150;
    ASSERT_TRUE(waitUntil([&] { return panel.phase() == PanelNotificationPanelModel::Phase::closed; }));
    EXPECT_EQ(events, (QStringList{"panel", "notification"})) << "the owner forgets it before the caller hears";
    // The bar's first tick is due long before the end, so it comes first however late both run.
    EXPECT_EQ(values, QList<double>{0.5}) << "the bar moves on its own ticks and reads the clock";
}

TEST(PanelNotificationPanelTest, PanelsThatDoNotCountDown)
{
    struct Case {
        const char* name;
        std::optional<double> duration;
        bool pauseOnHover;
        bool countsDown;
    };
    for (const Case& c : {Case{"zero duration", 0.0, true, false}, Case{"negative duration", -1.0, true, false},
             Case{"hover pause off", 5.0, false, true}}) {
        PanelNotificationConfiguration configuration;
        configuration.pauseOnHover = c.pauseOnHover;
        PanelClock time;
        PanelNotificationPanelModel panel(panelNotification("Stays", c.duration), configuration, time.clock());
        panel.show();
        EXPECT_EQ(panel.isCountingDown(), c.countsDown) << c.name;
        panel.pointerEntered();
        EXPECT_EQ(panel.isCountingDown(), c.countsDown) << c.name;
        EXPECT_EQ(panel.isHovered(), c.pauseOnHover) << c.name;
        panel.pointerExited();
        EXPECT_EQ(panel.phase(), PanelNotificationPanelModel::Phase::onScreen) << c.name << ": still in place";
        EXPECT_EQ(panel.isCountingDown(), c.countsDown) << c.name;
    }
}

TEST(PanelNotificationPanelTest, HoverAtTheVeryEndAndDuringTheSlideIn)
{
    PanelClock time;
    {
        PanelNotificationPanelModel panel(panelNotification("Nearly gone"), {}, time.clock());
        panel.show();
        time.now += 4990;
        panel.pointerEntered();
        time.now += 10'000;
        panel.pointerExited();
        EXPECT_TRUE(waitUntil([&] { return panel.phase() == PanelNotificationPanelModel::Phase::closed; }))
            << "10 ms were left";
    }
    {
        PanelNotificationPanelModel panel(panelNotification("Arriving"), {}, time.clock());
        panel.setAnimatesSlides(true);
        panel.show();
        EXPECT_EQ(panel.phase(), PanelNotificationPanelModel::Phase::slidingIn);
        EXPECT_FALSE(panel.isCountingDown());
        panel.pointerEntered();
        panel.slideInFinished();
        EXPECT_TRUE(panel.isCountingDown()) << "the countdown starts when the slide-in ends";
        time.now += 3000;
        panel.pointerExited();
        panel.updateProgress();
        EXPECT_DOUBLE_EQ(panel.progress(), 1.0) << "leaving restarts the full duration";
    }
}

TEST(PanelNotificationPanelTest, ClickRunsTheActionsButARetirementDoesNot)
{
    AnimatingPresenter presenter;
    PanelNotificationManager manager({.configuration = [] { return PanelNotificationConfiguration(); },
        .displayFrame = [] { return std::optional<QRectF>(QRectF(0, 0, 1440, 875)); }});
    manager.setPresenter(&presenter);
    QStringList events;
    PanelNotificationData tapped = panelNotification("Tapped");
    tapped.onTap = [&] { events << "tap"; };
    tapped.onDismiss = [&] { events << "dismissed"; };
    PanelNotificationData closed = panelNotification("Closed");
    closed.onDismiss = [&] { events << "closed dismissed"; };
    manager.show(tapped);
    manager.show(closed);
    for (const auto& n : manager.activeNotifications())
        manager.panel(n.id)->slideInFinished();

    manager.panel(tapped.id)->click();
    EXPECT_EQ(events, QStringList{"tap"});
    EXPECT_EQ(manager.panel(tapped.id)->phase(), PanelNotificationPanelModel::Phase::slidingOut);
    EXPECT_EQ(manager.activeNotifications().size(), 2) << "listed until it has left";
    manager.panel(tapped.id)->slideOutFinished();
    EXPECT_EQ(events, (QStringList{"tap", "dismissed"}));
    EXPECT_EQ(presenter.closed, QList<QUuid>{tapped.id});

    manager.panel(closed.id)->close(); // the close button
    manager.panel(closed.id)->slideOutFinished();
    EXPECT_EQ(events, (QStringList{"tap", "dismissed"})) << "no dismiss action when the manager retires it";
    EXPECT_TRUE(manager.activeNotifications().isEmpty());
    manager.dismissNotification(closed.id); // already gone: nothing happens
    EXPECT_TRUE(manager.activeNotifications().isEmpty());
}

TEST(PanelNotificationPanelTest, TheOldestIsRetiredOneAtATimeAndStaysListedUntilItHasLeft)
{
    AnimatingPresenter presenter;
    PanelNotificationManager manager({.configuration = [] { return PanelNotificationConfiguration(); },
        .displayFrame = [] { return std::optional<QRectF>(QRectF(0, 0, 1440, 875)); }});
    manager.setPresenter(&presenter);
    QHash<QString, QUuid> ids;
    auto show = [&](const char* title) {
        PanelNotificationData data = panelNotification(title);
        ids[title] = data.id;
        manager.show(data);
    };
    for (const char* title : {"A", "B", "C", "D"})
        show(title);
    EXPECT_EQ(manager.panel(ids["A"])->phase(), PanelNotificationPanelModel::Phase::slidingOut);
    EXPECT_EQ(manager.activeNotifications().size(), 4);
    const double x = 1440 - 20 - 320;
    EXPECT_EQ(presenter.presented.at(3), qMakePair(QStringLiteral("D"), QPointF(x, 20 + 3 * (60 + 30))))
        << "the panel still leaving counts for the stack";

    manager.panel(ids["A"])->slideOutFinished();
    show("E");
    EXPECT_EQ(manager.panel(ids["B"])->phase(), PanelNotificationPanelModel::Phase::slidingOut);
    EXPECT_EQ(presenter.presented.last().second, QPointF(x, 20 + 3 * (60 + 30)));

    // A title comes back once the panel that carried it has gone.
    show("A");
    EXPECT_EQ(presenter.presented.last().first, "A");
    show("A");
    EXPECT_EQ(presenter.presented.size(), 6) << "but not twice at once";
}

TEST(PanelNotificationPanelTest, ProgressBarStylesStartApartAndFollowAnnouncements)
{
    PanelNotificationManager manager(
        {.configuration = [] { return PanelNotificationConfiguration(); }, .displayFrame = {}});
    PanelNotificationData summary = panelNotification("Summarizing", 0.0);
    summary.progressBarStyle = PanelNotificationProgressBarStyle::summarizer;
    manager.show(summary);
    PanelNotificationPanelModel* panel = manager.panel(summary.id);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->summarizerProgress());
    EXPECT_DOUBLE_EQ(panel->progress(), 0.0);
    manager.announceProgress(summary.id, 0.5);
    EXPECT_DOUBLE_EQ(panel->progress(), 0.5);
    manager.announceProgress(QUuid::createUuid(), 0.9); // another notification's: ignored
    EXPECT_DOUBLE_EQ(panel->progress(), 0.5);
    manager.announceProgress(summary.id, 3.0);
    EXPECT_DOUBLE_EQ(panel->progress(), 1.0);

    PanelNotificationData plain = panelNotification("Plain");
    manager.show(plain);
    EXPECT_DOUBLE_EQ(manager.panel(plain.id)->progress(), 1.0);
}

TEST(PanelNotificationPanelTest, ContentOfItsOwnMayRepeatATitleAndReachesTheWindow)
{
    PanelNotificationManager manager({.configuration = [] { return PanelNotificationConfiguration(); },
        .displayFrame = [] { return std::optional<QRectF>(); }});
    manager.show(panelNotification("Meeting detected"));
    PanelNotificationData withContent = panelNotification("Meeting detected");
    auto view = std::make_shared<QObject>();
    withContent.customContent = PanelNotificationCustomContent{QUrl("qrc:/content.qml"), view};
    withContent.appIcon = QStringLiteral("/usr/share/icons/zoom.png");
    manager.show(withContent);
    manager.show(panelNotification("Meeting detected"));
    ASSERT_EQ(manager.activeNotifications().size(), 2) << "a plain repeat of a shown title is not shown";

    PanelNotificationPanelModel* panel = manager.panel(withContent.id);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->customContentSource(), QUrl("qrc:/content.qml"));
    EXPECT_EQ(panel->customContentView(), view.get());
    EXPECT_EQ(panel->appIconSource(), QUrl::fromLocalFile("/usr/share/icons/zoom.png"));
    PanelNotificationPanelModel* plain = manager.panel(manager.activeNotifications().first().id);
    EXPECT_TRUE(plain->customContentSource().isEmpty());
    EXPECT_EQ(plain->customContentView(), nullptr);
    EXPECT_TRUE(plain->appIconSource().isEmpty());
}
