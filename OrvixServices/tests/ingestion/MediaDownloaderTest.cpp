/*
 * Checks media, caption and document downloads along with the parsing helpers behind them.
 * Downloads that go through yt-dlp are run against a small bash script that logs its arguments, so
 * a test can compare both the result and the exact sequence of runs. Plain HTTP work goes to a
 * loopback server whose answers are chosen per case, and the parsers are called directly with
 * tables of text. The last test runs the installed yt-dlp and ffmpeg instead of the script.
 */
#include "ingestion/MediaDownloader.h"
#include "ingestion/MediaIngestionError.h"

#include "AwaitWithin.h"
#include "IngestionTestSupport.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include <QNetworkAccessManager>
#include <QProcess>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// A yt-dlp stand-in: every call is logged as one line of its arguments, and the script decides per call.
struct FakeYtDlp {
    // Holds the script, its log and usually the downloaded files. It is declared first because the
    // constructor builds the other two paths from it.
    test::TempDir temp;
    QString path;
    QString calls;

    // The body is bash code placed after a short prologue. The prologue logs the arguments, then
    // walks through them and keeps the one that follows -o in $out, so a body can write its output
    // where the downloader asked for it.
    explicit FakeYtDlp(const QByteArray& body)
    {
        // Has to be set before the script is written, since the path becomes part of the script's
        // text. It is placed in single quotes there, so it must not contain one itself.
        calls = temp.filePath(QStringLiteral("calls.log"));
        path = test::writeIngestionFile(temp.filePath(QStringLiteral("yt-dlp")),
            "#!/bin/bash\necho \"$*\" >> '" + calls.toUtf8()
                + "'\n"
                  "out=''; prev=''; for a in \"$@\"; do [ \"$prev\" = -o ] && out=\"$a\"; prev=\"$a\"; done\n"
                + body,
            true);
    }
    QStringList callLines() const
    {
        // Dropping empty parts removes the piece after the last line break, so the number of lines
        // equals the number of runs. Arguments are joined by single spaces, which means their
        // boundaries can't be told from the log.
        return QString::fromUtf8(test::readIngestionFile(calls)).split(u'\n', Qt::SkipEmptyParts);
    }
    YtDlpInvocation invocation() const { return YtDlpInvocation{.executablePath = path}; }
};

// Answers only the metadata look-up and exits, leaving other runs to the code that follows. The
// spaces around $* let the option match as a whole word even in first or last place. The warning
// comes before the JSON so that the reader has to skip a line.
const QByteArray metadataLines = "if [[ \" $* \" == *' --dump-json '* ]]; then\n"
                                 "  echo 'WARNING: something'\n"
                                 "  echo '{\"title\": \"Talk\", \"uploader\": \"Ann\", \"upload_date\": \"20240131\", "
                                 "\"duration\": 61.5}'\n"
                                 "  exit 0\nfi\n";

TEST(MediaDownloaderTest, AudioDownloadRetriesOnceWithTheAndroidClientAfterAForbiddenAnswer)
{
    // The plain download fails with a 403 on standard error, and only a run that names the android
    // client writes a file. Success therefore proves that the retry took place.
    FakeYtDlp ytDlp(metadataLines
        + "if [[ \"$*\" == *player_client=android* ]]; then echo mp3 > \"$out\"; exit 0; fi\n"
          "echo 'ERROR: HTTP Error 403: Forbidden' >&2; exit 1\n");
    QNetworkAccessManager session;
    MediaDownloader downloader(session);
    QList<MediaIngestionProgress> reports;
    const QString output = ytDlp.temp.filePath(QStringLiteral("downloaded.mp3"));
    // The final false turns off fetching the web page for a description, so this test needs no
    // server.
    const MediaDownloadResult result = test::awaitWithin(downloader.downloadAudio(
        ytDlp.invocation(), QUrl(QStringLiteral("https://video.example/watch?v=1")), output, std::nullopt,
        [&](const MediaIngestionProgress& progress) { reports.append(progress); }, false));

    EXPECT_EQ(result.fileURL, QUrl::fromLocalFile(output));
    EXPECT_EQ(result.title, QStringLiteral("Talk"));
    EXPECT_EQ(result.author, QStringLiteral("Ann"));
    // The date 20240131 becomes midnight on 31 January 2024 in local time, not in UTC.
    EXPECT_EQ(result.publishDate, QDateTime(QDate(2024, 1, 31), QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(result.duration, 61.5);
    EXPECT_FALSE(result.description);
    // There is one report although the download ran twice. It already carries the title, so the
    // metadata has to be read before progress is announced.
    EXPECT_EQ(reports, (QList<MediaIngestionProgress>{{MediaIngestionStep::downloadingVideo, QStringLiteral("Talk")}}));

    const QStringList calls = ytDlp.callLines();
    // Stops the test on a wrong count, because the lines below index into the list.
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0],
        QStringLiteral("--skip-download --dump-json --no-playlist --no-warnings https://video.example/watch?v=1"));
    EXPECT_EQ(calls[1],
        QStringLiteral("-f bestaudio/vorbis/best -x --audio-format mp3 --no-playlist --retries 3 -o ") + output
            + QStringLiteral(" https://video.example/watch?v=1"));
    // The retry repeats the first command unchanged and adds its option at the very end, after the
    // address.
    EXPECT_EQ(calls[2], calls[1] + QStringLiteral(" --extractor-args youtube:player_client=android"));
}

