/*
 * Checks how notification panels are configured, placed, counted down, stacked and retired,
 * without real windows or real waiting. A hand-moved scheduler serves as both the waits and the
 * clock, and a recording presenter stands in for the window layer. The panel tests drive one model
 * directly, whose slides finish at once unless animation is switched on. The manager tests go
 * through the fixture, where each panel stays in a slide phase until the test reports that the
 * slide has ended. Time and slide reports therefore have to be given in the order a real window
 * would produce them.
 */
#include "notifications/PanelNotificationManager.h"

#include "TestSupport.h"
#include "dictation/DelayScheduler.h"
#include "settings/defaults/UserDefaults.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

// The countdown's time, moved by hand: its waits and its clock both.
struct PanelTime {
    ManualDelayScheduler scheduler;
    // The returned timing points at this scheduler and captures this object, so a PanelTime must
    // stay where it is and outlive the panels and managers built from it.
    PanelNotificationPanelModel::Timing timing()
    {
        return {&scheduler, [this] { return qint64(scheduler.now().count()); }};
    }
};

// Leaving the duration out makes the panel use the configured interval, 5 s by default, while 0 or
// a negative number gives a panel that never counts down. The id comes with the returned data, so
// keep that value to find the panel again later.
PanelNotificationData panelNotification(const QString& title, std::optional<double> duration = std::nullopt)
{
    PanelNotificationData data;
    data.title = title;
    data.duration = duration;
    return data;
}

// The visible area is 25 shorter than the full frame, so a position computed from the wrong
// rectangle gives a different number.
DisplayInfo panelDisplay(QRectF visible = QRectF(0, 0, 1440, 875))
{
    return DisplayInfo{
        .id = 1, .name = QStringLiteral("test"), .frame = QRectF(0, 0, 1440, 900), .visibleArea = visible};
}

// Records what the manager puts on screen; its windows "animate", so slides end only when the test says.
class AnimatingPresenter : public PanelNotificationPresenter {
public:
    // At 0 the configured minimum height decides the panel's size, so panels come out 60 high
    // unless a test raises this.
    double fittingHeight = 0;
    QList<QPair<QString, QRectF>> presented;
    QList<QUuid> closed;
    double prepare(PanelNotificationPanelModel&, double) override { return fittingHeight; }
    void present(PanelNotificationPanelModel& panel, QPointF origin, QSizeF size) override
    {
        // Switched on here, each presented panel waits in slidingIn until the test calls
        // slideInFinished(), and later in slidingOut until slideOutFinished(). Without it the
        // phases would run through by themselves and the states in between could not be checked.
        panel.setAnimatesSlides(true);
        presented << qMakePair(panel.title(), QRectF(origin, size));
    }
    void dismiss(const QUuid& id) override { closed << id; }
};

// The manager is declared last and so destroyed first, while the presenter, the scheduler and the
// values its callbacks read still exist. Those callbacks capture the fixture's address, so it must
// not be copied or moved after make().
struct PanelManagerFixture {
    PanelTime time;
    AnimatingPresenter presenter;
    PanelNotificationConfiguration configuration;
    std::optional<DisplayInfo> display = panelDisplay();
    std::unique_ptr<PanelNotificationManager> manager;

    // Set the configuration before calling this, because the manager reads it once and later
    // changes have no effect. The display is different: it is looked up again for later
    // notifications, so a test may change it between two calls.
    PanelNotificationManager& make()
    {
        manager = std::make_unique<PanelNotificationManager>(PanelNotificationManager::Dependencies{
            .configuration = [this] { return configuration; },
            .display = [this] { return display; },
            .timing = time.timing(),
        });
        manager->setPresenter(&presenter);
        return *manager;
    }
    // The pointer is dereferenced unchecked, so ask only for a notification the manager still
    // lists. Tests look the panel up anew for each step instead of keeping a reference past its
    // slide-out.
    PanelNotificationPanelModel& panel(const PanelNotificationData& data) { return *manager->panel(data.id); }
};

using PanelPhase = PanelNotificationPanelModel::Phase;

} // namespace

