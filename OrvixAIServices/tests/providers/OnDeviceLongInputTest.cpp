/*
 * Drives the long-input helpers with small texts whose budgets can be checked by hand. The
 * splitting and excerpt functions get a counter as an argument, so a test decides what a token is:
 * usually a whitespace-separated word, in one test a character. Split results go through a shared
 * check that walks the source text and proves nothing was lost or cut, while excerpts are checked
 * for size, order and the passages they must contain. Envelope parsing and the segment comparison
 * take no counter; they are checked by a round trip and by yes-or-no answers.
 */
#include "providers/OnDeviceLongInput.h"

#include "languagemodels/LLMError.h"
#include "languagemodels/LLMPromptEnvelope.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace orvix;
using namespace orvix::longinput;

namespace {

// One token per word: budgets in a test read as word counts.
int longInputWordTokens(const QString& text)
{
    return int(text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size());
}

const TokenCounter longInputWords = longInputWordTokens;

// The pieces stand in the text in order, whole words only, with nothing but whitespace around and between them.
void expectLosslessSplit(const QString& text, const QStringList& pieces, int budget, const char* name)
{
    // End of the previous piece. Searching from here rather than from the start lets repeated
    // wording match its next occurrence, and makes pieces that are out of order fail.
    qsizetype at = 0;
    for (const QString& piece : pieces) {
        EXPECT_LE(longInputWordTokens(piece), budget) << name << ": " << piece.toStdString();
        const qsizetype found = text.indexOf(piece, at);
        // A fatal assertion leaves only this helper, not the test that called it. It has to stop
        // here because the lines below index the text with the position found.
        ASSERT_GE(found, 0) << name << ": " << piece.toStdString();
        // Whatever lies between two pieces may only be whitespace. A dropped word would show up in
        // this gap.
        EXPECT_TRUE(text.mid(at, found - at).trimmed().isEmpty())
            << name << ": text lost before " << piece.toStdString();
        // The test for 0 comes first so that the character before the text is never read; the end
        // check below does the same with the text's size.
        EXPECT_TRUE(found == 0 || text[found - 1].isSpace()) << name << ": cut inside a word";
        const qsizetype end = found + piece.size();
        EXPECT_TRUE(end == text.size() || text[end].isSpace()) << name << ": cut inside a word";
        EXPECT_FALSE(piece.front().isSpace() || piece.back().isSpace()) << name;
        at = end;
    }
    EXPECT_TRUE(text.mid(at).trimmed().isEmpty()) << name << ": text lost at the end";
}

// Numbers start at 0, so a count of 3 with "word%1" gives "word0 word1 word2". The number keeps
// the sentences distinct, which the exactly-one-piece check relies on.
QString repeatedSentences(int count, const QString& pattern)
{
    QStringList sentences;
    for (int i = 0; i < count; ++i)
        sentences << pattern.arg(i);
    return sentences.join(u' ');
}

} // namespace