TEST(MediaDownloaderTest, AudioDownloadFailuresNameTheLastExitCodeAndTheLog)
{
    const struct {
        const char* name;
        QByteArray script;
        // Counts every run of the script, including the metadata look-up that comes first.
        int runs;
        // In the second row the plain run exits with 1 and the retry with 2, and the message has
        // to give the later code.
        const char* message;
    } cases[] = {
        {"no marker", "echo 'ERROR: unsupported URL' >&2; exit 1\n", 2, "yt-dlp exited with code 1"},
        {"marker in standard output, any case, then a second failure",
            "if [[ \"$*\" == *android* ]]; then exit 2; fi\necho 'Please SIGN IN to confirm'; exit 1\n", 3,
            "yt-dlp exited with code 2"},
    };
    for (const auto& row : cases) {
        // The metadata look-up fails in both rows, and the download must be tried all the same. In
        // the first row that makes two runs; in the second, "SIGN IN" on standard output brings a
        // retry and makes three.
        FakeYtDlp ytDlp("if [[ \"$*\" == *--dump-json* ]]; then exit 1; fi\n" + row.script);
        QNetworkAccessManager session;
        MediaDownloader downloader(session);
        const QUrl log = QUrl::fromLocalFile(ytDlp.temp.filePath(QStringLiteral("yt-dlp.log")));
        try {
            // The progress callback is left empty here, so the downloader has to cope without one.
            test::awaitWithin(downloader.downloadAudio(ytDlp.invocation(), QUrl(QStringLiteral("https://v.example/x")),
                ytDlp.temp.filePath(QStringLiteral("a.mp3")), log, {}, false));
            ADD_FAILURE() << row.name;
        } catch (const MediaIngestionError& error) {
            // The address of the log that was passed in has to come back as part of the error.
            EXPECT_EQ(error, MediaIngestionError::downloadFailed(QString::fromUtf8(row.message), log)) << row.name;
        }
        EXPECT_EQ(ytDlp.callLines().size(), row.runs) << row.name;
    }
}

TEST(MediaDownloaderTest, ReadsTheFirstJsonLineOfTheMetadataOnly)
{
    // The first line that opens with a brace decides the outcome. In the second row that line is
    // broken JSON, so the valid line after it is not tried. A field of the wrong type discards the
    // whole record, whereas a null field merely counts as absent.
    const struct {
        const char* output;
        std::optional<QString> title;
        // Tells "no metadata at all" apart from "metadata without a title"; both have an empty
        // title.
        bool present;
    } cases[] = {
        {"WARNING: x\n{\"title\": \"A\"}\n", QStringLiteral("A"), true},
        {"{not json\n{\"title\": \"B\"}\n", std::nullopt, false},
        {"{\"title\": 5}\n", std::nullopt, false},
        {"{\"title\": \"C\", \"duration\": \"61.5\"}\n", std::nullopt, false},
        {"{\"title\": null, \"duration\": 3}\n", std::nullopt, true},
        {"nothing here\n", std::nullopt, false},
    };
    for (const auto& row : cases) {
        const std::optional<YtDlpMetadata> metadata
            = MediaDownloader::metadataFromOutput(QString::fromUtf8(row.output));
        EXPECT_EQ(metadata.has_value(), row.present) << row.output;
        // The title is read only when there is metadata, so a row that wrongly gives none is
        // reported by the check above and the loop goes on.
        if (metadata) {
            EXPECT_EQ(metadata->title, row.title) << row.output;
        }
    }
    // A date needs eight digits, and this one has seven.
    EXPECT_FALSE(MediaDownloader::parseUploadDate(YtDlpMetadata{.upload_date = QStringLiteral("2024013")}));
    // Eight digits, but month 13 and day 40 do not exist.
    EXPECT_FALSE(MediaDownloader::parseUploadDate(YtDlpMetadata{.upload_date = QStringLiteral("20241340")}));
    EXPECT_FALSE(MediaDownloader::parseUploadDate(YtDlpMetadata{}));
}

