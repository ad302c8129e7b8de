/*
 * Drives the word-by-word reconciliation of a live transcript with plain strings and compares the
 * slots it returns as short text lines. A call takes the previous slots and the next free
 * identifier, and its result supplies both for the following call, so the tests chain calls in
 * that order. The first two tests follow slots through insertions, corrections, removals and
 * interrupted transitions. The last checks the text helpers on their own: word splitting,
 * paragraph numbers, token keys, the parts of a punctuation transition and the form that ignores
 * punctuation.
 */
#include "transcript/StreamingTranscriptReconciliation.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvix;
using Reconciliation = StreamingTranscriptReconciliation;

namespace {

// An absent token becomes "-", so a slot that fades a word out reads "-<two" and one without an
// outgoing word reads "three<-". The "~" keeps a pending word distinct from a confirmed one with
// the same text.
QString reconciledTokenText(const std::optional<StreamingTranscriptDisplayToken>& token)
{
    if (!token)
        return QStringLiteral("-");
    return (token->kind == StreamingTranscriptTokenKind::pending ? QStringLiteral("~") : QString()) + token->text;
}

// One slot as "<id> <current><<outgoing> o<order> p<paragraph> <current reveal>/<outgoing reveal>", a pending
// word marked "~", a missing one "-", a punctuation-only correction "*".
QString describeReconciledSlot(const StreamingTranscriptSlotState& slot)
{
    // Each arg call fills the lowest-numbered markers still left, so the calls must stay in the
    // order of the format. The two token texts go in with one call, which keeps a marker inside
    // the first from being filled by the second. Whole progress values print without decimals, as
    // in "10002 Hello,<hello o1 p0 0/1 *".
    return QStringLiteral("%1 %2<%3 o%4 p%5 %6/%7%8")
        .arg(slot.id)
        .arg(reconciledTokenText(slot.currentToken), reconciledTokenText(slot.outgoingToken))
        .arg(slot.orderIndex)
        .arg(slot.paragraphIndex)
        .arg(slot.currentRevealProgress)
        .arg(slot.outgoingRevealProgress)
        .arg(slot.isPunctuationOnlyCorrection ? QStringLiteral(" *") : QString());
}

// Keeps the list order as given; a caller that wants display order sorts first with
// inReconciledOrder.
QStringList describeReconciledSlots(const QList<StreamingTranscriptSlotState>& slotList)
{
    QStringList lines;
    for (const StreamingTranscriptSlotState& slot : slotList)
        lines << describeReconciledSlot(slot);
    return lines;
}

// The slots as the next reconciliation and the view order them: by orderIndex, ties in list order.
QList<StreamingTranscriptSlotState> inReconciledOrder(const QList<StreamingTranscriptSlotState>& slotList)
{
    QList<qsizetype> positions;
    for (qsizetype k = 0; k < slotList.size(); ++k)
        positions << k;
    // The sort must be stable because a removed word and a kept one can share an orderIndex. Going
    // from "A B C D E" to "A E", the fading B and the kept E both have order 1, and B comes first
    // because it precedes E in the list; C and D, with 2 and 3, land after E.
    std::stable_sort(positions.begin(), positions.end(),
        [&](qsizetype a, qsizetype b) { return slotList[a].orderIndex < slotList[b].orderIndex; });
    QList<StreamingTranscriptSlotState> ordered;
    for (qsizetype position : positions)
        ordered << slotList[position];
    return ordered;
}

} // namespace

