/*
 * Checks the rules that turn an assistant answer's tool activities and sources into what the chat
 * shows. The first two tests call the static rule functions with literal input: the overall
 * status, whether the activities are listed, the card title and whether a citation is linked. The
 * last one builds agent items and reads back the records made from them. No state passes between
 * the tests.
 */
#include "chat/AIChatAnswerParts.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// The title doubles as the id, so activities in one case need different titles to stay distinct.
QVariantMap answerActivity(const QString& title, const QString& status)
{
    return {{"id", title}, {"title", title}, {"status", status}};
}

} // namespace

TEST(AIChatAnswerPartsTest, ToolActivityStatusAndListVisibility)
{
    // The list flag does not depend on loading, because showsActivityList never receives it. The
    // loading case is listed since its one failed activity is titled "a", unlike the card.
    struct Case {
        const char* name;
        bool loading;
        QVariantList activities;
        QString status;
        bool list;
    };
    // A single failed activity is hidden when its title only repeats the card's. The comparison
    // ignores case and outer white space, so "  checked YOUR data \n" counts as a repeat while
    // "Search transcripts" is listed.
    const QString card = QStringLiteral("Checked your data");
    const QList<Case> cases{
        {"nothing", false, {}, "pending", false},
        {"loading wins over a failure", true, {answerActivity("a", "failed")}, "running", true},
        {"pending and completed", false, {answerActivity("a", "pending"), answerActivity("b", "completed")}, "pending",
            true},
        {"a failure wins over running", false, {answerActivity("a", "running"), answerActivity("b", "failed")},
            "failed", true},
        {"all completed", false, {answerActivity("a", "completed"), answerActivity("b", "completed")}, "completed",
            true},
        {"one completed", false, {answerActivity("a", "completed")}, "completed", false},
        {"one failed titled like the card", false, {answerActivity("  checked YOUR data \n", "failed")}, "failed",
            false},
        {"one failed with its own title", false, {answerActivity("Search transcripts", "failed")}, "failed", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AIChatAnswerRules::overallStatus(c.loading, c.activities), c.status) << c.name;
        EXPECT_EQ(AIChatAnswerRules::showsActivityList(card, c.activities), c.list) << c.name;
    }
    EXPECT_FALSE(AIChatToolActivity::Status::fromRawValue(u"Completed")) << "case-sensitive";
}

TEST(AIChatAnswerPartsTest, CardTitleAndSourceRows)
{
    // Only an absent title falls back to a default: the thinking text while loading, the checked
    // text for a last argument of 1, otherwise nothing. Two spaces are returned untrimmed.
    EXPECT_EQ(AIChatAnswerRules::activityCardTitle(QVariant(), false, 0), "");
    EXPECT_EQ(AIChatAnswerRules::activityCardTitle(QString(), true, 0), "Thinking through your question");
    EXPECT_EQ(AIChatAnswerRules::activityCardTitle(QVariant(), false, 1), "Checked your data");
    EXPECT_EQ(AIChatAnswerRules::activityCardTitle(QStringLiteral("  "), false, 0), "  ") << "blanks are a title";
    EXPECT_EQ(AIChatAnswerRules::activityCardTitle(QStringLiteral("Reading"), false, 0), "Reading");

    // Either a destination or the flag is enough to make a citation linked.
    EXPECT_TRUE(AIChatAnswerRules::isLinkedCitation(QString(), true));
    EXPECT_TRUE(AIChatAnswerRules::isLinkedCitation(QStringLiteral("https://e.org"), false));
    EXPECT_FALSE(AIChatAnswerRules::isLinkedCitation(QString(), false));
}

TEST(AIChatAnswerPartsTest, RecordsFromTheAgentsItems)
{
    AssistantChatToolProgressItem item{
        "call-1", "Search transcripts", QStringLiteral("budget"), AssistantChatToolProgressStatus::running};
    const AIChatToolActivity activity = AIChatToolActivity::from(item);
    EXPECT_EQ(activity.toMap().value("status").toString(), "running");
    EXPECT_EQ(activity.detail, "budget");

    // The destination is the transcript's UUID written without braces, so code that compares or
    // parses it must expect that form.
    AssistantChatSourceReference reference;
    reference.transcriptId = QUuid::createUuid();
    reference.transcriptTitle = QStringLiteral("Weekly sync");
    reference.sourceVariant = QStringLiteral("original");
    reference.excerpt = QStringLiteral("We agreed on Friday.");
    const AIChatCitation citation = AIChatCitation::from(reference);
    EXPECT_EQ(citation.id, reference.id());
    EXPECT_EQ(citation.destinationID, reference.transcriptId.toString(QUuid::WithoutBraces));
    EXPECT_EQ(citation.subtitle, "We agreed on Friday.");
    AIChatCitation other = citation;
    other.destinationID = QStringLiteral("else");
    EXPECT_FALSE(other == citation) << "differs only in the destination";
}
