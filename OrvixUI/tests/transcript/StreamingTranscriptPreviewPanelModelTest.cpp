// The live transcript panel's rules on a clock the test moves: its layout and tabs, the bottom bar, following
// new text and "Jump to latest", the scroll indicators' timing, and the chat's scrolling.
#include "transcript/StreamingTranscriptPreviewPanelModel.h"
#include "panels/TooltipClock.h"

#include <QSignalSpy>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

struct PanelModelFixture {
    FakeTooltipClock clock;
    StreamingTranscriptPreviewPanelModel model;
    QList<bool> transcriptScrolls;
    QList<bool> chatScrolls;

    PanelModelFixture()
    {
        model.setClock(&clock);
        QObject::connect(&model, &StreamingTranscriptPreviewPanelModel::scrollTranscriptToBottom, &model,
            [this](bool animated) { transcriptScrolls.append(animated); });
        QObject::connect(&model, &StreamingTranscriptPreviewPanelModel::scrollChatToBottom, &model,
            [this](bool animated) { chatScrolls.append(animated); });
    }
    static QVariantList segments(int count)
    {
        QVariantList list;
        for (int i = 0; i < count; ++i)
            list.append(QVariantMap{{"id", QString::number(i)}, {"speakerName", "Speaker 1"}, {"text", "Hello"}});
        return list;
    }
    static QStringList tabValues(const QVariantList& items)
    {
        QStringList values;
        for (const QVariant& item : items)
            values.append(item.toMap().value("value").toString());
        return values;
    }
};

} // namespace

TEST(StreamingTranscriptPreviewPanelModelTest, TheLayoutTabsAndBottomBarFollowTheHostsValues)
{
    PanelModelFixture f;
    StreamingTranscriptPreviewPanelModel& model = f.model;
    // Plain dictation: the transcript alone, whatever tab the host holds; no composer without the tabs.
    model.setSelectedTab("aiChat");
    EXPECT_FALSE(model.usesTabbedLayout());
    EXPECT_EQ(model.shownTab(), "transcript");
    EXPECT_TRUE(model.showsBottomBar()) << "a zero-height inset for the selected chat";
    EXPECT_FALSE(model.showsComposer());

    // The first speaker segment switches to the tabs, on the tab the host names.
    QSignalSpy inputs(&model, &StreamingTranscriptPreviewPanelModel::inputsChanged);
    model.setSpeakerSegments(PanelModelFixture::segments(1));
    EXPECT_TRUE(model.usesTabbedLayout());
    EXPECT_GE(inputs.count(), 1);
    EXPECT_EQ(model.shownTab(), "aiChat");
    EXPECT_TRUE(model.showsComposer());

    // Without notes content the picker offers Transcript and AI Chat; a host that still selects the notes shows
    // the notes layer, which says they are unavailable.
    EXPECT_EQ(PanelModelFixture::tabValues(model.tabPickerItems()), (QStringList{"transcript", "aiChat"}));
    model.setHasNotesContent(true);
    EXPECT_EQ(PanelModelFixture::tabValues(model.tabPickerItems()), (QStringList{"transcript", "notes", "aiChat"}));
    model.setHasNotesContent(false);
    model.setSelectedTab("notes");
    EXPECT_EQ(model.shownTab(), "notes");
    EXPECT_FALSE(model.hasNotesContent());
    EXPECT_FALSE(model.showsBottomBar());

    // The accessory sits closer above the composer than it does alone.
    model.setHasBottomAccessory(true);
    EXPECT_TRUE(model.showsBottomBar());
    EXPECT_FALSE(model.showsComposer());
    EXPECT_EQ(model.accessoryBottomInset(), 4);
    model.setSelectedTab("aiChat");
    EXPECT_TRUE(model.showsComposer());
    EXPECT_EQ(model.accessoryBottomInset(), 2);

    // The host's preference alone gives the tabs before any segment; an unknown tab shows the transcript.
    model.setSpeakerSegments({});
    EXPECT_FALSE(model.usesTabbedLayout());
    model.setPrefersSpeakerLabeledLayout(true);
    EXPECT_TRUE(model.usesTabbedLayout());
    model.setSelectedTab("summary");
    EXPECT_EQ(model.shownTab(), "transcript");
}

