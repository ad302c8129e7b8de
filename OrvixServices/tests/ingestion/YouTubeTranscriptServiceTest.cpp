/*
 * Writes caption bytes to a temporary file and checks the single paragraph that
 * YouTubeTranscriptService::transcriptText makes of them. The rows cover what is dropped, such as
 * headers, timings, cue numbers, tags and immediate repeats, and what stays. Failure to read the
 * file is an exception, whereas an empty file is just empty text.
 */
#include "ingestion/YouTubeTranscriptService.h"

#include "TestSupport.h"
#include "capture/RecordingStemFiles.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// The file is closed before reading so that the buffered bytes are on disk, and temp has to live
// until transcriptText has returned.
QString captionTextOf(const QByteArray& bytes)
{
    test::TempDir temp;
    const QString path = temp.path() + QStringLiteral("/captions.en.vtt");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    return YouTubeTranscriptService::transcriptText(path);
}

// Repeats are judged against the neighbour, by whole cue: "hello world" followed by "hello world
// how are you" keeps both, while same, same, other, same becomes "same other same". Inside one cue
// the same goes for lines. A line of digits alone is taken for a cue number, so a spoken 2024 is
// lost too.
TEST(YouTubeTranscriptServiceTest, ReadsCaptionFilesAsOneParagraph)
{
    const struct {
        const char* name;
        QByteArray file;
        const char* text;
    } cases[] = {
        {"only exact repeats go",
            "WEBVTT\nKind: captions\nLanguage: en\n\n00:00:00.000 --> 00:00:02.000\nhello world\n\n"
            "00:00:02.000 --> 00:00:04.000\nhello world\nhow are you\n",
            "hello world hello world how are you"},
        {"a cue repeated right after itself appears once, later again",
            "WEBVTT\n\n1\n00:00:00.000 --> 00:00:01.000\nsame\n\n2\n00:00:01.000 --> 00:00:02.000\nsame\n\n"
            "3\n00:00:02.000 --> 00:00:03.000\nother\n\n4\n00:00:03.000 --> 00:00:04.000\nsame\n",
            "same other same"},
        {"repeated lines within a cue", "00:00:00.000 --> 00:00:01.000\nok\nok\nfine\n", "ok fine"},
        {"inline markup", "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n<c.colorE5E5E5>so</c><00:00:01.500><c> we</c>\n",
            "so we"},
        {"numbers alone are cue numbers",
            "12\n00:00:00,000 --> 00:00:01,000\n2024\n\n13\n00:00:01,000 --> 00:00:02,000\n"
            "real words\n",
            "real words"},
        {"byte-order mark before the header", "\xEF\xBB\xBFWEBVTT\n\n00:00:00.000 --> 00:00:01.000\nhi\n", "hi"},
        {"header words run into the first cue", "Kind: captions Language: en Hello\n", "Hello"},
        {"a language line anywhere", "00:00:00.000 --> 00:00:01.000\nbonjour\nLanguage: fr\n", "bonjour"},
        {"NOTE line goes, its comment stays",
            "WEBVTT\n\nNOTE\nthis is a comment\n\n00:00:00.000 --> 00:00:01.000\n"
            "spoken\n",
            "this is a comment spoken"},
        {"entities stay", "00:00:00.000 --> 00:00:01.000\nTom &amp; Jerry\n", "Tom &amp; Jerry"},
        {"carriage returns and line separators", "00:00:00.000 --> 00:00:01.000\r\none\r\ntwo\xE2\x80\xA8three\r\n",
            "one two three"},
        {"empty file", "", ""},
    };
    for (const auto& row : cases)
        EXPECT_EQ(captionTextOf(row.file), QString::fromUtf8(row.text)) << row.name;
}

// E9 followed by a line feed is not valid UTF-8, so the bytes are read as Latin-1, where E9 is
// U+00E9.
TEST(YouTubeTranscriptServiceTest, FallsBackToLatin1AndFailsOnAnUnreadableFile)
{
    EXPECT_EQ(captionTextOf("00:00:00.000 --> 00:00:01.000\ncaf\xE9\n"), QStringLiteral("caf\u00E9"));
    EXPECT_THROW(
        YouTubeTranscriptService::transcriptText(QStringLiteral("/nonexistent/captions.vtt")), FileSystemError);
}

} // namespace
