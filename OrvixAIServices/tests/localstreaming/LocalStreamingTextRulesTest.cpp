/*
 * Fixes the text rules that turn recognized pieces into display text: spacing, casing, joining
 * segments, cutting repeated words and removing fillers. The rules are plain functions without
 * shared state, and where the casing depends on what came before, the caller passes that text in
 * as context. Words are matched by a key without case or outer punctuation, while the text
 * returned keeps its original spelling.
 */
#include "localstreaming/LocalStreamingTextRules.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::LocalStreamingText;

// Parts are trimmed before joining and empty ones skipped, so no double space arises. A word made
// of punctuation alone has an empty key.
TEST(LocalStreamingTextRulesTest, WhiteSpaceWordsAndJoins)
{
    EXPECT_EQ(normalizedWhitespace(QStringLiteral("  a\n\tb  ")), "a b");
    EXPECT_EQ(normalizedWhitespace(QStringLiteral("   ")), "");
    EXPECT_EQ(joinNonEmpty({"Hello", "", "  world "}), "Hello world");
    EXPECT_EQ(wordKey(QStringLiteral("\"Hello,\"")), "hello");
    EXPECT_EQ(wordKey(QStringLiteral("...")), "");
}

// The first word is raised when the context is empty or ends a sentence, and lowered otherwise,
// but lowering is limited to words with a capital at the front alone: "NASA" and "iPhone" stay. An
// opening quote is passed over to reach the first letter.
TEST(LocalStreamingTextRulesTest, CasingFollowsTheSentenceBefore)
{
    struct Case {
        QString text;
        QString context;
        QString expected;
    };
    const QList<Case> cases{
        {"the cat", "We left.", "The cat"},
        {"the cat", "We left", "the cat"},
        {"The cat", "We left", "the cat"},
        {"NASA said", "We left", "NASA said"},
        {"i think", "", "I think"},
        {"Éric came", "We left", "éric came"},
        {"iPhone works", "We left", "iPhone works"},
        {"I'm here", "We left", "i'm here"},
        {"\"quoted\" word", "", "\"Quoted\" word"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayCased(c.text, c.context, false), c.expected) << c.text.toStdString();
    // The last argument forces a sentence start even though the context has no closing
    // punctuation.
    EXPECT_EQ(displayCased("the cat", "We left", true), "The cat");
    // Handles a lone "i" and its contractions with a straight or a curly apostrophe, but not an
    // "i" inside a word such as "it".
    EXPECT_EQ(capitalizePronounI(QStringLiteral("i'm sure i’ll go and i've seen it, i")),
        QStringLiteral("I'm sure I’ll go and I've seen it, I"));
    EXPECT_EQ(capitalizePronounI("it is in"), "it is in");
    // A lone "I" does not count as plain, which keeps the pronoun from being lowered in the middle
    // of a sentence.
    EXPECT_FALSE(isPlainCapitalizedWord("I"));
    EXPECT_TRUE(isPlainCapitalizedWord("A"));
    EXPECT_FALSE(isPlainCapitalizedWord("McDonald"));
}

// A soft boundary is a weak sign, so the text before must be long enough and unfinished, and the
// next word must be a typical opener: "The" qualifies and "Weather" does not.
TEST(LocalStreamingTextRulesTest, SoftBoundariesStartASentenceOnlyBeforeAnOpeningWord)
{
    EXPECT_TRUE(startsNewSentence("we went to the shop", "The weather was nice"));
    EXPECT_FALSE(startsNewSentence("we went to", "The weather was nice"));
    EXPECT_FALSE(startsNewSentence("we went", "The weather was nice"));
    EXPECT_FALSE(startsNewSentence("we went home.", "The weather was nice"));
    EXPECT_FALSE(startsNewSentence("we went to the shop", "Weather was nice"));

    // The hint belongs to the end of the segment that carries it. A soft one keeps the capital of
    // "The" but adds no full stop; without it the same word is lowered.
    EXPECT_EQ(joinSegmentTexts({{"we went to the shop", SegmentBoundaryHint::soft},
                  {"The weather was nice", SegmentBoundaryHint::none}}),
        "We went to the shop The weather was nice");
    EXPECT_EQ(joinSegmentTexts({{"we went to the shop", SegmentBoundaryHint::none},
                  {"The weather was nice", SegmentBoundaryHint::none}}),
        "We went to the shop the weather was nice");
    // The blank segment drops out, and "next" is raised because the text before it ends with a
    // full stop.
    EXPECT_EQ(joinSegmentTexts({{"Done.", SegmentBoundaryHint::soft}, {"  ", SegmentBoundaryHint::soft},
                  {"next", SegmentBoundaryHint::soft}}),
        "Done. Next");
}

// The prefix must match in full, word by word; one different word returns an empty prefix and the
// text untouched, spacing included. Removing repeats instead looks for the longest run that ends
// the earlier text and begins the new one, and tidies the spacing even when there is none.
TEST(LocalStreamingTextRulesTest, PrefixAndOverlapSplits)
{
    EXPECT_EQ(splitMatchingWordPrefix("Hello, world again", "hello world"),
        std::make_pair(QStringLiteral("Hello, world"), QStringLiteral("again")));
    EXPECT_EQ(splitMatchingWordPrefix("yellow world", "hello world"),
        std::make_pair(QString(), QStringLiteral("yellow world")));
    EXPECT_EQ(splitMatchingWordPrefix("  keep   spacing ", ""),
        std::make_pair(QString(), QStringLiteral("  keep   spacing ")));
    EXPECT_EQ(removeRepeatedLeadingWords("the store and then", "we went to the store"), "and then");
    EXPECT_EQ(removeRepeatedLeadingWords("  and   then ", "we went"), "and then");
    // The longest repeat wins.
    EXPECT_EQ(removeRepeatedLeadingWords("go go go now", "let us go go go"), "now");
    EXPECT_EQ(removeRepeatedLeadingWords("to the store", "we went to the store"), "");
}

// The first text is kept whole and the second continues it from the first word that disagrees.
// Here four words agree and "home" differs from "hom", so "hom and then" is appended. Without an
// agreeing start, or with either text blank, there is no merge.
TEST(LocalStreamingTextRulesTest, PreparedRefinementMergesOverTheAgreeingStart)
{
    EXPECT_EQ(mergePreparedRefinement("I want to go home", "i want to go hom and then"),
        std::optional<QString>("I want to go home hom and then"));
    EXPECT_EQ(mergePreparedRefinement("hello world", "yellow world again"), std::nullopt);
    EXPECT_EQ(mergePreparedRefinement("Hello, world.", "hello world how are you"),
        std::optional<QString>("Hello, world. how are you"));
    EXPECT_EQ(mergePreparedRefinement("", "text"), std::nullopt);
    EXPECT_EQ(mergePreparedRefinement("text", " "), std::nullopt);
    // Three of six words agree: more than the last two disagree.
    EXPECT_EQ(mergePreparedRefinement("a b c d e f", "a b c x y z"), std::nullopt);
}

// Fillers go as whole words together with the commas around them, so "Umbrella" keeps its "Um".
// Capitals have to be set after the removal: in "hmm okay." it is "okay" that ends up first.
TEST(LocalStreamingTextRulesTest, CleanUpRemovesFillersAsidesAndStrayPunctuation)
{
    struct Case {
        QString text;
        QString expected;
    };
    const QList<Case> cases{
        {"Um, I think so.", "I think so."},
        {"I think, um, yes.", "I think yes."},
        {"so uh we went *laughs* there", "So we went there"},
        {"hmm okay. then we go", "Okay. Then we go"},
        {"well , that is it ; ok", "Well that is it ok"},
        {"a,, b", "A b"},
        {"Umbrella is here", "Umbrella is here"},
        {"mhm yes", "Yes"},
        {"the err, result", "The result"},
        {"", ""},
        {"  \n ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cleanDisplayText(c.text, QString()), c.expected) << c.text.toStdString();
    // The context does not end a sentence, so the cleaned text continues it in lower case.
    EXPECT_EQ(cleanDisplayText("The answer", "we said"), "the answer");
    // The very first word is left as it is, since this function does not know what came before it.
    // A closing quote after the full stop does not hide the next start.
    EXPECT_EQ(capitalizeSentenceStarts("done. next one! and? ok"), "done. Next one! And? Ok");
    EXPECT_EQ(capitalizeSentenceStarts("end.\" then"), "end.\" Then");
}