TEST(StreamingTranscriptPreviewPanelModelTest, NewTextIsFollowedUntilTheUserScrollsAwayAndJumpToLatestReturns)
{
    PanelModelFixture f;
    StreamingTranscriptPreviewPanelModel& model = f.model;
    // Text before the area shows is its first content: the appearance scrolls there at once.
    model.setConfirmedText("Hello");
    EXPECT_TRUE(f.transcriptScrolls.isEmpty());
    model.transcriptAppeared();
    EXPECT_EQ(f.transcriptScrolls, (QList<bool>{false}));
    model.transcriptGeometryChanged(80, 0, 100);

    // Growth past the end with nobody scrolling: no longer near, still following; the change is scrolled to,
    // and so is its layout when it comes after the scroll.
    model.setConfirmedText("Hello there");
    model.transcriptGeometryChanged(400, 0, 100);
    EXPECT_FALSE(model.transcriptIsNearBottom());
    EXPECT_TRUE(model.transcriptAutoFollowStreaming());
    EXPECT_EQ(f.transcriptScrolls, (QList<bool>{false, true, true}));
    model.transcriptGeometryChanged(400, 300, 100);
    EXPECT_TRUE(model.transcriptIsNearBottom());
    EXPECT_FALSE(model.showsJumpToLatest());

    // Text that comes during a drag never scrolls, even while following was on.
    model.transcriptPhaseChanged(ScrollPhase::tracking);
    model.setPendingText("and");
    model.transcriptGeometryChanged(420, 300, 100);
    EXPECT_EQ(f.transcriptScrolls.size(), 3);
    // The user drags up, far from the end: following stops, and the button shows.
    model.transcriptGeometryChanged(420, 100, 100);
    model.transcriptPhaseChanged(ScrollPhase::idle);
    EXPECT_FALSE(model.transcriptAutoFollowStreaming());
    EXPECT_TRUE(model.showsJumpToLatest());
    model.setPendingText("and more");
    model.transcriptGeometryChanged(440, 100, 100);
    EXPECT_EQ(f.transcriptScrolls.size(), 3) << "the scroll position is the user's";

    // "Jump to latest" scrolls to the end with animation and follows again.
    model.jumpToLatest();
    EXPECT_TRUE(model.transcriptIsNearBottom());
    EXPECT_TRUE(model.transcriptAutoFollowStreaming());
    EXPECT_FALSE(model.showsJumpToLatest());
    EXPECT_EQ(f.transcriptScrolls, (QList<bool>{false, true, true, true}));
    model.setPendingText("and more words");
    EXPECT_EQ(f.transcriptScrolls, (QList<bool>{false, true, true, true, true}));

    // Pressed before the wheel's gesture has ended: the press ends it, so that the words laid out after its
    // scroll are scrolled to as well.
    model.transcriptGeometryChanged(460, 360, 100);
    model.transcriptPhaseChanged(ScrollPhase::interacting);
    model.transcriptGeometryChanged(460, 100, 100);
    EXPECT_TRUE(model.showsJumpToLatest());
    const qsizetype before = f.transcriptScrolls.size();
    model.jumpToLatest();
    EXPECT_FALSE(model.transcriptUserIsDraggingScroll());
    model.transcriptGeometryChanged(460, 360, 100);
    model.transcriptGeometryChanged(484, 360, 100);
    EXPECT_EQ(f.transcriptScrolls.size(), before + 2) << "the press, and the growth after it";
}

TEST(StreamingTranscriptPreviewPanelModelTest, BlankTextNeverOffersJumpToLatest)
{
    PanelModelFixture f;
    f.model.setConfirmedText("  \n ");
    f.model.setPendingText("\t");
    f.model.transcriptAppeared();
    f.model.transcriptGeometryChanged(1000, 900, 100);
    f.model.transcriptPhaseChanged(ScrollPhase::tracking);
    f.model.transcriptGeometryChanged(1000, 0, 100);
    EXPECT_FALSE(f.model.transcriptIsNearBottom());
    EXPECT_FALSE(f.model.hasVisibleTranscriptContent());
    EXPECT_FALSE(f.model.showsJumpToLatest());
    f.model.setSpeakerSegments(PanelModelFixture::segments(1));
    EXPECT_TRUE(f.model.showsJumpToLatest());
}