TEST(StreamingTranscriptReconciliationTest, ReconcilesSlotsWordByWord)
{
    struct Case {
        const char* name;
        // Shown settled first (identifiers from 10000), then reconciled animated with the second texts.
        const char* confirmedBefore;
        const char* pendingBefore;
        const char* confirmed;
        const char* pending;
        // Lines from describeReconciledSlot in display order, not in the order of the returned
        // list.
        QStringList expectedSlots;
        // Identifiers of the new slots that cross-fade, not of the slots they replace.
        QList<int> corrections;
        // Identifiers of the fade-out slots, which are also new: removing "one two" (10000 and
        // 10001) gives 10002 and 10003.
        QList<int> removals;
        // Shows how many identifiers were used up; kept words must use none.
        int nextID;
    };
    // The merge case, traced: "we can not go" takes 10000 to 10003. "we" and "go" keep their
    // slots, while "can" and "not" give way to one new slot, 10004, whose outgoing text is the two
    // words joined by a space. The next free identifier is then 10005. With "can" confirmed and
    // "not" pending there is no such join: "cannot" replaces "can" in 10002 and "not" fades out
    // separately in 10003.
    const Case cases[] = {
        {"no slots: every word inserted, revealed", "", "", "one two", "three",
            {"10000 one<- o0 p0 1/0", "10001 two<- o1 p0 1/0", "10002 ~three<- o2 p0 1/0"}, {}, {}, 10003},
        {"appending keeps the earlier slots", "one two", "", "one two three", "",
            {"10000 one<- o0 p0 1/0", "10001 two<- o1 p0 1/0", "10002 three<- o2 p0 1/0"}, {}, {}, 10003},
        {"both empty: every word fades out", "one two", "", "", "", {"10002 -<one o0 p0 0/1", "10003 -<two o1 p0 0/1"},
            {}, {10002, 10003}, 10004},
        {"letter case and a comma", "say hello", "", "say Hello,", "",
            {"10000 say<- o0 p0 1/0", "10002 Hello,<hello o1 p0 0/1 *"}, {10002}, {}, 10003},
        {"a comma added", "a", "", "a,", "", {"10001 a,<a o0 p0 0/1 *"}, {10001}, {}, 10002},
        {"pending turns confirmed: a correction, not punctuation-only", "", "hello", "hello", "",
            {"10001 hello<~hello o0 p0 0/1"}, {10001}, {}, 10002},
        {"two words merged into one", "we can not go", "", "we cannot go", "",
            {"10000 we<- o0 p0 1/0", "10004 cannot<can not o1 p0 0/1 *", "10003 go<- o2 p0 1/0"}, {10004}, {}, 10005},
        {"one word split in two", "cannot", "", "can not", "", {"10001 can<cannot o0 p0 0/1", "10002 not<- o1 p0 1/0"},
            {10001}, {}, 10003},
        {"words of two kinds are no merge", "can", "not", "", "cannot",
            {"10002 ~cannot<can o0 p0 0/1", "10003 -<~not o1 p0 0/1"}, {10002}, {10003}, 10004},
        {"removals sit before the kept suffix", "A B C D E", "", "A E", "",
            {"10000 A<- o0 p0 1/0", "10005 -<B o1 p0 0/1", "10004 E<- o1 p0 1/0", "10006 -<C o2 p0 0/1",
                "10007 -<D o3 p0 0/1"},
            {}, {10005, 10006, 10007}, 10008},
        {"pending words follow their own paragraph", "one\ntwo", "three\nfour", "one\ntwo", "three\nfour five",
            {"10000 one<- o0 p0 1/0", "10001 ~three<- o1 p0 1/0", "10002 two<- o2 p1 1/0", "10003 ~four<- o3 p1 1/0",
                "10004 ~five<- o4 p1 1/0"},
            {}, {}, 10005},
        {"an empty middle line keeps its number", "", "", "one\n\nthree", "",
            {"10000 one<- o0 p0 1/0", "10001 three<- o1 p2 1/0"}, {}, {}, 10002},
        {"CR LF separates words but starts no paragraph", "", "", "one\r\ntwo", "",
            {"10000 one<- o0 p0 1/0", "10001 two<- o1 p0 1/0"}, {}, {}, 10002},
        {"a changed word amid kept ones", "one two three", "", "one too three", "",
            {"10000 one<- o0 p0 1/0", "10003 too<two o1 p0 0/1", "10002 three<- o2 p0 1/0"}, {10003}, {}, 10004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StreamingTranscriptSlotReconciliation before = Reconciliation::reconcileSlots(
            {}, 10000, QString::fromUtf8(c.confirmedBefore), QString::fromUtf8(c.pendingBefore), false);
        // Slots and counter must come from the same earlier result; a restarted counter could give
        // a new slot the identifier of a kept one.
        const StreamingTranscriptSlotReconciliation after = Reconciliation::reconcileSlots(before.slots_,
            before.nextGeneratedSlotID, QString::fromUtf8(c.confirmed), QString::fromUtf8(c.pending), true);
        EXPECT_EQ(describeReconciledSlots(inReconciledOrder(after.slots_)), c.expectedSlots);
        EXPECT_EQ(after.correctionSlotIDs, c.corrections);
        EXPECT_EQ(after.removalSlotIDs, c.removals);
        EXPECT_EQ(after.nextGeneratedSlotID, c.nextID);

        // Not animated, the same change comes out settled, with nothing to animate.
        const StreamingTranscriptSlotReconciliation settled = Reconciliation::reconcileSlots(before.slots_,
            before.nextGeneratedSlotID, QString::fromUtf8(c.confirmed), QString::fromUtf8(c.pending), false);
        // Both calls start from the same earlier result, so the settled outcome must match the
        // animated one once its transitions are finished.
        EXPECT_EQ(settled.slots_, Reconciliation::settledSlots(after.slots_));
        EXPECT_TRUE(settled.correctionSlotIDs.isEmpty());
        EXPECT_TRUE(settled.removalSlotIDs.isEmpty());
        // The comparison above would also hold if both sides kept the same unfinished transition,
        // so each slot is checked by itself.
        for (const StreamingTranscriptSlotState& slot : settled.slots_)
            EXPECT_TRUE(slot.isSettled()) << describeReconciledSlot(slot).toStdString();
    }
}

// Covers updates that arrive before the previous transition has ended, where the input slots are
// themselves still in motion.
TEST(StreamingTranscriptReconciliationTest, ANextUpdateSettlesWhatItKeeps)
{
    const auto first = Reconciliation::reconcileSlots({}, 10000, QStringLiteral("one two"), {}, false);
    // "two" starts fading out; it comes back at the same place before its fade ends.
    const auto fading
        = Reconciliation::reconcileSlots(first.slots_, first.nextGeneratedSlotID, QStringLiteral("one"), {}, true);
    // "two" was 10001; its fade-out has a slot of its own, 10002.
    ASSERT_EQ(fading.removalSlotIDs, QList<int>{10002});
    const auto back = Reconciliation::reconcileSlots(
        fading.slots_, fading.nextGeneratedSlotID, QStringLiteral("one two"), {}, true);
    // The returning word takes over the fading slot 10002 instead of getting 10003, and its
    // outgoing text is gone. The list is compared unsorted here, so its own order counts too.
    EXPECT_EQ(describeReconciledSlots(back.slots_), (QStringList{"10000 one<- o0 p0 1/0", "10002 two<- o1 p0 1/0"}));
    EXPECT_TRUE(back.removalSlotIDs.isEmpty());

    // A correction still in its cross-fade is kept by an update that leaves its word: settled at once.
    const auto corrected
        = Reconciliation::reconcileSlots(back.slots_, back.nextGeneratedSlotID, QStringLiteral("one too"), {}, true);
    const auto kept = Reconciliation::reconcileSlots(
        corrected.slots_, corrected.nextGeneratedSlotID, QStringLiteral("one too many"), {}, true);
    // "too" keeps 10003 from the correction but loses the outgoing "two" and is fully revealed;
    // "many" alone takes a new identifier.
    EXPECT_EQ(describeReconciledSlots(kept.slots_),
        (QStringList{"10000 one<- o0 p0 1/0", "10003 too<- o1 p0 1/0", "10004 many<- o2 p0 1/0"}));
    // The finished correction must not be reported again, or the caller would be told to animate a
    // slot that is already settled.
    EXPECT_TRUE(kept.correctionSlotIDs.isEmpty());
}

TEST(StreamingTranscriptReconciliationTest, SplitsWordsParagraphsAndChangedCharacters)
{
    // Tabs, no-break and em spaces and line breaks all separate words, and runs of them or spaces
    // at either end yield no empty words.
    EXPECT_EQ(Reconciliation::words(QStringLiteral("  one\ttwo\u00a0three\u2003four\n\nfive  ")),
        (QStringList{"one", "two", "three", "four", "five"}));
    EXPECT_TRUE(Reconciliation::words(QStringLiteral(" \n\t ")).isEmpty());
    // A combining mark stays with its letter; an emoji sequence is one word.
    EXPECT_EQ(Reconciliation::words(QStringLiteral("cafe\u0301 \U0001F469\u200D\U0001F4BB")),
        (QStringList{QStringLiteral("cafe\u0301"), QStringLiteral("\U0001F469\u200D\U0001F4BB")}));
    // Line separators and a lone carriage return end paragraphs; CR LF does not.
    const auto tokens = Reconciliation::displayTokens(QStringLiteral("a\u2028b\rc\r\nd"), {});
    QStringList placed;
    for (const StreamingTranscriptDisplayToken& token : tokens)
        placed << QStringLiteral("%1@%2").arg(token.text).arg(token.paragraphIndex);
    EXPECT_EQ(placed, (QStringList{"a@0", "b@1", "c@2", "d@2"}));
    // The kind is part of the key, so the same word pending and confirmed has two different keys.
    EXPECT_EQ(tokens.first().identityKey(), QStringLiteral("0|confirmed|a"));
    EXPECT_EQ(
        Reconciliation::displayTokens({}, QStringLiteral("x")).first().identityKey(), QStringLiteral("0|pending|x"));

    struct Case {
        const char* from;
        const char* to;
        // In order: shared prefix, outgoing change, incoming change, shared suffix. Prefix,
        // outgoing change and suffix joined give the old text; with the incoming change in the
        // middle they give the new one.
        StreamingTranscriptPunctuationTransitionParts parts;
    };
    // The prefix is matched first and the suffix gets what remains, so no character counts twice.
    // For "aa" to "aaa" the prefix takes both letters of the shorter word, leaving an empty suffix
    // and one incoming "a". For "can not" to "cannot" the prefix is "can", the suffix "not", and
    // the space alone goes out.
    const Case cases[] = {
        {"hello", "Hello", {"", "h", "H", "ello"}},
        // The suffix is anchored at the words' ends: the comma leaves none, and the whole word changes.
        {"hello", "Hello,", {"", "hello", "Hello,", ""}},
        {"a", "a,", {"a", "", ",", ""}},
        {"can not", "cannot", {"can", " ", "", "not"}},
        {"aa", "aaa", {"aa", "", "a", ""}},
        {"same", "same", {"same", "", "", ""}},
        // Characters, not code units: the accent is part of the changed character.
        {"cafe", "cafe\u0301", {"caf", "e", "e\u0301", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + std::string(" -> ") + c.to);
        EXPECT_EQ(
            Reconciliation::punctuationTransitionParts(QString::fromUtf8(c.from), QString::fromUtf8(c.to)), c.parts);
    }
    // Spaces, punctuation and symbols such as "$" drop out and letters become lower case, while
    // digits and accents stay. By the same rule "can not" and "cannot" come out equal.
    EXPECT_EQ(Reconciliation::punctuationInsensitiveForm(QStringLiteral("Hello, World! $5 \u00ab\u00c9t\u00e9\u00bb")),
        QStringLiteral("helloworld5\u00e9t\u00e9"));
}
