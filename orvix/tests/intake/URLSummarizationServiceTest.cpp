/*
 * Runs the summarization service against scripted callbacks and a real store file, from the saving
 * of the transcript through the model's stream to the finished summary. The callbacks stand in for
 * the language model, the audio import and the saving of files, and they record what the service
 * asked of them. They read the script when they are called, so a test fills it before it starts a
 * summary. Afterwards the tests compare the collected updates and states with the fields left on
 * the transcript. Where a test needs a second outcome with its own store, it builds a second
 * fixture.
 */
#include "intake/URLSummarizationService.h"

#include "AsyncStream.h"
#include "AwaitWithin.h"
#include "Cancellation.h"
#include "TestSupport.h"
#include "TransportError.h"
#include "WakeUp.h"
#include "intake/SummarizerMode.h"
#include "languagemodels/LLMError.h"
#include "languagemodels/LLMProviding.h"
#include "modes/TranscriptionMode.h"
#include "schema/AppSchema6.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"
#include "tools/ToolDefinition.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace orvix;

namespace {

using SummaryDelta = ChatCompletionStreamDelta;

// What the language model answers: its pieces, then an end or a failure, or a failure before any stream.
struct SummaryScript {
    // An empty string here is a delta with empty content, which is not the same as having no piece
    // at all.
    QStringList pieces;
    // Reaches the reader after the pieces, so a test can have partial text and an error in one
    // run.
    std::exception_ptr endsWith = nullptr;
    // Thrown before a stream exists, so none of the pieces is delivered, whatever the list holds.
    std::exception_ptr opening = nullptr;
};

// Members are built from top to bottom, and the service comes last because its callbacks capture
// this and use the members above it. In the normal teardown it is therefore destroyed first, while
// the store and the script still exist.
struct SummaryFixture {
    test::TempDir dir;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    // Held so that a test can close the store before the service's work ends.
    std::unique_ptr<store::ModelContainer> container = std::make_unique<store::ModelContainer>(
        AppSchema6::versioned(), store::ModelConfiguration::file(dir.filePath(QStringLiteral("store.sqlite"))));
    // Refers to the container's own context, so it must not be used once a test has reset the
    // container.
    store::ModelContext& context = container->mainContext();
    SummaryScript script;
    // One entry for each streaming request, in order. The plain request is counted in
    // plainRequests and adds nothing here.
    QStringList prompts;
    int plainRequests = 0;
    QList<SummarizationStreamUpdate> updates;
    QList<TranscriberState> states;
    // The audio import: what it saw, and what it leaves.
    int toolsWhileTranscribing = -1;
    // The import puts this on the transcript before the service gets it back, which shows whether
    // the service overwrites a domain that is already there.
    std::optional<QString> presetDomain;
    bool failTranscription = false;
    // A fixed time, so that whatever the service takes from its clock is the same in every run.
    QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(10, 0), Qt::UTC);

    // The save of a summary's files, when the storage is on; none: nothing is written.
    std::function<QCoro::Task<std::optional<QString>>(std::shared_ptr<Transcript>)> saveFiles;