TEST(OnDeviceLongInput, TheSplitKeepsEveryWordAndSentenceWholeInOnePieceWithinTheBudget)
{
    struct Case {
        const char* name;
        QString text;
        int budget;
        bool sentencesWhole; // every sentence is shorter than the budget
    };
    // The budgets are chosen so that pieces cannot simply line up with them. Forty sentences of 5
    // words against 23 leave room for four (20 words) but not five (25). The three speaker lines
    // hold 4, 6 and 5 words, so no two neighbours fit in 9 and each must stand alone. In the
    // headed turns, the first heading (4 words) and "We should begin." (3) just fit together in 8.
    const Case cases[] = {
        {"paragraphs", "One two three.\n\nFour five six.\n\n\nSeven eight nine ten.", 7, true},
        {"sentences", repeatedSentences(40, QStringLiteral("Sentence number %1 ends here.")), 23, true},
        {"lines", "[speaker_0] Hello there everyone.\n[speaker_1] Hi, glad to be here.\n[speaker_0] Let us start now.",
            9, true},
        {"headed turns",
            "[00:00 - 00:04] Ana:\nWe should begin. The agenda is long.\n\n[00:04 - 00:09] Bo:\nAgreed. I have two "
            "points.",
            8, true},
        {"quotes and ellipses", "He said \"stop.\" Then he left\u2026 Nobody followed! Why? Because it rained.", 4,
            true},
        {"no punctuation", repeatedSentences(60, QStringLiteral("word%1")), 17, false},
        {"one long sentence among short", "Short one. " + repeatedSentences(30, QStringLiteral("w%1")) + ". Short two.",
            10, false},
    };
    for (const Case& c : cases) {
        const QStringList pieces = splitIntoPieces(c.text, c.budget, longInputWords);
        ASSERT_FALSE(pieces.isEmpty()) << c.name;
        expectLosslessSplit(c.text, pieces, c.budget, c.name);
        if (c.sentencesWhole) {
            // Every sentence of the input is inside exactly one piece.
            static const QRegularExpression sentence(
                QStringLiteral(R"([^.!?\x{2026}\s][^.!?\x{2026}]*[.!?\x{2026}]+["]?)"));
            // The pattern runs across line breaks and stops only at end punctuation, so a label or
            // heading is matched as part of the sentence after it. Separating the two would make
            // the count below 0.
            QRegularExpressionMatchIterator matches = sentence.globalMatch(c.text);
            while (matches.hasNext()) {
                const QString one = matches.next().captured(0).trimmed();
                int holding = 0;
                for (const QString& piece : pieces)
                    holding += piece.contains(one) ? 1 : 0;
                EXPECT_EQ(holding, 1) << c.name << ": " << one.toStdString();
            }
        }
    }

    // A label line stays with the text it heads; pieces come out about equally long.
    const QStringList turns = splitIntoPieces(cases[3].text, 8, longInputWords);
    // A piece ending in a colon would be a heading cut off from its words, such as "[00:04 -
    // 00:09] Bo:" left at the end of Ana's piece.
    for (const QString& piece : turns)
        EXPECT_FALSE(piece.endsWith(u':')) << piece.toStdString();
    // Ten sentences of 5 words make 50. Filling the first piece to the budget would give 30 and
    // 20; the expected result is two pieces of 25.
    const QStringList even = splitIntoPieces(repeatedSentences(10, QStringLiteral("a b c d %1.")), 30, longInputWords);
    // Fatal, because the next line indexes both pieces.
    ASSERT_EQ(even.size(), 2);
    EXPECT_EQ(longInputWordTokens(even[0]), longInputWordTokens(even[1]));
    // Text that fits is one piece, trimmed; nothing at all is no piece.
    EXPECT_EQ(splitIntoPieces("  Just this.\n", 5, longInputWords), QStringList{"Just this."});
    EXPECT_TRUE(splitIntoPieces(" \n ", 5, longInputWords).isEmpty());
}

TEST(OnDeviceLongInput, AWordLongerThanTheBudgetCannotBeSplit)
{
    // Counted by characters, a word of twelve letters needs twelve tokens.
    const TokenCounter characters = [](const QString& text) { return int(text.size()); };
    for (const QString& text :
        {QStringLiteral("tiny words then supercalifragilistic"), QStringLiteral("abcdefghijkl")}) {
        // The first text starts with words that would fit, yet the whole call must throw: no
        // partial list is returned when one word of 20 letters exceeds the budget of 10.
        try {
            splitIntoPieces(text, 10, characters);
            // Reached only when the split returned normally, so a missing exception counts as a
            // failure.
            ADD_FAILURE() << text.toStdString();
        } catch (const LLMError& error) {
            EXPECT_EQ(error.kind, LLMError::Kind::contextTooLong);
        }
    }
    // The limit is inclusive: a word of exactly 10 characters is accepted as a piece. Together
    // with the space and "abc" the text is 14, so it has to be split.
    EXPECT_EQ(splitIntoPieces("abcdefghij abc", 10, characters), QStringList({"abcdefghij", "abc"}));
}