TEST(StreamingTranscriptPreviewPanelModelTest, AnIndicatorHidesTwoSecondsAfterTheLastReport)
{
    PanelModelFixture f;
    StreamingTranscriptPreviewPanelModel& model = f.model;
    model.transcriptAppeared();
    model.transcriptGeometryChanged(1000, 900, 100);
    EXPECT_FALSE(model.showsTranscriptScrollIndicators());
    // Reports at 0 s and 1.5 s: the indicator hides at 3.5 s.
    model.transcriptPhaseChanged(ScrollPhase::tracking);
    EXPECT_TRUE(model.showsTranscriptScrollIndicators());
    f.clock.advance(1.5);
    model.transcriptGeometryChanged(1000, 800, 100);
    f.clock.advance(1.75);
    EXPECT_TRUE(model.showsTranscriptScrollIndicators());
    f.clock.advance(0.25);
    EXPECT_FALSE(model.showsTranscriptScrollIndicators());
    // The end of a gesture restarts the delay too, without showing the indicator.
    model.transcriptPhaseChanged(ScrollPhase::idle);
    EXPECT_FALSE(model.showsTranscriptScrollIndicators());
    EXPECT_EQ(f.clock.pendingCount(), 1);
    // An area that leaves the view hides its indicator and drops its timer.
    model.transcriptPhaseChanged(ScrollPhase::interacting);
    EXPECT_TRUE(model.showsTranscriptScrollIndicators());
    model.transcriptDisappeared();
    EXPECT_FALSE(model.showsTranscriptScrollIndicators());
    EXPECT_EQ(f.clock.pendingCount(), 0);

    // The chat's indicator keeps its own time.
    model.chatAppeared();
    model.chatPhaseChanged(ScrollPhase::tracking);
    f.clock.advance(1.0);
    model.chatOffsetChanged(10);
    model.chatOffsetChanged(40);
    EXPECT_TRUE(model.showsAIChatScrollIndicators());
    EXPECT_FALSE(model.showsTranscriptScrollIndicators());
    f.clock.advance(2.0);
    EXPECT_FALSE(model.showsAIChatScrollIndicators());
}

TEST(StreamingTranscriptPreviewPanelModelTest, TheChatScrollsToItsEndOnEveryChangeAndWhenItsTabIsChosen)
{
    PanelModelFixture f;
    StreamingTranscriptPreviewPanelModel& model = f.model;
    model.setSpeakerSegments(PanelModelFixture::segments(1));
    model.chatContentChanged();
    EXPECT_TRUE(f.chatScrolls.isEmpty()) << "no list yet";
    model.chatAppeared();
    EXPECT_EQ(f.chatScrolls, (QList<bool>{false}));
    // The user scrolls up in the chat; a new message and an answer streaming in still bring its end into view.
    model.chatPhaseChanged(ScrollPhase::tracking);
    model.chatOffsetChanged(100);
    model.chatOffsetChanged(20);
    model.chatContentChanged();
    model.chatContentChanged();
    EXPECT_EQ(f.chatScrolls, (QList<bool>{false, true, true}));
    // Choosing the AI Chat tab shows its end at once; choosing another tab moves nothing.
    model.setSelectedTab("notes");
    model.setSelectedTab("aiChat");
    model.setSelectedTab("transcript");
    EXPECT_EQ(f.chatScrolls, (QList<bool>{false, true, true, false}));
    EXPECT_TRUE(f.transcriptScrolls.isEmpty());
    // A list that leaves the view asks for nothing more.
    model.chatDisappeared();
    model.chatContentChanged();
    EXPECT_EQ(f.chatScrolls.size(), 4);
}
