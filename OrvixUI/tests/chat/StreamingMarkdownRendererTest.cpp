/*
 * Checks how a growing Markdown answer is split into a stable part and a tail whose meaning may
 * still change. An update keeps the stable part if the new text still begins with it and otherwise
 * starts over; it then moves the boundary on by one step at most, or to the end of the text if the
 * update is final. The tests go from single updates of a fresh renderer through sequences on one
 * renderer to random growth, where the boundary is compared with the static search function.
 */
#include "chat/StreamingMarkdownRenderer.h"

#include "UnicodeText.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringList>

using namespace orvix;

namespace {

struct SplitCase {
    const char* name;
    QString text;
    QString stable;
    // In the cases below this is true exactly where the stable part ends with a line break.
    bool paragraphSpacing;
};

// Uses a new renderer for each text, so a case shows the first boundary only and owes nothing to
// earlier updates.
StreamingMarkdownRenderer renderedOnce(const QString& text)
{
    StreamingMarkdownRenderer renderer;
    renderer.update(text, false);
    return renderer;
}

} // namespace

TEST(StreamingMarkdownRendererTest, SplitsOneUpdateAtTheFirstSafeBoundary)
{
    // Text is held back while later characters could change its meaning: after "see [1]" a ( could
    // still make a link, and an open ** could still be closed. Where one update brings several
    // boundaries, only the first is taken, so three ended lines a, b and c leave just the first
    // one stable.
    const QList<SplitCase> cases{
        {"empty", "", "", false},
        {"plain text without a line break", "Hello world", "", false},
        {"a line ended", "Hello world\n", "Hello world\n", true},
        {"closed bold", "Hello **bold** and more", "Hello **bold**", false},
        {"open bold", "Hello **wor", "", false},
        {"open fence", "```swift\nlet a = 1\n\nlet b = 2\n", "", false},
        {"closed fence", "```\ncode\n```\nafter", "```\ncode\n```\n", true},
        {"three lines in one update", "a\nb\nc\n", "a\n", true},
        {"link with an intraword underscore", "[link](docs/a_b) tail", "[link](docs/a_b)", false},
        {"bracket at the end", "see [1]", "", false},
        {"line break right after a bracket", "see [1]\nmore\n", "see [1]\nmore\n", true},
        {"an open tag holds everything back", "a<b\nc\nd **x** y\n", "", false},
        {"a lone less-than", "a < b\n", "a < b\n", true},
        {"a bullet", "* item\nnext", "* item\n", true},
        {"an indented bullet is emphasis", "  * item\nnext\n", "", false},
        {"snake case", "snake_case_name\n", "snake_case_name\n", true},
        {"blank line counts as one boundary", "para\n\nnext", "para\n\n", true},
        {"carriage return and line feed", "one\r\ntwo", "one\r\n", true},
        {"two CRLF in a row", "one\r\n\r\ntwo", "one\r\n\r\n", true},
        {"inline code", "use `a*b` here", "use `a*b`", false},
        {"inline code with a longer run inside", "x ``a`b`` y", "x ``a`b``", false},
        {"strikethrough", "~~gone~~ rest", "~~gone~~", false},
        {"combining mark after a letter", "cafe\u0301 **ok** more", "cafe\u0301 **ok**", false},
        {"rule of stars stays open", "***\ntext\n", "", false},
        {"heading and list", "# Title\n- one\n- two", "# Title\n", true},
    };
    for (const SplitCase& c : cases) {
        const StreamingMarkdownRenderer renderer = renderedOnce(c.text);
        EXPECT_EQ(renderer.stableMarkdown, c.stable) << c.name;
        EXPECT_EQ(renderer.stableMarkdown + renderer.unstableTail, c.text) << c.name;
        EXPECT_EQ(renderer.needsParagraphSpacing, c.paragraphSpacing) << c.name;
        // The length counts graphemes, not QString's 16-bit units: in the case with the combining
        // accent, the stable part has 11 graphemes but 12 units.
        EXPECT_EQ(renderer.stableLength, unicode::graphemes(c.stable).size()) << c.name;
        EXPECT_EQ(renderer.lastText, c.text) << c.name;
    }
}