    std::unique_ptr<URLSummarizationService> service
        = std::make_unique<URLSummarizationService>(URLSummarizationService::Dependencies{.settings = settings,
            .processTextStream = [this](QString, URLSummarizationService::Tool tool,
                                     std::optional<LLMProcessingContext>) -> QCoro::Task<LLMProcessingStream> {
                // Recorded ahead of the opening failure, so a request that fails to open still
                // leaves its prompt in the list.
                prompts.append(tool->prompt());
                if (script.opening)
                    std::rethrow_exception(script.opening);
                // The stream is filled and finished before it is handed over, so no second task
                // has to feed it. The reader gets the buffered pieces first and then the end or
                // the failure.
                auto [stream, continuation] = AsyncStream<SummaryDelta>::makeStream();
                for (const QString& piece : std::as_const(script.pieces))
                    continuation.yield(SummaryDelta{.content = piece});
                if (script.endsWith)
                    continuation.finish(script.endsWith);
                else
                    continuation.finish();
                co_return LLMProcessingStream{
                    .stream = std::move(stream), .prompt = tool->prompt(), .modelId = QStringLiteral("summary-model")};
            },
            .processText = [this](QString, URLSummarizationService::Tool tool,
                               std::optional<LLMProcessingContext>) -> QCoro::Task<LLMProcessingResult> {
                ++plainRequests;
                // The spaces around the text tell the raw update from the trimmed text that is
                // stored. As no prompt is returned, the one found on the transcript has to come
                // from the service itself.
                co_return LLMProcessingResult{.processedText = QStringLiteral(" Whole summary "),
                    .llmDurationMs = 42,
                    .prompt = std::nullopt,
                    .modelId = QStringLiteral("plain-model")};
                Q_UNUSED(tool);
            },
            .transcribeAudio = [this](QString path, URLSummarizationService::Mode mode, store::ModelContext& ctx,
                                   TranscriptionContext transcriptionContext,
                                   Transcriber::ProgressHandler progress) -> QCoro::Task<std::shared_ptr<Transcript>> {
                // Counted during the import, because a look at the mode afterwards would not show
                // which tools it had at this moment. A value still at -1 means that the import
                // never ran.
                toolsWhileTranscribing = int(mode->toolDefinitions().size());
                // Progress is reported before the failure check, so a failing import still leaves
                // one transcribing state behind.
                if (progress)
                    progress(TranscriberState::transcribing({.progress = 50}));
                if (failTranscription)
                    throw TransportError(QNetworkReply::TimeoutError, QStringLiteral("timed out"));
                AudioRecording::Arguments made;
                // QDir::dirName gives the last component of the path without touching the disk, so
                // a path ending in episode.mp3 yields that name although no such file is ever
                // written.
                made.filename = QDir(path).dirName();
                made.filePath = path;
                auto recording = AudioRecording::make(made);
                auto transcript = Transcript::make({.audioRecording = recording,
                                                       .transcriptionMode = mode,
                                                       .text = QStringLiteral("spoken words here"),
                                                       .processedText = std::nullopt},
                    settings);
                // Of the context only the selected text is copied here. The capture time that the
                // audio test compares with the creation time does not come from this line.
                transcript->setContextSelectedText(transcriptionContext.selectedText);
                transcript->setSourceWebDomain(presetDomain);
                // Both records are inserted and saved here, so the service receives a transcript
                // that is already in the store and adds its details to it afterwards.
                ctx.insert(recording);
                ctx.insert(transcript);
                ctx.save();
                co_return transcript;
            },
            .saveTranscriptionFiles
            = [this](std::shared_ptr<Transcript> transcript) -> QCoro::Task<std::optional<QString>> {
                // This lambda is no coroutine itself: it passes on the task of the test's
                // function. Without one it returns a task that ends at once with no value; that
                // inner lambda captures nothing, so its coroutine does not depend on the closure
                // object, which is gone when the statement ends.
                if (saveFiles)
                    return saveFiles(std::move(transcript));
                return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
            },
            .clock = [this] { return now; }});

    URLSummarizationService::UpdateHandler onUpdate()
    {
        return [this](const SummarizationStreamUpdate& update) { updates.append(update); };
    }
    URLSummarizationService::StateHandler onState()
    {
        return [this](const TranscriberState& state) { states.append(state); };
    }
    // Picks the service's entry point from the input's type at compile time; whatever is neither
    // captions nor a document is treated as audio. It then waits for the task, and a failure of
    // the service comes out of this call as an exception.
    template <class Input>
    std::shared_ptr<Transcript> summarize(const Input& input)
    {
        QCoro::Task<std::shared_ptr<Transcript>> running;
        if constexpr (std::is_same_v<Input, CaptionTranscript>)
            running = service->summarizeCaptions(input, context, onState(), onUpdate());
        else if constexpr (std::is_same_v<Input, DocumentTranscript>)
            running = service->summarizeDocument(input, context, onState(), onUpdate());
        else
            running = service->summarizeAudio(input, context, onState(), onUpdate());
        return test::awaitWithin(std::move(running));
    }
    // Marks the final update in its text, so that one comparison covers content, order and
    // finality. A final update without text shows as " (final)".
    QStringList summaries() const
    {
        QStringList list;
        for (const SummarizationStreamUpdate& update : updates)
            list.append(update.summary + (update.isFinal ? QStringLiteral(" (final)") : QString()));
        return list;
    }
    // Counts only the start of the summary. After an audio import the list also holds the import's
    // own transcribing state, so its size alone would not tell.
    int postProcessingStates() const
    {
        return int(std::count_if(states.cbegin(), states.cend(), [](const TranscriberState& state) {
            return std::holds_alternative<TranscriberState::PostProcessing>(state.value);
        }));
    }
};

// The values make trimming and rounding visible: the title is padded, the author is blank, and the
// duration does not come to a whole number of milliseconds.
CaptionTranscript summaryCaptions()
{
    CaptionTranscript captions;
    captions.text = QStringLiteral("one two three four");
    captions.duration = 12.3456;
    captions.title = QStringLiteral("  Launch talk ");
    captions.description = QStringLiteral("A talk");
    captions.author = QStringLiteral("   ");
    captions.publishDate = QDateTime(QDate(2025, 3, 4), QTime(9, 0), Qt::UTC);
    captions.sourceURL = QUrl(QStringLiteral("https://video.example/watch?v=1"));
    captions.sourceType = MediaSourceType::youtube;
    return captions;
}

} // namespace

