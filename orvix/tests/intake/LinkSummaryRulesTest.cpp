#include "intake/LinkSummaryRules.h"
#include "intake/SummarizationFailureMessage.h"
#include "intake/SummarizerMode.h"

#include "ErrorResponse.h"
#include "TransportError.h"
#include "ingestion/MediaIngestionError.h"
#include "languagemodels/LLMError.h"
#include "modes/TranscriptionMode.h"
#include "routing/LLMRoutingRecords.h"
#include "schema/AppSchema6.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"
#include "tools/ToolDefinition.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::SummarizationFailureMessage;

namespace {

QString summaryMessageOf(const auto& error)
{
    return summarizationErrorMessage(std::make_exception_ptr(error));
}

class LinkSummaryOtherError : public Error {
public:
    QString errorDescription() const override { return QStringLiteral("No transcript was produced."); }
};

} // namespace

TEST(LinkSummaryRulesTest, FailureMessagesFollowTheLayerThatFailed)
{
    const QUrl log = QUrl::fromLocalFile(QStringLiteral("/tmp/logs/ytdlp.log"));
    const struct {
        QString message;
        QString expected;
    } table[] = {
        {summaryMessageOf(LinkSummaryOtherError()),
            QStringLiteral("We couldn't complete summarization. Please try again.")},
        {summaryMessageOf(
             MediaIngestionError::downloadFailed(QStringLiteral("Website download failed with status 403"))),
            QStringLiteral("Summarization isn't possible on this website because it blocks direct content access. "
                           "Details: Website download failed with status 403.")},
        {summaryMessageOf(
             MediaIngestionError::downloadFailed(QStringLiteral("website download failed: captcha page"), log)),
            QStringLiteral("Summarization isn't possible on this website because it blocks automated access. Logs: "
                           "/tmp/logs/ytdlp.log.")},
        {summaryMessageOf(MediaIngestionError::documentExtractionFailed(
             QStringLiteral("Website extraction failed: markitdown returned empty output"))),
            QStringLiteral(
                "Summarization isn't possible on this website because it blocks automated text extraction.")},
        {summaryMessageOf(MediaIngestionError::downloadFailed(QStringLiteral("Download failed:"))),
            QStringLiteral("We couldn't download content from this source.")},
        {summaryMessageOf(MediaIngestionError::audioConversionFailed(QStringLiteral("  \n "))),
            QStringLiteral("We couldn't prepare audio for summarization.")},
        {summaryMessageOf(MediaIngestionError::documentExtractionFailed(QStringLiteral("permission denied"))),
            QStringLiteral("Orvix couldn't run the text extractor due to a permission issue. Details: permission "
                           "denied.")},
        {summaryMessageOf(MediaIngestionError::dependencyInstallFailed(QStringLiteral("Checksum mismatch for yt-dlp"))),
            QStringLiteral("Tool download verification failed. Please retry later. If it keeps happening, update the "
                           "app.")},
        {summaryMessageOf(MediaIngestionError::documentTooLarge(12'500'000, 10'000'000)),
            QStringLiteral("This file is too large (12.50 MB). The current limit is 10.00 MB.")},
        {summaryMessageOf(LLMError::networkError(
             std::make_exception_ptr(TransportError(QNetworkReply::TimeoutError, QStringLiteral("timed out"))))),
            QStringLiteral("The request timed out. Please retry.")},
        {summaryMessageOf(LLMError::networkError(std::make_exception_ptr(LinkSummaryOtherError()))),
            QStringLiteral("Network error while generating the summary. Please retry.")},
        {summaryMessageOf(LLMError(LLMError::Kind::rateLimitExceeded)),
            QStringLiteral("Too many requests right now. Wait a moment, then retry.")},
        {summaryMessageOf(LLMError(LLMError::Kind::contextTooLong)),
            QStringLiteral("This content is too long for the selected model in one pass.")},
        {summaryMessageOf(TransportError(QNetworkReply::HostNotFoundError, QStringLiteral("no host"))),
            QStringLiteral("We couldn't reach this site. Verify the URL and try again.")},
        {summaryMessageOf(TransportError(QNetworkReply::RemoteHostClosedError, QStringLiteral("closed"))),
            QStringLiteral("Network connection was interrupted. Please retry.")},
        // A language model that is missing has not failed: the summary's page offers one for the words it keeps.
        {summaryMessageOf(LLMRoutingError::noLanguageModelSetUp()), LLMRoutingError::noLanguageModelMessage()},
        {summaryMessageOf(LLMRoutingError::onDeviceModelNotDownloaded()),
            LLMRoutingError::onDeviceModelNotDownloadedMessage()},
        {summaryMessageOf(LLMRoutingError::processingFailed(QStringLiteral("guardrail"))),
            QStringLiteral("We couldn't complete summarization. Please try again.")},
    };
    for (const auto& row : table)
        EXPECT_EQ(row.message, row.expected);

    EXPECT_EQ(extractStatusCode(QStringLiteral("code 1234 then 502")), 502);
    EXPECT_EQ(extractStatusCode(QStringLiteral("only 099 here")), std::nullopt);
    EXPECT_EQ(
        failureDetail(QStringLiteral("  Document extraction failed:  broken file ")), QStringLiteral("broken file"));
}

