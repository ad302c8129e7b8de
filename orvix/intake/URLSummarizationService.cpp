/*
 * Turns link content that is already extracted into a stored transcript, then has a language model
 * summarize it. Captions and documents share summarizeText(), which builds the transcript itself;
 * audio gets its transcript from the injected transcribeAudio. Both paths, and resummarize() with
 * a transcript it is handed, end in runSummary(), which awaits streamSummary() and writes its
 * outcome or failure onto the transcript. A coroutine can outlive the service, so those that use
 * members after a wait hold a weak copy of m_lifetime and test it first. The ModelContext is
 * passed by reference throughout and must stay valid until the returned task ends.
 */
#include "intake/URLSummarizationService.h"

#include "Cancellation.h"
#include "intake/LinkSummaryRules.h"
#include "intake/SummarizationFailureMessage.h"
#include "intake/SummarizerMode.h"
#include "languagemodels/LLMError.h"
#include "languagemodels/LLMProviding.h"
#include "modes/TranscriptionMode.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QStringList>

#include <cmath>
#include <exception>

namespace orvix {

namespace {

// Whitespace alone counts as no text, so "  " is treated like a missing value. Only the test
// trims: the caller still uses the text as it came.
bool hasSummaryText(const std::optional<QString>& text)
{
    return text && !text->trimmed().isEmpty();
}

// The day is read in the date's own time zone, with no conversion to local time; the month name
// follows the default locale.
QString summaryPublishDate(const QDateTime& date)
{
    // The medium style: "Mar 4, 2025".
    return QLocale().toString(date.date(), QStringLiteral("MMM d, yyyy"));
}

// A missing or blank title leaves the name the transcript already has.
void applySummarySourceTitle(const std::optional<QString>& title, Transcript& transcript)
{
    if (!title)
        return;
    const QString trimmed = title->trimmed();
    if (!trimmed.isEmpty())
        transcript.setName(trimmed);
}

// A URL without a host, such as a file URL with just a path, gives none rather than an empty
// string.
std::optional<QString> summaryHost(const QUrl& url)
{
    const QString host = url.host();
    return host.isEmpty() ? std::nullopt : std::optional<QString>(host);
}

// An exception_ptr can be inspected only by rethrowing it, so the throw stays inside this function
// and any other exception answers false. The pointer must not be null, as rethrowing a null one is
// undefined.
bool isStreamingUnsupported(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const LLMError& error) {
        return error.kind == LLMError::Kind::unsupportedFeature && error.feature == LLMFeature::streaming;
    } catch (...) {
    }
    return false;
}

TranscriberState summaryStartingState()
{
    return TranscriberState::postProcessing(
        {.progress = std::nullopt, .filePath = std::nullopt, .isRetranscription = false, .version = 1});
}

// Takes the weak token rather than the service, because after a wait `this` may already be
// dangling. Call it after a co_await and before the next use of a member or the context.
void summaryStopIfGone(const std::weak_ptr<const int>& lifetime)
{
    if (lifetime.expired())
        throw CancellationError();
}

} // namespace

URLSummarizationService::URLSummarizationService(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
}

URLSummarizationService::~URLSummarizationService()
{
    // m_lifetime is declared before the other members, so it would be destroyed last. Resetting it
    // here makes the tokens expire before m_dependencies goes.
    m_lifetime.reset();
}

// Starts from the URL line, puts the title in front of it and appends the rest. With the title
// "Talk", a blank description and the author "Ann", the result is three lines: title, source URL,
// author.
QString URLSummarizationService::sourceContextHeader(const std::optional<QString>& title,
    const std::optional<QString>& description, const std::optional<QString>& author,
    const std::optional<QDateTime>& publishDate, const QUrl& sourceURL)
{
    // The one line that is always present. The full encoding percent-encodes spaces and non-ASCII
    // characters.
    QStringList lines{QStringLiteral("Source URL: ") + sourceURL.toString(QUrl::FullyEncoded)};
    if (hasSummaryText(title))
        lines.prepend(QStringLiteral("Title: ") + *title);
    if (hasSummaryText(description))
        lines.append(QStringLiteral("Description: ") + *description);
    if (hasSummaryText(author))
        lines.append(QStringLiteral("Author: ") + *author);
    if (publishDate)
        lines.append(QStringLiteral("Published: ") + summaryPublishDate(*publishDate));
    return lines.join(QLatin1Char('\n'));
}

