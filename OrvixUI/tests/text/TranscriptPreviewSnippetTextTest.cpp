/*
 * Checks how the words of a query are found in an excerpt and how the hits are marked for display.
 * Each word is searched on its own, ignoring case and accents, and hits that touch or overlap
 * become one range. The later tests follow such hits into styled markup and through the formatter,
 * which first cuts a long source down to an excerpt.
 */
#include "text/TranscriptPreviewSnippetText.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace orvix;
using HighlightRange = TranscriptPreviewSnippetText::HighlightRange;

namespace {

// The highlighted runs as text, so a failure shows which letters were marked.
QStringList snippetRuns(const QString& excerpt, const QString& query)
{
    QStringList runs;
    // The runs keep the order in which the ranges are returned, so the comparison covers order as
    // well as content.
    for (const HighlightRange& range : TranscriptPreviewSnippetText::highlightRanges(excerpt, query))
        runs << excerpt.mid(range.start, range.length);
    return runs;
}

} // namespace

TEST(TranscriptPreviewSnippetTextTest, FindsMergesAndKeepsOffsetsIntoTheExcerpt)
{
    struct Case {
        const char* name;
        const char* excerpt;
        const char* query;
        QStringList runs;
    };
    // In "xaaaay" the hits for "aa" start at 1 and 3 and touch, giving one run of four letters.
    // "stand" covers 0 to 4 and "tandu" 1 to 5 of "standup", which merge into "standu". Runs
    // follow the text, not the query: "two one" still yields "one" first.
    const Case cases[] = {
        {"empty query", "Caf\u00e9 at noon", "", {}},
        {"empty excerpt", "", "cafe", {}},
        {"diacritics and case fold", "We met at the Caf\u00e9 and the CAFE.", "cafe",
            {QStringLiteral("Caf\u00e9"), QStringLiteral("CAFE")}},
        {"repeated term, non-overlapping then merged", "xaaaay", "aa", {QStringLiteral("aaaa")}},
        {"two touching terms", "sunflower field", "sun flower", {QStringLiteral("sunflower")}},
        {"two overlapping terms", "standup meeting", "stand tandu", {QStringLiteral("standu")}},
        {"every occurrence of each word", "one two one two", "two one",
            {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("one"), QStringLiteral("two")}},
        {"separate words stay separate", "red and blue and red", "red", {QStringLiteral("red"), QStringLiteral("red")}},
        {"markers stay plain", "... middle of it ...", "it", {QStringLiteral("it")}},
        {"no match", "nothing here", "absent", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(snippetRuns(QString::fromUtf8(c.excerpt), QString::fromUtf8(c.query)), c.runs);
    }
    // Offsets count UTF-16 units of the original text, also after a character outside the basic plane.
    const QString withEmoji = QStringLiteral("\U0001F600 caf\u00e9");
    // The emoji takes two units and the space one, so the word starts at 3.
    EXPECT_EQ(TranscriptPreviewSnippetText::highlightRanges(withEmoji, QStringLiteral("cafe")),
        (QList<HighlightRange>{{3, 4}}));
}

TEST(TranscriptPreviewSnippetTextTest, MarkupInTheTranscriptShowsLiterally)
{
    const QString styled = TranscriptPreviewSnippetText::highlightedSnippet(
        QStringLiteral("say <b>bold</b> & more"), QStringLiteral("bold"), QColor(255, 0, 0, 51), QColor(Qt::black));
    // The transcript's own tags are escaped and only the added span is live. Colours are written
    // alpha first: 51 is hexadecimal 33.
    EXPECT_EQ(styled,
        QStringLiteral("say &lt;b&gt;<span style=\"background-color:#33ff0000;color:#ff000000\">bold</span>&lt;/b&gt; "
                       "&amp; more"));
    // Without a query there is no span, but escaping still applies.
    EXPECT_EQ(TranscriptPreviewSnippetText::highlightedSnippet(
                  QStringLiteral("<i>x</i>"), QString(), QColor(Qt::red), QColor(Qt::black)),
        QStringLiteral("&lt;i&gt;x&lt;/i&gt;"));
}

TEST(TranscriptPreviewSnippetTextTest, FormatterExcerptsAroundTheMatch)
{
    // Twenty sentences of 15 characters put "budget" 304 characters in, so an excerpt around it
    // has to leave out the beginning, which the leading dots show.
    const QString source = QStringLiteral("Opening words. ").repeated(20) + QStringLiteral("The budget was agreed.");
    const QString styled = SnippetTextFormatter().styledSnippet(
        source, QStringLiteral("budget"), QString(), 80, QColor(0, 0, 255, 51), QColor(Qt::black));
    EXPECT_TRUE(styled.startsWith(QStringLiteral("... "))) << styled.toStdString();
    EXPECT_TRUE(styled.contains(QStringLiteral(">budget</span>"))) << styled.toStdString();
}
