/*
 * Drives a scroll follower by hand, without a view, and checks when it asks for a scroll to the
 * end of the conversation. The message list model is the input: the follower compares old and new
 * messages and decides whether a question was sent, an answer is growing or something else
 * changed. A growing answer leaves a step owed, and a later report of the bottom anchor's place
 * takes, postpones or drops it. The tests therefore change the messages first and move the anchor
 * afterwards, while a spy counts the requested scrolls and a settable clock supplies the time.
 */
#include "chat/AIChatScrollFollower.h"
#include "chat/AIChatMessageListModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace orvix;

namespace {

// Fixed for the whole run, so that two message lists built apart describe the same two messages;
// with fresh ids a longer answer would count as a replaced message and not as a stream.
const QUuid followerQuestionID = QUuid::createUuid();
const QUuid followerAnswerID = QUuid::createUuid();

AIChatMessage followerQuestion()
{
    return AIChatMessage::make(followerQuestionID, AIChatRole::user, "Q", false);
}
AIChatMessage followerAnswer(const QString& text, bool loading = false)
{
    return AIChatMessage::make(followerAnswerID, AIChatRole::assistant, text, loading);
}

// A conversation of 700 points with a 100-point composer area, on a clock the test moves, counting the
// scrolls the follower asks for.
struct FollowerFixture {
    // Declared before the follower, which is given its address, and the follower before the spy,
    // which is built on it; members are destroyed in the reverse order.
    AIChatMessageListModel conversation;
    AIChatScrollFollower follower;
    QSignalSpy scrolls{&follower, &AIChatScrollFollower::scrollToBottomRequested};
    // In seconds: the 160 ms limit is tested by adding 0.1 and 0.07.
    double now = 100;

    explicit FollowerFixture(double viewport = 700, double composer = 100)
    {
        // The clock captures the fixture's address, so the fixture has to stay where it was built.
        follower.setClock([this] { return now; });
        follower.setMessages(&conversation);
        // The default sizes leave a visible height of 700 - 100 = 600, the figure behind the
        // budgets and limits below.
        follower.setViewportHeight(viewport);
        follower.setComposerInsetHeight(composer);
    }
    // The question is asked and answered: the view is at its end (the anchor at the visible area's bottom).
    void askAndStartStreaming(double questionTop, double questionHeight)
    {
        follower.bottomAnchorMoved(600);
        conversation.setMessages({followerQuestion(), followerAnswer("", true)});
        // The metrics go in between the two lists, because a stream that starts before the
        // question is measured gets the whole visible height as its budget. The second list gives
        // the same answer its first text; that change starts the stream and leaves one step owed.
        follower.setRowMetrics(followerQuestionID, {AIChatRole::user, questionHeight, questionTop});
        conversation.setMessages({followerQuestion(), followerAnswer("A")});
    }
};

} // namespace

TEST(AIChatScrollFollowerTest, ASendScrollsToTheEndWhereverTheUserWas)
{
    FollowerFixture f;
    f.conversation.setMessages({followerQuestion(), followerAnswer("Old")});
    f.follower.bottomAnchorMoved(5000); // far up
    f.scrolls.clear();
    const AIChatMessage second = AIChatMessage::make(QUuid::createUuid(), AIChatRole::user, "Again", false);
    const AIChatMessage pending = AIChatMessage::make(QUuid::createUuid(), AIChatRole::assistant, "", true);
    // One new question with its pending answer is a send, so the scroll comes although the anchor
    // is 5000 - 700 = 4300 below the edge.
    f.conversation.setMessages({followerQuestion(), followerAnswer("Old"), second, pending});
    EXPECT_EQ(f.scrolls.size(), 1);

    // Three at once is no send: far up, nothing scrolls.
    f.scrolls.clear();
    QList<AIChatMessage> three = f.conversation.messages();
    for (int i = 0; i < 3; ++i)
        three.append(AIChatMessage::make(QUuid::createUuid(), AIChatRole::assistant, "x", false));
    f.conversation.setMessages(three);
    EXPECT_EQ(f.scrolls.size(), 0);
}

