// What a meeting list row derives from its texts: the speaker chips, their symbols, the summary paragraph and the
// highlighted search phrase.
#include "meetings/MeetingListItemContent.h"
#include "text/TranscriptPreviewSnippetText.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::MeetingListItemContent;

namespace {

// Flattens a row of chips to strings so that it can be compared whole with an expected list. An
// overflow label wins over the symbol, and a chip with neither becomes "?", which no case expects,
// so it fails the comparison.
QStringList meetingChipTexts(const QList<SpeakerChip>& chips)
{
    QStringList texts;
    for (const SpeakerChip& chip : chips)
        texts << (chip.overflowLabel ? *chip.overflowLabel : chip.systemImageName.value_or(QStringLiteral("?")));
    return texts;
}

} // namespace

// At most three speaker chips, and one "+N" for the rest once the participants reach four; the count never goes
// below the names.
TEST(MeetingListItemContentTest, SpeakerChipsShowThreeSpeakersAndTheRestAsOne)
{
    const QStringList five{
        QStringLiteral("Ann"), QStringLiteral("Bo"), QStringLiteral("Cy"), QStringLiteral("Di"), QStringLiteral("Ed")};
    struct Case {
        const char* name;
        QStringList names;
        // Empty when no participant count is known; the number of names then stands in for it.
        std::optional<int> count;
        QStringList chips;
    };
    // The total is the larger of the count and the number of names, and a rest chip needs a total
    // of at least four. Two names of five give 5 - 2 = "+3", while two names of three show no rest
    // although one person is missing. A count of 1 with five names is raised to 5, so three chips
    // and "+2" follow.
    const Case cases[] = {
        {"two names", {QStringLiteral("Ann"), QStringLiteral("Bo")}, std::nullopt,
            {QStringLiteral("a.circle.fill"), QStringLiteral("b.circle.fill")}},
        {"five names", five, std::nullopt,
            {QStringLiteral("a.circle.fill"), QStringLiteral("b.circle.fill"), QStringLiteral("c.circle.fill"),
                QStringLiteral("+2")}},
        {"two names of five", {QStringLiteral("Ann"), QStringLiteral("Bo")}, 5,
            {QStringLiteral("a.circle.fill"), QStringLiteral("b.circle.fill"), QStringLiteral("+3")}},
        {"two names of three", {QStringLiteral("Ann"), QStringLiteral("Bo")}, 3,
            {QStringLiteral("a.circle.fill"), QStringLiteral("b.circle.fill")}},
        {"no names of four", {}, 4, {QStringLiteral("+4")}},
        {"no names of two", {}, 2, {}},
        {"a count below the names", five, 1,
            {QStringLiteral("a.circle.fill"), QStringLiteral("b.circle.fill"), QStringLiteral("c.circle.fill"),
                QStringLiteral("+2")}},
        {"nothing", {}, std::nullopt, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(meetingChipTexts(speakerChips(c.names, c.count)), c.chips) << c.name;

    // The rest chip spells out its number (5 - 3 = 2), and a speaker's chip gives the name.
    const QList<SpeakerChip> chips = speakerChips(five, std::nullopt);
    EXPECT_EQ(chips.last().helpText, QStringLiteral("2 more participants"));
    EXPECT_EQ(chips.first().helpText, QStringLiteral("Ann"));
    EXPECT_EQ(speakerChips({QStringLiteral(" Ann ")}, std::nullopt).first().helpText, QStringLiteral(" Ann "))
        << "the name as given";
}

// A leading letter gives its lower-case symbol, and what has no usable initial falls back to the
// person.
TEST(MeetingListItemContentTest, ChipSymbolsAreTheAvatarInitialOrAPerson)
{
    // A digit counts only as the single-digit number of an unnamed speaker: "Speaker 2" gives 2,
    // but "42" and "Speaker 12" give the person. An emoji or a dash in front is not skipped to
    // reach the letter behind it, so "😀 Joy" does not become j.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Ann"), QStringLiteral("a.circle.fill")},
        {QStringLiteral("  42  "), QStringLiteral("person.circle.fill")},
        {QString(), QStringLiteral("person.circle.fill")},
        {QStringLiteral("Émile"), QStringLiteral("é.circle.fill")},
        {QStringLiteral("😀 Joy"), QStringLiteral("person.circle.fill")},
        {QStringLiteral("-dash"), QStringLiteral("person.circle.fill")},
        // Unnamed speakers apart by their numbers, as on every other avatar.
        {QStringLiteral("Speaker 1"), QStringLiteral("1.circle.fill")},
        {QStringLiteral("Speaker 2"), QStringLiteral("2.circle.fill")},
        {QStringLiteral("Speaker 12"), QStringLiteral("person.circle.fill")},
    };
    for (const auto& [name, symbol] : cases)
        EXPECT_EQ(speakerChipSymbolName(name), symbol) << name.toStdString();
    // A second step after the naming: the accented initial kept above is replaced by the person
    // here, while a plain letter or digit passes through unchanged.
    EXPECT_EQ(drawableSpeakerChipSymbol(QStringLiteral("é.circle.fill")), QStringLiteral("person.circle.fill"));
    EXPECT_EQ(drawableSpeakerChipSymbol(QStringLiteral("z.circle.fill")), QStringLiteral("z.circle.fill"));
    EXPECT_EQ(drawableSpeakerChipSymbol(QStringLiteral("7.circle.fill")), QStringLiteral("7.circle.fill"));
}

// A summary with nothing but white space has no value at all, rather than an empty string, so a
// caller can treat it like a missing one.
TEST(MeetingListItemContentTest, TheSummaryIsOneParagraph)
{
    EXPECT_EQ(normalizedSummary(QStringLiteral(" \n \n ")), std::nullopt);
    EXPECT_EQ(normalizedSummary(std::nullopt), std::nullopt);
    // Two line breaks come out as one space, yet three spaces below come out as two, because a
    // folded pair is not looked at again.
    EXPECT_EQ(normalizedSummary(QStringLiteral("A\n\nB")), QStringLiteral("A B"));
    EXPECT_EQ(normalizedSummary(QStringLiteral("A   B")), QStringLiteral("A  B")) << "one pass: three spaces give two";
}

// The title and summary highlight the trimmed query as one phrase, ignoring case and diacritics; touching matches
// become one range.
TEST(MeetingListItemContentTest, TheSearchPhraseIsHighlightedWherePresent)
{
    using TranscriptPreviewSnippetText::HighlightRange;
    using TranscriptPreviewSnippetText::phraseHighlightRanges;
    // A range is a start and a length. The query is trimmed to four characters, found at 0 and
    // again at 9, after "Plan the ".
    EXPECT_EQ(phraseHighlightRanges(QStringLiteral("Plan the plan"), QStringLiteral(" plan ")),
        (QList<HighlightRange>{{0, 4}, {9, 4}}));
    EXPECT_EQ(phraseHighlightRanges(QStringLiteral("Résumé review"), QStringLiteral("resume")),
        (QList<HighlightRange>{{0, 6}}));
    // The matches at 0 and 2 touch, since the first ends at 0 + 2, so they merge into one range of
    // length 4.
    EXPECT_EQ(phraseHighlightRanges(QStringLiteral("abab"), QStringLiteral("ab")), (QList<HighlightRange>{{0, 4}}));
    EXPECT_TRUE(phraseHighlightRanges(QStringLiteral("Budget review"), QStringLiteral("budget plan")).isEmpty())
        << "the whole phrase, not its words";
    // A blank query trims to nothing and must give no range.
    EXPECT_TRUE(phraseHighlightRanges(QStringLiteral("Budget"), QStringLiteral("   ")).isEmpty());
    EXPECT_EQ(phraseHighlightRanges(QStringLiteral("x one x one x one"), QStringLiteral("ONE")).size(), 3);
    // Markup in the text has to be shown as text, so the parts around the match are escaped and
    // only the span is real markup. Colours are written with alpha first: 51 is hex 33, and opaque
    // black is ff000000.
    EXPECT_EQ(TranscriptPreviewSnippetText::highlightedPhrase(
                  QStringLiteral("<b>plan</b>"), QStringLiteral("plan"), QColor(255, 0, 0, 51), Qt::black),
        QStringLiteral("&lt;b&gt;<span style=\"background-color:#33ff0000;color:#ff000000\">plan</span>&lt;/b&gt;"));
}