// The mode's first tool decides how the summary is made; the built-in summarization tool steps in
// when the mode has none, so callers need no empty case.
URLSummarizationService::Tool URLSummarizationService::summaryTool(const Mode& mode) const
{
    const auto tools = mode->toolDefinitions();
    return tools.isEmpty() ? ToolDefinition::summarization() : tools.first();
}

// Captions carry every header field and a duration, so this path can fill the transcript's media
// times. The provider and model ids name where the text came from, since no speech model ran.
QCoro::Task<std::shared_ptr<Transcript>> URLSummarizationService::summarizeCaptions(
    CaptionTranscript captions, store::ModelContext& context, StateHandler onStateChange, UpdateHandler onUpdate)
{
    const QString header = sourceContextHeader(
        captions.title, captions.description, captions.author, captions.publishDate, captions.sourceURL);
    QCoro::Task<std::shared_ptr<Transcript>> summarizing = summarizeText(captions.text, captions.duration,
        captions.title, header, captions.sourceURL, QStringLiteral("captions"), QStringLiteral("yt-dlp"), context,
        std::move(onStateChange), std::move(onUpdate));
    std::shared_ptr<Transcript> summarized = co_await std::move(summarizing);
    co_return summarized;
}

// A document brings only a title and its URL. The missing duration makes summarizeText() leave the
// transcript's time fields unset.
QCoro::Task<std::shared_ptr<Transcript>> URLSummarizationService::summarizeDocument(
    DocumentTranscript document, store::ModelContext& context, StateHandler onStateChange, UpdateHandler onUpdate)
{
    const QString header
        = sourceContextHeader(document.title, std::nullopt, std::nullopt, std::nullopt, document.sourceURL);
    QCoro::Task<std::shared_ptr<Transcript>> summarizing = summarizeText(document.text, std::nullopt, document.title,
        header, document.sourceURL, QStringLiteral("document"), QStringLiteral("markitdown"), context,
        std::move(onStateChange), std::move(onUpdate));
    std::shared_ptr<Transcript> summarized = co_await std::move(summarizing);
    co_return summarized;
}

// Stores the text as a finished transcript first and summarizes second. No m_lifetime check is
// needed here: nothing after the single wait touches a member.
QCoro::Task<std::shared_ptr<Transcript>> URLSummarizationService::summarizeText(QString text,
    std::optional<double> duration, std::optional<QString> title, QString header, QUrl sourceURL, QString sttProviderId,
    QString sttModelId, store::ModelContext& context, StateHandler onStateChange, UpdateHandler onUpdate)
{
    const Mode mode = SummarizerMode::ensure(context, m_dependencies.settings);
    const Tool tool = summaryTool(mode);
    if (onStateChange)
        onStateChange(summaryStartingState());
    // One clock reading serves as creation, capture and completion time, so the three are equal.
    const QDateTime now = m_dependencies.clock();
    std::shared_ptr<Transcript> transcript = Transcript::make({.audioRecording = nullptr,
                                                                  .transcriptionMode = mode,
                                                                  .text = text,
                                                                  .language = QStringLiteral("en"),
                                                                  .sttProviderId = sttProviderId,
                                                                  .sttModelId = sttModelId,
                                                                  .status = TranscriptionStatus::completed,
                                                                  .createdAt = now},
        m_dependencies.settings);
    applySummarySourceTitle(title, *transcript);
    // runSummary() reads the header back from this field to give the model its context, so it must
    // be set before that call.
    transcript->setContextSelectedText(header);
    transcript->setContextCapturedAt(now);
    transcript->setCompletedAt(now);
    transcript->setTranscriptionSource(TranscriptionSourceType::file);
    transcript->setSourceURL(sourceURL.toString(QUrl::FullyEncoded));
    transcript->setSourceWebDomain(summaryHost(sourceURL));
    // Zero, negative or missing durations are left unset instead of being stored as a length.
    // Otherwise 12.3456 seconds is stored as 12346 ms, rounded to the nearest.
    if (duration && *duration > 0) {
        transcript->setTranscriptionDurationMs(std::llround(*duration * 1000.0));
        transcript->setMediaDurationSeconds(*duration);
    }
    // Saved before the model is asked, so the extracted text is kept even if the summary fails or
    // the service goes away meanwhile.
    context.insert(transcript);
    context.save();
    QCoro::Task<std::shared_ptr<Transcript>> summarizing = runSummary(transcript, tool, context, onUpdate, true);
    std::shared_ptr<Transcript> summarized = co_await std::move(summarizing);
    co_return summarized;
}