TEST(URLSummarizationServiceTest, CaptionsAreSavedWithTheirSourceAndTheSummaryGrowsPieceByPiece)
{
    SummaryFixture f;
    // Three pieces give only two partial updates, because the empty one changes nothing. Partial
    // updates show the text as received, while the final one is trimmed and loses the line break.
    f.script.pieces = {QStringLiteral("Hello"), QString(), QStringLiteral(" world\n")};
    const auto transcript = f.summarize(summaryCaptions());
    ASSERT_TRUE(transcript);
    EXPECT_EQ(f.summaries(),
        (QStringList{QStringLiteral("Hello"), QStringLiteral("Hello world\n"), QStringLiteral("Hello world (final)")}));
    EXPECT_EQ(f.updates.first().transcriptWordCount, 4);
    EXPECT_EQ(f.updates.first().transcriptId, transcript->id());
    EXPECT_EQ(f.postProcessingStates(), 1);

    // The name is trimmed, but the header below carries the title with its padding. The blank
    // author gets no line there at all.
    EXPECT_EQ(transcript->name(), QStringLiteral("Launch talk"));
    EXPECT_EQ(transcript->contextSelectedText(),
        QStringLiteral("Title:   Launch talk \nSource URL: https://video.example/watch?v=1\nDescription: A talk\n"
                       "Published: Mar 4, 2025"));
    EXPECT_EQ(transcript->sttProviderId(), QStringLiteral("captions"));
    // 12.3456 seconds are 12345.6 milliseconds, which round to 12346; cutting off the fraction
    // would give 12345.
    EXPECT_EQ(transcript->transcriptionDurationMs(), 12346);
    EXPECT_EQ(transcript->sourceWebDomain(), QStringLiteral("video.example"));
    EXPECT_EQ(transcript->processedText(), QStringLiteral("Hello world"));
    EXPECT_EQ(transcript->llmModelId(), QStringLiteral("summary-model"));
    EXPECT_FALSE(transcript->processingErrorMessage().has_value());
    ASSERT_TRUE(transcript->transcriptionMode());
    EXPECT_EQ(transcript->transcriptionMode()->kind(), TranscriptionModeKind::summarizer);
    // One streaming request was made, with the prompt for the medium length, which is what
    // untouched settings give.
    EXPECT_EQ(f.prompts, QStringList{SummarizerMode::summaryPrompt(SummarizerSummaryLength::medium)});
    // Saved: the store holds it as the service left it.
    EXPECT_FALSE(f.context.hasChanges());
}

TEST(URLSummarizationServiceTest, ADocumentsHeaderHasItsTitleAndLinkOnlyAndAnEmptyStreamStoresNoSummary)
{
    SummaryFixture f;
    // Empty deltas cause no partial update, yet a final one still arrives with empty text, so
    // whoever listens learns that the summary has ended.
    f.script.pieces = {QString(), QString()};
    DocumentTranscript document;
    document.text = QStringLiteral("Paper text");
    // A title of spaces counts as none: the header starts with the source address, and the
    // transcript has no name.
    document.title = QStringLiteral("   ");
    document.sourceURL = QUrl(QStringLiteral("https://papers.example/a.pdf"));
    document.sourceType = MediaSourceType::document;
    document.fileExtension = QStringLiteral("pdf");
    const auto transcript = f.summarize(document);
    EXPECT_EQ(transcript->contextSelectedText(), QStringLiteral("Source URL: https://papers.example/a.pdf"));
    EXPECT_FALSE(transcript->name().has_value());
    EXPECT_EQ(transcript->sttProviderId(), QStringLiteral("document"));
    EXPECT_EQ(f.summaries(), QStringList{QStringLiteral(" (final)")});
    // An empty result is stored as no value and not as an empty string, so it cannot pass for a
    // summary.
    EXPECT_FALSE(transcript->processedText().has_value());
}

