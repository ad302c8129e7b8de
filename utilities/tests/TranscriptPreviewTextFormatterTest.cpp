#include "TranscriptPreviewTextFormatter.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::TranscriptPreviewTextFormatter;

namespace {
// "w000 w001 …": numbered five-character words, so positions are easy to see.
QString words(int from, int count)
{
    QStringList list;
    for (int i = from; i < from + count; ++i)
        list.append(QStringLiteral("w%1").arg(i, 3, 10, QLatin1Char('0')));
    return list.join(u' ');
}
} // namespace

TEST(TranscriptPreviewTextFormatterTest, SearchTermsAreDistinctRunsOfLettersAndDigits)
{
    EXPECT_EQ(normalizedSearchTerms(QStringLiteral("Café, cafe and CAFÉ!")),
        (QStringList{QStringLiteral("Café"), QStringLiteral("and")}));
    EXPECT_EQ(normalizedSearchTerms(QStringLiteral("  ?!  ")), QStringList{QStringLiteral("?!")});
    EXPECT_EQ(normalizedSearchTerms(QStringLiteral(" \n ")), QStringList{});
    EXPECT_EQ(normalizedSearchTerms(QStringLiteral("v2.0-beta")),
        (QStringList{QStringLiteral("v2"), QStringLiteral("0"), QStringLiteral("beta")}));
}

TEST(TranscriptPreviewTextFormatterTest, ShortOrEmptyTextComesBackWhole)
{
    EXPECT_EQ(makeCompactPreview({}, QStringLiteral("x"), std::nullopt, 220), TranscriptPreviewPresentation{});
    // Markdown and line breaks go; a short text is whole even without a match.
    EXPECT_EQ(makeCompactPreview(QStringLiteral("# Notes\n\nSee **this** [link](http://x.y)\nnow"),
                  QStringLiteral("absent"), std::nullopt, 10),
        (TranscriptPreviewPresentation{QStringLiteral("Notes See this link now"), false, false}));
}

TEST(TranscriptPreviewTextFormatterTest, WindowFollowsTheEarliestMatch)
{
    const QString text = words(0, 100); // 499 characters
    const struct {
        const char* name;
        QString search;
        int length;
        QString expected;
    } cases[] = {
        // No match: the first 80 characters, widened to the end of the word.
        {"no match", QStringLiteral("zzz"), 20, words(0, 16) + QStringLiteral(" ...")},
        // Match at w050 (character 250): the window starts 26 before it, on the
        // space ahead of w045, and ends on the space after w060.
        {"middle", QStringLiteral("W050"), 80, QStringLiteral("... ") + words(45, 16) + QStringLiteral(" ...")},
        // Near the end: the window ends at the end of the text.
        {"end", QStringLiteral("w098"), 80, QStringLiteral("... ") + words(84, 16)},
        // Two terms: the earlier position wins, not the earlier term.
        {"earliest", QStringLiteral("w060 w010"), 80, QStringLiteral("... ") + words(5, 16) + QStringLiteral(" ...")},
        // With 83 the window [223, 306) cuts w044 and w061: both widen to whole words.
        {"widened", QStringLiteral("w050"), 83, QStringLiteral("... ") + words(44, 18) + QStringLiteral(" ...")},
    };
    for (const auto& c : cases) {
        const auto preview = makeCompactPreview(text, c.search, std::nullopt, c.length);
        EXPECT_EQ(preview.text, c.expected) << c.name;
        EXPECT_EQ(preview.isTrimmedLeading, c.expected.startsWith(QStringLiteral("... "))) << c.name;
        EXPECT_EQ(preview.isTrimmedTrailing, c.expected.endsWith(QStringLiteral(" ..."))) << c.name;
    }
}

TEST(TranscriptPreviewTextFormatterTest, MatchLongerThanTheWindowEndsAtTheMatchEnd)
{
    const QString longWord = QString(200, u'x') + QStringLiteral("yz");
    const QString text = words(0, 20) + u' ' + longWord + u' ' + words(20, 20);
    const auto preview = makeCompactPreview(text, longWord, std::nullopt, 80);
    // The window [match end − 80, match end) lies inside the long word; widening
    // takes the whole word.
    EXPECT_EQ(preview.text, QStringLiteral("... ") + longWord + QStringLiteral(" ..."));
}

TEST(TranscriptPreviewTextFormatterTest, MatchingIgnoresCaseAndDiacriticsAndCountsCharacters)
{
    // "é" written decomposed is one character; the flag emoji is one character.
    const QString text = QStringLiteral("🇫🇷 ").repeated(60) + QStringLiteral("the Cafe\u0301 opened ") + words(0, 30);
    const auto preview = makeCompactPreview(text, QStringLiteral("café"), std::nullopt, 80);
    EXPECT_TRUE(preview.isTrimmedLeading);
    EXPECT_TRUE(preview.text.contains(QStringLiteral("Cafe\u0301 opened")));
    // 26 characters before the match: eleven flags with their spaces, then "the ".
    EXPECT_TRUE(
        preview.text.startsWith(QStringLiteral("... ") + QStringLiteral("🇫🇷 ").repeated(11) + QStringLiteral("the")));
}

TEST(TranscriptPreviewTextFormatterTest, ContextIsUsedOnlyWhenItHoldsATerm)
{
    const QString source = words(0, 100);
    EXPECT_EQ(makeCompactPreview(source, QStringLiteral("w001"), QStringLiteral("a passage about w001"), 80).text,
        QStringLiteral("a passage about w001"));
    EXPECT_EQ(makeCompactPreview(
                  QStringLiteral("short source"), QStringLiteral("w001"), QStringLiteral("unrelated passage"), 80)
                  .text,
        QStringLiteral("short source"));
    EXPECT_EQ(makeCompactPreview({}, QStringLiteral("w001"), QStringLiteral("unrelated passage"), 80).text,
        QStringLiteral("unrelated passage"));
}
