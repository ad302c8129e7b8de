/*
 * Follows chat messages from the conversation model into the list state, which splits a streaming
 * answer into stable and unfinished text and times the copy button and its checkmark. Messages are
 * matched by id, so the tests reuse two fixed ids to make a later setMessages an update of the
 * same row. Time moves only through the fixture's advanceTo, which runs due callbacks in order,
 * and copies land in a pasteboard in memory.
 */
#include "chat/AIChatMessageListState.h"
#include "chat/AIChatDesktop.h"
#include "chat/AIChatMessageListModel.h"

#include "Pasteboard.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <map>

using namespace orvix;

namespace {

const QUuid questionID = QUuid::createUuid();
const QUuid answerID = QUuid::createUuid();

AIChatMessage chatQuestion(const QString& text)
{
    return AIChatMessage::make(questionID, AIChatRole::user, text, false);
}
AIChatMessage chatAnswer(const QString& text, bool loading = false)
{
    return AIChatMessage::make(answerID, AIChatRole::assistant, text, loading);
}

// A list over a conversation, on a clock the test moves, copying to a clipboard in memory.
struct ChatListFixture {
    AIChatMessageListModel conversation;
    AIChatMessageListState list;
    FakePasteboard pasteboard;
    // Keyed by the absolute due time in milliseconds. Several callbacks may share one time and
    // then run in the order they were added. Nothing here cancels a callback, so an outdated one
    // still runs and the list has to ignore it.
    std::multimap<int, std::function<void()>> timers;
    int now = 0;

    ChatListFixture()
    {
        // The scheduler has to be in place before setMessages, since messages already in a
        // conversation start their wait at that moment.
        list.setScheduler([this](int ms, std::function<void()> work) { timers.emplace(now + ms, std::move(work)); });
        AIChatDesktop::shared().setPasteboard(&pasteboard);
        list.setMessages(&conversation);
    }
    // The desktop object is shared beyond this fixture, so its pointer is cleared before the
    // pasteboard is destroyed.
    ~ChatListFixture() { AIChatDesktop::shared().setPasteboard(nullptr); }
    void advanceTo(int ms)
    {
        // The clock is set to each callback's due time before it runs, so a timer it adds counts
        // from there and still runs in this loop if due by ms. The callback is moved out and
        // erased first, because it may change the map itself.
        while (!timers.empty() && timers.begin()->first <= ms) {
            now = timers.begin()->first;
            auto work = std::move(timers.begin()->second);
            timers.erase(timers.begin());
            work();
        }
        now = ms;
    }
    const AIChatMessage& shown(int row) const { return list.displayedMessages().at(row); }
};

} // namespace

TEST(AIChatMessageTest, StableTextDefaultsToTheTextAndEqualityComparesEveryField)
{
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(AIChatMessage::make(id, AIChatRole::user, "Hello", false).stableText, "Hello");
    // An explicitly passed stable text is kept even when null; only leaving the argument out
    // copies the text.
    EXPECT_EQ(AIChatMessage::make(id, AIChatRole::user, "Hello", false, QString()).stableText, "");
    const AIChatMessage base = AIChatMessage::make(id, AIChatRole::assistant, "Hi", false);
    AIChatMessage loading = base;
    loading.isLoading = true;
    AIChatMessage spaced = base;
    spaced.needsParagraphSpacing = true;
    AIChatMessage other = base;
    other.text = "Ho";
    EXPECT_FALSE(base == loading);
    EXPECT_FALSE(base == spaced);
    EXPECT_FALSE(base == other);
    EXPECT_EQ(other.id, base.id);
    // Paragraph spacing alone counts as a split, even though the stable text still equals the
    // whole text.
    EXPECT_TRUE(base.carriesNoSplit());
    EXPECT_FALSE(spaced.carriesNoSplit());
}

TEST(AIChatMessageListModelTest, TellsItsViewsOnlyWhatChanged)
{
    AIChatMessageListModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Both rows arrive in one insertion signal. In the next call the question compares equal, so
    // only row 1 is reported as changed.
    model.setMessages({chatQuestion("Q"), chatAnswer("", true)});
    EXPECT_EQ(inserted.size(), 1);
    model.setMessages({chatQuestion("Q"), chatAnswer("A")});
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    model.setMessages({chatAnswer("A"), chatQuestion("Q")});
    EXPECT_EQ(reset.size(), 1) << "another order is a reset";
    EXPECT_EQ(model.count(), 2);
}

