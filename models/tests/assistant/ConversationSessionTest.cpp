/*
 * Exercises conversation sessions and their messages, first as objects in memory and then through
 * a store file that is saved, closed and opened again. Helpers build sessions at a fixed time and
 * attach messages by passing the session to make, which is what puts them in its list. The
 * in-memory tests cover numbering, sorting, times and raw values. The store test checks that
 * relationships and optional fields survive reopening, then deletes a message, a conversation and
 * a transcript in turn, so each count there depends on the deletions before it.
 */
#include "assistant/ConversationSession.h"
#include "DefaultSettings.h"

#include "TestSupport.h"
#include "schema/AppSchema6.h"
#include "store/ModelContainer.h"
#include "store/Predicate.h"
#include "transcripts/Transcript.h"

#include <gtest/gtest.h>

using namespace orvix;
using orvix::store::FetchDescriptor;
using orvix::store::ModelConfiguration;
using orvix::store::ModelContainer;
using orvix::test::TempDir;
using Role = ConversationMessageRole;

namespace {
// A fixed moment in the past. Tests add seconds to it for known orderings, and a time taken from
// the clock compares later than all of them.
const QDateTime kT0 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

// Makes a session without a transcript, with both creation and update times at kT0, so any later
// change of time is visible.
std::shared_ptr<ConversationSession> thread()
{
    return ConversationSession::make(ConversationSessionKind::generalAssistant, "New Chat", nullptr, kT0, kT0);
}

// Appends as the assistant chat does: next number, then the session's times.
std::shared_ptr<ConversationMessage> append(
    const std::shared_ptr<ConversationSession>& session, Role role, const QString& content, const QDateTime& at)
{
    // nextSequence is evaluated before the message exists, so the new message does not count
    // towards its own number. Passing the session links the two without a separate add.
    auto message = ConversationMessage::make(
        role, content, session->nextSequence(), at, std::nullopt, std::nullopt, std::nullopt, session);
    session->setLastMessageAt(at);
    session->setUpdatedAt(at);
    return message;
}

// Takes the sequence from the caller, so tests can make gaps and ties, and leaves the session's
// times for the caller to set.
std::shared_ptr<ConversationMessage> numbered(const std::shared_ptr<ConversationSession>& session, qint64 sequence,
    const QString& content, const QDateTime& at = kT0)
{
    return ConversationMessage::make(
        Role::user, content, sequence, at, std::nullopt, std::nullopt, std::nullopt, session);
}

QStringList contents(const QList<std::shared_ptr<ConversationMessage>>& messages)
{
    QStringList out;
    for (const auto& m : messages)
        out << m->content();
    return out;
}
} // namespace

TEST(ConversationSession, NextSequenceFollowsTheLargestNumber)
{
    auto session = thread();
    EXPECT_EQ(session->nextSequence(), 0);
    EXPECT_TRUE(session->sortedMessages().isEmpty());
    // A list explicitly set to empty must behave like one that was never filled.
    session->setMessages({});
    EXPECT_EQ(session->nextSequence(), 0);

    // Numbers arrive as 5, 0, 1. The next is the largest plus one, 6, and not the count of
    // messages, 3.
    auto five = numbered(session, 5, "five");
    // The returned pointer is dropped, so the session has to keep the message alive; otherwise the
    // last check would give 0 instead of 1.
    numbered(session, 0, "zero");
    auto one = numbered(session, 1, "one");
    EXPECT_EQ(session->nextSequence(), 6);

    // A freed number is not reused unless it was the largest.
    one->setSession(nullptr);
    EXPECT_EQ(session->nextSequence(), 6);
    five->setSession(nullptr);
    // Clearing a message's session also takes it out of the session's list. Number 0 alone is
    // left, so the next is 0 + 1 = 1.
    EXPECT_EQ(session->nextSequence(), 1);
}

TEST(ConversationSession, SortedMessagesOrderBySequenceThenTimeAndLeaveTheListAlone)
{
    auto session = thread();
    // Added out of order on purpose. The two messages numbered 2 are separated by time, 5 seconds
    // before 10; the two numbered 3 also share a time and must keep their order from the list.
    numbered(session, 2, "late tie", kT0.addSecs(10));
    numbered(session, 1, "first");
    numbered(session, 2, "early tie", kT0.addSecs(5));
    numbered(session, 3, "same A", kT0);
    numbered(session, 3, "same B", kT0);
    // Taken before sorting, so a sort done in place on the session's own list would show up as a
    // difference.
    const QStringList stored = contents(session->messages());

    EXPECT_EQ(contents(session->sortedMessages()), (QStringList{"first", "early tie", "late tie", "same A", "same B"}));
    EXPECT_EQ(contents(session->messages()), stored);
}

