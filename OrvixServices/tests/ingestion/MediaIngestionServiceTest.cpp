/*
 * Runs the ingestion service from link to result against a loopback HTTP server, with short bash
 * scripts or real programs as its tools. A test builds the fixture, registers answers by path and
 * installs the tools it needs, then awaits the ingestion and checks the result, the reported steps
 * and the folders left on disk. Answers and tools have to be in place before the ingestion that
 * uses them starts. The machine must provide ffmpeg, bash and pandoc, and the build must define
 * the path of the real converter.
 */
#include "ingestion/MediaIngestionService.h"
#include "ingestion/MediaIngestionError.h"

#include "AwaitWithin.h"
#include "IngestionTestSupport.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QProcess>

#include <gtest/gtest.h>

using namespace orvix;
using Response = test::LoopbackHttpServer::Response;
using Steps = QList<MediaIngestionProgress>;

namespace {

// Opening part of a yt-dlp script. A call with --dump-json prints the metadata and ends there; for
// other calls the loop leaves the argument after -o in $out, for the lines a test appends. With
// "-o /x/a.mp3", prev is "-o" when a is "/x/a.mp3", so out becomes "/x/a.mp3".
const QByteArray talkMetadata
    = "if [[ \"$*\" == *--dump-json* ]]; then\n"
      "  echo '{\"title\": \"Talk\", \"uploader\": \"Ann\", \"duration\": 1.0}'; exit 0\nfi\n"
      "out=''; prev=''; for a in \"$@\"; do [ \"$prev\" = -o ] && out=\"$a\"; prev=\"$a\"; done\n";

// A service over a loopback server, a tool manager whose "system" folder holds the test's tools, and a
// temporary folder of its own for the working folders.
struct IngestionFixture {
    // Members are destroyed in reverse order: the service goes before the manager and the session
    // it was given, and the temporary folder goes last, after everything that works inside it.
    test::TempDir temp;
    test::LoopbackHttpServer server;
    QNetworkAccessManager session;
    // Looked up when a request arrives, so a test can add answers after the fixture is built.
    QHash<QByteArray, Response> answers; // by path
    std::unique_ptr<DependencyManager> manager;
    std::unique_ptr<MediaIngestionService> service;
    // Grows over all runs of one fixture; a test that checks a later run by itself has to clear it
    // first.
    Steps steps;

    // The temporary directory of the given configuration is overwritten below; its other settings
    // are passed on as they are.
    explicit IngestionFixture(MediaIngestionConfiguration configuration = {})
    {
        server.setHandler([this](const test::LoopbackHttpServer::Request& request) {
            const QByteArray path = QUrl(QString::fromUtf8(request.target)).path().toUtf8();
            // A path without an answer gives a 404, which is how the tests produce a failed
            // download: they ask for something they never registered.
            Response response = answers.value(path, Response{404, "missing"});
            // A HEAD request gets the status and headers of the matching GET, without the body.
            if (request.method == "HEAD")
                response.body.clear();
            return response;
        });
        QDir().mkpath(toolsFolder());
        // ffmpeg is the machine's own program, so audio tests really convert what they download.
        QFile::link(QStringLiteral("/usr/bin/ffmpeg"), toolsFolder() + QStringLiteral("/ffmpeg"));
        DependencyManager::Configuration tools;
        tools.rootDirectory = temp.filePath(QStringLiteral("root"));
        // This list replaces the system directories with the test's own folder, so that results do
        // not hang on which tools the machine has installed.
        tools.systemDirectories = {toolsFolder()};
        tools.developmentBuild = true;
        manager = std::make_unique<DependencyManager>(session, tools);
        configuration.temporaryDirectory = temp.filePath(QStringLiteral("tmp"));
        QDir().mkpath(configuration.temporaryDirectory);
        service = std::make_unique<MediaIngestionService>(session, *manager, configuration);
    }