TEST(AIChatMessageListStateTest, RendersAnUnsplitAnswerAsItStreamsAndWholeWhenItEnds)
{
    ChatListFixture f;
    f.conversation.setMessages({chatQuestion("Q"), chatAnswer("", true)});
    EXPECT_FALSE(f.list.hasRenderer(questionID));
    // While loading, the unfinished last line stays in the tail, where its unclosed bold marker
    // does not affect the stable text.
    f.conversation.setMessages({chatQuestion("Q"), chatAnswer("# Plan\n- **one", true)});
    EXPECT_EQ(f.shown(1).stableText, "# Plan\n");
    EXPECT_EQ(f.shown(1).streamingTail, "- **one");
    f.conversation.setMessages({chatQuestion("Q"), chatAnswer("# Plan\n- **one**\n")});
    EXPECT_EQ(f.shown(1).stableText, "# Plan\n- **one**\n") << "no longer loading: final";
    EXPECT_TRUE(f.shown(1).streamingTail.isEmpty());
    const QString html = f.list.data(f.list.index(1), AIChatMessageListState::StableRichTextRole).toString();
    EXPECT_TRUE(html.contains("<h1")) << html.toStdString();
    EXPECT_TRUE(html.contains("<b>one</b>")) << html.toStdString();

    // An answer that brings its own split is shown as built, and its old renderer is kept but not used.
    const AIChatMessage split = AIChatMessage::make(answerID, AIChatRole::assistant, "ab", false, "a", "b", true);
    f.conversation.setMessages({chatQuestion("Q"), split});
    EXPECT_EQ(f.shown(1), split);
    EXPECT_TRUE(f.list.hasRenderer(answerID));

    // A renderer lives as long as its message is in the conversation, so dropping the answer drops
    // it too.
    f.conversation.setMessages({chatQuestion("Q")});
    EXPECT_FALSE(f.list.hasRenderer(answerID));
}

TEST(AIChatMessageListStateTest, ShowsTheCopyButtonTwoSecondsAfterTheLastChange)
{
    ChatListFixture f;
    f.conversation.setMessages({chatQuestion("Q"), chatAnswer("", true)});
    f.advanceTo(5000);
    EXPECT_FALSE(f.list.copyButtonVisible(answerID)) << "loading: no reveal pending";

    f.conversation.setMessages({chatQuestion("Q"), chatAnswer("Hello")});
    // The first reveal is due at 7000. The change at 6900 moves it to 8900, so the old callback
    // running at 7000 must not show the button.
    f.advanceTo(5000 + 1900);
    f.conversation.setMessages({chatQuestion("Q"), chatAnswer("Hello there")});
    f.advanceTo(5000 + 2100);
    EXPECT_FALSE(f.list.copyButtonVisible(answerID)) << "the change at 1.9 s restarted the wait";
    f.advanceTo(5000 + 1900 + 1999);
    EXPECT_FALSE(f.list.copyButtonVisible(answerID));
    f.advanceTo(5000 + 1900 + 2000);
    EXPECT_TRUE(f.list.copyButtonVisible(answerID));
    EXPECT_FALSE(f.list.copyButtonVisible(questionID)) << "a question never has one";

    f.conversation.setMessages({chatQuestion("Q"), chatAnswer("Hello there", true)});
    EXPECT_FALSE(f.list.copyButtonVisible(answerID)) << "loading again hides it";
}

TEST(AIChatMessageListStateTest, ABlankAnswerNeverShowsItsCopyButtonAndALeftMessageIsForgotten)
{
    ChatListFixture f;
    f.conversation.setMessages({chatAnswer("  \n ")});
    f.advanceTo(3000);
    EXPECT_FALSE(f.list.copyButtonVisible(answerID));
    // Copying a blank answer leaves the clipboard untouched instead of overwriting it with empty
    // text.
    f.list.copy(0);
    EXPECT_EQ(f.pasteboard.count, 0);

    f.conversation.setMessages({chatAnswer("Done")});
    // The answer leaves at 3000 with a reveal due at 5000, which runs while the list is empty.
    // Coming back at 6000 under the same id, it has to wait anew.
    f.conversation.setMessages({});
    f.advanceTo(6000);
    f.conversation.setMessages({chatAnswer("Done")});
    EXPECT_FALSE(f.list.copyButtonVisible(answerID)) << "the reveal scheduled before it left did nothing";
}

TEST(AIChatMessageListStateTest, CopiesTheTrimmedAnswerAndKeepsTheCheckmarkFor1500MsAfterTheLatestCopy)
{
    ChatListFixture f;
    f.conversation.setMessages({chatQuestion("Q"), chatAnswer("  Hello\n")});
    f.advanceTo(2000);
    f.list.copy(1);
    EXPECT_EQ(f.pasteboard.plainText(), "Hello");
    EXPECT_TRUE(f.list.isCopied(answerID));
    // The first copy's checkmark would end at 3500. The second copy at 3000 extends it to 4500, so
    // the earlier callback must leave it alone.
    f.advanceTo(3000);
    f.list.copy(1);
    f.advanceTo(3600);
    EXPECT_TRUE(f.list.isCopied(answerID)) << "1.6 s after the first copy, 0.6 s after the second";
    f.advanceTo(4500);
    EXPECT_FALSE(f.list.isCopied(answerID));
}

TEST(AIChatMessageListStateTest, AnAnswerAlreadyThereWhenShownGetsItsButtonTwoSecondsLater)
{
    // Declared before the fixture so that it outlives the list that is pointed at it.
    AIChatMessageListModel conversation;
    conversation.setMessages({chatAnswer("Ready")});
    ChatListFixture f;
    f.list.setMessages(&conversation);
    f.advanceTo(1999);
    EXPECT_FALSE(f.list.copyButtonVisible(answerID));
    f.advanceTo(2000);
    EXPECT_TRUE(f.list.copyButtonVisible(answerID));
    EXPECT_EQ(f.shown(0).stableText, "Ready");
}