TEST(StreamingMarkdownRendererTest, AdvancesALineAtATimeAndFinalMakesAllStable)
{
    StreamingMarkdownRenderer renderer;
    renderer.update("a\nb\nc\n", false);
    EXPECT_EQ(renderer.stableMarkdown, "a\n");
    // A copy of the whole state to compare with. The repeated text must not advance the boundary,
    // although a second ended line is there to be taken.
    const StreamingMarkdownRenderer afterFirst = renderer;
    renderer.update("a\nb\nc\n", false);
    EXPECT_EQ(renderer, afterFirst) << "an unchanged text changes nothing";
    // One more character makes the text a new one, so the boundary moves on, but by one line only:
    // the line with c has ended too and stays in the tail.
    renderer.update("a\nb\nc\nd", false);
    EXPECT_EQ(renderer.stableMarkdown, "a\nb\n");
    EXPECT_EQ(renderer.unstableTail, "c\nd");

    // Finality is tested before the unchanged text.
    renderer.update("a\nb\nc\nd", true);
    // The final update repeats the previous text. If the test for unchanged text came first, c and
    // d would remain in the tail.
    EXPECT_EQ(renderer.stableMarkdown, "a\nb\nc\nd");
    EXPECT_TRUE(renderer.unstableTail.isEmpty());
    EXPECT_FALSE(renderer.needsParagraphSpacing);
    EXPECT_EQ(renderer.stableLength, 7);
}

TEST(StreamingMarkdownRendererTest, AReplacedTextStartsOverAndAShorterOneKeepsThePrefix)
{
    StreamingMarkdownRenderer renderer;
    renderer.update("first line\nsecond", false);
    ASSERT_EQ(renderer.stableMarkdown, "first line\n");

    renderer.update("first line\nsec", false);
    EXPECT_EQ(renderer.stableMarkdown, "first line\n") << "still begins with the prefix";
    EXPECT_EQ(renderer.unstableTail, "sec");

    renderer.update("Other **text", false);
    // The text no longer begins with the old stable part, so that part is given up; the new text
    // has an open ** and offers no boundary yet.
    EXPECT_TRUE(renderer.stableMarkdown.isEmpty());
    EXPECT_EQ(renderer.stableLength, 0);
    EXPECT_FALSE(renderer.needsParagraphSpacing);
    EXPECT_EQ(renderer.unstableTail, "Other **text");

    renderer.update("Other **text**\n", false);
    // The closing ** ends the hold, and the line break right behind it is taken along in the same
    // step.
    EXPECT_EQ(renderer.stableMarkdown, "Other **text**\n");
}

// Growth by random pieces of a Markdown answer: the stable part stays a prefix and only grows, with the tail it
// makes the text, every stable part is one that a scan from the start finds, and the final update makes all of
// it stable.
TEST(StreamingMarkdownRendererTest, RandomGrowthKeepsAGrowingPrefixThatAFullScanAgreesWith)
{
    // Mixes constructs that hold a boundary back or are awkward to cut: emphasis, code, links, a
    // fence, a table, CRLF, a combining accent, and lone marks as in snake_case_names and 3*4.
    const QString answer = QStringLiteral(
        "# Summary\n\nThe team **agreed** on _three_ points:\n\n- ship `v2` on *Friday*\n- see [the notes](https://"
        "example.org/a_b) and ~~old~~ plan\n\n```cpp\nint main() { return 0; }\n```\n\n| a | b |\n|---|---|\n| 1 | 2 "
        "|\n"
        "Caf\u00e9 and cafe\u0301 <br> done\r\nLast words with snake_case_names and 3*4=12.\n");
    // A fixed seed makes a failure repeatable; the generator runs on through the rounds, so each
    // round draws its own cuts.
    QRandomGenerator random(6800);
    for (int round = 0; round < 40; ++round) {
        StreamingMarkdownRenderer renderer;
        QString text;
        QString previousStable;
        while (text.size() < answer.size()) {
            // The upper bound is exclusive, so a piece is 1 to 23 units long; it may end inside a
            // mark, within a CRLF or between a letter and its accent.
            const int piece = int(random.bounded(1, 24));
            text = answer.left(std::min<qsizetype>(answer.size(), text.size() + piece));
            const qsizetype start = renderer.stableLength;
            renderer.update(text, false);
            ASSERT_TRUE(text.startsWith(renderer.stableMarkdown)) << round;
            ASSERT_TRUE(renderer.stableMarkdown.startsWith(previousStable)) << round;
            ASSERT_EQ(renderer.stableMarkdown + renderer.unstableTail, text) << round;
            // The search starts from the length before the update, and max keeps the expected
            // length from going back when it finds nothing further on.
            ASSERT_EQ(
                renderer.stableLength, std::max(start, StreamingMarkdownRenderer::findStableBoundary(text, start)))
                << round;
            previousStable = renderer.stableMarkdown;
        }
        renderer.update(text, true);
        EXPECT_EQ(renderer.stableMarkdown, answer);
        EXPECT_TRUE(renderer.unstableTail.isEmpty());
    }
}