TEST(URLSummarizationServiceTest, AStreamCutAfterSomeTextKeepsItAndSaysItWasInterrupted)
{
    SummaryFixture f;
    // The padding shows both forms again: " Part " in the partial update, "Part" in the final
    // update and on the transcript.
    f.script.pieces = {QStringLiteral(" Part ")};
    f.script.endsWith
        = std::make_exception_ptr(TransportError(QNetworkReply::RemoteHostClosedError, QStringLiteral("closed")));
    // The call returns normally although the stream failed, because text had already arrived. The
    // failure is told through the transcript's message instead, and a final update is still sent.
    const auto transcript = f.summarize(summaryCaptions());
    EXPECT_EQ(f.summaries(), (QStringList{QStringLiteral(" Part "), QStringLiteral("Part (final)")}));
    EXPECT_EQ(transcript->processedText(), QStringLiteral("Part"));
    EXPECT_EQ(transcript->processingErrorMessage(),
        QStringLiteral("The summary was interrupted: Network connection was interrupted. Please retry."));
}

TEST(URLSummarizationServiceTest, AModelThatCannotStreamIsAskedOnceWholeButAFailedOpeningIsNotRetried)
{
    SummaryFixture f;
    // The stream opens and then reports, before any piece, that streaming is not supported. That
    // makes the service turn to the plain request, once.
    f.script.endsWith = std::make_exception_ptr(LLMError::unsupportedFeature(LLMFeature::streaming));
    const auto transcript = f.summarize(summaryCaptions());
    EXPECT_EQ(f.plainRequests, 1);
    // The update carries the plain answer with its spaces, which gives two spaces before the mark.
    // The stored text on the next line is trimmed.
    EXPECT_EQ(f.summaries(), QStringList{QStringLiteral(" Whole summary  (final)")});
    EXPECT_EQ(transcript->processedText(), QStringLiteral("Whole summary"));
    EXPECT_EQ(transcript->llmModelId(), QStringLiteral("plain-model"));
    // The plain answer named no prompt, so the transcript keeps the one the service had built for
    // the summary.
    EXPECT_EQ(transcript->prompt(), SummarizerMode::summaryPrompt(SummarizerSummaryLength::medium));

    SummaryFixture g;
    // The same error as above, but thrown while the request is being opened. Here it goes to the
    // caller, and no plain request follows.
    g.script.opening = std::make_exception_ptr(LLMError::unsupportedFeature(LLMFeature::streaming));
    // The state handler is left empty, which the service has to accept: it still gets as far as
    // storing the transcript and the failure.
    QCoro::Task<std::shared_ptr<Transcript>> running
        = g.service->summarizeCaptions(summaryCaptions(), g.context, {}, g.onUpdate());
    EXPECT_THROW(test::awaitWithin(std::move(running)), LLMError);
    EXPECT_EQ(g.plainRequests, 0);
    EXPECT_TRUE(g.updates.isEmpty());
    // The transcript stays with its text and the failure's message.
    const auto stored = g.context.fetch<Transcript>();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first()->text(), QStringLiteral("one two three four"));
    EXPECT_EQ(stored.first()->processingErrorMessage(),
        QStringLiteral("We couldn't generate the summary. Please try again."));
}

TEST(URLSummarizationServiceTest, AudioIsTranscribedWithTheModesToolsKeptAndTheRecordingNotesItsSource)
{
    SummaryFixture f;
    f.script.pieces = {QStringLiteral("Short.")};
    // The asset's address has the host feeds.example, so finding kept.example at the end shows
    // that a domain set by the import is not replaced.
    f.presetDomain = QStringLiteral("kept.example");
    LocalAudioAsset asset;
    asset.fileURL = QUrl::fromLocalFile(f.dir.filePath(QStringLiteral("episode.mp3")));
    asset.title = QStringLiteral("Episode 1");
    asset.author = QStringLiteral("Host");
    asset.sourceURL = QUrl(QStringLiteral("https://feeds.example/show.rss"));
    asset.sourceType = MediaSourceType::podcastFeed;
    const auto transcript = f.summarize(asset);
    EXPECT_EQ(f.toolsWhileTranscribing, 1);
    ASSERT_TRUE(transcript->audioRecording());
    // The import named the recording after its file, episode.mp3. The asset's title, found here,
    // is added by the service after the import.
    EXPECT_EQ(transcript->audioRecording()->originalFilename(), QStringLiteral("Episode 1"));
    // The notes have one line for the source and one for the author, in this order, joined by a
    // line break.
    EXPECT_EQ(
        transcript->audioRecording()->notes(), QStringLiteral("Source: https://feeds.example/show.rss\nAuthor: Host"));
    EXPECT_EQ(transcript->sourceWebDomain(), QStringLiteral("kept.example"));
    EXPECT_EQ(transcript->contextCapturedAt(), transcript->createdAt());
    EXPECT_TRUE(transcript->contextSelectedText()->startsWith(QStringLiteral("Title: Episode 1\n")));
    EXPECT_EQ(transcript->processedText(), QStringLiteral("Short."));
    // The import's own state, then the summary's start.
    ASSERT_EQ(f.states.size(), 2);
    EXPECT_EQ(f.postProcessingStates(), 1);

    SummaryFixture g;
    // Nothing was transcribed, so there is nothing to summarize. The error reaches the caller, the
    // summary's state is never announced and no update is sent.
    g.failTranscription = true;
    QCoro::Task<std::shared_ptr<Transcript>> running
        = g.service->summarizeAudio(asset, g.context, g.onState(), g.onUpdate());
    EXPECT_THROW(test::awaitWithin(std::move(running)), TransportError);
    EXPECT_EQ(g.postProcessingStates(), 0);
    EXPECT_TRUE(g.updates.isEmpty());
}