// Transcribes the file first, then adds the link's details to the recording and the transcript,
// saves them and only then starts the summary. The same onStateChange handler serves the
// transcription's progress and the summary's start.
QCoro::Task<std::shared_ptr<Transcript>> URLSummarizationService::summarizeAudio(
    LocalAudioAsset asset, store::ModelContext& context, StateHandler onStateChange, UpdateHandler onUpdate)
{
    const Mode mode = SummarizerMode::ensure(context, m_dependencies.settings);
    // The mode keeps its tools: the transcription runs without post-processing instead, so an overlapping
    // summary still finds them.
    const Tool tool = summaryTool(mode);
    const std::weak_ptr<const int> lifetime = m_lifetime;
    const QString header
        = sourceContextHeader(asset.title, asset.description, asset.author, asset.publishDate, asset.sourceURL);
    TranscriptionContext transcriptionContext;
    // This path does not set the transcript's selected text itself. The header goes in with the
    // transcription, and runSummary() later reads whatever the finished transcript holds.
    transcriptionContext.selectedText = header;
    Transcriber::ProgressHandler progress = onStateChange;
    // asset.fileURL has to be a file URL: toLocalFile() gives an empty path for other schemes.
    QCoro::Task<std::shared_ptr<Transcript>> transcribing = m_dependencies.transcribeAudio(
        asset.fileURL.toLocalFile(), mode, context, transcriptionContext, std::move(progress));
    std::shared_ptr<Transcript> transcript = co_await std::move(transcribing);
    // Has to come before the clock call below, which reads a member.
    summaryStopIfGone(lifetime);
    if (!transcript)
        throw URLSummarizationError::noTranscript();
    const QDateTime now = m_dependencies.clock();
    // The recording may be absent; the transcript still gets its title and source further down.
    if (const std::shared_ptr<AudioRecording> recording = transcript->audioRecording()) {
        if (asset.title)
            recording->setOriginalFilename(*asset.title);
        // Unlike sourceContextHeader(), the notes test only whether a value is present, not
        // whether it is blank, and leave out the title, which becomes the recording's filename.
        QStringList notes{QStringLiteral("Source: ") + asset.sourceURL.toString(QUrl::FullyEncoded)};
        if (asset.author)
            notes.append(QStringLiteral("Author: ") + *asset.author);
        if (asset.description)
            notes.append(QStringLiteral("Description: ") + *asset.description);
        if (asset.publishDate)
            notes.append(QStringLiteral("Published: ") + summaryPublishDate(*asset.publishDate));
        recording->setNotes(notes.join(QLatin1Char('\n')));
        recording->setDateModified(now);
        if (context.hasChanges())
            context.save();
    }
    applySummarySourceTitle(asset.title, *transcript);
    transcript->setSourceURL(asset.sourceURL.toString(QUrl::FullyEncoded));
    // A domain the transcript already has is kept; only a missing or empty one is taken from the
    // link.
    if (!transcript->sourceWebDomain() || transcript->sourceWebDomain()->isEmpty())
        transcript->setSourceWebDomain(summaryHost(asset.sourceURL));
    // Context text without a capture time takes the transcript's creation time. A transcript with
    // no context text stays without one.
    if (!transcript->contextCapturedAt() && hasSummaryText(transcript->contextSelectedText()))
        transcript->setContextCapturedAt(transcript->createdAt());
    // Title and source are stored before the model is asked, so a failed summary does not lose
    // them.
    if (context.hasChanges())
        context.save();
    // Reported only now because the handler was showing transcription progress until here.
    if (onStateChange)
        onStateChange(summaryStartingState());
    QCoro::Task<std::shared_ptr<Transcript>> summarizing = runSummary(transcript, tool, context, onUpdate, true);
    std::shared_ptr<Transcript> summarized = co_await std::move(summarizing);
    co_return summarized;
}