TEST(LinkSummaryRulesTest, TitlesKindsPlansAndWordCounts)
{
    const MediaSourceType podcast = MediaSourceType::podcastFeed;
    const struct {
        std::optional<QString> title;
        std::optional<QString> fallback;
        MediaSourceType type;
        QString expected;
    } titles[] = {
        {QStringLiteral("Downloaded.MP3"), QStringLiteral("  My Show  "), podcast, QStringLiteral("My Show")},
        {QStringLiteral("download"), QStringLiteral("My Show"), podcast, QStringLiteral("download")},
        {QStringLiteral("downloaded"), std::nullopt, podcast, QStringLiteral("downloaded")},
        {QStringLiteral("   "), QStringLiteral(" Fallback "), MediaSourceType::youtube, QStringLiteral("Fallback")},
        {std::nullopt, std::nullopt, MediaSourceType::youtube, QStringLiteral("Summary")},
        {QStringLiteral("downloaded"), std::nullopt, MediaSourceType::html, QStringLiteral("downloaded")},
    };
    for (const auto& row : titles)
        EXPECT_EQ(LinkSummaryRules::displayTitle(row.title, row.fallback, row.type), row.expected);

    EXPECT_EQ(LinkSummaryRules::sourceKind(MediaSourceType::twitter), SummarizationSourceKind::video);
    EXPECT_EQ(LinkSummaryRules::sourceKind(MediaSourceType::genericVideo), SummarizationSourceKind::unknown);
    EXPECT_EQ(LinkSummaryRules::sourceKind(MediaSourceType::html), SummarizationSourceKind::document);
    EXPECT_EQ(LinkSummaryRules::sourceKind(MediaSourceType::directAudio), SummarizationSourceKind::audio);

    LocalAudioAsset asset;
    asset.sourceType = MediaSourceType::genericVideo;
    EXPECT_EQ(LinkSummaryRules::audioSummaryDebugInfo(asset).value(QStringLiteral("Transcript Attempts")),
        QStringLiteral("captionTracks (yt-dlp) \u2192 audio transcription"));
    EXPECT_EQ(LinkSummaryRules::audioSummaryDebugInfo(asset).value(QStringLiteral("Transcript Success")),
        QStringLiteral("audio transcription"));
    asset.sourceType = MediaSourceType::directAudio;
    EXPECT_EQ(LinkSummaryRules::audioSummaryDebugInfo(asset).value(QStringLiteral("Transcript Attempts")),
        QStringLiteral("audio transcription"));
    DocumentTranscript document;
    document.fileExtension = QStringLiteral("pdf");
    EXPECT_EQ(LinkSummaryRules::documentSummaryDebugInfo(document).value(QStringLiteral("Document Type")),
        QStringLiteral("PDF"));

    EXPECT_EQ(LinkSummaryRules::wordCount(QStringLiteral("one  two\nthree\t")), 3);
    EXPECT_EQ(LinkSummaryRules::wordCount(QStringLiteral(" \n\t")), 0);
}

TEST(LinkSummaryRulesTest, AFailureIsReportedByTheLinksSchemeAndHostOnly)
{
    const auto error = std::make_exception_ptr(MediaIngestionError::invalidURL(QStringLiteral("x")));
    const QHash<QString, QString> context = LinkSummaryRules::failureReportContext(QStringLiteral("sheet"),
        QUrl(QStringLiteral("https://user:secret@example.com/watch?v=1&token=abc")), MediaSourceType::youtube, error);
    EXPECT_EQ(context.value("flow"), QStringLiteral("sheet"));
    EXPECT_EQ(context.value("sourceURL"), QStringLiteral("https://example.com"));
    EXPECT_EQ(context.value("sourceHost"), QStringLiteral("example.com"));
    EXPECT_EQ(context.value("sourceType"), QStringLiteral("youtube"));
    EXPECT_EQ(context.value("errorType"), QStringLiteral("MediaIngestionError"));
    EXPECT_EQ(context.value("userMessage"), QStringLiteral("Enter a valid URL or choose a supported file."));
    const QHash<QString, QString> hostless = LinkSummaryRules::failureReportContext(
        QStringLiteral("app"), QUrl(QStringLiteral("file:///tmp/a.pdf")), MediaSourceType::document, error);
    EXPECT_EQ(hostless.value("sourceHost"), QString());
}

