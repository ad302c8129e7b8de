/*
 * Checks how speaker-labelled segments become WebVTT, SRT and plain text. Most tests build
 * segments with a small helper, pass them to one shared service and compare the whole output
 * string, so separators and final newlines count as well. Splitting of long segments is checked by
 * rules instead: the SRT is parsed back into cues, whose line lengths, times and words are then
 * tested. The last test feeds stored speaker records through the same exports.
 */
#include "transcription/DiarizedSubtitleExportService.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvix;

namespace {
// Leaves startFormatted and endFormatted unset. The cue formats work from the numeric times, but a
// plain text test has to fill in both strings itself.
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
// Shared by the tests; it is const, so they can call only its const methods.
const DiarizedSubtitleExportService service;
} // namespace

TEST(DiarizedSubtitleExportServiceTest, WritesWebVttAndSrtCues)
{
    const QList<SubtitleSegment> one{segment(0, 0, 1.5, "Alice", " Hello ")};
    EXPECT_EQ(service.makeVTT(one), QStringLiteral("WEBVTT\n\n00:00:00.000 --> 00:00:01.500\nAlice: Hello\n"));
    EXPECT_EQ(service.makeSRT(one), QStringLiteral("1\n00:00:00,000 --> 00:00:01,500\nAlice: Hello\n"));
    EXPECT_EQ(service.makeText(one, DiarizedSubtitleExportFormat::srt), service.makeSRT(one));
    // Without segments WebVTT still needs its header line, while SRT has no header and comes out
    // empty.
    EXPECT_EQ(service.makeVTT(QList<SubtitleSegment>{}), QStringLiteral("WEBVTT\n"));
    EXPECT_EQ(service.makeSRT(QList<SubtitleSegment>{}), QString());
}

TEST(DiarizedSubtitleExportServiceTest, TimestampsRoundHalvesAwayAndClampNegatives)
{
    // 0.0025 s is 2.5 ms and rounds up to 3. 59.9999 s rounds to 60000 ms, and the carry must
    // reach the minutes rather than print 60 seconds. Hours are not wrapped or cut at two digits:
    // 360000 s is 100 hours. NaN gives zero, as negative times do.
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
    // The order index ranks before the start time, so C comes last although it starts at 0. A and
    // B share index 1 and fall back to their starts, 3 before 5. An end at or before the start is
    // replaced by the start plus 10 ms, so B runs from 5.000 to 5.010.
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
    // A label needs both the identified flag and a name that is not blank. With blank text the
    // name stands alone, without a colon. Runs of spaces and line breaks, "\r\n" included, shrink
    // to one space, and an arrow with extra dashes is reduced to "->" as well.
    const struct {
        SubtitleSegment segment;
        const char* cue;
    } cases[] = {
        {segment(0, 0, 1, "Speaker 1", "text", false), "text"},
        {segment(0, 0, 1, "  ", "text"), "text"},
        {segment(0, 0, 1, "Bob", " \n"), "Bob"},
        // A blank line would end the cue and "-->" would read as a timing line; the cue's own breaks are
        // where it fits its lines.
        {segment(0, 0, 1, "Eve", "one\n\n\ntwo\r\n \r\nthree"), "Eve: one two three"},
        {segment(0, 0, 1, "Eve", "a --> b ---> c"), "Eve: a -> b -> c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(service.makeVTT({c.segment}),
            QStringLiteral("WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n") + QString::fromUtf8(c.cue) + u'\n')
            << c.cue;
    }
}