    QString toolsFolder() const { return temp.filePath(QStringLiteral("tools")); }
    void installTool(const QString& name, const QByteArray& body)
    {
        // The body runs under bash and not plain sh, because the scripts use [[ ]] pattern tests.
        test::writeIngestionFile(toolsFolder() + u'/' + name, "#!/bin/bash\n" + body, true);
    }
    void installRealConverter()
    {
        // The macro has to expand to a string literal, since QStringLiteral works on literals
        // alone. The link gives the program the name the manager looks up.
        QFile::link(QStringLiteral(ORVIX_MARKITDOWN_CLI), toolsFolder() + QStringLiteral("/markitdown_cli"));
    }
    // Resolving an absolute path such as "/a.wav" keeps the server's scheme, host and port and
    // replaces the rest.
    QUrl url(const char* path) const { return server.url().resolved(QUrl(QString::fromLatin1(path))); }
    QStringList workingFolders() const
    {
        // Lists what ingestions have left behind; an empty list means that each working folder is
        // gone.
        return QDir(temp.filePath(QStringLiteral("tmp"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    MediaIngestionResult run(const QUrl& url)
    {
        // The callback captures the fixture, so the ingestion is awaited here, while the fixture
        // is certain to be alive.
        return test::awaitWithin(
            service->ingestMedia(url, [this](const MediaIngestionProgress& p) { steps.append(p); }));
    }
    // An ingestion expected to succeed; a failure shows the failed tool's log, which holds what it wrote.
    MediaIngestionResult ingest(const QUrl& url)
    {
        try {
            return run(url);
        } catch (const MediaIngestionError& error) {
            ADD_FAILURE() << error.what() << "\n"
                          << (error.logFileURL ? test::readIngestionFile(error.logFileURL->toLocalFile()).toStdString()
                                               : std::string("(no tool log)"));
            // Thrown on because there is no result to return; the test ends here instead of going
            // on to read one.
            throw;
        }
    }
    // Catches only the service's own error type. Any other exception passes through and fails the
    // test by itself.
    MediaIngestionError ingestionFailure(const QUrl& url)
    {
        try {
            run(url);
        } catch (const MediaIngestionError& error) {
            return error;
        }
        ADD_FAILURE() << "the ingestion succeeded";
        // ADD_FAILURE does not leave the function, so a value is still due. The test is already
        // marked as failed, even if a comparison with this value should then hold.
        return MediaIngestionError::noPodcastEnclosure();
    }
};

// Sorted by name so that the result can be compared with a fixed list. Folders are listed but not
// entered: "captions" appears, the files in it do not.
QStringList filesIn(const QUrl& folder)
{
    return QDir(folder.toLocalFile()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(MediaIngestionServiceTest, ADirectAudioLinkIsDownloadedAndConvertedInAPrivateFolder)
{
    IngestionFixture f;
    // The body is WAV data under an MP3 name and type, so the conversion has to go by the content
    // and not by the label.
    f.answers.insert(
        "/show/ep.mp3", Response{200, test::generatedToneWav(44100, 2, 1.0), {{"Content-Type", "audio/mpeg"}}});
    const LocalAudioAsset asset = std::get<LocalAudioAsset>(f.ingest(f.url("/show/ep.mp3")));
    // An entry with a step alone has no detail. The conversion step carries the name of the
    // downloaded file, which also becomes the title below.
    EXPECT_EQ(f.steps,
        (Steps{{MediaIngestionStep::preparing}, {MediaIngestionStep::downloadingAudio},
            {MediaIngestionStep::extractingAudio, QStringLiteral("downloaded.mp3")}}));
    EXPECT_NEAR(asset.duration, 1.0, 0.01);
    EXPECT_EQ(asset.title, QStringLiteral("downloaded.mp3"));
    EXPECT_EQ(asset.sourceType, MediaSourceType::directAudio);
    EXPECT_EQ(asset.sourceURL, f.url("/show/ep.mp3"));
    ASSERT_TRUE(asset.cleanupURL);
    EXPECT_TRUE(QFileInfo(asset.cleanupURL->toLocalFile()).fileName().startsWith(QStringLiteral("MediaIngestion-")));
    // Qt gives each class of user one hex digit, so 0x0070 covers the group and 0x0007 all others.
    // A zero result means that only the owner can enter the folder.
    EXPECT_EQ(QFileInfo(asset.cleanupURL->toLocalFile()).permissions() & 0x0077, 0);
    // The download stays beside the converted file until cleanup removes the folder as a whole.
    EXPECT_EQ(filesIn(*asset.cleanupURL), (QStringList{"downloaded.mp3", "normalized.wav"}));
    EXPECT_EQ(asset.fileURL, QUrl::fromLocalFile(asset.cleanupURL->toLocalFile() + QStringLiteral("/normalized.wav")));
    asset.cleanup();
    EXPECT_TRUE(f.workingFolders().isEmpty());
}

TEST(MediaIngestionServiceTest, TwoIngestionsAtOnceWorkApart)
{
    IngestionFixture f;
    f.answers.insert("/a.wav", Response{200, test::generatedToneWav(22050, 1, 0.5), {{"Content-Type", "audio/wav"}}});
    f.answers.insert("/b.wav", Response{200, test::generatedToneWav(48000, 2, 1.5), {{"Content-Type", "audio/wav"}}});
    // A QCoro task starts running when it is called, so both ingestions are under way before the
    // first is awaited. Awaiting each one on its own line would run them in turn and test nothing
    // about sharing.
    QCoro::Task<MediaIngestionResult> first = f.service->ingestMedia(f.url("/a.wav"));
    QCoro::Task<MediaIngestionResult> second = f.service->ingestMedia(f.url("/b.wav"));
    const LocalAudioAsset a = std::get<LocalAudioAsset>(test::awaitWithin(std::move(first)));
    const LocalAudioAsset b = std::get<LocalAudioAsset>(test::awaitWithin(std::move(second)));
    EXPECT_NE(a.cleanupURL, b.cleanupURL);
    // The tones differ in length, so a mix-up would show here. Both downloads are called
    // "downloaded.wav" and would overwrite each other in a shared folder.
    EXPECT_NEAR(a.duration, 0.5, 0.01);
    EXPECT_NEAR(b.duration, 1.5, 0.01);
    EXPECT_EQ(filesIn(*a.cleanupURL), (QStringList{"downloaded.wav", "normalized.wav"}));
}

TEST(MediaIngestionServiceTest, AVideoLinkWithCaptionsGivesTheCaptions)
{
    IngestionFixture f;
    // The script writes the captions next to the path given with -o, which is where the service
    // has to look for them.
    f.installTool(QStringLiteral("yt-dlp"),
        talkMetadata
            + "dir=$(dirname \"$out\"); printf 'WEBVTT\\n\\n00:00.000 --> 00:01.000\\nhello there\\n' > "
              "\"$dir/captions.en.vtt\"\n");
    f.answers.insert("/watch", Response{200, {}, {{"Content-Type", "video/mp4"}}});
    const CaptionTranscript captions = std::get<CaptionTranscript>(f.ingest(f.url("/watch?v=1")));
    // The header and the timing line are dropped; only the spoken text is left.
    EXPECT_EQ(captions.text, QStringLiteral("hello there"));
    EXPECT_EQ(captions.title, QStringLiteral("Talk"));
    EXPECT_EQ(captions.author, QStringLiteral("Ann"));
    EXPECT_EQ(captions.duration, 1.0);
    EXPECT_EQ(captions.sourceType, MediaSourceType::genericVideo);
    EXPECT_EQ(captions.debugInfo,
        (QHash<QString, QString>{
            {"Transcript Attempts", "captionTracks (yt-dlp)"}, {"Transcript Success", "captionTracks (yt-dlp)"}}));
    // The caption step is reported twice, first without a detail and then with the title found in
    // the metadata.
    EXPECT_EQ(f.steps,
        (Steps{{MediaIngestionStep::preparing}, {MediaIngestionStep::fetchingCaptions},
            {MediaIngestionStep::fetchingCaptions, QStringLiteral("Talk")}}));
}

TEST(MediaIngestionServiceTest, EmptyCaptionsFallBackToTheAudioInTheSameFolder)
{
    IngestionFixture f;
    const QString tone
        = test::writeIngestionFile(f.temp.filePath(QStringLiteral("tone.wav")), test::generatedToneWav(44100, 2, 1.0));
    // A call with --skip-download writes a caption file that has a header and no cues; the call
    // for the audio copies the tone to the -o path. Captions without text must count as no
    // captions, or the result would be an empty transcript.
    f.installTool(QStringLiteral("yt-dlp"),
        talkMetadata
            + "if [[ \"$*\" == *--skip-download* ]]; then printf 'WEBVTT\\n\\n' > \"$(dirname "
              "\"$out\")/captions.en.vtt\"; exit 0; fi\n"
              "cp '"
            + tone.toUtf8() + "' \"$out\"\n");
    f.answers.insert("/watch", Response{200, {}, {{"Content-Type", "video/mp4"}}});
    const LocalAudioAsset asset = std::get<LocalAudioAsset>(f.ingest(f.url("/watch")));
    // The folder of the caption attempt is still there beside the audio, which shows that the
    // fallback went on in the same working folder.
    EXPECT_EQ(filesIn(*asset.cleanupURL), (QStringList{"captions", "downloaded.mp3", "normalized.wav"}));
    EXPECT_EQ(asset.title, QStringLiteral("Talk"));
    EXPECT_NEAR(asset.duration, 1.0, 0.01);
    EXPECT_EQ(f.steps,
        (Steps{{MediaIngestionStep::preparing}, {MediaIngestionStep::fetchingCaptions},
            {MediaIngestionStep::fetchingCaptions, QStringLiteral("Talk")}, {MediaIngestionStep::downloadingVideo},
            {MediaIngestionStep::downloadingVideo, QStringLiteral("Talk")},
            {MediaIngestionStep::extractingAudio, QStringLiteral("Talk")}}));
}

TEST(MediaIngestionServiceTest, AFailedIngestionRemovesItsFolderAndKeepsTheToolLog)
{
    IngestionFixture f;
    // Each call of this script exits with 1, but calls with --skip-download do so silently.
    // Finding "ERROR: gone" in the log therefore shows that the reported error does not come from
    // a caption attempt.
    f.installTool(QStringLiteral("yt-dlp"),
        "if [[ \"$*\" == *--skip-download* ]]; then exit 1; fi\necho 'ERROR: gone' >&2; exit 1\n");
    f.answers.insert("/watch", Response{200, {}, {{"Content-Type", "video/mp4"}}});
    const MediaIngestionError error = f.ingestionFailure(f.url("/watch"));
    EXPECT_EQ(error.kind, MediaIngestionError::Kind::downloadFailed);
    EXPECT_EQ(error.message, QStringLiteral("yt-dlp exited with code 1"));
    ASSERT_TRUE(error.logFileURL);
    // The log can still be read although no working folder is left, so it must be stored outside
    // them.
    EXPECT_TRUE(test::readIngestionFile(error.logFileURL->toLocalFile()).contains("ERROR: gone"));
    EXPECT_TRUE(f.workingFolders().isEmpty());

    const QUrl unknown(QStringLiteral("ftp://example.com/thing"));
    // Drops the steps of the first failure, so that the check below sees the second run alone.
    f.steps.clear();
    EXPECT_EQ(
        f.ingestionFailure(unknown), MediaIngestionError::unsupportedSource(QStringLiteral("ftp://example.com/thing")));
    // An unsupported link is refused right after the first step, and it too leaves no folder.
    EXPECT_EQ(f.steps, (Steps{{MediaIngestionStep::preparing}}));
    EXPECT_TRUE(f.workingFolders().isEmpty());
}

TEST(MediaIngestionServiceTest, APodcastFeedIngestsItsFirstEpisodeInANestedCall)
{
    IngestionFixture f;
    // The enclosure has a URL and neither type nor length, and the feed is served as plain text
    // below. Both must be enough for the episode to be found.
    const QByteArray feed = "<rss><channel><title>Show</title><item><title>One</title><enclosure url=\""
        + f.url("/ep1.wav").toString().toUtf8() + "\"/></item></channel></rss>";
    f.answers.insert("/feed.rss", Response{200, feed, {{"Content-Type", "text/plain"}}});
    f.answers.insert(
        "/ep1.wav", Response{200, test::generatedToneWav(16000, 1, 0.25), {{"Content-Type", "audio/wav"}}});
    f.answers.insert("/empty.xml", Response{200, "<rss><channel/></rss>", {{"Content-Type", "text/xml"}}});
    f.answers.insert("/page", Response{200, "<html></html>", {{"Content-Type", "text/html"}}});

    const LocalAudioAsset asset = std::get<LocalAudioAsset>(f.ingest(f.url("/feed.rss")));
    // The result names the episode as its source, not the feed it was reached through.
    EXPECT_EQ(asset.sourceURL, f.url("/ep1.wav"));
    // "preparing" appears twice because the nested ingestion of the episode reports its own steps
    // through the same callback.
    EXPECT_EQ(f.steps,
        (Steps{{MediaIngestionStep::preparing}, {MediaIngestionStep::preparing}, {MediaIngestionStep::downloadingAudio},
            {MediaIngestionStep::extractingAudio, QStringLiteral("downloaded.wav")}}));
    EXPECT_EQ(f.workingFolders().size(), 1); // the episode's; the feed's own folder is not kept

    // A well-formed feed without an episode differs from one that cannot be fetched: the 404 below
    // gives a download failure with a fixed message and no log.
    EXPECT_EQ(f.ingestionFailure(f.url("/empty.xml")), MediaIngestionError::noPodcastEnclosure());
    EXPECT_EQ(f.ingestionFailure(f.url("/gone.rss")),
        MediaIngestionError::downloadFailed(QStringLiteral("Podcast feed download failed")));
    try {
        // Called directly, because ingestMedia would take an HTML page as a document and never try
        // to read it as a feed.
        test::awaitWithin(f.service->fetchPodcastFeed(f.url("/page")));
        ADD_FAILURE() << "a web page was read as a feed";
    } catch (const MediaIngestionError& error) {
        EXPECT_EQ(error, MediaIngestionError::unsupportedSource(f.url("/page").toString()));
    }
    EXPECT_EQ(test::awaitWithin(f.service->fetchPodcastEpisodes(f.url("/feed.rss"))).size(), 1);
}

TEST(MediaIngestionServiceTest, ReadsTheConvertersLastValidTitleLine)
{
    IngestionFixture f;
    // The last line with a usable title wins, so the first row gives "Second". In the second row
    // the broken JSON and the blank title are passed over, which leads back to "Good". The third
    // row has leading spaces, a carriage return and JSON escapes, all of which must be handled.
    const struct {
        const char* output;
        std::optional<QString> title;
    } cases[] = {
        {"ORVIX_MARKITDOWN_TITLE_JSON=\"First\"\nORVIX_MARKITDOWN_TITLE_JSON=\"Second\"\n", QStringLiteral("Second")},
        {"ORVIX_MARKITDOWN_TITLE_JSON=\"Good\"\nORVIX_MARKITDOWN_TITLE_JSON=not json\nORVIX_MARKITDOWN_TITLE_JSON=\"  "
         "\"\n",
            QStringLiteral("Good")},
        {"   ORVIX_MARKITDOWN_TITLE_JSON=\"Caf\\u00e9 \\\"x\\\"\"\r\nother", QStringLiteral("Caf\u00e9 \"x\"")},
        {"no title here", std::nullopt},
    };
    for (const auto& row : cases)
        EXPECT_EQ(f.service->parseMarkitdownTitle(QString::fromUtf8(row.output)), row.title) << row.output;

    // An accepted extension keeps its case. Empty text, eleven characters, a space, and a slash
    // with dots are refused; the last would change the path if it were put into a file name.
    const struct {
        const char* extension;
        std::optional<QString> safe;
    } extensions[] = {{"mp3", QStringLiteral("mp3")}, {"MP3", QStringLiteral("MP3")}, {"", std::nullopt},
        {"abcdefghijk", std::nullopt}, {"m/..", std::nullopt}, {"a b", std::nullopt}};
    for (const auto& row : extensions)
        EXPECT_EQ(MediaIngestionService::safeExtension(QString::fromUtf8(row.extension)), row.safe) << row.extension;
}

TEST(MediaIngestionServiceTest, AWebPageIsStoredUnderItsFormatAndConverted)
{
    IngestionFixture f;
    // The service calls the converter as "--input IN --output OUT", so $4 is the output path. The
    // script also saves its arguments beside it, which is why a third file turns up in the folder
    // below.
    f.installTool(QStringLiteral("markitdown_cli"),
        "echo \"$*\" > \"$4.args\"; printf '  # Page\\n\\nBody\\n ' > \"$4\"; echo 'ORVIX_MARKITDOWN_TITLE_JSON=\"The "
        "Page\"'\n");
    f.answers.insert(
        "/article", Response{200, "<html><body>x</body></html>", {{"Content-Type", "Text/HTML; charset=utf-8"}}});
    const DocumentTranscript document = std::get<DocumentTranscript>(f.ingest(f.url("/article")));
    // Blank space around the whole text is trimmed, while the empty line inside it stays.
    EXPECT_EQ(document.text, QStringLiteral("# Page\n\nBody"));
    EXPECT_EQ(document.title, QStringLiteral("The Page"));
    EXPECT_EQ(document.fileExtension, QStringLiteral("html"));
    EXPECT_EQ(document.sourceType, MediaSourceType::html);
    // The link has no extension, so "html" comes from the content type, which is matched without
    // regard to case and parameters.
    EXPECT_EQ(filesIn(*document.cleanupURL), (QStringList{"document.html", "document.md", "document.md.args"}));
    EXPECT_EQ(document.debugInfo,
        (QHash<QString, QString>{{"Transcript Attempts", "markitdown_cli"}, {"Transcript Success", "markitdown_cli"},
            {"Extractor", "markitdown_cli"}, {"Extractor Source", "system"},
            {"Document Content-Type", "text/html; charset=utf-8"}, {"Extracted Title Source", "markitdown_cli"}}));
    const QString folder = document.cleanupURL->toLocalFile();
    // trimmed() removes the newline that echo adds.
    EXPECT_EQ(test::readIngestionFile(folder + QStringLiteral("/document.md.args")).trimmed(),
        (QStringLiteral("--input ") + folder + QStringLiteral("/document.html --output ") + folder
            + QStringLiteral("/document.md"))
            .toUtf8());
    EXPECT_EQ(f.steps, (Steps{{MediaIngestionStep::preparing}, {MediaIngestionStep::extractingDocumentText}}));
}

TEST(MediaIngestionServiceTest, ConverterFailuresAreExtractionFailuresWithTheLog)
{
    MediaIngestionConfiguration configuration;
    // Short enough for the hang to end quickly. The message gives whole seconds, so 0.3 is
    // reported as "0 seconds".
    configuration.markitdownTimeout = 0.3;
    configuration.maxDocumentMarkdownCharacters = 5;
    // The hanging script leaves partial output, which must not be taken for a result. Its exec
    // replaces the shell with sleep, so ending the tool's process ends the sleep as well. The rows
    // for a web page expect a "website extraction failed" prefix that the PDF rows do not have.
    const struct {
        const char* name;
        QByteArray converter;
        const char* path;
        std::optional<QString> message;
    } cases[] = {
        {"a hang", "printf 'partial' > \"$4\"; exec sleep 600\n", "/paper.pdf",
            QStringLiteral("markitdown_cli timed out after 0 seconds")},
        {"an exit status", "exit 3\n", "/paper.pdf", QStringLiteral("markitdown_cli exited with code 3")},
        {"no output", "exit 0\n", "/page.html",
            QStringLiteral("website extraction failed: markitdown_cli did not produce an output file")},
        {"blank output", "printf ' \\n\\t' > \"$4\"\n", "/page.html",
            QStringLiteral("website extraction failed: markitdown_cli returned empty output")},
        {"invalid UTF-8", "printf '\\377' > \"$4\"\n", "/paper.pdf",
            QStringLiteral("The converter's output is not valid UTF-8.")},
    };
    for (const auto& row : cases) {
        // A new fixture for each row, so that neither the script nor the files of one case reach
        // the next.
        IngestionFixture f(configuration);
        f.installTool(QStringLiteral("markitdown_cli"), row.converter);
        // Sent without a content type, which leaves the path's extension to tell a PDF from a
        // page.
        f.answers.insert(row.path, Response{200, "%PDF or page"});
        const MediaIngestionError error = f.ingestionFailure(f.url(row.path));
        EXPECT_EQ(error.kind, MediaIngestionError::Kind::documentExtractionFailed) << row.name;
        EXPECT_EQ(error.message, row.message) << row.name;
        EXPECT_TRUE(error.logFileURL
            && error.logFileURL->toLocalFile().contains(QStringLiteral("/MediaIngestionLogs/markitdown-")))
            << row.name;
    }

    // Longer than the limit: cut to it, by characters and not code units, with a note.
    IngestionFixture f(configuration);
    // The bytes are "e" with a combining accent, an emoji and "abcdef". The accented letter counts
    // as one character and the emoji as another, so a limit of 5 leaves room for "abc". Counting
    // UTF-16 units would already use up four before the "a".
    f.installTool(QStringLiteral("markitdown_cli"), "printf 'e\\xcc\\x81\\xf0\\x9f\\x98\\x80abcdef' > \"$4\"\n");
    f.answers.insert("/report.pdf", Response{200, "%PDF"});
    const DocumentTranscript document = std::get<DocumentTranscript>(f.ingest(f.url("/report.pdf")));
    EXPECT_EQ(document.text, QStringLiteral("e\u0301\U0001F600abc"));
    EXPECT_EQ(document.debugInfo->value(QStringLiteral("Extractor Note")),
        QStringLiteral("Markdown truncated to 5 characters"));
    // The script prints no title line, so the name of the file in the link is used, and no title
    // source is recorded.
    EXPECT_EQ(document.title, QStringLiteral("report"));
    EXPECT_FALSE(document.debugInfo->contains(QStringLiteral("Extracted Title Source")));
}

TEST(MediaIngestionServiceTest, TooLargeDocumentsAndFailedDownloadsStopBeforeTheConverter)
{
    MediaIngestionConfiguration configuration;
    configuration.maxDocumentBytes = 10;
    IngestionFixture f(configuration);
    // The script's only effect is to create the file "ran", whose absence at the end shows that
    // the converter was not started by any of the three links.
    f.installTool(
        QStringLiteral("markitdown_cli"), "touch '" + f.temp.filePath(QStringLiteral("ran")).toUtf8() + "'\n");
    // One byte over the limit of 10, the smallest size that must be refused.
    f.answers.insert("/big.pdf", Response{200, QByteArray(11, 'x')});
    EXPECT_EQ(f.ingestionFailure(f.url("/big.pdf")), MediaIngestionError::documentTooLarge(11, 10));
    // A failed web page gets a "website download failed" prefix; the same status for a PDF is
    // reported without it.
    EXPECT_EQ(f.ingestionFailure(f.url("/gone.html")),
        MediaIngestionError::downloadFailed(
            QStringLiteral("website download failed: Document download failed (status 404)")));
    EXPECT_EQ(f.ingestionFailure(f.url("/gone.pdf")),
        MediaIngestionError::downloadFailed(QStringLiteral("Document download failed (status 404)")));
    EXPECT_FALSE(QFileInfo::exists(f.temp.filePath(QStringLiteral("ran"))));
}

TEST(MediaIngestionServiceTest, AnArxivPaperTakesItsTitleFromTheAbstractPageThenTheExportApi)
{
    // arXiv is reached through the loopback server acting as the session's proxy: nothing leaves the machine.
    for (const bool pageAnswers : {true, false}) {
        IngestionFixture f;
        // For plain http a proxy receives the full URL as the request target, and the handler
        // reduces it to its path. That is why the sites below are set to http: https would ask the
        // proxy for a tunnel, which this handler does not offer.
        f.session.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), f.server.url().port()));
        MediaIngestionConfiguration configuration;
        configuration.temporaryDirectory = f.temp.filePath(QStringLiteral("tmp"));
        configuration.arxivSite = QUrl(QStringLiteral("http://arxiv.org"));
        configuration.arxivExportAPI = QUrl(QStringLiteral("http://export.arxiv.org"));
        // A second service with the arXiv addresses, sharing the fixture's session, manager and
        // temporary folder. The fixture's own service was built without them.
        MediaIngestionService service(f.session, *f.manager, configuration);
        f.installTool(QStringLiteral("markitdown_cli"), "echo '# Text' > \"$4\"\n");
        f.answers.insert("/pdf/2401.01234.pdf", Response{200, "%PDF", {{"Content-Type", "application/pdf"}}});
        // In the second round the abstract page has no answer and gives a 404, which forces the
        // service on to the export API.
        if (pageAnswers) {
            f.answers.insert(
                "/abs/2401.01234", Response{200, R"(<meta name="citation_title" content="Paged &amp; Titled">)"});
        }
        // The feed has a title of its own before the entry's, so taking the first title would give
        // "arXiv Query". The line break within the entry's title must become a single space.
        f.answers.insert("/api/query",
            Response{
                200, "<feed><title>arXiv Query</title><entry><id>x</id><title>From\n the API</title></entry></feed>"});

        const DocumentTranscript document = std::get<DocumentTranscript>(
            test::awaitWithin(service.ingestMedia(QUrl(QStringLiteral("http://arxiv.org/abs/2401.01234")))));
        // The link to the abstract is turned into the link to the PDF, and the result names the
        // latter as its source.
        EXPECT_EQ(document.sourceURL, QUrl(QStringLiteral("http://arxiv.org/pdf/2401.01234.pdf")));
        EXPECT_EQ(document.title, pageAnswers ? QStringLiteral("Paged & Titled") : QStringLiteral("From the API"));
        EXPECT_EQ(
            document.debugInfo->value(QStringLiteral("Extracted Title Source")), QStringLiteral("arxiv_metadata"));
        const auto& requests = f.server.requests();
        const auto api = std::find_if(requests.begin(), requests.end(),
            [](const auto& request) { return request.target.contains("/api/query?id_list=2401.01234"); });
        // The API is asked only when the page gave no title, so a paper does not cost an extra
        // request.
        EXPECT_EQ(api != requests.end(), !pageAnswers);
        const auto page = std::find_if(requests.begin(), requests.end(),
            [](const auto& request) { return request.target.endsWith("/abs/2401.01234"); });
        // Has to stop the test when nothing is found, because the next line reads through the
        // iterator.
        ASSERT_NE(page, requests.end());
        EXPECT_TRUE(page->headers.value("user-agent").startsWith("Orvix/1.0 (+https://"));
    }
}

TEST(MediaIngestionServiceTest, ReportsToolStatusAndAPrewarmStopsAtTheFirstFailure)
{
    IngestionFixture f;
    // The fixture links ffmpeg alone, so it is the one tool reported as available from the system
    // while the other two are missing.
    EXPECT_EQ(f.service->summarizerToolsStatus(),
        (MediaIngestionService::SummarizerToolsStatus{MediaIngestionService::SummarizerToolStatus::missing(),
            MediaIngestionService::SummarizerToolStatus::missing(),
            MediaIngestionService::SummarizerToolStatus::availableNotDownloaded(QStringLiteral("system"))}));
    // A file in the manager's own folder is reported as downloaded, unlike the system copy of
    // ffmpeg above.
    test::writeIngestionFile(f.manager->binDirectory() + QStringLiteral("/yt-dlp"), "#!/bin/sh\n", true);
    EXPECT_EQ(f.service->summarizerToolsStatus().ytDlp, MediaIngestionService::SummarizerToolStatus::downloaded());

    // No converter anywhere and no manifest: the prewarm logs once and leaves the other tools alone.
    QFile::remove(f.manager->binDirectory() + QStringLiteral("/yt-dlp"));
    // The call returns normally although a tool is missing: a failed prewarm must not throw at its
    // caller.
    test::awaitWithin(f.service->prewarmSummarizationDependencies());
    EXPECT_TRUE(f.server.requests().isEmpty());
    EXPECT_FALSE(f.manager->locateTool(QStringLiteral("yt-dlp")));
}

TEST(MediaIngestionServiceTest, TheShippedConverterTurnsHtmlDocxAndPdfIntoMarkdown)
{
    IngestionFixture f;
    f.installRealConverter();
    const QByteArray html = "<html><head><title>Fish &amp; Chips</title></head><body><h1>Menu</h1><p>Cod and "
                            "<b>chips</b>.</p></body></html>";
    // A one-page PDF with a title in its information dictionary, its offsets counted as it is written.
    QByteArray pdf = "%PDF-1.4\n";
    // The cross-reference table needs the byte position of each object, so it is noted just before
    // the object is written. The first is 9, the length of the header line.
    QList<qsizetype> offsets;
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> "
        ">>",
        "<< /Length 44 >>\nstream\nBT /F1 18 Tf 20 100 Td (Quarterly report) Tj ET\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Title (Report Title) >>",
    };
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        // Objects are numbered from 1, so the references inside them, such as "2 0 R", depend on
        // their order in the list.
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The count is one higher than the number of objects, because entry 0 is the head of the list
    // of free entries.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes long: ten digits, then ten more characters including the
    // space before the newline. An offset of 9 becomes "0000000009".
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R /Info 6 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";

    // The Office fixtures are written by pandoc from Markdown.
    const auto office = [&](const QString& name, const QString& title, const QByteArray& markdown) {
        QProcess pandoc;
        pandoc.start(QStringLiteral("pandoc"),
            {QStringLiteral("--from=markdown"), QStringLiteral("--metadata=title:") + title, QStringLiteral("-o"),
                f.temp.filePath(name)});
        pandoc.write(markdown);
        // pandoc reads its standard input to the end, so without closing it the wait below, which
        // has no time limit, would not return.
        pandoc.closeWriteChannel();
        return pandoc.waitForFinished(-1) && pandoc.exitCode() == 0;
    };
    ASSERT_TRUE(office(
        QStringLiteral("letter.docx"), QStringLiteral("Letter Title"), "Dear reader,\n\nthe **letter** body.\n"));
    ASSERT_TRUE(office(QStringLiteral("deck.pptx"), QStringLiteral("Deck Title"),
        "# First\n\nOpening words\n\n# Second\n\nClosing words\n"));

    // Empty content marks a file that pandoc has already written. In the deck the title slide
    // comes first, so "Second" is on slide 3.
    const struct {
        QString file;
        QByteArray content;
        const char* title;
        const char* contains;
    } cases[] = {
        {QStringLiteral("menu.html"), html, "Fish & Chips", "Cod and **chips**."},
        {QStringLiteral("report.pdf"), pdf, "Report Title", "Quarterly report"},
        {QStringLiteral("letter.docx"), {}, "Letter Title", "the **letter** body."},
        // The writer leaves the presentation's own title empty: the file's name stands in.
        {QStringLiteral("deck.pptx"), {}, "deck", "## Slide 3\n\nSecond\nClosing words"},
    };
    for (const auto& row : cases) {
        const QString path = f.temp.filePath(row.file);
        // Writing here regardless would replace the Office files with empty ones.
        if (!row.content.isEmpty())
            test::writeIngestionFile(path, row.content);
        const DocumentTranscript document = std::get<DocumentTranscript>(f.ingest(QUrl::fromLocalFile(path)));
        EXPECT_EQ(document.title, QString::fromUtf8(row.title)) << row.file.toStdString();
        EXPECT_TRUE(document.text.contains(QString::fromUtf8(row.contains))) << document.text.toStdString();
        // A title taken from the file name has no recorded source, which is the case for the
        // presentation alone.
        EXPECT_EQ(document.debugInfo->contains(QStringLiteral("Extracted Title Source")), !row.file.endsWith(u"pptx"));
        // A local file is read without an HTTP answer, so there is no content type to record.
        EXPECT_FALSE(document.debugInfo->contains(QStringLiteral("Document Content-Type")));
    }
}

} // namespace
