#include "transcription/DiarizedSubtitleExportService.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {
SubtitleSegment segment(int order, double start, double end, const char* name, const char* text, bool identified = true)
{
    SubtitleSegment s;
    s.orderIndex = order;
    s.startTime = start;
    s.endTime = end;
    s.speakerName = QString::fromUtf8(name);
    s.text = QString::fromUtf8(text);
    s.hasIdentifiedSpeaker = identified;
    return s;
}
const DiarizedSubtitleExportService service;
} // namespace

TEST(DiarizedSubtitleExportServiceTest, WritesWebVttAndSrtCues)
{
    const QList<SubtitleSegment> one{segment(0, 0, 1.5, "Alice", " Hello ")};
    EXPECT_EQ(service.makeVTT(one), QStringLiteral("WEBVTT\n\n00:00:00.000 --> 00:00:01.500\nAlice: Hello\n"));
    EXPECT_EQ(service.makeSRT(one), QStringLiteral("1\n00:00:00,000 --> 00:00:01,500\nAlice: Hello\n"));
    EXPECT_EQ(service.makeText(one, DiarizedSubtitleExportFormat::srt), service.makeSRT(one));
    EXPECT_EQ(service.makeVTT(QList<SubtitleSegment>{}), QStringLiteral("WEBVTT\n"));
    EXPECT_EQ(service.makeSRT(QList<SubtitleSegment>{}), QString());
}

TEST(DiarizedSubtitleExportServiceTest, TimestampsRoundHalvesAwayAndClampNegatives)
{
    const struct {
        double seconds;
        const char* vtt;
    } cases[] = {
        {3723.4567, "01:02:03.457"},
        {0.0025, "00:00:00.003"},
        {-4, "00:00:00.000"},
        {std::nan(""), "00:00:00.000"},
        {360000, "100:00:00.000"},
        {59.9999, "00:01:00.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiarizedSubtitleExportService::timestamp(c.seconds, u'.'), QString::fromLatin1(c.vtt)) << c.seconds;
    EXPECT_EQ(DiarizedSubtitleExportService::timestamp(3723.4567, u','), QStringLiteral("01:02:03,457"));
}

TEST(DiarizedSubtitleExportServiceTest, OrdersCuesAndFixesEmptyDurations)
{
    const QList<SubtitleSegment> segments{
        segment(2, 0, 0, "C", "third"), // end equals start
        segment(1, 5, 4, "B", "second"), // end before start
        segment(1, 3, 4, "A", "first"),
    };
    EXPECT_EQ(service.makeSRT(segments),
        QStringLiteral("1\n00:00:03,000 --> 00:00:04,000\nA: first\n\n"
                       "2\n00:00:05,000 --> 00:00:05,010\nB: second\n\n"
                       "3\n00:00:00,000 --> 00:00:00,010\nC: third\n"));
}

TEST(DiarizedSubtitleExportServiceTest, CueTextLabelsOnlyIdentifiedSpeakersAndCannotBreakTheCue)
{
    const struct {
        SubtitleSegment segment;
        const char* cue;
    } cases[] = {
        {segment(0, 0, 1, "Speaker 1", "text", false), "text"},
        {segment(0, 0, 1, "  ", "text"), "text"},
        {segment(0, 0, 1, "Bob", " \n"), "Bob"},
        // A blank line would end the cue and "-->" would read as a timing line.
        {segment(0, 0, 1, "Eve", "one\n\n\ntwo\r\n \r\nthree"), "Eve: one\ntwo\nthree"},
        {segment(0, 0, 1, "Eve", "a --> b ---> c"), "Eve: a -> b -> c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(service.makeVTT({c.segment}),
            QStringLiteral("WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n") + QString::fromUtf8(c.cue) + u'\n')
            << c.cue;
    }
}

TEST(DiarizedSubtitleExportServiceTest, PlainTextListsEveryEntryUntrimmed)
{
    auto a = segment(0, 0, 5, "Alice", "Hello");
    a.startFormatted = QStringLiteral("00:00");
    a.endFormatted = QStringLiteral("00:05");
    auto b = segment(1, 5, 9, "Bob", "Hi", false);
    b.startFormatted = QStringLiteral("00:05");
    b.endFormatted = QStringLiteral("00:09");
    EXPECT_EQ(service.makeText({b, a}, DiarizedSubtitleExportFormat::plainText),
        QStringLiteral("[00:00 - 00:05] Alice:\nHello\n\n[00:05 - 00:09] Bob:\nHi"));
    EXPECT_EQ(service.makePlainText(QList<SubtitleSegment>{}), QString());
}

TEST(DiarizedSubtitleExportServiceTest, FormatsAreCaseSensitiveRawValues)
{
    EXPECT_EQ(DiarizedSubtitleExportFormat::fromRawValue(u"srt"), DiarizedSubtitleExportFormat::srt);
    EXPECT_EQ(DiarizedSubtitleExportFormat::fromRawValue(u"SRT"), std::nullopt);
    EXPECT_EQ(
        DiarizedSubtitleExportFormat(DiarizedSubtitleExportFormat::vtt).typeSuffix(), QStringLiteral("speakers_vtt"));
    EXPECT_EQ(
        DiarizedSubtitleExportFormat(DiarizedSubtitleExportFormat::plainText).fileExtension(), QStringLiteral("txt"));
}

TEST(DiarizedSubtitleExportServiceTest, ExportsStoredSpeakerSegments)
{
    const auto alice = Speaker::make(1, QStringLiteral("Alice"));
    const auto greeting = SpeakerSegment::make(QStringLiteral(" Hello "), 0, 5, 1, 0.9, 0);
    greeting->setSpeaker(alice);
    // No speaker assigned: the record's fallback name, no label in cues.
    const auto reply = SpeakerSegment::make(QStringLiteral("Hi"), 65, 69.25, 1, 0.8, 1);
    const DiarizedSubtitleExportService::Segments records{reply, greeting};

    EXPECT_EQ(service.makeSRT(records),
        QStringLiteral("1\n00:00:00,000 --> 00:00:05,000\nAlice: Hello\n\n"
                       "2\n00:01:05,000 --> 00:01:09,250\nHi\n"));
    EXPECT_EQ(service.makeText(records, DiarizedSubtitleExportFormat::plainText),
        QStringLiteral("[00:00 - 00:05] Alice:\n Hello \n\n[01:05 - 01:09] Unknown Speaker:\nHi"));
    EXPECT_EQ(service.makeVTT(records),
        service.makeVTT(QList<SubtitleSegment>{SubtitleSegment::from(*greeting), SubtitleSegment::from(*reply)}));
}