TEST(PanelNotificationConfigurationTest, LoadsTheDefaultsAndIgnoresWhatItCannotUseFieldByField)
{
    InMemoryUserDefaults empty;
    const PanelNotificationConfiguration defaults(empty);
    const PanelNotificationConfiguration plain;
    EXPECT_TRUE(defaults.isEnabled);
    EXPECT_EQ(defaults.position, PanelNotificationConfiguration::Position::topRight);
    EXPECT_EQ(defaults.animationStyle, PanelNotificationConfiguration::AnimationStyle::slide);
    EXPECT_EQ(defaults.autoDismissInterval, 5.0);
    EXPECT_EQ(defaults.maxNotifications, 3);
    EXPECT_EQ(defaults.stackSpacing, 30);
    EXPECT_EQ(defaults.screenMargin, 20);
    EXPECT_EQ(defaults.notificationWidth, 320);
    EXPECT_EQ(defaults.notificationMinHeight, 60);
    EXPECT_EQ(defaults.animationDuration, 0.3);
    EXPECT_EQ(defaults.progressBarHeight, 3);
    EXPECT_EQ(defaults.cornerRadius, 12);
    EXPECT_EQ(defaults.shadowRadius, 8);
    EXPECT_FLOAT_EQ(defaults.shadowOpacity, 0.15f);
    EXPECT_TRUE(defaults.pauseOnHover && defaults.showProgressBar && defaults.useBlurBackground && defaults.hasShadow);
    // A configuration loaded from an empty store has to agree with one built without any store.
    EXPECT_EQ(defaults.maxNotifications, plain.maxNotifications);

    using P = PanelNotificationConfiguration;
    // One stored value under the current key prefix, with the condition the loaded configuration
    // must then meet.
    struct Case {
        const char* key;
        QVariant stored;
        std::function<bool(const P&)> holds;
    };
    // An unusable value falls back to that field's default, except that spacing has a floor of 30:
    // 12 loads as 30 while 45 is kept. Types are strict, so the number 0 does not switch isEnabled
    // off and the text "no" does not remove the shadow; a real Boolean is needed. A stored
    // notificationMinHeight has no effect even when positive: 200 still gives 60.
    const Case cases[] = {
        {"stackSpacing", 12.0, [](const P& c) { return c.stackSpacing == 30; }},
        {"stackSpacing", 45.0, [](const P& c) { return c.stackSpacing == 45; }},
        {"stackSpacing", 0.0, [](const P& c) { return c.stackSpacing == 30; }},
        {"stackSpacing", -8.0, [](const P& c) { return c.stackSpacing == 30; }},
        {"position", "middle", [](const P& c) { return c.position == P::Position::topRight; }},
        {"position", "bottomLeft", [](const P& c) { return c.position == P::Position::bottomLeft; }},
        {"position", 3, [](const P& c) { return c.position == P::Position::topRight; }},
        {"animationStyle", "scale", [](const P& c) { return c.animationStyle == P::AnimationStyle::scale; }},
        {"animationStyle", "spin", [](const P& c) { return c.animationStyle == P::AnimationStyle::slide; }},
        {"hasShadow", "no", [](const P& c) { return c.hasShadow; }},
        {"hasShadow", false, [](const P& c) { return !c.hasShadow; }},
        {"isEnabled", 0, [](const P& c) { return c.isEnabled; }},
        {"isEnabled", false, [](const P& c) { return !c.isEnabled; }},
        {"autoDismissInterval", 0.0, [](const P& c) { return c.autoDismissInterval == 5.0; }},
        {"autoDismissInterval", -2.0, [](const P& c) { return c.autoDismissInterval == 5.0; }},
        {"autoDismissInterval", 8.5, [](const P& c) { return c.autoDismissInterval == 8.5; }},
        {"maxNotifications", 0, [](const P& c) { return c.maxNotifications == 3; }},
        {"maxNotifications", 5, [](const P& c) { return c.maxNotifications == 5; }},
        {"notificationWidth", -1.0, [](const P& c) { return c.notificationWidth == 320; }},
        {"screenMargin", 32.0, [](const P& c) { return c.screenMargin == 32; }},
        {"notificationMinHeight", 200.0, [](const P& c) { return c.notificationMinHeight == 60; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.toString().toStdString());
        // A new store for each case, so that no earlier value can influence the result.
        InMemoryUserDefaults stored;
        stored.setObject(QStringLiteral("PanelNotifications.") + QLatin1StringView(c.key), c.stored);
        EXPECT_TRUE(c.holds(PanelNotificationConfiguration(stored)));
    }
}

TEST(PanelNotificationConfigurationTest, TheOlderToastKeysMoveOnceAndAreGoneAfterwards)
{
    const QString older = QStringLiteral("ToastNotifications.");
    const QString newer = QStringLiteral("PanelNotifications.");
    InMemoryUserDefaults defaults;
    // Two names change on the way: maxToasts becomes maxNotifications and toastWidth becomes
    // notificationWidth. The other keys keep their names under the new prefix.
    defaults.setObject(older + "maxToasts", 5);
    defaults.setObject(older + "toastWidth", 400.0);
    defaults.setObject(older + "stackSpacing", 10.0); // copied as it is, raised only when loaded
    defaults.setObject(older + "position", "middle"); // copied unchecked
    defaults.setObject(older + "isEnabled", "yes"); // not a Boolean: not copied
    defaults.setObject(older + "hasShadow", false);
    defaults.setObject(older + "screenMargin", -3.0); // not above 0: not copied
    // The older margin of -3 is refused, so this newer value has to survive, unlike
    // maxNotifications below, whose older value is usable and wins.
    defaults.setObject(newer + "screenMargin", 24.0);
    defaults.setObject(newer + "maxNotifications", 2); // overwritten by the older key

    // Constructing the configuration is what performs the move, so this line also writes to the
    // store. The checks on the store and on the loaded values both depend on it having run.
    const PanelNotificationConfiguration loaded(defaults);
    EXPECT_EQ(defaults.object(newer + "maxNotifications"), 5);
    EXPECT_EQ(defaults.object(newer + "notificationWidth"), 400.0);
    EXPECT_EQ(defaults.object(newer + "stackSpacing"), 10.0);
    EXPECT_EQ(defaults.object(newer + "position"), "middle");
    EXPECT_FALSE(defaults.hasObject(newer + "isEnabled"));
    EXPECT_EQ(defaults.object(newer + "hasShadow"), false);
    EXPECT_EQ(defaults.object(newer + "screenMargin"), 24.0);
    EXPECT_EQ(defaults.object(newer + "migrationCompleted"), true);
    // Older keys are removed whether or not their value was copied: isEnabled and screenMargin
    // were refused, yet they must be gone too.
    for (const char* key :
        {"isEnabled", "position", "animationStyle", "autoDismissInterval", "maxToasts", "stackSpacing", "screenMargin",
            "toastWidth", "pauseOnHover", "showProgressBar", "useBlurBackground", "hasShadow"})
        EXPECT_FALSE(defaults.hasObject(older + key)) << key;
    EXPECT_EQ(loaded.maxNotifications, 5);
    EXPECT_EQ(loaded.notificationWidth, 400);
    // The store still holds 10 and "middle", as checked above; the floor and the fallback apply to
    // the loaded object and are not written back.
    EXPECT_EQ(loaded.stackSpacing, 30);
    EXPECT_EQ(loaded.position, PanelNotificationConfiguration::Position::topRight);
    EXPECT_FALSE(loaded.hasShadow);

    // Once done, older keys written later stay where they are and change nothing.
    const QVariantMap before = defaults.persistentDictionary();
    // The braces matter: with parentheses this statement would declare a variable named defaults
    // instead of building a temporary from the store.
    PanelNotificationConfiguration{defaults};
    EXPECT_EQ(defaults.persistentDictionary(), before) << "a second load changes nothing";
    // The completed flag now stops the move, so this 9 is neither copied over the 5 nor removed.
    defaults.setObject(older + "maxToasts", 9);
    const PanelNotificationConfiguration later(defaults);
    EXPECT_EQ(later.maxNotifications, 5);
    EXPECT_EQ(defaults.object(older + "maxToasts"), 9);
}

TEST(PanelNotificationConfigurationTest, OriginsOnTheVisibleFrameInQtCoordinates)
{
    PanelNotificationConfiguration configuration;
    using K = ScreenPosition::Kind;
    const QRectF visible(0, 0, 1440, 875);
    const QSizeF size(320, 80);
    // The index is the panel's place in the stack, counted from 0, and the origin is its top left
    // corner. With a margin of 20, topRight at index 2 gives x = 1440 - 20 - 320 = 1100 and y = 20
    // + 2 * 30 = 80. At the bottom, index 1 gives y = 875 - 20 - 80 - 30 = 745. Center and custom
    // positions ignore the index, so those panels do not spread out.
    struct Case {
        ScreenPosition position;
        int index;
        QPointF origin;
    };
    // Qt's y grows downwards: a top stack goes down by 30 a step, a bottom stack up.
    for (const Case& c : {Case{{K::topRight}, 2, {1100, 80}}, Case{{K::bottomCenter}, 0, {560, 775}},
             Case{{K::topLeft}, 1, {20, 50}}, Case{{K::bottomRight}, 1, {1100, 745}},
             Case{{K::bottomLeft}, 0, {20, 775}}, Case{{K::topCenter}, 3, {560, 110}},
             Case{{K::center}, 4, {560, 397.5}}, Case{ScreenPosition::custom({7, 9}), 2, {7, 9}}}) {
        SCOPED_TRACE(c.position.name().toStdString());
        EXPECT_EQ(configuration.resolveOrigin(c.position, visible, size, 20, c.index), c.origin);
    }
    // The display's visible frame, not its full one, and an offset display.
    configuration.position = PanelNotificationConfiguration::Position::topRight;
    // The area's own offset has to be added: x = 1440 + 1920 - 20 - 320 = 3020 and y = 28 + 20 =
    // 48.
    EXPECT_EQ(configuration.calculatePosition(panelDisplay(QRectF(1440, 28, 1920, 1000)), 0, size), QPointF(3020, 48));
}

TEST(PanelNotificationPanelTest, WithoutADurationItCountsDownFiveSecondsTickByTick)
{
    PanelTime time;
    QStringList events;
    PanelNotificationData data = panelNotification("Saved");
    data.onDismiss = [&] { events << "notification"; };
    PanelNotificationPanelModel panel(data, {}, time.timing());
    panel.setOnDismiss([&] { events << "panel"; });
    QList<double> values;
    // Connected before show(), so the single value found after the first tick also proves that
    // showing the panel announces nothing.
    QObject::connect(&panel, &PanelNotificationPanelModel::progressChanged, [&] { values << panel.progress(); });
    panel.show();
    ASSERT_EQ(panel.phase(), PanelPhase::onScreen);
    EXPECT_DOUBLE_EQ(panel.duration(), 5.0);

    time.scheduler.advance(50ms);
    ASSERT_EQ(values.size(), 1);
    EXPECT_NEAR(values.last(), 0.99, 1e-9);
    // Together with the first tick this is 4950 ms, or 99 steps of 50 ms that each take off 0.01,
    // which leaves 0.01.
    time.scheduler.advance(4900ms);
    EXPECT_EQ(values.size(), 99) << "a new value every 0.05 s";
    EXPECT_NEAR(values.last(), 0.01, 1e-9);
    EXPECT_EQ(panel.phase(), PanelPhase::onScreen);
    time.scheduler.advance(50ms);
    // Slides are not animated here, so the panel goes straight to closed without waiting for
    // slideOutFinished().
    EXPECT_EQ(panel.phase(), PanelPhase::closed) << "gone at 5 s";
    EXPECT_EQ(events, (QStringList{"panel", "notification"})) << "the owner forgets it before the caller hears";
    // More time after the end must not run either callback a second time.
    time.scheduler.advance(1s);
    EXPECT_EQ(events.size(), 2);
}

TEST(PanelNotificationPanelTest, HoverPausesWithTheTimeLeftAndLeavingResumes)
{
    PanelTime time;
    PanelNotificationPanelModel panel(panelNotification("Saved"), {}, time.timing());
    panel.show();
    time.scheduler.advance(2000ms);
    EXPECT_DOUBLE_EQ(panel.progress(), 0.6);

    panel.pointerEntered();
    EXPECT_TRUE(panel.isHovered());
    // This is the share already used, not the share left: 2 s of 5 s is 0.4, while progress()
    // shows the remaining 0.6.
    EXPECT_DOUBLE_EQ(panel.pausedProgress(), 0.4);
    EXPECT_FALSE(panel.isCountingDown());
    time.scheduler.advance(60s);
    EXPECT_DOUBLE_EQ(panel.progress(), 0.6) << "no time passes while the pointer is over the panel";
    EXPECT_EQ(panel.phase(), PanelPhase::onScreen);

    panel.pointerExited();
    ASSERT_TRUE(panel.isCountingDown());
    // The minute spent hovering does not count: 2 s + 1.5 s = 3.5 s of 5 s, so 0.3 remains. The
    // next two steps bring the counted time to 4.95 s and then to exactly 5 s.
    time.scheduler.advance(1500ms);
    EXPECT_DOUBLE_EQ(panel.progress(), 0.3) << "the bar carries on from where it stopped";
    time.scheduler.advance(1450ms);
    EXPECT_EQ(panel.phase(), PanelPhase::onScreen);
    time.scheduler.advance(50ms);
    EXPECT_EQ(panel.phase(), PanelPhase::closed) << "3 s were left at the pause";
}

TEST(PanelNotificationPanelTest, HoverAtTheVeryEndAndDuringTheSlideIn)
{
    PanelTime time;
    {
        PanelNotificationPanelModel panel(panelNotification("Nearly gone"), {}, time.timing());
        panel.show();
        // This lies between two 50 ms ticks, so resuming has to honour the exact 10 ms left.
        // Rounding to a whole tick would keep the panel too long, and restarting would give it
        // another 5 s.
        time.scheduler.advance(4990ms);
        panel.pointerEntered();
        time.scheduler.advance(10s);
        panel.pointerExited();
        time.scheduler.advance(9ms);
        EXPECT_EQ(panel.phase(), PanelPhase::onScreen);
        time.scheduler.advance(1ms);
        EXPECT_EQ(panel.phase(), PanelPhase::closed) << "10 ms were left";
    }
    {
        PanelNotificationPanelModel panel(panelNotification("Arriving"), {}, time.timing());
        // Has to be set before show(), which otherwise puts the panel on screen at once and leaves
        // no slide-in to hover over.
        panel.setAnimatesSlides(true);
        panel.show();
        EXPECT_EQ(panel.phase(), PanelPhase::slidingIn);
        EXPECT_FALSE(panel.isCountingDown());
        // Entering before the countdown exists pauses nothing, so the countdown still starts at
        // the end of the slide-in with the pointer on the panel. Leaving then has no paused rest
        // to resume and begins a new 5 s, although 3 s have already run.
        panel.pointerEntered();
        panel.slideInFinished();
        EXPECT_TRUE(panel.isCountingDown()) << "the countdown starts when the slide-in ends";
        time.scheduler.advance(3000ms);
        panel.pointerExited();
        time.scheduler.advance(50ms);
        EXPECT_NEAR(panel.progress(), 0.99, 1e-9) << "leaving restarts the full duration";
        // 50 + 4949 = 4999 ms since the pointer left, one short of the full duration.
        time.scheduler.advance(4949ms);
        EXPECT_EQ(panel.phase(), PanelPhase::onScreen);
        time.scheduler.advance(1ms);
        // With animated slides the time-out leads to slidingOut, and the panel waits there for its
        // window to report the end.
        EXPECT_EQ(panel.phase(), PanelPhase::slidingOut);
    }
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
        SCOPED_TRACE(c.name);
        PanelNotificationConfiguration configuration;
        configuration.pauseOnHover = c.pauseOnHover;
        PanelTime time;
        PanelNotificationPanelModel panel(panelNotification("Stays", c.duration), configuration, time.timing());
        QSignalSpy progress(&panel, &PanelNotificationPanelModel::progressChanged);
        panel.show();
        EXPECT_EQ(panel.isCountingDown(), c.countsDown);
        panel.pointerEntered();
        EXPECT_EQ(panel.isCountingDown(), c.countsDown);
        // Hovering is tracked even on a panel without a countdown, but not at all when pausing on
        // hover is switched off; the running countdown then simply goes on.
        EXPECT_EQ(panel.isHovered(), c.pauseOnHover);
        panel.pointerExited();
        EXPECT_EQ(panel.phase(), PanelPhase::onScreen) << "still in place";
        // The counting case is left out because its 5 s would run out within this minute.
        if (!c.countsDown) {
            time.scheduler.advance(60s);
            EXPECT_EQ(panel.phase(), PanelPhase::onScreen);
            EXPECT_EQ(progress.count(), 0) << "no announcements without a countdown";
        }
    }
}

