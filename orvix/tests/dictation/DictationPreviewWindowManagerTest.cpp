/*
 * Drives a preview window manager through dictation sessions without a real clock or, for hosted
 * windows, without any window at all. One fixture holds the manager and its collaborators; each
 * test begins a session, pushes transcript snapshots and moves time by hand. A snapshot waits in
 * the manager's queue until a flush applies it, so both the scheduler and Qt's posted events have
 * to run before the result can be read. The window side is observed through a log of open and
 * close requests, or through the plain panel the fixture hands out.
 */
#include "dictation/DictationPreviewWindowManager.h"
#include "TestSupport.h"
#include "dictation/DelayScheduler.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

// A manager over a hand-moved scheduler; hosted windows are recorded, or the own panel is a plain window on a
// 1440 × 900 screen whose available area ends 25 points above its bottom edge.
struct PreviewManagerFixture {
    // Everything down to the panels is declared before the manager, which keeps pointers to some
    // of it and callbacks that read the rest. Members are destroyed in reverse order, so the
    // manager goes first and its callbacks never reach a dead member.
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    ManualDelayScheduler scheduler;
    // Added to the scheduler's whole milliseconds, for a clock that reads between them.
    std::chrono::microseconds clockOffset{0};
    QStringList hosted;
    // Read through a callback when the manager places its panel, so it has to be set before the
    // session begins. Empty means there is no pill on screen.
    std::optional<QRectF> pillFrame;
    QList<QWindow*> panels;
    DictationPreviewWindowManager manager{DictationPreviewWindowManager::Options{.settings = &settings,
        .scheduler = &scheduler,
        .clock = [this] { return scheduler.now() + clockOffset; },
        .makePanel =
            [this] {
                // Asked for only while no hosted window actions are configured. The list lets a
                // test count how often a panel was built.
                auto* window = new QWindow();
                panels.append(window);
                return window;
            },
        .showOnAllWorkspaces = {},
        .placement = {.miniRecorderFrame = [this] { return pillFrame; },
            .visibleFrame = [](const std::optional<QRectF>&) { return QRectF(0, 0, 1440, 875); },
            .referenceHeight = [] { return 900.0; }}}};

    // Call it before the session begins: the first show already goes either to these actions or to
    // a panel of the manager's own.
    void useHostedWindows()
    {
        manager.configureHostedWindowActions([this](OrvixWindow window) { hosted.append("open " + window.rawValue()); },
            [this](OrvixWindow window) { hosted.append("close " + window.rawValue()); });
    }
    void update(const QString& confirmed, const QString& pending,
        std::optional<QList<DictationStreamingSpeakerSegment>> segments = std::nullopt)
    {
        manager.displayTranscriptSnapshot({confirmed, pending, false, std::move(segments)});
    }
    // Runs the flush as far as it goes, moving time by the interval so that a new flush may apply at once.
    void flushNow()
    {
        // Time moves first: a flush run from the posted events then finds the interval since the
        // previous one already over.
        scheduler.advance(DictationPreviewWindowManager::minUpdateInterval);
        test::handlePostedEvents();
    }
};

QList<DictationStreamingSpeakerSegment> oneSegment()
{
    return {{QUuid::createUuid(), QStringLiteral("0"), std::nullopt, QStringLiteral("hi"), 0, 1, std::nullopt}};
}

} // namespace

TEST(DictationPreviewWindowManagerTest, TextsAreTrimmedAndJoined)
{
    PreviewManagerFixture f;
    f.useHostedWindows();
    f.manager.beginSession(false);
    struct Case {
        QString confirmed;
        QString pending;
        QString preview;
    };
    // Each part is trimmed and the two are joined by one space, which is left out when a part is
    // empty: " Hello " and " wor" give "Hello wor", while "" and " wor" give "wor" without a
    // leading space.
    for (const Case& c : {Case{" Hello ", " wor", "Hello wor"}, Case{"", " wor", "wor"}, Case{"  ", "\n ", ""}}) {
        f.update(c.confirmed, c.pending);
        f.flushNow();
        f.scheduler.advance(16ms);
        EXPECT_EQ(f.manager.previewText(), c.preview);
        EXPECT_EQ(f.manager.confirmedPreviewText(), c.confirmed.trimmed());
        EXPECT_EQ(f.manager.pendingPreviewText(), c.pending.trimmed());
    }
    EXPECT_TRUE(f.manager.isWindowVisible()) << "an empty preview stays up while the session runs";
}

