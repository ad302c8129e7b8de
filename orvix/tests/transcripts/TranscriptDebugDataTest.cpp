/*
 * Builds transcripts in memory, asks TranscriptDebugData::sections for its list of titled maps,
 * and checks the text a debug view would show. Each section map holds a title and a list of items,
 * and the helpers below look sections up by title and items by label or kind. One test fills the
 * lists past their display limits; the other leaves nearly everything unset. Nothing is stored, so
 * the tests share no state.
 */
#include "transcripts/TranscriptDebugData.h"

#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QVariantMap>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Matches by prefix because some titles carry a count, as in "Words Data (25 words)". The first
// match wins, and an empty map comes back when none fits.
QVariantMap debugTestSection(const QVariantList& sections, const QString& titleStart)
{
    for (const QVariant& section : sections) {
        if (section.toMap().value(QStringLiteral("title")).toString().startsWith(titleStart))
            return section.toMap();
    }
    return {};
}

// Keeps the order of the items, so one comparison checks both how many cards there are and that
// the "more" line comes last.
QStringList debugTestKinds(const QVariantMap& section)
{
    QStringList kinds;
    for (const QVariant& item : section.value(QStringLiteral("items")).toList())
        kinds << item.toMap().value(QStringLiteral("kind")).toString();
    return kinds;
}

// Some labels occur twice in a section, so nth picks which one, counting from 0. It is lowered
// only when the label matches, because && stops early: with nth 1 the first match is passed over
// and the second returned. "<absent>" tells a missing row from an empty value.
QString debugTestValue(const QVariantMap& section, const QString& label, int nth = 0)
{
    for (const QVariant& item : section.value(QStringLiteral("items")).toList()) {
        if (item.toMap().value(QStringLiteral("label")) == label && nth-- == 0)
            return item.toMap().value(QStringLiteral("value")).toString();
    }
    return QStringLiteral("<absent>");
}

} // namespace

TEST(TranscriptDebugDataTest, LongListsAreCutWithAMoreLine)
{
    auto t = std::make_shared<Transcript>();
    QList<TranscriptionWord> words;
    // Words start every half second and last 0.4 s, so word 0 covers 0.00 to 0.40. The last field,
    // the speaker id, stays unset, which is why three rows are expected below.
    for (int i = 0; i < 25; ++i)
        words << TranscriptionWord{QStringLiteral("w%1").arg(i), i * 0.5, i * 0.5 + 0.4, 0.934, std::nullopt};
    t->setWords(words);
    auto speaker = Speaker::make(0, QStringLiteral("Ann"));
    t->setSpeakers({speaker});
    QList<std::shared_ptr<SpeakerSegment>> segments;
    // Only segment 0 has a long text, 101 characters, one more than the 100 that are shown before
    // the dots.
    for (int i = 0; i < 12; ++i) {
        auto s
            = SpeakerSegment::make(i == 0 ? QString(101, QLatin1Char('x')) : QStringLiteral("s"), 1.5, 4.25, 3, 0.5, i);
        s->setSpeaker(speaker);
        segments << s;
    }
    t->setSpeakerSegments(segments);
    t->setStatus(TranscriptionStatus::completed);

    const QVariantList sections = TranscriptDebugData::sections(*t);
    const QVariantMap wordSection = debugTestSection(sections, "Words Data");
    EXPECT_EQ(wordSection.value("title"), "Words Data (25 words)");
    // 25 words give 20 cards and one closing line that counts the rest: 25 - 20 = 5.
    QStringList expected(20, QStringLiteral("card"));
    expected << QStringLiteral("more");
    EXPECT_EQ(debugTestKinds(wordSection), expected);
    EXPECT_EQ(wordSection.value("items").toList().last().toMap().value("value"), "... and 5 more words");
    // Rows are read by position, so a row added or moved in a card shifts these indexes.
    const QVariantList firstWord = wordSection.value("items").toList().first().toMap().value("rows").toList();
    EXPECT_EQ(firstWord.at(1).toMap().value("value"), "0.00s - 0.40s");
    EXPECT_EQ(firstWord.at(2).toMap().value("value"), "93.4%");
    EXPECT_EQ(firstWord.size(), 3) << "no speaker row without a speaker id";

    const QVariantMap segmentSection = debugTestSection(sections, "Speaker Segments");
    EXPECT_EQ(segmentSection.value("title"), "Speaker Segments (12)");
    // Segments have a lower limit than words: 10 cards of 12, with 2 left for the closing line.
    QStringList segmentKinds(10, QStringLiteral("card"));
    segmentKinds << QStringLiteral("more");
    EXPECT_EQ(debugTestKinds(segmentSection), segmentKinds);
    EXPECT_EQ(segmentSection.value("items").toList().last().toMap().value("value"), "... and 2 more segments");
    const QVariantList firstSegment = segmentSection.value("items").toList().first().toMap().value("rows").toList();
    EXPECT_EQ(firstSegment.at(1).toMap().value("value"), QString(100, QLatin1Char('x')) + "...");
    EXPECT_EQ(firstSegment.at(2).toMap().value("value"), "1.5s - 4.25s");
    EXPECT_EQ(firstSegment.at(4).toMap().value("value"), "50.0%");

    const QVariantMap speakers = debugTestSection(sections, "Speaker Information");
    // The id is built from the speaker's number, 0, not from the name Ann.
    EXPECT_EQ(debugTestValue(speakers, "Unique Speaker IDs"), "speaker_0");
}

TEST(TranscriptDebugDataTest, AbsentValuesReadNilAndOptionalSectionsAreLeftOut)
{
    auto t = std::make_shared<Transcript>();
    t->setTranscriptionDurationMs(1000);
    // A negative duration is shown as "0 ms", not with its sign.
    t->setLlmDurationMs(-4);
    const QVariantList sections = TranscriptDebugData::sections(*t);
    QStringList titles;
    for (const QVariant& s : sections)
        titles << s.toMap().value("title").toString();
    // The whole list is compared, so an extra section fails too. The checks below find sections by
    // position and rely on this order.
    EXPECT_EQ(titles,
        (QStringList{
            "Basic Information", "Text Content", "Processing Information", "Diarization Settings", "Words Data"}));
    EXPECT_EQ(debugTestValue(sections.at(1).toMap(), "Processed Text"), "nil");
    EXPECT_EQ(debugTestValue(sections.at(2).toMap(), "Transcription Duration", 0), "1.0");
    EXPECT_EQ(debugTestValue(sections.at(2).toMap(), "Transcription Duration", 1), "1.00 s");
    EXPECT_EQ(debugTestValue(sections.at(2).toMap(), "LLM Duration"), "0 ms");
    EXPECT_EQ(debugTestValue(sections.at(2).toMap(), "Error Message"), "nil");
    EXPECT_EQ(debugTestValue(sections.at(3).toMap(), "Has Speaker ID"), "false");
    EXPECT_EQ(debugTestValue(sections.at(3).toMap(), "Speaker Count"), "0");
    EXPECT_EQ(debugTestValue(sections.at(4).toMap(), "Status"), "No word-level data available");
    // This row is left out altogether, unlike the ones above that stay and read "nil".
    EXPECT_EQ(debugTestValue(sections.at(0).toMap(), "Audio Recording ID"), "<absent>");
    EXPECT_EQ(debugTestValue(sections.at(0).toMap(), "Status"), "pending");
    // Whole numbers keep one decimal, while other values keep their own digits.
    EXPECT_EQ(TranscriptDebugData::plainDouble(12), "12.0");
    EXPECT_EQ(TranscriptDebugData::plainDouble(1.234), "1.234");
}