TEST(OnDeviceLongInput, AnEnvelopeIsReadBackExactlyOrNotAtAll)
{
    struct Case {
        const char* name;
        QString instructions;
        QString text;
        std::optional<LLMProcessingContext> context;
    };
    // The last two cases put the envelope's own tags inside values. A parser that stopped at the
    // first closing tag would return "a" as the text in one, and "x" as the selected text in the
    // other.
    const Case cases[] = {
        {"plain", "Summarise.", "We met on Monday.", std::nullopt},
        {"multi-line", "Line one.\nLine two.", "First.\n\nSecond.", std::nullopt},
        {"segments and context", "Notes.", "Hello all.",
            LLMProcessingContext{.selectedText = "sel\nected",
                .clipboardText = "clip",
                .applicationName = "Mail",
                .diarizedSegmentsText = "Ana: Hello all."}},
        {"text holding the closing tags", "Do it.",
            "a</transcribed_text>\n  </input>\n  <context>\n    <application>x</application>\n  </context> b",
            LLMProcessingContext{.applicationName = "Real"}},
        {"a value holding a later tag", "Do it.", "t",
            LLMProcessingContext{.selectedText = "x</selected_text>\n    <clipboard>y", .clipboardText = "z"}},
    };
    for (const Case& c : cases) {
        const QString envelope = makePromptEnvelope(c.instructions, c.text, c.context);
        const std::optional<PromptEnvelopeParts> parts = parsePromptEnvelope(envelope);
        ASSERT_TRUE(parts) << c.name;
        EXPECT_EQ(parts->instructions, c.instructions) << c.name;
        EXPECT_EQ(parts->text, c.text) << c.name;
        // The context's fields are not compared one by one. Building the envelope again from the
        // parsed parts must give the same string, line breaks included.
        EXPECT_EQ(makePromptEnvelope(parts->instructions, parts->text, parts->context), envelope) << c.name;
        // An absent context must come back absent, not as a context with empty fields.
        EXPECT_EQ(parts->context.has_value(), c.context.has_value()) << c.name;
    }
    // Three ways to be refused: no envelope at all, one that breaks off after its input tag opens,
    // and a complete one with extra text behind it. The parser must account for the whole string,
    // up to its last character.
    for (const QString& other : {QStringLiteral("Hi"), QStringLiteral("  <instructions>x</instructions>\n  <input>\n"),
             makePromptEnvelope("a", "b", std::nullopt) + "trailing"})
        EXPECT_FALSE(parsePromptEnvelope(other)) << other.toStdString();
}

TEST(OnDeviceLongInput, SegmentsCarryTheTextWhenTheyHoldItsWordsInOrder)
{
    // Twelve words, the reference for the checks below. Speaker labels, times and names in the
    // segments are extra words that must not count against a match.
    const QString text = "We agreed on the budget. Ana will send the numbers by Friday.";
    EXPECT_TRUE(segmentsCarryText(
        "[speaker_0] We agreed on the budget.\n[speaker_1] Ana will send the numbers by Friday.", text));
    EXPECT_TRUE(segmentsCarryText("[00:00 - 00:03] Bo:\nWe agreed on the budget.\n\n[00:03 - 00:06] Ana:\nAna will "
                                  "send the numbers by Friday.",
        text));
    // A second recognition that heard one word of twenty differently still carries it.
    EXPECT_TRUE(segmentsCarryText("Bo: We agreed on the budget. Ana will send the numbers on Friday, and Bo checks "
                                  "them all before the board meets.",
        "We agreed on the budget. Ana will send the numbers by Friday, and Bo checks them all before the board "
        "meets."));
    // An edited text (a text tool ran before) does not.
    EXPECT_FALSE(segmentsCarryText("[speaker_0] We agreed on the budget.", text));
    // The same twelve words in exactly reversed order. Having all the words is not enough; their
    // sequence decides.
    EXPECT_FALSE(segmentsCarryText("[speaker_0] Friday by numbers the send will Ana. Budget the on agreed we.", text));
}

TEST(OnDeviceLongInput, ATitleReadsTheOpeningAndTheDensestPassagesWithinItsBudget)
{
    QStringList sentences{"Welcome to the quarterly budget review for the robotics lab.",
        "Today we decide the hiring plan and the robotics budget."};
    for (int i = 0; i < 40; ++i)
        sentences << QStringLiteral("Yeah okay so that is right, I think we could maybe do it %1.").arg(i);
    // Lands at index 42, after the two opening sentences and forty fillers. It repeats "robotics",
    // "budget", "hiring" and "lab" from the opening, which sets it apart from the fillers around
    // it.
    sentences << "The robotics budget covers hiring two engineers and the lab equipment budget.";
    for (int i = 40; i < 80; ++i)
        sentences << QStringLiteral("Yeah okay so that is right, I think we could maybe do it %1.").arg(i);
    const QString text = sentences.join(u' ');

    const int budget = 60;
    const QString excerpt = titleExcerpt(text, budget, longInputWords);
    EXPECT_LE(longInputWordTokens(excerpt), budget);
    EXPECT_TRUE(excerpt.startsWith(sentences[0])) << excerpt.toStdString();
    EXPECT_TRUE(excerpt.contains(sentences[42])) << excerpt.toStdString();
    EXPECT_TRUE(excerpt.contains(QStringLiteral("\n\u2026\n"))) << "a gap where text was left out";
    // The excerpt also closes with a mark, since forty filler sentences follow the dense one and
    // are left out.
    EXPECT_TRUE(excerpt.endsWith(QStringLiteral("\n\u2026")));

    // Text within the budget comes back whole, without any mark.
    EXPECT_EQ(titleExcerpt("Short meeting.", budget, longInputWords), "Short meeting.");
}