TEST(ConversationSession, AppendingNumbersFromZeroAndTouchMovesOnlyUpdatedAt)
{
    auto session = thread();
    EXPECT_EQ(session->title(), "New Chat");
    EXPECT_EQ(session->transcript(), nullptr);
    EXPECT_EQ(session->lastMessageAt(), std::nullopt);
    EXPECT_EQ(session->metadataJson(), std::nullopt);

    const auto question = append(session, Role::user, "What was decided?", kT0.addSecs(1));
    const auto answer = append(session, Role::assistant, "Ship on Friday.", kT0.addSecs(2));
    EXPECT_EQ(question->sequence(), 0);
    EXPECT_EQ(answer->sequence(), 1);
    EXPECT_NE(question->id(), answer->id());
    EXPECT_EQ(answer->session(), session);
    EXPECT_EQ(session->lastMessageAt(), kT0.addSecs(2));

    session->touch();
    // touch takes the current time, which is later than the second message's. The creation and
    // last message times must not move with it.
    EXPECT_GT(session->updatedAt(), kT0.addSecs(2));
    EXPECT_EQ(session->createdAt(), kT0);
    EXPECT_EQ(session->lastMessageAt(), kT0.addSecs(2));
    EXPECT_EQ(session->messages().size(), 2);
}

TEST(ConversationSession, RawValuesConvertOnlyExactly)
{
    // Matching is exact, including case, and text that matches nothing, the empty string among it,
    // gives no value.
    for (const char* raw : {"system", "user", "assistant", "tool"})
        EXPECT_EQ(Role::fromRawValue(QString::fromLatin1(raw))->rawValue(), raw);
    for (const char* raw : {"User", "TOOL", "", "model"})
        EXPECT_FALSE(Role::fromRawValue(QString::fromLatin1(raw))) << raw;
    for (const char* raw : {"transcriptAssistant", "generalAssistant"})
        EXPECT_EQ(ConversationSessionKind::fromRawValue(QString::fromLatin1(raw))->rawValue(), raw);
    for (const char* raw : {"transcriptassistant", "GeneralAssistant", ""})
        EXPECT_FALSE(ConversationSessionKind::fromRawValue(QString::fromLatin1(raw))) << raw;
}