TEST(MediaDownloaderTest, CaptionAttemptsRemoveOldFilesAndPreferTheLargestEnglishTrack)
{
    // The first attempt succeeds without a file; the second writes a German and an English track.
    FakeYtDlp ytDlp(metadataLines
        + "dir=$(dirname \"$out\")\n"
          "if [[ \"$*\" == *--write-auto-subs*en.** ]]; then\n"
          "  head -c 9000 /dev/zero > \"$dir/captions.de.vtt\"; head -c 4000 /dev/zero > \"$dir/captions.en-US.vtt\"\n"
          "fi\nexit 0\n");
    const QString folder = ytDlp.temp.filePath(QStringLiteral("captions"));
    // This leftover is English and larger than both new tracks. If it were not removed first, it
    // would satisfy the first attempt and be returned in place of a fresh file.
    test::writeIngestionFile(folder + QStringLiteral("/captions.en.srt"), QByteArray(20000, 'x'));
    QNetworkAccessManager session;
    MediaDownloader downloader(session);
    QList<MediaIngestionProgress> reports;
    const std::optional<MediaDownloadResult> result = test::awaitWithin(downloader.downloadCaptions(
        ytDlp.invocation(), QUrl(QStringLiteral("https://v.example/x")), folder, std::nullopt,
        [&](const MediaIngestionProgress& progress) { reports.append(progress); }, false));
    ASSERT_TRUE(result);
    // The English track wins with 4000 bytes against 9000 for the German one, so language counts
    // before size.
    EXPECT_EQ(result->fileURL, QUrl::fromLocalFile(folder + QStringLiteral("/captions.en-US.vtt")));
    EXPECT_EQ(result->title, QStringLiteral("Talk"));
    EXPECT_EQ(reports, (QList<MediaIngestionProgress>{{MediaIngestionStep::fetchingCaptions, QStringLiteral("Talk")}}));
    const QStringList calls = ytDlp.callLines();
    // One metadata look-up and two caption attempts. The first attempt exited with 0 but wrote
    // nothing, so a clean exit alone does not end the search; the second produced a file, so no
    // third attempt follows.
    ASSERT_EQ(calls.size(), 3);
    EXPECT_TRUE(calls[1].endsWith(QStringLiteral("--write-subs --sub-langs en.*")));
    // The output name is a yt-dlp template in which the program fills in language and extension,
    // giving names such as captions.en-US.vtt. That is why the downloader has to look for the file
    // afterwards.
    EXPECT_TRUE(calls[1].contains(QStringLiteral("--skip-download --sub-format vtt --no-playlist -o ") + folder
        + QStringLiteral("/captions.%(ext)s")));
    EXPECT_TRUE(calls[2].endsWith(QStringLiteral("--write-auto-subs --sub-langs en.*")));
}

TEST(MediaDownloaderTest, CaptionAttemptsThatAllFailGiveNoFileAfterSixRuns)
{
    // Every run fails with a 403, which is one of the answers that call for the android retry, so
    // each attempt costs two runs.
    FakeYtDlp ytDlp("echo 'HTTP Error 403' >&2; exit 1\n");
    QNetworkAccessManager session;
    MediaDownloader downloader(session);
    const std::optional<MediaDownloadResult> result
        = test::awaitWithin(downloader.downloadCaptions(ytDlp.invocation(), QUrl(QStringLiteral("https://v.example/x")),
            ytDlp.temp.filePath(QStringLiteral("captions")), std::nullopt, {}, false));
    // When captions can't be had the result is empty and nothing is thrown, unlike the audio
    // download, which raises an error.
    EXPECT_FALSE(result);
    EXPECT_EQ(ytDlp.callLines().size(), 7); // the metadata look-up, then three attempts with one retry each
    // The last attempt asks for both kinds of subtitles and drops the language filter that the two
    // earlier attempts had.
    EXPECT_TRUE(ytDlp.callLines().last().endsWith(
        QStringLiteral("--write-subs --write-auto-subs --extractor-args youtube:player_client=android")));
}