TEST(PanelNotificationPanelTest, AClickRunsTheTapThenLeavesAndTheCloseButtonRunsNoDismissAction)
{
    PanelManagerFixture f;
    PanelNotificationManager& manager = f.make();
    QStringList events;
    PanelNotificationData tapped = panelNotification("Tapped");
    tapped.onTap = [&] { events << "tap"; };
    tapped.onDismiss = [&] { events << "dismissed"; };
    PanelNotificationData closed = panelNotification("Closed");
    closed.onDismiss = [&] { events << "closed dismissed"; };
    PanelNotificationData timedOut = panelNotification("Timed out", 1.0);
    // Recording the list's size at the moment of the call shows the order: 0 means the
    // notification was removed before its action ran.
    timedOut.onDismiss
        = [&] { events << "timed out dismissed " + QString::number(manager.activeNotifications().size()); };
    for (const auto& data : {tapped, closed, timedOut})
        manager.show(data);
    // Ending the slide-ins starts the countdowns, including the 1 s one. Nothing expires during
    // the steps below because the clock stands still until it is advanced.
    for (const auto& n : manager.activeNotifications())
        manager.panel(n.id)->slideInFinished();

    f.panel(tapped).click();
    EXPECT_EQ(events, QStringList{"tap"});
    EXPECT_EQ(f.panel(tapped).phase(), PanelPhase::slidingOut);
    EXPECT_EQ(manager.activeNotifications().size(), 3) << "listed until it has left";
    // Reporting the end of the slide is what removes the notification, runs its dismiss action and
    // tells the presenter to close the window.
    f.panel(tapped).slideOutFinished();
    EXPECT_EQ(events, (QStringList{"tap", "dismissed"}));
    EXPECT_EQ(f.presenter.closed, QList<QUuid>{tapped.id});

    f.panel(closed).close(); // the close button
    f.panel(closed).slideOutFinished();
    EXPECT_EQ(events, (QStringList{"tap", "dismissed"})) << "no dismiss action when the manager retires it";
    manager.dismissNotification(closed.id); // already gone: nothing happens
    EXPECT_EQ(manager.activeNotifications().size(), 1);

    f.time.scheduler.advance(1s);
    f.panel(timedOut).slideOutFinished();
    EXPECT_EQ(events.last(), "timed out dismissed 0") << "a time-out runs the action once, after the removal";
    // Any callback or timer left over from the three panels would add a fourth event here.
    f.time.scheduler.advance(10s);
    EXPECT_EQ(events.size(), 3);
}