TEST(AIChatScrollFollowerTest, BudgetFromTheQuestionsPlace)
{
    struct Case {
        const char* name;
        bool measured;
        double top;
        double height;
        double budget;
    };
    // With 600 visible, a question at 300 may rise by 300. At 10 it is already near the top, so
    // the budget is the room beneath it, 600 - 40 = 560. The threshold between the two is bounded
    // by 24 and 72: a top of 20 lies inside the raised 24 and gives 600 - 20 = 580, while a top of
    // 80 lies outside the lowered 72 and gives 80.
    const QList<Case> cases{
        {"question well below the top: until it reaches the top", true, 300, 40, 300},
        {"question near the top: the room below it", true, 10, 40, 560},
        {"threshold raised to 24 for a small question", true, 20, 20, 580},
        {"threshold lowered to 72 for a tall one", true, 80, 400, 80},
        {"not measured: the whole visible height", false, 0, 0, 600},
    };
    for (const Case& c : cases) {
        FollowerFixture f;
        f.follower.bottomAnchorMoved(600);
        f.conversation.setMessages({followerQuestion(), followerAnswer("", true)});
        if (c.measured)
            f.follower.setRowMetrics(followerQuestionID, {AIChatRole::user, c.height, c.top});
        f.conversation.setMessages({followerQuestion(), followerAnswer("A")});
        EXPECT_EQ(f.follower.trackedStreamMessageID(), followerAnswerID) << c.name;
        EXPECT_DOUBLE_EQ(f.follower.autoScrollBudget(), c.budget) << c.name;
        EXPECT_TRUE(f.follower.scrollOwed()) << c.name;
    }
}

TEST(AIChatScrollFollowerTest, FollowsWithinTheBudgetAtMostEvery160MsAndOwesARefusedStep)
{
    FollowerFixture f;
    f.askAndStartStreaming(300, 40);
    f.scrolls.clear();

    // Takes the step the fixture left owed: 800 - 700 = 100 out of the budget of 300.
    f.follower.bottomAnchorMoved(800); // 100 below the view's bottom edge
    EXPECT_EQ(f.scrolls.size(), 1);
    EXPECT_DOUBLE_EQ(f.follower.autoScrolledDistance(), 100);

    // Too soon: the step stays owed and the next move retries it.
    f.now += 0.1;
    f.conversation.setMessages({followerQuestion(), followerAnswer("AB")});
    f.follower.bottomAnchorMoved(750);
    EXPECT_EQ(f.scrolls.size(), 1);
    EXPECT_TRUE(f.follower.scrollOwed());
    // Now 0.1 + 0.07 = 0.17 s have passed since the last step, just over the limit. What is
    // charged is the distance at the time of the step, 760 - 700 = 60, and not the 50 of the
    // refused attempt, so the total is 100 + 60 = 160.
    f.now += 0.07;
    f.follower.bottomAnchorMoved(760);
    EXPECT_EQ(f.scrolls.size(), 2);
    EXPECT_DOUBLE_EQ(f.follower.autoScrolledDistance(), 160);

    // A step larger than what is left is not taken, and the view stays where it is.
    f.now += 1;
    // A full second has passed, so only the budget can refuse: 300 - 160 leaves 140 and the step
    // needs 141. Unlike a step that came too soon, this one is dropped, and new text is needed
    // before another is owed.
    f.conversation.setMessages({followerQuestion(), followerAnswer("ABC")});
    f.follower.bottomAnchorMoved(700 + 141);
    EXPECT_EQ(f.scrolls.size(), 2);
    EXPECT_FALSE(f.follower.scrollOwed());
    // One that fits what is left (140) still goes.
    f.conversation.setMessages({followerQuestion(), followerAnswer("ABCD")});
    f.follower.bottomAnchorMoved(700 + 140);
    // The refused step neither used up budget nor restarted the interval, so this one goes without
    // moving the clock and brings the total to 160 + 140 = 300.
    EXPECT_EQ(f.scrolls.size(), 3);
}

TEST(AIChatScrollFollowerTest, AUserScrolledUpIsNotPulledDown)
{
    FollowerFixture f;
    f.askAndStartStreaming(300, 40);
    f.scrolls.clear();
    f.follower.bottomAnchorMoved(700 + 601); // more than one visible height (600) below
    EXPECT_EQ(f.scrolls.size(), 0);
    EXPECT_FALSE(f.follower.scrollOwed()) << "the request is dropped";
    EXPECT_TRUE(f.follower.showsScrollToBottomButton());

    // The jump button resets following and scrolls.
    f.follower.jumpToBottom();
    EXPECT_EQ(f.scrolls.size(), 1);
    EXPECT_FALSE(f.follower.trackedStreamMessageID());
}