TEST(MediaDownloaderTest, ChoosesCaptionFilesByLanguageThenSize)
{
    // The language part has to be "en" alone or followed by a region, so "eng" with 50 bytes loses
    // to "en_gb" with 5. A file that is neither vtt nor srt is passed over even if its name says
    // English.
    const struct {
        const char* name;
        QList<std::pair<const char*, int>> files;
        std::optional<QString> chosen;
    } cases[] = {
        {"English wins over a larger German track", {{"captions.de.vtt", 9000}, {"captions.en-US.vtt", 4000}},
            QStringLiteral("captions.en-US.vtt")},
        {"without English the larger file", {{"captions.de.vtt", 10}, {"captions.fr.srt", 20}},
            QStringLiteral("captions.fr.srt")},
        {"equal sizes: the first listed", {{"captions.de.vtt", 10}, {"captions.fr.vtt", 10}},
            QStringLiteral("captions.de.vtt")},
        {"en_gb counts, eng does not", {{"captions.eng.vtt", 50}, {"captions.en_gb.vtt", 5}},
            QStringLiteral("captions.en_gb.vtt")},
        {"other files are no captions", {{"captions.en.json", 50}}, std::nullopt},
    };
    for (const auto& row : cases) {
        // A fresh folder for each row keeps the files of one case from being candidates in the
        // next.
        test::TempDir temp;
        for (const auto& [name, size] : row.files)
            test::writeIngestionFile(temp.filePath(QString::fromUtf8(name)), QByteArray(size, 'x'));
        const std::optional<QString> chosen = MediaDownloader::findCaptionFile(temp.path());
        // The folder name changes with every row, so only the file name is compared. The explicit
        // optional type gives both branches of the conditional a common type.
        EXPECT_EQ(chosen ? std::optional<QString>(QFileInfo(*chosen).fileName()) : std::nullopt, row.chosen)
            << row.name;
    }
}

TEST(MediaDownloaderTest, ReadsPageDescriptionsFromPlayerDataThenMetaTags)
{
    // The first row puts a brace inside a string, which must not end the object, and has its runs
    // of white space reduced to single spaces. In the second an empty description counts as none
    // and the meta tag is used. Tags match in either letter case and with their attributes in
    // either order, while entities such as &amp; stay undecoded.
    const struct {
        const char* html;
        std::optional<QString> description;
    } cases[] = {
        {R"(<script>var ytInitialPlayerResponse = {"videoDetails": {"shortDescription": "  two\n\n words  "}, "x": "}"};</script>)",
            QStringLiteral("two words")},
        {R"(ytInitialPlayerResponse = {"videoDetails": {"shortDescription": ""}}; <meta content="From meta" property="og:description">)",
            QStringLiteral("From meta")},
        {R"(<META NAME="description" CONTENT="Plain &amp; simple">)", QStringLiteral("Plain &amp; simple")},
        {R"(<meta name="twitter:description" content="Bird">)", QStringLiteral("Bird")},
        {"<p>nothing</p>", std::nullopt},
    };
    for (const auto& row : cases) {
        const QString html = QString::fromUtf8(row.html);
        // Tries the player data first and the meta tags only when that gives nothing, so a row can
        // show which source supplied the text.
        std::optional<QString> description = MediaDownloader::descriptionFromPlayerResponse(html);
        if (!description)
            description = MediaDownloader::descriptionFromMetaTags(html);
        EXPECT_EQ(description, row.description) << row.html;
    }

    // The object runs from the first brace to the one that balances it, so "x = " and " tail" are
    // cut off. Braces within double or single quotes are not counted, and an escaped quote does
    // not close its string. The fourth row opens two braces and closes one, so it gives nothing.
    const struct {
        const char* text;
        std::optional<QString> object;
    } objects[] = {
        {R"(x = {"a": "}", "b": {"c": 1}} tail)", QStringLiteral(R"({"a": "}", "b": {"c": 1}})")},
        {R"({"a": "say \"}\" now"})", QStringLiteral(R"({"a": "say \"}\" now"})")},
        {R"({'a': '}'})", QStringLiteral(R"({'a': '}'})")},
        {R"({"a": {"b": 1})", std::nullopt},
        {"no object", std::nullopt},
    };
    for (const auto& row : objects)
        EXPECT_EQ(MediaDownloader::extractJSONObject(QString::fromUtf8(row.text), 0), row.object) << row.text;
}