TEST(PanelNotificationManagerTest, StacksFromTheCornerAndRetiresTheOldestOneAtATime)
{
    PanelManagerFixture f;
    PanelNotificationManager& manager = f.make();
    QHash<QString, QUuid> ids;
    // Remembers the id last used for each title; showing a title again overwrites the earlier id,
    // even if the manager drops the repeat.
    auto show = [&](const char* title) {
        PanelNotificationData data = panelNotification(title);
        ids[title] = data.id;
        manager.show(data);
    };
    for (const char* title : {"A", "B", "C"})
        show(title);
    const double x = 1440 - 20 - 320;
    EXPECT_EQ(f.presenter.presented.at(2), qMakePair(QStringLiteral("C"), QRectF(x, 20 + 2 * 30, 320, 60)))
        << "each 30 further down, overlapping the one before";
    // The limit is 3, so a fourth panel sends the oldest away. A stays listed while it slides out,
    // which makes D the fourth in the stack, at y = 20 + 3 * 30 = 110.
    show("D");
    EXPECT_EQ(manager.panel(ids["A"])->phase(), PanelPhase::slidingOut);
    EXPECT_EQ(manager.activeNotifications().size(), 4);
    EXPECT_EQ(f.presenter.presented.at(3).second.topLeft(), QPointF(x, 20 + 3 * 30))
        << "the panel still leaving counts for the stack";

    // With A removed, B, C and D remain. E exceeds the limit again, so B starts to leave, and E
    // takes index 3, the same place D was given.
    manager.panel(ids["A"])->slideOutFinished();
    show("E");
    EXPECT_EQ(manager.panel(ids["B"])->phase(), PanelPhase::slidingOut);
    EXPECT_EQ(f.presenter.presented.last().second.topLeft(), QPointF(x, 20 + 3 * 30)) << "in front of D";

    // A title comes back once the panel that carried it has gone; never twice at once.
    show("A");
    EXPECT_EQ(f.presenter.presented.last().first, "A");
    show("A");
    // A, B, C, D, E and the returning A make six; the last call was dropped because that A is
    // still listed.
    EXPECT_EQ(f.presenter.presented.size(), 6);
}