TEST(AIChatScrollFollowerTest, TheJumpButtonShowsBeyond120)
{
    FollowerFixture f;
    // The distance is measured from the viewport's bottom edge at 700, not from the composer's top
    // at 600.
    f.follower.bottomAnchorMoved(700 + 121);
    EXPECT_FALSE(f.follower.showsScrollToBottomButton()) << "no messages";
    EXPECT_FALSE(f.follower.isScrolledNearBottom());
    f.conversation.setMessages({followerQuestion()});
    EXPECT_TRUE(f.follower.showsScrollToBottomButton());
    // Exactly 120 still counts as near the end.
    f.follower.bottomAnchorMoved(700 + 120);
    EXPECT_FALSE(f.follower.showsScrollToBottomButton());
}

TEST(AIChatScrollFollowerTest, OtherChangesResetFollowingAndScrollOnlyNearTheEnd)
{
    FollowerFixture f;
    f.askAndStartStreaming(300, 40);
    AIChatMessage spaced = followerAnswer("A");
    // Id, text and loading state are as before; only the flag differs, which must not be taken for
    // growth.
    spaced.needsParagraphSpacing = true;
    f.scrolls.clear();
    f.conversation.setMessages({followerQuestion(), spaced});
    EXPECT_FALSE(f.follower.trackedStreamMessageID()) << "a paragraph flag alone is no stream";
    EXPECT_EQ(f.scrolls.size(), 1) << "near the end";

    f.follower.bottomAnchorMoved(3000);
    f.scrolls.clear();
    f.conversation.setMessages({followerQuestion(), followerAnswer("B")});
    // The new text was a stream change, and this second move would let its step through if a
    // distance of 3010 - 700 = 2310 were acceptable.
    f.follower.bottomAnchorMoved(3010);
    EXPECT_EQ(f.scrolls.size(), 0);

    // Before the view is measured an owed step scrolls without charging the budget.
    FollowerFixture unmeasured(0, 0);
    unmeasured.conversation.setMessages({followerQuestion(), followerAnswer("", true)});
    unmeasured.conversation.setMessages({followerQuestion(), followerAnswer("A")});
    unmeasured.scrolls.clear();
    // Charged as usual, this move would cost 50 before the real height is known.
    unmeasured.follower.bottomAnchorMoved(50);
    EXPECT_EQ(unmeasured.scrolls.size(), 1);
    EXPECT_DOUBLE_EQ(unmeasured.follower.autoScrolledDistance(), 0);
}

// Both functions compare an old list with a new one and are called without a follower. A stream is
// expected where the two lists hold the same ids in the same places and one assistant message
// differs, in its text or its loading flag. The negative cases each break one of these conditions.
TEST(AIChatScrollFollowerTest, ClassifiesChanges)
{
    const AIChatMessage q = followerQuestion();
    const AIChatMessage a = followerAnswer("A");
    EXPECT_TRUE(AIChatScrollFollower::userMessageWasAppended({}, {q}));
    EXPECT_TRUE(AIChatScrollFollower::userMessageWasAppended({}, {q, followerAnswer("", true)}));
    EXPECT_FALSE(AIChatScrollFollower::userMessageWasAppended({}, {a}));
    EXPECT_FALSE(AIChatScrollFollower::userMessageWasAppended({q}, {}));
    EXPECT_EQ(AIChatScrollFollower::streamingMessageID({q, a}, {q, followerAnswer("AB")}), followerAnswerID);
    EXPECT_EQ(AIChatScrollFollower::streamingMessageID({q, followerAnswer("", true)}, {q, followerAnswer("")}),
        followerAnswerID)
        << "loading alone";
    EXPECT_FALSE(AIChatScrollFollower::streamingMessageID({q, a}, {q, a}));
    EXPECT_FALSE(AIChatScrollFollower::streamingMessageID(
        {q, a}, {AIChatMessage::make(followerQuestionID, AIChatRole::user, "Q2", false), a}))
        << "a changed question";
    EXPECT_FALSE(AIChatScrollFollower::streamingMessageID(
        {q, a}, {q, AIChatMessage::make(QUuid::createUuid(), AIChatRole::assistant, "A", false)}))
        << "a replaced message";
    EXPECT_FALSE(AIChatScrollFollower::streamingMessageID(
        {q, a}, {AIChatMessage::make(followerQuestionID, AIChatRole::user, "Q2", false), followerAnswer("B")}))
        << "two positions";
}