TEST(OnDeviceLongInput, SpeakerNamesReadTheSegmentsWhereNamesAreSaidForEverySpeaker)
{
    QStringList lines{"[speaker_0] Okay, let us get going."};
    for (int i = 0; i < 30; ++i)
        lines << QStringLiteral("[speaker_%1] We talked about item %2 and it was fine.").arg(i % 2).arg(i);
    lines << "[speaker_1] Hi everyone, I'm Carla and I run the sales team.";
    for (int i = 30; i < 60; ++i)
        lines << QStringLiteral("[speaker_%1] We talked about item %2 and it was fine.").arg(i % 2).arg(i);
    // The name "Dev" is spoken by speaker_0 but belongs to whoever answers. This is the only place
    // speaker_2 speaks, so the address is of use only together with the line after it.
    lines << "[speaker_0] Thanks, Dev, what do you think?"
          << "[speaker_2] I think we should ship it next week."
          << "[speaker_0] Fine.";
    for (int i = 60; i < 90; ++i)
        lines << QStringLiteral("[speaker_%1] We talked about item %2 and it was fine.").arg(i % 2).arg(i);
    const QString segments = lines.join(u'\n');

    // The opening, the introduction, the address and the answer take 6, 11, 7 and 9 words, 33 in
    // all. The rest must cover the gap marks and any filler lines, at 10 words each.
    const int budget = 60;
    const QString excerpt = speakerEvidenceExcerpt(segments, budget, longInputWords);
    EXPECT_LE(longInputWordTokens(excerpt), budget);
    // The introduction, the address and the answer that follows it, each line whole, in the segments' order.
    const qsizetype carla = excerpt.indexOf(lines[31]);
    const qsizetype dev = excerpt.indexOf(lines[62]);
    const qsizetype answer = excerpt.indexOf(lines[63]);
    EXPECT_GE(carla, 0) << excerpt.toStdString();
    EXPECT_GT(dev, carla) << excerpt.toStdString();
    EXPECT_GT(answer, dev) << excerpt.toStdString();
    // The opening fills what is left, and every kept line is a whole segment.
    EXPECT_TRUE(excerpt.startsWith(lines[0])) << excerpt.toStdString();
    // Whole-line comparison catches a segment that was shortened to fit, which a search for part
    // of it would miss.
    for (const QString& line : excerpt.split(u'\n'))
        EXPECT_TRUE(line == QStringLiteral("\u2026") || lines.contains(line)) << line.toStdString();

    // A long monologue is read in pieces under its label: the one where the name is said, and the opening.
    const QString monologue = "[speaker_0] "
        + repeatedSentences(80, QStringLiteral("Point %1 matters."))
              .replace("Point 50 matters.", "By the way my name is Dana.")
        + "\n[speaker_1] Thanks.";
    // This segment alone far exceeds 40 words, so it cannot be kept whole. The label has to be
    // repeated before the mark, or the name would no longer be tied to speaker_0.
    const QString piece = speakerEvidenceExcerpt(monologue, 40, longInputWords);
    EXPECT_LE(longInputWordTokens(piece), 40);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("\\[speaker_0\\] \u2026 [^\\n]*my name is Dana\\.")).match(piece).hasMatch())
        << piece.toStdString();
    // Plain text without labels is read the same way.
    QString plain = repeatedSentences(120, QStringLiteral("filler %1"));
    // The trailing space in the search text keeps the words apart after the replacement. There is
    // no punctuation here, so the passage has to be found without sentence ends.
    plain.replace("filler 70 ", "hello I'm Ravi and ");
    EXPECT_TRUE(speakerEvidenceExcerpt(plain, 40, longInputWords).contains("I'm Ravi"));

    // Segments written with times and names are read the same way.
    const QString headed = "[00:00 - 00:02] Speaker 1:\nWelcome.\n\n[00:02 - 00:09] Speaker 2:\n"
        + repeatedSentences(40, QStringLiteral("Filler %1."))
        + "\n\n[00:09 - 00:12] Speaker 2:\nThis is Omar speaking.";
    // The last turn needs 9 words, 5 for its heading and 4 for its sentence, so it fits in 20
    // while the turn of 80 filler words before it does not. Heading and sentence are on separate
    // lines but must be kept as one unit.
    const QString read = speakerEvidenceExcerpt(headed, 20, longInputWords);
    EXPECT_TRUE(read.contains("[00:09 - 00:12] Speaker 2:\nThis is Omar speaking.")) << read.toStdString();
    EXPECT_LE(longInputWordTokens(read), 20);
}