TEST(PanelNotificationManagerTest, WhatIsNotShownAtAll)
{
    {
        SCOPED_TRACE("switched off");
        PanelManagerFixture f;
        f.configuration.isEnabled = false;
        PanelNotificationManager& manager = f.make();
        manager.showError(QStringLiteral("Failed"), QStringLiteral("Why"));
        EXPECT_TRUE(manager.activeNotifications().isEmpty());
        EXPECT_TRUE(f.presenter.presented.isEmpty());
    }
    {
        SCOPED_TRACE("no display at all");
        PanelManagerFixture f;
        f.display.reset();
        PanelNotificationManager& manager = f.make();
        manager.showInfo(QStringLiteral("Nowhere"), {});
        EXPECT_TRUE(manager.activeNotifications().isEmpty()) << "dropped, not parked on an empty frame";
        EXPECT_TRUE(f.presenter.presented.isEmpty());
        f.display = panelDisplay();
        // The same title is used on purpose: had the dropped notification been remembered, this
        // one would be refused as a repeat.
        manager.showInfo(QStringLiteral("Nowhere"), {});
        EXPECT_EQ(manager.activeNotifications().size(), 1) << "nothing of the dropped one is left to block it";
    }
    {
        SCOPED_TRACE("the configuration is read once");
        PanelManagerFixture f;
        PanelNotificationManager& manager = f.make();
        f.configuration.isEnabled = false;
        manager.showInfo(QStringLiteral("Still on"), {});
        EXPECT_EQ(manager.activeNotifications().size(), 1);
    }
}