TEST(URLSummarizationServiceTest, ASummaryMadeAgainFollowsTheLengthOfTheMomentAndAFailureKeepsTheOldOne)
{
    SummaryFixture f;
    // Stored before the first summary so that the two runs differ in length. The prompt of the
    // second run then shows whether the setting was read anew.
    f.settings.setValue(
        SettingsKeys::summarizerSummaryLength, SummarizerSummaryLength(SummarizerSummaryLength::short_));
    f.script.pieces = {QStringLiteral("First")};
    const auto transcript = f.summarize(summaryCaptions());
    f.settings.setValue(SettingsKeys::summarizerSummaryLength, SummarizerSummaryLength(SummarizerSummaryLength::long_));
    f.script.pieces = {QStringLiteral("Second")};
    // Works on the transcript that already exists. The new text and the new prompt replace the old
    // ones together, so the stored prompt keeps matching the summary beside it.
    QCoro::Task<std::shared_ptr<Transcript>> again = f.service->resummarize(transcript, f.context, f.onUpdate());
    test::awaitWithin(std::move(again));
    EXPECT_EQ(f.prompts.last(), SummarizerMode::summaryPrompt(SummarizerSummaryLength::long_));
    EXPECT_EQ(transcript->processedText(), QStringLiteral("Second"));
    EXPECT_EQ(transcript->prompt(), SummarizerMode::summaryPrompt(SummarizerSummaryLength::long_));

    // No piece arrives before the failure, so there is no partial text to keep and the error is
    // thrown. The earlier summary "Second" stays, with the failure's message set next to it.
    f.script.pieces = {};
    f.script.endsWith = std::make_exception_ptr(LLMError(LLMError::Kind::rateLimitExceeded));
    QCoro::Task<std::shared_ptr<Transcript>> failing = f.service->resummarize(transcript, f.context, f.onUpdate());
    EXPECT_THROW(test::awaitWithin(std::move(failing)), LLMError);
    EXPECT_EQ(transcript->processedText(), QStringLiteral("Second"));
    EXPECT_EQ(transcript->processingErrorMessage(),
        QStringLiteral("Too many requests right now. Wait a moment, then retry."));
}

// The application quits while a summary's files are being saved: when the save comes back the summary ends as
// cancelled, touching neither the service nor the store, both gone by then.
TEST(URLSummarizationServiceTest, AServiceGoneWhileTheFilesAreSavedEndsTheSummaryAsCancelled)
{
    SummaryFixture f;
    // The files are saved only while this setting is on. Without it the summary would not stop at
    // the save, and the wait below would find nothing.
    f.settings.setValue(SettingsKeys::transcriptionStorageEnabled, true);
    f.script.pieces = {QStringLiteral("Summary")};
    WakeUp saved;
    bool saving = false;
    // The closure is kept in f.saveFiles, which outlives the suspended coroutine. The coroutine
    // reaches its captures through that closure after it resumes, so a temporary lambda would
    // leave them dangling.
    f.saveFiles = [&](std::shared_ptr<Transcript>) -> QCoro::Task<std::optional<QString>> {
        saving = true;
        co_await saved;
        co_return std::nullopt;
    };
    QCoro::Task<std::shared_ptr<Transcript>> running = f.service->summarizeCaptions(summaryCaptions(), f.context);
    // Waits until the save has really begun, so that the service disappears while its summary is
    // suspended at this point and not earlier.
    ASSERT_TRUE(test::waitUntil([&] { return saving; }));
    // The service goes before the container, as its work uses the store's context. From here on
    // f.context refers to nothing and must not be read.
    f.service.reset();
    f.container.reset();
    // Resumes the save after both are gone. The summary's coroutine then runs on and has to notice
    // this before it touches either of them.
    saved.fire();
    EXPECT_THROW(test::awaitWithin(std::move(running)), CancellationError);
}
