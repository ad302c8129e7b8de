/*
 * Checks how a piece of text is fitted to the characters around a caret: whether a space or a line
 * break goes in front, whether the first letter changes case and whether a closing period is
 * added. A table drives short texts through formatForInsertion with a limit of 200, a second test
 * works right at that limit, and the last one calls the caret predicates directly. Text beside the
 * caret may be absent or present but empty, and the inputs keep these two apart.
 */
#include "transcription/SmartTextInsertionFormatter.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::SmartTextInsertionFormatter;

namespace {
// Only a null pointer becomes nullopt; "" becomes a present, empty string. The tables need both
// forms, since a plain QString would blur them.
std::optional<QString> opt(const char* text)
{
    return text ? std::optional(QString::fromUtf8(text)) : std::nullopt;
}
} // namespace

TEST(SmartTextInsertionFormatterTest, FormatsTextForItsSurroundings)
{
    const struct {
        const char* before;
        // Decides on the period: "two words" stays open before "  more text" but closes as "two
        // words." before " \n ", because whitespace alone does not count as following text.
        const char* after;
        const char* text;
        const char* expected;
    } cases[] = {
        {"Hello world.", nullptr, "this is a test", " This is a test."},
        {"I think", "", "Maybe we should go", " maybe we should go."},
        {"the", nullptr, "NASA launched it", " NASA launched it."},
        {"and", nullptr, "I'm here", " i'm here."},
        {"and", nullptr, "I", " I"},
        {"", nullptr, "hello world\n", "Hello world.\n"},
        {nullptr, nullptr, "ok then", "Ok then."},
        // A fresh line is not a new sentence: no prefix, case unchanged, a capital kept.
        {"x\n", nullptr, "hello", "hello"},
        {"x\r", nullptr, "hello", "hello"},
        {"x\n", nullptr, "And then", "And then."},
        {"say", nullptr, "OK", " OK"},
        {"say", nullptr, "what?", " what?"},
        {"say", nullptr, "it works (really)", " it works (really)"},
        {"say", nullptr, "by 50%", " by 50%"},
        {"say", nullptr, "so good 😀", " so good 😀"},
        {"say", "  more text", "two words", " two words"},
        {"say", " \n ", "two words", " two words."},
        {"(", nullptr, "aside", "aside"},
        {"\u201C", nullptr, "quote", "quote"},
        {"a-", nullptr, "b", " b"},
        {"a/", nullptr, "b", " b"},
        {"a)", nullptr, "b", " b"},
        {"word", nullptr, ", then", ", then."},
        {"word", nullptr, ")", ")"},
        {"word", nullptr, "   ", "   "},
        {"Done. ", nullptr, "\"quoted start", "\"Quoted start."},
        {"x", nullptr, "émile said", " émile said."},
        {"End.", nullptr, "ßtraße ok", " SStraße ok."},
        {"anything", "after", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatForInsertion(QString::fromUtf8(c.text), {opt(c.before), opt(c.after)}, 200),
            QString::fromUtf8(c.expected))
            << "before=" << (c.before ? c.before : "<absent>") << " text=" << c.text;
    }
}

TEST(SmartTextInsertionFormatterTest, LongTextOffAFreshLineStartsOnANewLine)
{
    const SmartTextInsertionContext context{QStringLiteral("abc"), std::nullopt};
    // 198 letters + " b" = 200 characters; the period makes 201.
    const QString longer = QString(198, u'a') + QStringLiteral(" b");
    EXPECT_EQ(formatForInsertion(longer, context, 200), u'\n' + longer + u'.');
    const QString exact = QString(197, u'a') + QStringLiteral(" b"); // 200 with the period
    EXPECT_EQ(formatForInsertion(exact, context, 200), u' ' + exact + u'.');
    // The caret already stands on a fresh line here, so the over-long text gets no second line
    // break.
    EXPECT_EQ(formatForInsertion(longer, {QStringLiteral("abc\n"), std::nullopt}, 200), longer + u'.');
    // On a line of its own the text does not go on with the sentence before the caret: its capital stays, where
    // the same text kept on that line continues the sentence.
    const QString sentence = QStringLiteral("And Mr. John Dashwood had then leisure to consider") + QString(160, u'a');
    // The words take 50 characters, so the text has 210, or 211 with its period: over a limit of
    // 200 but under 250.
    EXPECT_EQ(formatForInsertion(sentence, {QStringLiteral("fixture"), std::nullopt}, 200), u'\n' + sentence + u'.');
    EXPECT_EQ(formatForInsertion(sentence, {QStringLiteral("fixture"), std::nullopt}, 250),
        u' ' + sentence.mid(1).prepend(u'a') + u'.');
}

TEST(SmartTextInsertionFormatterTest, CursorPredicates)
{
    EXPECT_TRUE(isCursorAtNewLine(std::nullopt));
    EXPECT_TRUE(isCursorAtNewLine(QString()));
    EXPECT_FALSE(isCursorAtNewLine(QStringLiteral("a\r\n"))); // one character, neither \n nor \r
    EXPECT_FALSE(isCursorAtNewLine(QStringLiteral("a\u2028")));
    // Whitespace alone counts as a new sentence here, yet the trailing-whitespace predicate below
    // rejects "   ", as it also wants a finished sentence before the blanks.
    EXPECT_TRUE(isCursorAtNewSentence(QStringLiteral("  \n")));
    EXPECT_TRUE(isCursorAtNewSentence(QStringLiteral("Really?  ")));
    EXPECT_TRUE(isCursorAtNewSentence(QStringLiteral("好。")));
    EXPECT_FALSE(isCursorAtNewSentence(QStringLiteral("one,")));
    EXPECT_TRUE(isCursorAtNewSentenceWithTrailingWhitespace(QStringLiteral("Done. ")));
    EXPECT_FALSE(isCursorAtNewSentenceWithTrailingWhitespace(QStringLiteral("Done.")));
    EXPECT_FALSE(isCursorAtNewSentenceWithTrailingWhitespace(QStringLiteral("   ")));
    EXPECT_FALSE(isCursorAtNewSentenceWithTrailingWhitespace(std::nullopt));
}