TEST(PanelNotificationManagerTest, PanelSizeFollowsTheContentAboveTheMinimum)
{
    // The height is the larger of the fitting height and the minimum of 60: 140 stays 140 and 40
    // becomes 60. The width is 320 either way.
    for (const auto& [fitting, height] : {std::pair{140.0, 140.0}, std::pair{40.0, 60.0}}) {
        PanelManagerFixture f;
        f.presenter.fittingHeight = fitting;
        f.make().showSuccess(QStringLiteral("Sized"), {});
        ASSERT_EQ(f.presenter.presented.size(), 1);
        EXPECT_EQ(f.presenter.presented.first().second.size(), QSizeF(320, height));
    }
}

TEST(PanelNotificationManagerTest, ProgressBarStylesStartApartAndFollowTheirOwnAnnouncements)
{
    PanelManagerFixture f;
    PanelNotificationManager& manager = f.make();
    // A duration of 0 keeps the countdown out of it, so the bar moves by announcements alone.
    PanelNotificationData summary = panelNotification("Summarizing", 0.0);
    summary.progressBarStyle = PanelNotificationProgressBarStyle::summarizer;
    manager.show(summary);
    PanelNotificationPanelModel& panel = f.panel(summary);
    EXPECT_TRUE(panel.summarizerProgress());
    EXPECT_DOUBLE_EQ(panel.progress(), 0.0);
    manager.announceProgress(summary.id, 0.5);
    EXPECT_DOUBLE_EQ(panel.progress(), 0.5);
    manager.announceProgress(QUuid::createUuid(), 0.9); // another notification's: ignored
    EXPECT_DOUBLE_EQ(panel.progress(), 0.5);
    // Values above the range are limited to a full bar, so 3.0 reads as 1.0.
    manager.announceProgress(summary.id, 3.0);
    EXPECT_DOUBLE_EQ(panel.progress(), 1.0);

    PanelNotificationData plain = panelNotification("Plain");
    manager.show(plain);
    // An ordinary bar shows the time left and so starts full, whereas the summarizer's fills up
    // from 0.
    EXPECT_DOUBLE_EQ(f.panel(plain).progress(), 1.0);
}