TEST(DictationPreviewWindowManagerTest, UpdatesAreAppliedAtMostEvery16MillisecondsTheNewestAlways)
{
    PreviewManagerFixture f;
    f.useHostedWindows();
    f.manager.beginSession(false);
    QStringList applied;
    QObject::connect(&f.manager, &DictationPreviewWindowManager::previewChanged, &f.manager,
        [&] { applied.append(f.manager.previewText()); });
    f.update(QStringLiteral("word1"), QString());
    test::handlePostedEvents();
    EXPECT_EQ(applied, QStringList{"word1"}) << "the first as soon as the flush runs";

    // Arriving faster than the interval: each waits for the next turn, replaced by any newer one.
    for (int i = 2; i <= 5; ++i)
        f.update(QStringLiteral("word%1").arg(i), QString());
    // The loop has just sent word5; the repeat must not take a second place in the queue.
    f.update(QStringLiteral("word5"), QString());
    EXPECT_EQ(f.manager.queuedPreviewTexts().size(), 1) << "one update waits, the newest";
    f.scheduler.advance(15ms);
    EXPECT_EQ(f.manager.previewText(), "word1");
    f.scheduler.advance(1ms);
    EXPECT_EQ(applied, (QStringList{"word1", "word5"})) << "the newest, 16 ms after the one before";

    // One update every 5 ms for 100 ms, from 16 ms on: applied at 32, 48, 64, 80, 96 and 112 ms, each the
    // newest there was; the last, which arrived at 111 ms, among them.
    applied.clear();
    for (int i = 1; i <= 20; ++i) {
        f.update(QStringLiteral("fast%1").arg(i), QString());
        f.scheduler.advance(5ms);
    }
    // The updates arrive at 16, 21, 26 ms and so on. At 32 ms the newest is fast4, from 31 ms; at
    // 48 ms it is fast7, from 46 ms; at 112 ms it is fast20, from 111 ms.
    EXPECT_EQ(applied, (QStringList{"fast4", "fast7", "fast10", "fast13", "fast16", "fast20"}));
    // The last flush leaves no timer behind once the queue is empty.
    EXPECT_EQ(f.scheduler.pendingCount(), 0);
    applied.clear();

    // One applied 0.9 ms into a millisecond, and the next arriving 1.1 ms later: not applied before 16 ms have
    // passed, though the timers count whole milliseconds.
    f.scheduler.advance(16ms);
    f.clockOffset = 900us;
    f.update(QStringLiteral("early"), QString());
    test::handlePostedEvents();
    ASSERT_EQ(f.manager.previewText(), "early");
    f.clockOffset = 0us;
    f.scheduler.advance(2ms);
    f.update(QStringLiteral("late"), QString());
    // From 2 ms after the whole millisecond, the 16 ms end at 16.9, which is 14.9 ms away. A timer
    // rounded down to 14 ms would fire too early; rounded up to 15 ms it is on time.
    f.scheduler.advance(14ms);
    EXPECT_EQ(f.manager.previewText(), "early") << "15.1 ms after it";
    f.scheduler.advance(1ms);
    EXPECT_EQ(f.manager.previewText(), "late");
    applied.clear();

    // The same update again, once drained, is queued and applied without notifying anyone.
    f.update(QStringLiteral("late"), QString());
    EXPECT_EQ(f.manager.queuedPreviewTexts().size(), 1);
    f.flushNow();
    EXPECT_TRUE(f.manager.queuedPreviewTexts().isEmpty());
    EXPECT_TRUE(applied.isEmpty());

    f.update(QStringLiteral("pending"), QString());
    f.manager.resetPreview();
    f.flushNow();
    EXPECT_EQ(f.manager.previewText(), "") << "a reset drops the queue";
    f.manager.endSession();
    f.update(QStringLiteral("late"), QString());
    f.flushNow();
    EXPECT_TRUE(f.manager.queuedPreviewTexts().isEmpty()) << "nothing after the session";
    EXPECT_FALSE(f.manager.isWindowVisible());
}

TEST(DictationPreviewWindowManagerTest, SegmentsSwitchTheHostedWindowToTheSpeakerLayoutAndBack)
{
    PreviewManagerFixture f;
    f.useHostedWindows();
    f.manager.beginSession(false);
    f.manager.showWindow();
    EXPECT_EQ(f.hosted, QStringList{"open dictationPreviewCompact"})
        << "a second show with the same layout opens nothing";
    f.update("a", "", oneSegment());
    f.flushNow();
    EXPECT_TRUE(f.manager.usesSpeakerLabeledLayout());
    f.update("b", "");
    f.flushNow();
    EXPECT_FALSE(f.manager.usesSpeakerLabeledLayout());
    EXPECT_EQ(f.hosted,
        (QStringList{"open dictationPreviewCompact", "close dictationPreviewCompact", "open dictationPreview",
            "close dictationPreview", "open dictationPreviewCompact"}));
    f.manager.hideWindow();
    f.manager.hideWindow();
    EXPECT_EQ(f.hosted.last(), "close dictationPreviewCompact");
    // One close for each of the two layout switches and one for the first hide; the second hide
    // adds none.
    EXPECT_EQ(f.hosted.filter("close").size(), 3) << "hiding with no hosted window open closes nothing";

    PreviewManagerFixture g;
    g.useHostedWindows();
    g.manager.beginSession(true);
    g.update("a", "");
    g.flushNow();
    // This snapshot has no segments, which in the session above switched back to the compact
    // layout. A session begun with the speaker layout keeps it, even across a reset.
    EXPECT_TRUE(g.manager.usesSpeakerLabeledLayout()) << "the preferred layout stays";
    g.manager.resetPreview();
    EXPECT_TRUE(g.manager.usesSpeakerLabeledLayout());
    EXPECT_EQ(g.hosted, QStringList{"open dictationPreview"});
}