TEST(MediaDownloaderTest, FetchesThePageDescriptionWhenAsked)
{
    // After the metadata part any other run writes a small file, and the script ends with the
    // status of that last command, which is 0.
    FakeYtDlp ytDlp(metadataLines + "echo mp3 > \"$out\"\n");
    test::LoopbackHttpServer server;
    server.setHandler([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{
            200, R"(<meta property="og:description" content="About the talk">)", {{"Content-Type", "text/html"}}};
    });
    QNetworkAccessManager session;
    MediaDownloader downloader(session);
    const QUrl page = server.url().resolved(QUrl(QStringLiteral("/watch")));
    // The page address serves two purposes here: it is passed to yt-dlp as the source, and,
    // because of the final true, the downloader also fetches it itself.
    const MediaDownloadResult result = test::awaitWithin(downloader.downloadAudio(
        ytDlp.invocation(), page, ytDlp.temp.filePath(QStringLiteral("a.mp3")), std::nullopt, {}, true));
    EXPECT_EQ(result.description, QStringLiteral("About the talk"));
    // The script makes no network request, so the single one seen by the server is the
    // downloader's own fetch of the page.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().method, QByteArray("GET"));
}

using Response = test::LoopbackHttpServer::Response;

TEST(MediaDownloaderTest, ProbesTheContentTypeWithHeadThenARangedGet)
{
    // A HEAD answer that is not an error settles the matter, even when it has no type. A redirect
    // is judged by its own header and not followed. Only a refused HEAD leads to a GET, whose type
    // counts whatever its status.
    const struct {
        const char* name;
        Response head;
        // Left empty where no GET may follow. The row then also expects exactly one request.
        std::optional<Response> get;
        // Types come back in small letters. When the GET has no type or only a generic octet
        // stream, the body's beginning decides: HTML is recognised after leading white space and
        // in either letter case, while "ID3" gives no type.
        std::optional<QString> expected;
    } cases[] = {
        {"HEAD answers", {200, {}, {{"Content-Type", "Audio/MPEG"}}}, {}, QStringLiteral("audio/mpeg")},
        {"HEAD without a type ends the probe", {200}, {}, std::nullopt},
        {"a redirect's own type counts", {302, {}, {{"Content-Type", "text/html"}}}, {}, QStringLiteral("text/html")},
        {"HEAD refused, GET decides", {405}, Response{206, "x", {{"Content-Type", "application/rss+xml"}}},
            QStringLiteral("application/rss+xml")},
        {"the GET's status is not looked at", {405}, Response{404, "nope", {{"Content-Type", "text/html"}}},
            QStringLiteral("text/html")},
        {"an octet stream that is HTML", {500},
            Response{200, "  \n<!DOCTYPE HTML><html></html>", {{"Content-Type", "application/octet-stream"}}},
            QStringLiteral("text/html")},
        {"no type, HTML body", {405}, Response{200, "<html><body>hi</body></html>"}, QStringLiteral("text/html")},
        {"no type, other body", {405}, Response{200, "ID3"}, std::nullopt},
    };
    for (const auto& row : cases) {
        test::LoopbackHttpServer server;
        server.setHandler([&](const test::LoopbackHttpServer::Request& request) {
            // If a GET came in a row that has none, it would get a 500 and also show up in the
            // request count below.
            return request.method == "HEAD" ? row.head : row.get.value_or(Response{500});
        });
        QNetworkAccessManager session;
        MediaDownloader downloader(session);
        EXPECT_EQ(test::awaitWithin(downloader.probeContentType(server.url().resolved(QUrl(QStringLiteral("/v"))))),
            row.expected)
            << row.name;
        const int expectedRequests = row.get ? 2 : 1;
        ASSERT_EQ(server.requests().size(), expectedRequests) << row.name;
        if (row.get) {
            // Asks for the first byte only. This server ignores the range and sends its whole
            // body, so the probe has to accept that too.
            EXPECT_EQ(server.requests().last().headers.value("range"), QByteArray("bytes=0-0")) << row.name;
        }
    }

    QNetworkAccessManager session;
    MediaDownloader downloader(session);
    // Addresses that are neither http nor https give no type instead of an error.
    EXPECT_FALSE(test::awaitWithin(downloader.probeContentType(QUrl(QStringLiteral("ftp://example.com/a")))));
    EXPECT_FALSE(test::awaitWithin(downloader.probeContentType(QUrl::fromLocalFile(QStringLiteral("/tmp/a")))));
}