TEST(PanelNotificationManagerTest, SymbolsContentAndImagesReachTheWindow)
{
    PanelManagerFixture f;
    PanelNotificationManager& manager = f.make();
    // Three notifications share one title. The first is shown, the second is shown as well because
    // it carries custom content, and the third is a plain repeat and is dropped.
    manager.show(panelNotification("Meeting detected"));
    PanelNotificationData withContent = panelNotification("Meeting detected");
    auto view = std::make_shared<QObject>();
    withContent.customContent = PanelNotificationCustomContent{QUrl("qrc:/content.qml"), view};
    withContent.appIcon = QStringLiteral("/usr/share/icons/zoom.png");
    manager.show(withContent);
    manager.show(panelNotification("Meeting detected"));
    ASSERT_EQ(manager.activeNotifications().size(), 2) << "a plain repeat of a shown title is not shown";

    PanelNotificationPanelModel& panel = f.panel(withContent);
    EXPECT_EQ(panel.customContentSource(), QUrl("qrc:/content.qml"));
    // The notification shares ownership of the view, while the panel hands out a bare pointer to
    // the same object.
    EXPECT_EQ(panel.customContentView(), view.get());
    EXPECT_EQ(panel.appIconSource(), QUrl::fromLocalFile("/usr/share/icons/zoom.png"));
    // The list is in the order of showing, so its first entry is the plain notification, which
    // must not pick up the content or icon of the second.
    PanelNotificationPanelModel* plain = manager.panel(manager.activeNotifications().first().id);
    EXPECT_TRUE(plain->customContentSource().isEmpty());
    EXPECT_EQ(plain->customContentView(), nullptr);
    EXPECT_TRUE(plain->appIconSource().isEmpty());

    using T = PanelNotificationType;
    // An icon set on the notification takes precedence over its type's symbol, as the last case
    // shows: an error with "mic.fill" does not get the error cross.
    struct Case {
        T type;
        std::optional<QString> icon;
        const char* symbol;
    };
    for (const Case& c : {Case{T::success, {}, "checkmark.circle.fill"}, Case{T::error, {}, "xmark.circle.fill"},
             Case{T::info, {}, "info.circle.fill"}, Case{T::warning, {}, "exclamationmark.triangle.fill"},
             Case{T::error, QStringLiteral("mic.fill"), "mic.fill"}}) {
        PanelNotificationData data = panelNotification("Typed");
        data.type = c.type;
        data.icon = c.icon;
        EXPECT_EQ(PanelNotificationPanelModel(data, {}).symbol(), c.symbol);
    }
}