TEST(DictationPreviewWindowManagerTest, ClosingTheWindowDismissesThePreviewForTheSession)
{
    PreviewManagerFixture f;
    f.useHostedWindows();
    QSignalSpy visibility(&f.manager, &DictationPreviewWindowManager::windowVisibleChanged);
    f.manager.beginSession(false);
    f.manager.windowClosedByUser();
    EXPECT_FALSE(f.manager.isWindowVisible());
    f.update("still talking", "");
    f.flushNow();
    EXPECT_FALSE(f.manager.isWindowVisible()) << "an update does not bring a closed preview back";
    // Closing by the user logs no close request either: the window is already gone.
    EXPECT_EQ(f.hosted, QStringList{"open dictationPreviewCompact"});
    f.manager.endSession();
    f.manager.beginSession(false);
    EXPECT_TRUE(f.manager.isWindowVisible()) << "the next dictation shows it again";
    // Shown, closed by the user, shown again. Ending the session changes nothing, as the preview
    // was already hidden.
    EXPECT_EQ(visibility.count(), 3);
}

TEST(DictationPreviewWindowManagerTest, TheOwnPanelIsPlacedByTheStoredPositionOrBesideThePill)
{
    struct Case {
        const char* name;
        std::optional<DictationPreviewWindowPosition> stored;
        std::optional<QRectF> pill;
        QPoint expected; // desktop coordinates: 900 − (y + height) of the bottom-left origin
    };
    // A stored position is kept 8 points inside the available area: x ends at 8 or 1440 − 350 − 8
    // = 1082, and the bottom edge at 25 + 8 = 33 or 900 − 170 − 8 = 722. Beside the pill the panel
    // is centred on it, 620 + 100 − 175 = 545, with a gap of 10. It goes above when there is room;
    // over a pill at y 100 it would start at −80, so it goes below, at 140 + 10 = 150.
    const QList<Case> cases = {
        {"far below and left", DictationPreviewWindowPosition{-500, -500}, std::nullopt, {8, 900 - (33 + 170)}},
        {"far above and right", DictationPreviewWindowPosition{2000, 2000}, std::nullopt, {1082, 900 - (722 + 170)}},
        {"above the pill at the bottom", std::nullopt, QRectF(620, 900 - 80, 200, 40), {545, 900 - (90 + 170)}},
        {"below the pill at the top", std::nullopt, QRectF(620, 100, 200, 40), {545, 150}},
    };
    for (const Case& c : cases) {
        PreviewManagerFixture f;
        f.settings.setValue(SettingsKeys::dictationPreviewWindowPosition, c.stored);
        f.pillFrame = c.pill;
        f.manager.beginSession(false);
        ASSERT_EQ(f.panels.size(), 1) << c.name;
        QWindow* panel = f.panels.first();
        EXPECT_EQ(panel->size(), QSize(350, 170)) << c.name;
        EXPECT_EQ(panel->position(), c.expected) << c.name;
        EXPECT_TRUE(panel->isVisible()) << c.name;
    }
}

TEST(DictationPreviewWindowManagerTest, TheOwnPanelResizesWithTheLayoutAndRemembersWhereItWasMoved)
{
    PreviewManagerFixture f;
    f.pillFrame = QRectF(620, 100, 200, 40);
    f.manager.beginSession(true);
    QWindow* panel = f.panels.first();
    EXPECT_EQ(panel->size(), QSize(420, 392));
    EXPECT_FALSE(f.settings.value(SettingsKeys::dictationPreviewWindowPosition).has_value())
        << "the manager's own placement is not stored as a move";
    panel->setPosition(300, 200);
    ASSERT_TRUE(
        test::waitUntil([&] { return f.settings.value(SettingsKeys::dictationPreviewWindowPosition).has_value(); }));
    // Stored from the bottom-left origin, by the panel's lower edge: 900 − (200 + 392) = 308.
    EXPECT_EQ(f.settings.value(SettingsKeys::dictationPreviewWindowPosition),
        (DictationPreviewWindowPosition{300, 900 - (200 + 392)}));

    f.manager.endSession();
    EXPECT_EQ(panel->size(), QSize(350, 170)) << "back to the compact size";
    EXPECT_FALSE(panel->isVisible());
    // The manager hid the panel itself here, which must not count as the user's dismissal, unlike
    // the direct hide further down.
    EXPECT_FALSE(f.manager.isDismissedForCurrentSession());
    f.manager.beginSession(false);
    EXPECT_EQ(f.panels.size(), 1) << "the same panel comes back";
    EXPECT_TRUE(panel->isVisible());

    // Its own close button hides it behind the manager's back: the session's preview stays away.
    panel->hide();
    EXPECT_FALSE(f.manager.isWindowVisible());
    EXPECT_TRUE(f.manager.isDismissedForCurrentSession());
    // An update would otherwise be the moment at which the panel comes back.
    f.update("words", "");
    f.flushNow();
    EXPECT_FALSE(panel->isVisible());
}