TEST(MediaDownloaderTest, DownloadsDirectAudioWhateverItsTypeButNotAFailedAnswer)
{
    test::TempDir temp;
    test::LoopbackHttpServer server;
    server.setHandler([](const test::LoopbackHttpServer::Request& request) {
        if (request.target == "/missing.mp3")
            return Response{404, "gone"};
        // The type and the body both say HTML, yet the download has to keep the bytes as they are:
        // the status is what decides.
        return Response{200, "<html>not audio</html>", {{"Content-Type", "text/html"}}};
    });
    QNetworkAccessManager session;
    MediaDownloader downloader(session);
    const QString destination = temp.filePath(QStringLiteral("downloaded.mp3"));
    const MediaDownloadResult result = test::awaitWithin(
        downloader.downloadDirectAudio(server.url().resolved(QUrl(QStringLiteral("/a.mp3"))), destination));
    // The title is the name of the destination file; the address itself ends in a.mp3.
    EXPECT_EQ(result.title, QStringLiteral("downloaded.mp3"));
    EXPECT_EQ(test::readIngestionFile(destination), QByteArray("<html>not audio</html>"));

    const QString missing = temp.filePath(QStringLiteral("missing.mp3"));
    try {
        test::awaitWithin(
            downloader.downloadDirectAudio(server.url().resolved(QUrl(QStringLiteral("/missing.mp3"))), missing));
        ADD_FAILURE() << "a 404 downloaded";
    } catch (const MediaIngestionError& error) {
        EXPECT_EQ(error, MediaIngestionError::downloadFailed(QStringLiteral("HTTP download failed")));
    }
    // A failed answer must not leave its error page behind under the audio file's name.
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST(MediaDownloaderTest, DocumentDownloadsStopAtTheByteLimit)
{
    const QByteArray atLimit(100, 'd');
    // This body sends 64 bytes twice and is then left open. The test can end only if the download
    // stops by itself once it has passed the limit.
    auto endless = std::make_shared<test::LoopbackHttpServer::PacedBody>();
    endless->send(QByteArray(64, 'e'));
    endless->send(QByteArray(64, 'e')); // passes the limit; the body never finishes
    const struct {
        const char* name;
        Response response;
        // Empty for the row that has to succeed. The other rows are compared with the whole error,
        // sizes included.
        std::optional<MediaIngestionError> error;
    } cases[] = {
        {"exactly at the limit", {200, atLimit, {{"Content-Type", "Application/PDF"}}}, std::nullopt},
        {"announced above the limit", {200, QByteArray(101, 'd')}, MediaIngestionError::documentTooLarge(101, 100)},
        {"an endless body without a length", Response{.pacedBody = endless},
            MediaIngestionError::documentTooLarge(128, 100)},
        {"forbidden", {403, "no"},
            MediaIngestionError::downloadFailed(QStringLiteral("Document download failed (status 403)"))},
        {"not HTTP", Response{.raw = "garbage\r\n\r\n"},
            MediaIngestionError::downloadFailed(QStringLiteral("Document download failed (invalid HTTP response)"))},
    };
    for (const auto& row : cases) {
        test::TempDir temp;
        test::LoopbackHttpServer server;
        // The handler refers to the current row and lives no longer than the server, which is
        // created anew in each pass of the loop.
        server.setHandler([&](const test::LoopbackHttpServer::Request&) { return row.response; });
        QNetworkAccessManager session;
        MediaDownloader downloader(session);
        const QString destination = temp.filePath(QStringLiteral("document.bin"));
        try {
            // The limit is 100 bytes and is itself allowed. A body of 101 is refused with the
            // announced size, while the open body is refused with what had arrived, 64 + 64 = 128.
            const MediaDownloader::DocumentDownload download = test::awaitWithin(
                downloader.downloadDocument(server.url().resolved(QUrl(QStringLiteral("/doc"))), destination, 100));
            // Getting past the await means success, so a row that expects an error fails here.
            EXPECT_FALSE(row.error) << row.name;
            EXPECT_EQ(download.contentType, QStringLiteral("application/pdf"));
            EXPECT_EQ(test::readIngestionFile(destination), atLimit);
        } catch (const MediaIngestionError& error) {
            // Has to stop the test when no error was expected, because the next line reads the
            // stored one.
            ASSERT_TRUE(row.error) << row.name;
            EXPECT_EQ(error, *row.error) << row.name;
            // Nothing may remain at the destination after a refusal, even if part of the body had
            // already arrived.
            EXPECT_FALSE(QFileInfo::exists(destination)) << row.name;
        }
    }
}

TEST(MediaDownloaderTest, CopiesALocalDocumentOverAnOldCopyUnlessItIsTooLarge)
{
    test::TempDir temp;
    const QString source = test::writeIngestionFile(temp.filePath(QStringLiteral("report.pdf")), "new pdf");
    // An old copy is already in the way, and the copy has to replace it; a plain QFile::copy would
    // refuse to overwrite.
    const QString destination = test::writeIngestionFile(temp.filePath(QStringLiteral("document.pdf")), "old");
    QNetworkAccessManager session;
    MediaDownloader downloader(session);
    const MediaDownloader::DocumentDownload copied
        = test::awaitWithin(downloader.downloadDocument(QUrl::fromLocalFile(source), destination, 100));
    // A local file has no HTTP header to read a type from, so the type stays empty.
    EXPECT_FALSE(copied.contentType);
    EXPECT_EQ(test::readIngestionFile(destination), QByteArray("new pdf"));
    try {
        test::awaitWithin(downloader.downloadDocument(QUrl::fromLocalFile(source), destination, 3));
        ADD_FAILURE() << "a large local document was copied";
    } catch (const MediaIngestionError& error) {
        // "new pdf" is 7 bytes long, and the limit of 3 applies to local files just as it does to
        // downloads.
        EXPECT_EQ(error, MediaIngestionError::documentTooLarge(7, 3));
    }
}

} // namespace