TEST(ConversationSession, StoredConversationsReopenAndDeleteByRule)
{
    TempDir dir;
    const QString path = dir.filePath("chat.store");
    const QByteArray metadata = R"({"version":2,"scope":{"workspaceFamily":"transcripts"},"isPinned":true})";
    {
        // The enclosing block destroys this container before the file is opened again, so the
        // later checks see what was saved and not the objects built here.
        ModelContainer container(AppSchema6::versioned(), ModelConfiguration::file(path));
        auto& context = container.mainContext();
        auto transcript
            = Transcript::make({.audioRecording = nullptr, .transcriptionMode = nullptr, .text = "Standup notes"},
                test::defaultSettings());
        transcript->setName("Standup");
        auto about = ConversationSession::make(
            ConversationSessionKind::transcriptAssistant, transcript->name(), transcript, kT0, kT0);
        append(about, Role::user, "Who spoke first?", kT0.addSecs(1));
        // A failed reply has empty content, a provider and an error but no model. It is made
        // directly instead of through append, and takes number 1 after the question's 0.
        auto failed = ConversationMessage::make(
            Role::assistant, "", about->nextSequence(), kT0.addSecs(2), std::nullopt, "openai", "Rate limited", about);
        auto general = thread();
        general->setMetadataJson(metadata);
        append(general, Role::user, "Summarise my week", kT0.addSecs(3));
        append(general, Role::tool, "{\"results\":[]}", kT0.addSecs(4));
        append(general, Role::assistant, "A quiet week.", kT0.addSecs(5));
        // Neither the transcript's session nor any message is inserted by name. They must be saved
        // through their links to the two records inserted here.
        context.insert(transcript);
        context.insert(general);
        context.save();
    }

    ModelContainer container(AppSchema6::versioned(), ModelConfiguration::file(path));
    auto& context = container.mainContext();
    const auto general = context.fetch(FetchDescriptor<ConversationSession>{
        ConversationSession::kindKey == ConversationSessionKind(ConversationSessionKind::generalAssistant)});
    ASSERT_EQ(general.size(), 1);
    EXPECT_EQ(general[0]->metadataJson(), metadata);
    // The three loaded messages hold 0, 1 and 2, so numbering carries on at 3 after a reopen.
    EXPECT_EQ(general[0]->nextSequence(), 3);
    const auto sorted = general[0]->sortedMessages();
    ASSERT_EQ(sorted.size(), 3);
    EXPECT_EQ(sorted[1]->role(), Role::tool) << "a loaded record keeps its stored values";
    EXPECT_EQ(sorted[2]->createdAt(), kT0.addSecs(5));

    const auto transcripts = context.fetch<Transcript>();
    ASSERT_EQ(transcripts.size(), 1);
    const auto sessions = transcripts[0]->conversationSessions();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0]->title(), "Standup");
    // QList::value gives a null pointer when the index is out of range, so a missing message fails
    // the next assertion instead of reading past the list.
    const auto failed = sessions[0]->sortedMessages().value(1);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->providerId(), "openai");
    EXPECT_EQ(failed->modelId(), std::nullopt);
    EXPECT_EQ(failed->errorMessage(), "Rate limited");

    // Deleting a message leaves its conversation.
    context.remove(sorted[0]);
    context.save();
    EXPECT_EQ(general[0]->messages().size(), 2);
    EXPECT_EQ(context.fetchCount<ConversationSession>(), 2);

    // Deleting a conversation deletes its messages; the transcript stays.
    context.remove(sessions[0]);
    context.save();
    EXPECT_EQ(context.fetchCount<Transcript>(), 1);
    // Five messages were saved. One was deleted above and two went with this conversation, which
    // leaves the general session's two.
    EXPECT_EQ(context.fetchCount<ConversationMessage>(), 2);

    // Deleting a transcript deletes its conversations and their messages.
    auto again
        = ConversationSession::make(ConversationSessionKind::transcriptAssistant, "Again", transcripts[0], kT0, kT0);
    append(again, Role::user, "Anything else?", kT0);
    // The new session was never inserted; linking it to a transcript already in the context is
    // enough for it and its message to be saved, giving 2 + 1 = 3 messages.
    context.save();
    EXPECT_EQ(context.fetchCount<ConversationMessage>(), 3);
    context.remove(transcripts[0]);
    context.save();
    // What is left is the general session, which has no transcript, and its two messages.
    EXPECT_EQ(context.fetchCount<ConversationSession>(), 1);
    EXPECT_EQ(context.fetchCount<ConversationMessage>(), 2);
}

TEST(ConversationSession, RecordsCompareByStoreIdentity)
{
    auto a = thread();
    auto b = thread();
    // Forces equal ids, so a comparison based on the id would wrongly succeed below.
    b->setId(a->id());
    EXPECT_FALSE(*a == *b) << "equal ids are not the same record";
    EXPECT_TRUE(*a == *a);
    auto m1 = numbered(a, 0, "x");
    auto m2 = numbered(a, 0, "x");
    EXPECT_NE(m1->id(), m2->id());
    EXPECT_FALSE(*m1 == *m2);
    // A property added to ConversationMessage without a default value fails here; the link back to
    // the session is the one exception.
    for (const auto& property : ConversationMessage::schemaMetadata()) {
        if (property.name != "session") {
            EXPECT_TRUE(property.defaultValue.has_value()) << property.name.toStdString();
        }
    }
    // The relationship is declared on the session's list: cascade, inverse "session".
    const auto sessionProperties = ConversationSession::schemaMetadata();
    // Relies on "messages" being declared last; a property added after it in ConversationSession
    // breaks this lookup.
    ASSERT_EQ(sessionProperties.last().name, "messages");
    ASSERT_TRUE(sessionProperties.last().relationship);
    EXPECT_EQ(sessionProperties.last().relationship->deleteRule, orvix::store::DeleteRule::cascade);
    EXPECT_EQ(sessionProperties.last().relationship->inverse, "session");
}