// The transcript must not be null. Text and context come from it as saved, and no files are
// written. If the new attempt fails before giving text, the earlier summary stays, and only the
// error message and processing time change.
QCoro::Task<std::shared_ptr<Transcript>> URLSummarizationService::resummarize(
    std::shared_ptr<Transcript> transcript, store::ModelContext& context, UpdateHandler onUpdate)
{
    const Mode mode = SummarizerMode::ensure(context, m_dependencies.settings);
    const Tool tool = summaryTool(mode);
    QCoro::Task<std::shared_ptr<Transcript>> summarizing
        = runSummary(std::move(transcript), tool, context, std::move(onUpdate), false);
    std::shared_ptr<Transcript> summarized = co_await std::move(summarizing);
    co_return summarized;
}

// Records the result of one summary on the transcript and saves it. A failure is recorded too and
// then rethrown, so the caller still learns of it.
QCoro::Task<std::shared_ptr<Transcript>> URLSummarizationService::runSummary(std::shared_ptr<Transcript> transcript,
    Tool tool, store::ModelContext& context, UpdateHandler onUpdate, bool writeFiles)
{
    const std::weak_ptr<const int> lifetime = m_lifetime;
    LLMProcessingContext llmContext;
    llmContext.selectedText = transcript->contextSelectedText();
    // Counted once from the source text; each update repeats this number, which is not the
    // summary's length.
    const qsizetype words = LinkSummaryRules::wordCount(transcript->text());
    SummaryOutcome outcome;
    std::exception_ptr failure;
    try {
        QCoro::Task<SummaryOutcome> streaming
            = streamSummary(transcript->text(), tool, llmContext, transcript->id(), words, onUpdate);
        outcome = co_await std::move(streaming);
    } catch (...) {
        // Kept instead of handled here, so that the one check below covers success and failure
        // alike. If the service is gone, the cancellation replaces this failure and nothing is
        // written.
        failure = std::current_exception();
    }
    summaryStopIfGone(lifetime);
    if (failure) {
        // The transcript stays with its text; the failure's message goes on it. A failed save wins.
        transcript->setProcessingErrorMessage(SummarizationFailureMessage::summarizationErrorMessage(failure));
        transcript->setProcessedAt(m_dependencies.clock());
        if (context.hasChanges())
            context.save();
        std::rethrow_exception(failure);
    }
    const QString trimmed = outcome.summary.trimmed();
    // A summary of whitespace alone is stored as none, not as an empty text.
    transcript->setProcessedText(trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
    transcript->setPrompt(outcome.prompt);
    transcript->setProcessedAt(m_dependencies.clock());
    // A stream cut after some text is kept as the summary, and says so.
    transcript->setProcessingErrorMessage(outcome.interruption
            ? std::optional<QString>(QStringLiteral("The summary was interrupted: ")
                + SummarizationFailureMessage::summarizationErrorMessage(outcome.interruption))
            : std::nullopt);
    transcript->setLlmDurationMs(outcome.llmDurationMs);
    transcript->setLlmModelId(outcome.modelId);
    transcript->setLlmProviderId(outcome.providerId);
    if (context.hasChanges())
        context.save();
    // Files come after the summary is saved. The handler is tested because it is empty by default,
    // and calling an empty std::function throws. A failure while writing reaches the caller, but
    // the stored summary remains.
    if (writeFiles && m_dependencies.settings.value(SettingsKeys::transcriptionStorageEnabled)
        && m_dependencies.saveTranscriptionFiles) {
        QCoro::Task<std::optional<QString>> saving = m_dependencies.saveTranscriptionFiles(transcript);
        co_await std::move(saving);
        // The context may have gone along with the service during the write, so this check comes
        // before it is used again.
        summaryStopIfGone(lifetime);
        if (context.hasChanges())
            context.save();
    }
    co_return transcript;
}

// Three outcomes are possible: a full stream, a stream cut after some text (kept, with the failure
// in `interruption`), or no text at all, which either retries without streaming or rethrows.
QCoro::Task<URLSummarizationService::SummaryOutcome> URLSummarizationService::streamSummary(QString text, Tool tool,
    LLMProcessingContext llmContext, QUuid transcriptId, qsizetype words, UpdateHandler onUpdate)
{
    const std::weak_ptr<const int> lifetime = m_lifetime;
    QElapsedTimer elapsed;
    // Started before the request is opened, so the duration includes the wait for the first piece.
    elapsed.start();
    const std::optional<QString> providerId
        = tool->modelConfig() ? std::optional<QString>(tool->modelConfig()->providerId) : std::nullopt;
    QCoro::Task<LLMProcessingStream> opening = m_dependencies.processTextStream(text, tool, llmContext);
    // Outside the try block: a failure to open the stream goes straight to the caller, without the
    // retry that a failure while reading can get.
    LLMProcessingStream routed = co_await std::move(opening);
    summaryStopIfGone(lifetime);
    QString summary;
    bool received = false;
    std::exception_ptr failure;
    try {
        while (true) {
            QCoro::Task<std::optional<ChatCompletionStreamDelta>> next = routed.stream.next();
            std::optional<ChatCompletionStreamDelta> delta = co_await std::move(next);
            // Tested before onUpdate, so no update is reported once the service is gone. The check
            // after the loop then turns this exit into a cancellation.
            if (!delta || lifetime.expired())
                break;
            // Empty pieces do not count as received text, so a failure after them can still lead
            // to the retry.
            if (delta->content.isEmpty())
                continue;
            // The pieces "Hel" and "lo" are reported as "Hel" and then "Hello".
            summary += delta->content;
            received = true;
            if (onUpdate)
                onUpdate(SummarizationStreamUpdate{summary, transcriptId, words, false});
        }
    } catch (...) {
        // Held until after the handler because C++ does not allow co_await inside a catch block,
        // and the retry below needs one.
        failure = std::current_exception();
    }
    summaryStopIfGone(lifetime);
    SummaryOutcome outcome;
    // Only a failure before any text may retry: after "Hello" has been shown, a second request
    // would replace what the user is reading.
    if (failure && !received) {
        if (!isStreamingUnsupported(failure))
            std::rethrow_exception(failure);
        // The model cannot stream: the same request once more, whole.
        QCoro::Task<LLMProcessingResult> asking = m_dependencies.processText(text, tool, llmContext);
        const LLMProcessingResult result = co_await std::move(asking);
        summaryStopIfGone(lifetime);
        if (onUpdate)
            onUpdate(SummarizationStreamUpdate{result.processedText, transcriptId, words, true});
        outcome.summary = result.processedText;
        // The duration the request itself reports, so the failed streaming attempt is not counted.
        outcome.llmDurationMs = result.llmDurationMs;
        outcome.prompt = result.prompt.value_or(tool->prompt());
        outcome.modelId = result.modelId;
        outcome.providerId = providerId;
        co_return outcome;
    }
    if (failure) {
        m_log.error(QStringLiteral("Streaming summary interrupted: %1").arg(describeError(failure)));
        outcome.interruption = failure;
    }
    const QString trimmed = summary.trimmed();
    // Outer whitespace is dropped, so "\n Hi " becomes "Hi". A summary of whitespace alone passes
    // unchanged, and runSummary() stores it as none.
    outcome.summary = trimmed.isEmpty() ? summary : trimmed;
    outcome.llmDurationMs = elapsed.elapsed();
    outcome.prompt = routed.prompt;
    outcome.modelId = routed.modelId;
    outcome.providerId = providerId;
    // Sent for an interrupted or empty summary as well. The transcript is not yet updated at this
    // point: runSummary() writes to it after this returns.
    if (onUpdate)
        onUpdate(SummarizationStreamUpdate{outcome.summary, transcriptId, words, true});
    co_return outcome;
}

} // namespace orvix