namespace {
struct SubtitleTestCue {
    double start = 0;
    double end = 0;
    QStringList lines;
};

// The SRT's cues read back: their times in seconds and their lines.
QList<SubtitleTestCue> subtitleTestCues(const QString& srt)
{
    // Turning the comma into a colon gives four parts to add up: "00:01:05,250" becomes 0 + 60 + 5
    // + 0.25 = 65.25. The stamp is copied first because replace() changes the string in place.
    const auto seconds = [](const QString& stamp) {
        const QStringList parts = QString(stamp).replace(u',', u':').split(u':');
        return parts[0].toDouble() * 3600 + parts[1].toDouble() * 60 + parts[2].toDouble() + parts[3].toDouble() / 1000;
    };
    QList<SubtitleTestCue> cues;
    for (const QString& block : srt.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        QStringList lines = block.split(u'\n', Qt::SkipEmptyParts);
        const QStringList times = lines.at(1).split(QStringLiteral(" --> "));
        cues.append({seconds(times[0]), seconds(times[1]), lines.mid(2)});
    }
    return cues;
}
} // namespace

TEST(DiarizedSubtitleExportServiceTest, LongSegmentsAreSplitIntoReadableCues)
{
    // 43 characters, one more than the 42 a line may hold, so even a single copy has to wrap.
    const QString sentence = QStringLiteral("the quick brown fox jumps over the lazy dog");
    const auto repeated = [&](int times) {
        QStringList parts;
        for (int i = 0; i < times; ++i)
            parts << sentence;
        return parts.join(u' ');
    };
    // Two lines of 42 hold 84 characters, and a cue lasts at most seven seconds. The first case
    // has 181 characters plus the label, so length asks for three cues where 12 seconds would need
    // two. The second has only 55 characters, but 20 seconds need three. A lone word cannot be
    // divided, so 30 seconds still give one cue.
    const struct {
        const char* name;
        double start;
        double end;
        QString text;
        int cues;
    } cases[] = {
        // About 180 characters over 12 seconds: three cues by length, two by time.
        {"long and slow", 10, 22, repeated(4) + QStringLiteral(" again"), 3},
        {"long-lasting", 0, 20, QStringLiteral("one two three four five six seven eight nine ten eleven"), 3},
        // Too few words to share out: one cue, gone after seven seconds.
        {"few words, long-lasting", 0, 20, QStringLiteral("one two three"), 1},
        {"fits one line", 0, 3, QStringLiteral("hello there"), 1},
        {"fits two lines", 0, 6, sentence + u' ' + QStringLiteral("and runs"), 1},
        {"one word far too long", 0, 30, QString(60, u'x'), 1},
        {"a long word among short ones", 0, 4, QString(50, u'y') + QStringLiteral(" and a few more words here"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer from qPrintable is valid only until the end of this statement; segment()
        // copies the text into a QString before then.
        const QString srt = service.makeSRT({segment(0, c.start, c.end, "Ada", qPrintable(c.text))});
        const QList<SubtitleTestCue> cues = subtitleTestCues(srt);
        // Stops here on a wrong count, since the checks below index into the cues and call back(),
        // which needs at least one.
        ASSERT_EQ(cues.size(), c.cues) << qPrintable(srt);
        QStringList words;
        for (qsizetype i = 0; i < cues.size(); ++i) {
            const SubtitleTestCue& cue = cues[i];
            EXPECT_LE(cue.lines.size(), 2) << qPrintable(srt);
            for (const QString& line : cue.lines) {
                // Only a word longer than a line may make one longer.
                const QStringList lineWords = line.split(u' ');
                // The words of 50 and 60 characters cannot be broken, so their lines are exempt
                // from the limit of 42.
                if (std::all_of(lineWords.begin(), lineWords.end(), [](const QString& w) { return w.size() <= 36; })) {
                    EXPECT_LE(line.size(), 42) << qPrintable(line);
                }
                words << line.split(u' ');
            }
            // In order within the segment, none overlapping the next, none on screen past seven seconds.
            if (i == 0) {
                // The stamps are rounded to whole milliseconds, so the time comparisons allow 1.5
                // ms of slack.
                EXPECT_NEAR(cue.start, c.start, 0.0015);
            } else {
                EXPECT_GE(cue.start + 0.0015, cues[i - 1].end);
            }
            EXPECT_GT(cue.end, cue.start);
            EXPECT_LE(cue.end - cue.start, 7.0015) << qPrintable(srt);
        }
        EXPECT_LE(cues.back().end, c.end + 0.0015);
        // Every word once, in order, the speaker named before the first.
        EXPECT_EQ(words.join(u' '), QStringLiteral("Ada: ") + c.text);
    }
}

TEST(DiarizedSubtitleExportServiceTest, SplitCuesShareTheTimeByTheirLength)
{
    // Two runs of equal length split a 10-second segment at its middle; a longer first run takes more.
    const QString srt = service.makeSRT({segment(0, 0, 10, "",
        "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp qqqq "
        "rrrr ssss tttt uuuu vvvv wwww xxxx yyyy zzzz",
        false)});
    const QList<SubtitleTestCue> cues = subtitleTestCues(srt);
    ASSERT_EQ(cues.size(), 2) << qPrintable(srt);
    EXPECT_NEAR(cues[0].end, 5.0, 0.25) << qPrintable(srt);
    EXPECT_EQ(cues[0].lines.join(u' ') + u' ' + cues[1].lines.join(u' '),
        QStringLiteral("aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp qqqq rrrr "
                       "ssss tttt uuuu vvvv wwww xxxx yyyy zzzz"));
}

TEST(DiarizedSubtitleExportServiceTest, PlainTextListsEveryEntryUntrimmed)
{
    auto a = segment(0, 0, 5, "Alice", "Hello");
    a.startFormatted = QStringLiteral("00:00");
    a.endFormatted = QStringLiteral("00:05");
    auto b = segment(1, 5, 9, "Bob", "Hi", false);
    b.startFormatted = QStringLiteral("00:05");
    b.endFormatted = QStringLiteral("00:09");
    // The entries are passed in reverse to show that they are sorted. Bob is not identified, yet
    // plain text names him where a cue would not. No newline follows the last entry.
    EXPECT_EQ(service.makeText({b, a}, DiarizedSubtitleExportFormat::plainText),
        QStringLiteral("[00:00 - 00:05] Alice:\nHello\n\n[00:05 - 00:09] Bob:\nHi"));
    EXPECT_EQ(service.makePlainText(QList<SubtitleSegment>{}), QString());
}

TEST(DiarizedSubtitleExportServiceTest, FormatsAreCaseSensitiveRawValues)
{
    EXPECT_EQ(DiarizedSubtitleExportFormat::fromRawValue(u"srt"), DiarizedSubtitleExportFormat::srt);
    EXPECT_EQ(DiarizedSubtitleExportFormat::fromRawValue(u"SRT"), std::nullopt);
    // The enumerator is wrapped in the class so that its member functions can be called.
    EXPECT_EQ(DiarizedSubtitleExportFormat(DiarizedSubtitleExportFormat::vtt).typeSuffix(), QStringLiteral("speakers"));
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
    // Listed against their order values, so the exports of stored records must sort them too.
    const DiarizedSubtitleExportService::Segments records{reply, greeting};

    EXPECT_EQ(service.makeSRT(records),
        QStringLiteral("1\n00:00:00,000 --> 00:00:05,000\nAlice: Hello\n\n"
                       "2\n00:01:05,000 --> 00:01:09,250\nHi\n"));
    // Plain text keeps the spaces around "Hello" that cues trim, and shows whole seconds: 69.25
    // appears as 01:09.
    EXPECT_EQ(service.makeText(records, DiarizedSubtitleExportFormat::plainText),
        QStringLiteral("[00:00 - 00:05] Alice:\n Hello \n\n[01:05 - 01:09] Unknown Speaker:\nHi"));
    // Exporting records must give the same result as converting each with SubtitleSegment::from
    // and exporting those.
    EXPECT_EQ(service.makeVTT(records),
        service.makeVTT(QList<SubtitleSegment>{SubtitleSegment::from(*greeting), SubtitleSegment::from(*reply)}));
}