namespace {

// Runs real programs from /usr/bin, so both ffmpeg and yt-dlp have to be installed there. It shows
// that an actual yt-dlp accepts the arguments which the script above merely logs.
TEST(MediaDownloaderTest, DebianYtDlpFetchesALoopbackMp3WithTheSameArguments)
{
    test::TempDir temp;
    const QString wav
        = test::writeIngestionFile(temp.filePath(QStringLiteral("tone.wav")), test::generatedToneWav(44100, 1, 1.0));
    const QString mp3 = temp.filePath(QStringLiteral("tone.mp3"));
    // Turns the generated tone into a real MP3 for the server to offer. The assertion ends the
    // test if the conversion fails, as there would be nothing to serve.
    ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/ffmpeg"),
                  {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), wav, mp3}),
        0);
    const QByteArray audio = test::readIngestionFile(mp3);
    test::LoopbackHttpServer server;
    server.setHandler([&](const test::LoopbackHttpServer::Request& request) {
        // Answers HEAD with the type but without a body, and other methods with the whole file.
        return Response{200, request.method == "HEAD" ? QByteArray() : audio, {{"Content-Type", "audio/mpeg"}}};
    });
    QNetworkAccessManager session;
    MediaDownloader downloader(session);
    const QString output = temp.filePath(QStringLiteral("downloaded.mp3"));
    const QUrl log = QUrl::fromLocalFile(temp.filePath(QStringLiteral("yt-dlp.log")));
    const QUrl source = server.url().resolved(QUrl(QStringLiteral("/episode.mp3")));
    // Allows two minutes instead of the default wait, since separate programs have to start,
    // download and convert.
    const MediaDownloadResult result = test::awaitWithin(
        downloader.downloadAudio(
            YtDlpInvocation{.executablePath = QStringLiteral("/usr/bin/yt-dlp")}, source, output, log, {}, false),
        std::chrono::minutes(2));
    EXPECT_EQ(result.fileURL, QUrl::fromLocalFile(output));
    EXPECT_EQ(result.title, QStringLiteral("episode")); // the metadata's JSON line was read
    EXPECT_GT(QFileInfo(output).size(), 0);
    // An MP3 file begins either with an ID3 tag or directly with an audio frame, whose first byte
    // is 0xFF. The cast matters where char is signed, because the byte would otherwise be compared
    // as a negative number with 255.
    EXPECT_TRUE(
        test::readIngestionFile(output).startsWith("ID3") || (test::readIngestionFile(output).at(0) == char(0xFF)));
}

} // namespace