TEST(LinkSummaryRulesTest, SummaryPromptsFollowTheLength)
{
    const QStringList medium = SummarizerMode::summaryPrompt(SummarizerSummaryLength::medium).split('\n');
    ASSERT_EQ(medium.size(), 11);
    EXPECT_EQ(medium.at(9),
        QStringLiteral("Target length: around 1800 characters (acceptable range 1200-2500). This is a soft guideline; "
                       "prioritize clarity."));
    EXPECT_EQ(medium.last(), QStringLiteral("Return only the summary. No preamble, no introduction, no explanation."));
    const QStringList shortPrompt = SummarizerMode::summaryPrompt(SummarizerSummaryLength::short_).split('\n');
    EXPECT_EQ(shortPrompt.size(), 11);
    EXPECT_TRUE(shortPrompt.at(9).contains(QStringLiteral("around 900 characters (acceptable range 600-1200)")));
    const QStringList xxl = SummarizerMode::summaryPrompt(SummarizerSummaryLength::xxl).split('\n');
    ASSERT_EQ(xxl.size(), 12);
    EXPECT_TRUE(xxl.at(9).startsWith(QStringLiteral("Use Markdown headings with the \"### \" prefix")));
}

TEST(LinkSummaryRulesTest, TheSummarizerModeIsFoundOrMadeAndFollowsTheSettings)
{
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    store::ModelContainer container{AppSchema6::versioned(), store::ModelConfiguration::inMemory()};
    store::ModelContext& context = container.mainContext();

    // Made on first use, with one summary tool; a custom prompt of blanks counts as none.
    settings.setValue(SettingsKeys::summarizerCustomSystemPrompt, std::optional<QString>(QStringLiteral("  \n ")));
    const auto made = SummarizerMode::ensure(context, settings);
    EXPECT_EQ(made->name(), QStringLiteral("Summarizer"));
    EXPECT_EQ(made->kind(), TranscriptionModeKind::summarizer);
    EXPECT_FALSE(made->autoPasteTranscribedText());
    ASSERT_EQ(made->toolDefinitions().size(), 1);
    EXPECT_EQ(
        made->toolDefinitions().first()->prompt(), SummarizerMode::summaryPrompt(SummarizerSummaryLength::medium));
    // A link's or a file's summary, which the device reads as notes part by part, whatever the prompt says.
    EXPECT_EQ(made->toolDefinitions().first()->task(), ToolTask::sourceSummary);
    EXPECT_FALSE(context.hasChanges());

    // Found again; a trimmed custom prompt replaces the built-in one; a second tool stays.
    settings.setValue(
        SettingsKeys::summarizerCustomSystemPrompt, std::optional<QString>(QStringLiteral("  Be brief. ")));
    auto second = ToolDefinition::summarization();
    made->setToolDefinitions({made->toolDefinitions().first(), second});
    context.save();
    const auto again = SummarizerMode::ensure(context, settings);
    EXPECT_EQ(again->id(), made->id());
    ASSERT_EQ(again->toolDefinitions().size(), 2);
    EXPECT_EQ(again->toolDefinitions().first()->prompt(), QStringLiteral("Be brief."));
    EXPECT_EQ(again->toolDefinitions().first()->task(), ToolTask::sourceSummary);

    // A younger summarizer mode is left alone; an older one with no tools gets a new one.
    auto older = TranscriptionMode::make({.name = QStringLiteral("Old"), .kind = TranscriptionModeKind::summarizer});
    older->setCreatedAt(made->createdAt().addDays(-1));
    older->setToolDefinitions({});
    context.insert(older);
    context.save();
    const auto oldest = SummarizerMode::ensure(context, settings);
    EXPECT_EQ(oldest->id(), older->id());
    ASSERT_EQ(oldest->toolDefinitions().size(), 1);
    EXPECT_EQ(oldest->toolDefinitions().first()->prompt(), QStringLiteral("Be brief."));
    EXPECT_EQ(made->toolDefinitions().size(), 2);
}
