/*
 * Pins down how transcripts are scored, from splitting text into words up to the rates and
 * accuracies a benchmark reports. Word error rates work on normalized words, in which case and
 * punctuation are lost; the formatting accuracies work on tokens that keep both, paired up between
 * hypothesis and reference first. The two splits treat apostrophes differently, so a word count
 * from one does not carry over to the other. Most tests are tables that print the failing input.
 */
#include "localbenchmark/TranscriptAccuracy.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::TranscriptAccuracy;

// Anything that is not a letter or digit separates words, so "Don't" gives two and "3.5" gives
// two, while "dont" stays one. Lowercasing does not rewrite letters: "ß" is not spelled out and
// full-width digits keep their form. Chinese text is split at spaces and punctuation, not by
// character.
TEST(TranscriptAccuracyTest, NormalizedWordsIgnoreCasePunctuationAndApostrophes)
{
    const struct {
        const char* text;
        QStringList words;
    } cases[] = {
        {"", {}},
        {" ,.!? - ;: ", {}},
        {"Don't stop, 3.5 km!", {"don", "t", "stop", "3", "5", "km"}},
        {"dont", {"dont"}},
        {"ÉCOLE  Straße", {"école", "straße"}},
        // A decomposed accent is the same word as the precomposed one.
        {"Cafe\u0301 café", {"café", "café"}},
        {"你好 世界。", {"你好", "世界"}},
        {"3rd ４５", {"3rd", "４５"}},
        {"line\nbreak\ttab", {"line", "break", "tab"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizedWords(QString::fromUtf8(c.text)), c.words) << c.text;
}

// Edits are divided by the number of reference words and not capped: "a b c d" against "b" has
// three words too many for one, a rate of 3. An empty reference would divide by zero, so it gives
// 0 for an empty hypothesis and 1 otherwise. "don't" against "dont" costs 2, one replaced word and
// one extra.
TEST(TranscriptAccuracyTest, WordErrorRateCountsWordEditsPerReferenceWord)
{
    const struct {
        const char* hypothesis;
        const char* reference;
        double rate;
    } cases[] = {
        {"", "", 0},
        {"words", "", 1},
        {"", "one two three four", 1},
        {"a b c d", "b", 3},
        {"Hello, World!", "hello world", 0},
        {"don't", "dont", 2},
        {"the cat sat", "the cat sat down", 0.25},
        {"the dog sat", "the cat sat", 1.0 / 3},
        {"Cafe\u0301", "café", 0},
        {"你好 世界", "你好 世间", 0.5},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(wordErrorRate(QString::fromUtf8(c.hypothesis), QString::fromUtf8(c.reference)), c.rate)
            << c.hypothesis << " | " << c.reference;
}

TEST(TranscriptAccuracyTest, EditDistanceAndCommonSubsequenceOverWordLists)
{
    EXPECT_EQ(wordEditDistance({}, {"a", "b"}), 2);
    EXPECT_EQ(wordEditDistance({"a", "b"}, {}), 2);
    // "b" becomes "x" and "d" is added, two edits.
    EXPECT_EQ(wordEditDistance({"a", "b", "c"}, {"a", "x", "c", "d"}), 2);
    // Words are compared whole, so two words that share letters still cost a single edit.
    EXPECT_EQ(wordEditDistance({"kitten"}, {"sitting"}), 1);
    EXPECT_EQ(longestCommonSubsequenceLength({}, {"a"}), 0);
    // Order counts: "b" and "d" can be kept together, but "a" comes after them in the second list.
    EXPECT_EQ(longestCommonSubsequenceLength({"a", "b", "c", "d"}, {"b", "d", "a"}), 2);
    EXPECT_EQ(longestCommonSubsequenceLength({"a", "b", "c"}, {"a", "b"}), 2);
}

// Returns the original text up to the given number of words, with case and punctuation kept. Here
// an apostrophe does not split a word, so "don't go" is two, but the point in "3.5" does, which
// leaves "3.". A count past the end gives the whole text, while zero, a negative count or a text
// without words gives an empty one.
TEST(TranscriptAccuracyTest, ReferencePrefixKeepsThePunctuationAfterTheLastWord)
{
    const struct {
        const char* text;
        qint64 words;
        const char* prefix;
    } cases[] = {
        {"Hello, world. How are you?", 1, "Hello,"},
        {"Hello, world. How are you?", 2, "Hello, world."},
        {"Hello, world. How are you?", 9, "Hello, world. How are you?"},
        {"Hello, world.", 0, ""},
        {"Hello, world.", -3, ""},
        {"  ... ", 2, ""},
        {"don't go home", 2, "don't go"},
        {"  (quoted) words here", 1, "(quoted)"},
        {"3.5 km", 1, "3."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(referencePrefix(QString::fromUtf8(c.text), c.words), QString::fromUtf8(c.prefix))
            << c.text << " / " << c.words;
}

// Meant for text that is still growing: the reference is cut to as many words as the hypothesis
// has, so words not reached yet are no errors and an empty hypothesis scores 0. In "a wrong"
// against "a long", one of two words is wrong.
TEST(TranscriptAccuracyTest, PrefixWordErrorRateComparesWithAsManyReferenceWords)
{
    EXPECT_DOUBLE_EQ(prefixWordErrorRate("", "a long reference text"), 0);
    EXPECT_DOUBLE_EQ(prefixWordErrorRate("a long", "a long reference text"), 0);
    // "don't" is two normalized words, so the prefix is "don't go": don, t, go.
    EXPECT_DOUBLE_EQ(prefixWordErrorRate("don't", "don't go home"), 1.0 / 3);
    EXPECT_DOUBLE_EQ(prefixWordErrorRate("anything", ""), 1);
    EXPECT_DOUBLE_EQ(prefixWordErrorRate("a wrong", "a long reference text"), 0.5);
}

// The four values are the word, whether it is capitalized, the punctuation after it and whether it
// starts a sentence. An apostrophe is dropped inside the word here, giving "dont". Brackets and
// the dash are not kept as punctuation, and "?!" stays one string. The points in "U.S." end
// sentences like any other, so "troops" counts as a start.
TEST(TranscriptAccuracyTest, FormattingTokensCarryCaseTrailingPunctuationAndSentenceStarts)
{
    using T = FormattingWordToken;
    const struct {
        const char* text;
        QList<T> tokens;
    } cases[] = {
        {"Hi there, Bob! (really) ok.",
            {T{"hi", true, "", true}, T{"there", false, ",", false}, T{"bob", true, "!", false},
                T{"really", false, "", true}, T{"ok", false, ".", false}}},
        {"U.S. troops", {T{"u", true, ".", true}, T{"s", true, ".", true}, T{"troops", false, "", true}}},
        {"3rd Place", {T{"3rd", false, "", true}, T{"place", true, "", false}}},
        {"Don't—stop?! Now", {T{"dont", true, "", true}, T{"stop", false, "?!", false}, T{"now", true, "", true}}},
        {"Élan ⓐ ok", {T{"élan", true, "", true}, T{"ok", false, "", false}}},
        {"", {}},
        {" ... ", {}},
    };
    for (const auto& c : cases) {
        const QList<T> tokens = formattingTokens(QString::fromUtf8(c.text));
        // The sizes must match before both lists are indexed together.
        ASSERT_EQ(tokens.size(), c.tokens.size()) << c.text;
        for (qsizetype i = 0; i < tokens.size(); ++i)
            EXPECT_EQ(tokens[i], c.tokens[i])
                << c.text << " token " << i << ": " << tokens[i].normalizedWord.toStdString() << " ["
                << tokens[i].trailingPunctuation.toStdString() << "]";
    }
}

TEST(TranscriptAccuracyTest, AlignmentPassesOverTheHypothesisOnATie)
{
    // Either "a" or "b" could be paired, but not both, since their order differs. Going from the
    // end, "b" and "a" do not match, and on the tie the hypothesis's "b" is passed over, which
    // leaves "a" to pair.
    const QList<AlignedFormattingTokens> pairs
        = alignFormattingTokens(formattingTokens("a b"), formattingTokens("B a."));
    ASSERT_EQ(pairs.size(), 1);
    EXPECT_EQ(pairs[0].hypothesis.normalizedWord, "a");
    EXPECT_EQ(pairs[0].reference.trailingPunctuation, ".");
    EXPECT_TRUE(alignFormattingTokens({}, formattingTokens("a")).isEmpty());

    const QList<AlignedFormattingTokens> inOrder
        = alignFormattingTokens(formattingTokens("one two three"), formattingTokens("one three"));
    // The pairs come in reading order, and "two" has no partner and appears in none.
    ASSERT_EQ(inOrder.size(), 2);
    EXPECT_EQ(inOrder[0].hypothesis.normalizedWord, "one");
    EXPECT_EQ(inOrder[1].hypothesis.normalizedWord, "three");
}

TEST(TranscriptAccuracyTest, FormattingAccuraciesCompareTheAlignedWords)
{
    // The expected values are punctuation, capitalization and sentence start. Two empty texts
    // agree fully, while texts without a common word score 0. In "hello world!" against "Hello,
    // world.", both marks differ, one of two words has the right case and the one sentence start
    // is wrong: 0, 0.5 and 0.
    const struct {
        const char* hypothesis;
        const char* reference;
        FormattingAccuracies expected;
    } cases[] = {
        {"", "", {1, 1, 1}},
        {"words", "", {0, 0, 0}},
        {"", "Some words.", {0, 0, 0}},
        {"nothing shared", "Other text.", {0, 0, 0}},
        {"Hello, world.", "Hello, world.", {1, 1, 1}},
        // Punctuation strings compare whole; the sentence start is the reference's first word only.
        {"hello world!", "Hello, world.", {0, 0.5, 0}},
        {"Hello world?!", "Hello, world?", {0, 1, 1}},
        // No matched reference word starts a sentence.
        {"cat", "The cat", {1, 1, 1}},
        // The tie passes over the hypothesis's last token: a is compared, b is not.
        {"A b", "b a.", {0, 0, 1}},
    };
    for (const auto& c : cases) {
        const FormattingAccuracies got = formattingAccuracies(c.hypothesis, c.reference);
        EXPECT_DOUBLE_EQ(got.punctuation, c.expected.punctuation) << c.hypothesis << " | " << c.reference;
        EXPECT_DOUBLE_EQ(got.capitalization, c.expected.capitalization) << c.hypothesis << " | " << c.reference;
        EXPECT_DOUBLE_EQ(got.sentenceStartCapitalization, c.expected.sentenceStartCapitalization)
            << c.hypothesis << " | " << c.reference;
    }
}

// Counts repeats and not groups: one for the second "the" and two for the further "cat"s make 3.
// Words are compared normalized, so case and punctuation do not hide a repeat, but a repeated
// phrase is not counted.
TEST(TranscriptAccuracyTest, AdjacentDuplicatesCountRepeatsOfThePreviousWord)
{
    EXPECT_EQ(adjacentDuplicateWordCount("the the cat cat cat"), 3);
    EXPECT_EQ(adjacentDuplicateWordCount("the cat the cat"), 0);
    EXPECT_EQ(adjacentDuplicateWordCount("The, the. THE"), 2);
    EXPECT_EQ(adjacentDuplicateWordCount(""), 0);
}
