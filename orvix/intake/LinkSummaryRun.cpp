/*
 * Carries one link from address to finished summary. drive is the coroutine that sets the order:
 * resolve the target, ingest it, prepare the title and facts, summarize, then complete, fail or
 * end as cancelled. After each wait it looks at the cancel token before anything else, so a
 * cancelled run reports neither a result nor an error. Handlers passed to the services hold weak
 * pointers and feed progress and streamed text back into the run. The model, the notice, the
 * status callback and the result panel are all updated from here.
 */
#include "intake/LinkSummaryRun.h"

#include "ingestion/MediaIngestionError.h"
#include "intake/LinkSummaryInput.h"
#include "intake/LinkSummaryRules.h"
#include "intake/SummarizationFailureMessage.h"
#include "shell/AppState.h"
#include "shell/LogCategories.h"
#include "transcripts/Transcript.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>

#include <variant>

namespace orvix {

namespace {

// Covers only the steps that ingestion reports; transcribing, summarizing, completed and failed
// are set by the run itself.
SummarizationStep linkSummaryStepOf(MediaIngestionStep step)
{
    switch (step) {
    case MediaIngestionStep::preparing:
        return SummarizationStep::preparing;
    case MediaIngestionStep::downloadingDependencies:
        return SummarizationStep::downloadingDependencies;
    case MediaIngestionStep::fetchingCaptions:
        return SummarizationStep::fetchingCaptions;
    case MediaIngestionStep::downloadingVideo:
        return SummarizationStep::downloadingVideo;
    case MediaIngestionStep::downloadingAudio:
        return SummarizationStep::downloadingAudio;
    case MediaIngestionStep::extractingAudio:
        return SummarizationStep::extractingAudio;
    case MediaIngestionStep::extractingDocumentText:
        return SummarizationStep::extractingDocumentText;
    }
    return SummarizationStep::preparing;
}

void linkSummaryCleanUp(const MediaIngestionResult& item)
{
    // The call is generic, so each kind of content in the variant must offer cleanup() or this
    // does not compile.
    std::visit([](const auto& content) { content.cleanup(); }, item);
}

// Work queued back onto the main thread, for a run that may be gone by then.
void linkSummaryLater(const std::weak_ptr<LinkSummaryRun>& run, std::function<void(LinkSummaryRun&)> work)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [run, work = std::move(work)] {
            // A report that arrives after the run has ended changes nothing.
            if (const std::shared_ptr<LinkSummaryRun> alive = run.lock();
                alive && !alive->isCancelled() && !alive->isFinished())
                work(*alive);
        },
        Qt::QueuedConnection);
}

} // namespace

std::shared_ptr<LinkSummaryRun> LinkSummaryRun::start(LinkSummaryServices& services, LinkSummaryRunOptions options,
    QUrl url, std::optional<LinkSummaryTarget> chosenTarget, LinkSummaryRunCallbacks callbacks)
{
    // The run has to be owned by a shared_ptr: the handlers call weak_from_this(), which would
    // otherwise give an empty pointer, and their reports would be dropped.
    auto run = std::make_shared<LinkSummaryRun>(
        services, std::move(options), std::move(url), std::move(chosenTarget), std::move(callbacks));
    // The run starts from the event loop, once its owner holds it; its task holds it until it ends, the owner
    // only to cancel it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [run] {
            QCoro::Task<void> task = drive(run);
            Q_UNUSED(task);
        },
        Qt::QueuedConnection);
    return run;
}

// The source type is detected from m_url, not from the parameter, which has been moved from by
// then. It stays the type of the link as given, even when an episode is summarized in its place.
LinkSummaryRun::LinkSummaryRun(LinkSummaryServices& services, LinkSummaryRunOptions options, QUrl url,
    std::optional<LinkSummaryTarget> chosenTarget, LinkSummaryRunCallbacks callbacks)
    : m_services(services)
    , m_options(std::move(options))
    , m_url(std::move(url))
    , m_chosenTarget(std::move(chosenTarget))
    , m_callbacks(std::move(callbacks))
    , m_detectedType(MediaSourceDetector::detectSourceType(m_url))
{
    const SummarizationSourceKind kind = LinkSummaryRules::sourceKind(m_detectedType);
    m_model = std::make_shared<SummarizationProgressModel>(
        progressTitle(m_url, m_options.sheetPresentation), SummarizationStep::preparing, kind);
    m_notifier = std::make_unique<SummarizationProgressNotifier>(m_services.notifications, m_model, m_options.onTap);
    // The status callback is first called here, while start() is still running, so the caller does
    // not hold the run yet.
    setStatus(SummarizationStep(SummarizationStep::preparing).title(kind));
}

LinkSummaryRun::~LinkSummaryRun() = default;

QString LinkSummaryRun::progressTitle(const QUrl& url, bool capitalizeWords)
{
    const QString host = url.host();
    // A local file has no host, so its whole address serves as the title.
    if (host.isEmpty())
        return url.toString();
    if (!capitalizeWords)
        return host;
    // Words of the host, as a title: "www.example.com" reads "Www.Example.Com".
    QString title = host.toLower();
    bool startOfWord = true;
    for (QChar& c : title) {
        // A digit also opens a word, so the letter after it stays small: "3sat.my-site.org" reads
        // "3sat.My-Site.Org".
        if (c.isLetterOrNumber()) {
            if (startOfWord)
                c = c.toUpper();
            startOfWord = false;
        } else {
            startOfWord = true;
        }
    }
    return title;
}

void LinkSummaryRun::cancel()
{
    // Repeated calls do nothing, and a finished run can no longer become a cancelled one.
    if (m_token.isCancelled() || m_finished)
        return;
    // Sets only the token. m_finished follows when drive notices it, so for a while the run is
    // cancelled but not finished.
    m_token.cancel();
    // The notice goes at once; the run itself stops at its next wait.
    finishNotice();
}

void LinkSummaryRun::setStatus(const QString& status)
{
    // Once the run is cancelled its owner hears no more, even if a step still completes.
    if (m_callbacks.statusChanged && !m_token.isCancelled())
        m_callbacks.statusChanged(status);
}

void LinkSummaryRun::finishNotice()
{
    // Reached more than once in an ordinary run, for example at the first streamed words and again
    // in complete().
    if (m_notifier)
        m_notifier->finish();
}

// self is taken by value so that the coroutine itself owns the run across each wait. A reference
// parameter could dangle once the queued call that started it has returned.
QCoro::Task<void> LinkSummaryRun::drive(std::shared_ptr<LinkSummaryRun> self)
{
    LinkSummaryRun& run = *self;
    // The owner may have cancelled between start() and this turn of the event loop.
    if (run.m_token.isCancelled()) {
        run.endCancelled();
        co_return;
    }
    // Errors are kept rather than handled in the catch block, so that the cancel check below comes
    // first: an error caused by cancelling is not reported as a failure.
    std::exception_ptr failure;
    std::optional<MediaIngestionResult> item;
    std::optional<LinkSummaryTarget> target;
    std::shared_ptr<Transcript> transcript;
    try {
        QCoro::Task<std::optional<LinkSummaryTarget>> resolving = run.resolveTarget();
        target = co_await std::move(resolving);
        if (!run.m_token.isCancelled() && target) {
            QCoro::Task<MediaIngestionResult> ingesting
                = run.m_services.ingestMedia(target->url, run.progressHandler(), run.m_token);
            item = co_await std::move(ingesting);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (run.m_token.isCancelled()) {
        // Ingestion may still have delivered content after the cancel, and its temporary files
        // have to go on this path too.
        if (item)
            linkSummaryCleanUp(*item);
        run.endCancelled();
        co_return;
    }
    if (failure) {
        run.fail(failure);
        co_return;
    }
    if (!target) {
        // The user chooses an episode first: this run ends here, without a summary.
        run.finishNotice();
        run.m_finished = true;
        co_return;
    }

    // Must come before summarizing, since the state and update handlers read m_facts while the
    // summary is being made.
    run.m_facts = run.prepare(*item, *target);
    try {
        QCoro::Task<std::shared_ptr<Transcript>> summarizing
            = run.m_services.summarize(*item, run.stateHandler(), run.updateHandler());
        transcript = co_await std::move(summarizing);
    } catch (...) {
        failure = std::current_exception();
    }
    // The content's temporary files go whatever the outcome, before it is handled.
    linkSummaryCleanUp(*item);
    if (run.m_token.isCancelled()) {
        run.endCancelled();
        co_return;
    }
    // Ending without an error but also without a transcript counts as a failure, with an error
    // made for it here.
    if (failure || !transcript) {
        run.fail(failure ? failure : std::make_exception_ptr(URLSummarizationError::noTranscript()));
        co_return;
    }
    try {
        // Can throw when the renamed transcript cannot be saved. The run then fails, although a
        // panel with streamed text may already be open; fail() does not touch that panel.
        run.complete(transcript, *target);
    } catch (...) {
        run.fail(std::current_exception());
    }
}

MediaIngestionProgressHandler LinkSummaryRun::progressHandler()
{
    // Ingestion may report from its own thread: each report is applied on the main thread, in order.
    return [weak = weak_from_this()](const MediaIngestionProgress& report) {
        linkSummaryLater(weak, [report](LinkSummaryRun& run) { run.applyIngestionProgress(report); });
    };
}

URLSummarizationService::StateHandler LinkSummaryRun::stateHandler()
{
    return [weak = weak_from_this()](const TranscriberState& state) {
        // Other transcriber states are dropped, so the status keeps the step set by prepare()
        // until post-processing begins.
        if (std::holds_alternative<TranscriberState::PostProcessing>(state.value))
            linkSummaryLater(weak, [state](LinkSummaryRun& run) { run.applyTranscriberState(state); });
    };
}

URLSummarizationService::UpdateHandler LinkSummaryRun::updateHandler()
{
    return [weak = weak_from_this()](const SummarizationStreamUpdate& update) {
        // Applied within the call, not queued like the progress reports. An update delivered
        // before summarizing ends has therefore set m_published by the time complete() reads it,
        // and no second panel is made.
        if (const std::shared_ptr<LinkSummaryRun> alive = weak.lock(); alive && !alive->isCancelled())
            alive->applyStreamUpdate(update);
    };
}

// Settles what is summarized: the episode already chosen, an episode of the feed behind the link,
// or the link itself. An empty result means that the run was cancelled or that the user has to
// choose first; drive tells the two apart by the token.
QCoro::Task<std::optional<LinkSummaryTarget>> LinkSummaryRun::resolveTarget()
{
    if (m_chosenTarget) {
        const std::optional<LinkSummaryTarget> chosen = m_chosenTarget;
        co_return chosen;
    }
    // The episodes were listed but none was handed over, so the feed is not fetched again and the
    // run fails.
    if (m_options.episodesListed)
        throw MediaIngestionError::noPodcastEnclosure();
    const MediaSourceType type = MediaSourceDetector::detectSourceType(m_url);
    if (type == MediaSourceType::podcastFeed) {
        // The link was detected as a feed, so an error in fetching it fails the run, unlike in the
        // probe further down.
        QCoro::Task<PodcastFeed> fetching = m_services.fetchPodcastFeed(m_url, m_token);
        PodcastFeed feed = co_await std::move(fetching);
        if (m_token.isCancelled())
            co_return std::nullopt;
        QCoro::Task<std::optional<LinkSummaryTarget>> choosing = targetFromFeed(std::move(feed));
        co_return co_await std::move(choosing);
    }
    const LinkSummaryTarget itself{m_url, type, std::nullopt};
    // Local files are never probed as feeds.
    if (m_url.isLocalFile())
        co_return itself;
    // A link that does not look like a feed may still be one; a link that is not is summarized as detected.
    std::optional<PodcastFeed> probed;
    try {
        QCoro::Task<PodcastFeed> probing = m_services.fetchPodcastFeed(m_url, m_token);
        probed = co_await std::move(probing);
    } catch (...) {
        // Any error, a network failure included, only means that the link is not treated as a
        // feed.
        probed.reset();
    }
    if (m_token.isCancelled() || !probed)
        co_return itself;
    // A feed without episodes is an error in the sheet; elsewhere the link itself is summarized.
    if (probed->episodes.isEmpty()) {
        if (!m_options.sheetPresentation)
            co_return itself;
        throw MediaIngestionError::noPodcastEnclosure();
    }
    QCoro::Task<std::optional<LinkSummaryTarget>> choosing = targetFromFeed(std::move(*probed));
    co_return co_await std::move(choosing);
}

QCoro::Task<std::optional<LinkSummaryTarget>> LinkSummaryRun::targetFromFeed(PodcastFeed feed)
{
    if (feed.episodes.isEmpty())
        throw MediaIngestionError::noPodcastEnclosure();
    if (m_options.episodeChoice == LinkSummaryRunOptions::EpisodeChoice::userChooses) {
        // A single episode is listed for display and the run goes on with it. With three, the list
        // is passed with choose set to true and this run ends; the pick comes back as the chosen
        // target of another run.
        const bool choose = feed.episodes.size() > 1;
        if (m_callbacks.listEpisodes)
            m_callbacks.listEpisodes(feed, choose);
        if (choose)
            co_return std::nullopt;
    }
    // The address is the episode's audio, but the type stays podcastFeed: prepare() and complete()
    // rely on it to use the feed's title in place of a placeholder.
    co_return LinkSummaryTarget{feed.episodes.first().enclosureURL, MediaSourceType::podcastFeed,
        MediaSourceDetector::trimmedNonEmpty(feed.title)};
}

void LinkSummaryRun::applyIngestionProgress(const MediaIngestionProgress& progress)
{
    m_model->update(progress.title, linkSummaryStepOf(progress.step));
    setStatus(m_model->stepTitle());
}

// The state itself is not read, because stateHandler has already let through only post-processing,
// which is shown as the summarizing step.
void LinkSummaryRun::applyTranscriberState(const TranscriberState&)
{
    m_model->update(m_facts.title, SummarizationStep::summarizingTranscript);
    setStatus(m_model->stepTitle());
}

LinkSummaryRun::ContentFacts LinkSummaryRun::prepare(const MediaIngestionResult& item, const LinkSummaryTarget& target)
{
    ContentFacts facts;
    const bool sheet = m_options.sheetPresentation;
    if (const auto* captions = std::get_if<CaptionTranscript>(&item)) {
        // In the sheet a blank title falls back to the model's title; elsewhere only a missing one
        // does, so a title of blanks is kept here as it is.
        facts.title = sheet ? LinkSummaryRules::displayTitle(captions->title, m_model->title(), captions->sourceType)
                            : captions->title.value_or(m_model->title());
        facts.duration = captions->duration.value_or(0);
        facts.sourceURL = captions->sourceURL;
        facts.debugInfo = captions->debugInfo.value_or(LinkSummaryRules::defaultCaptionsDebugInfo());
        // The kind is set before the step, so that the step title read at the end is worded for
        // captions.
        m_model->update(std::nullopt, std::nullopt, SummarizationSourceKind::video);
        m_model->update(facts.title, SummarizationStep::summarizingTranscript);
    } else if (const auto* document = std::get_if<DocumentTranscript>(&item)) {
        // Titles follow the same rule as captions; no duration is set for a document.
        facts.title = sheet ? LinkSummaryRules::displayTitle(document->title, m_model->title(), document->sourceType)
                            : document->title.value_or(m_model->title());
        facts.sourceURL = document->sourceURL;
        facts.debugInfo = document->debugInfo.value_or(LinkSummaryRules::documentSummaryDebugInfo(*document));
        m_model->update(std::nullopt, std::nullopt, SummarizationSourceKind::document);
        m_model->update(facts.title, SummarizationStep::summarizingTranscript);
    } else {
        const auto& audio = std::get<LocalAudioAsset>(item);
        // For a podcast the fallback is the feed's title. If there is none, the sheet uses the
        // model's title, while other flows pass nothing and may end at the placeholder or
        // "Summary". Other sources use the model's title.
        const std::optional<QString> fallback = target.sourceType == MediaSourceType::podcastFeed
            ? (sheet && !target.podcastTitle ? std::optional<QString>(m_model->title()) : target.podcastTitle)
            : std::optional<QString>(m_model->title());
        // Takes the target's type, not the asset's, because the target is what marks the audio as
        // a podcast episode.
        facts.title = LinkSummaryRules::displayTitle(audio.title, fallback, target.sourceType);
        facts.duration = audio.duration;
        facts.sourceURL = audio.sourceURL;
        facts.debugInfo = LinkSummaryRules::audioSummaryDebugInfo(audio);
        m_model->update(std::nullopt, std::nullopt, LinkSummaryRules::sourceKind(audio.sourceType));
        // Audio still has to be transcribed, while captions and documents already are text and
        // start at the summarizing step.
        m_model->update(facts.title, SummarizationStep::transcribingAudio);
    }
    setStatus(m_model->stepTitle());
    return facts;
}

void LinkSummaryRun::publish(SummarizationResult* result)
{
    // Kept apart from m_result, which can become null after the panel is closed. This flag stays
    // true, so later updates do not open the panel again.
    m_published = true;
    m_result = result;
    m_services.appState.setSummarizationResult(result);
    if (m_services.presentResult)
        m_services.presentResult(result, m_options.activateApp);
}

void LinkSummaryRun::applyStreamUpdate(const SummarizationStreamUpdate& update)
{
    // The notice gives way to the panel with the first words.
    finishNotice();
    if (m_published) {
        // A panel the user closed while the summary streamed stays closed.
        if (!m_result)
            return;
        // Only what changes while streaming is set again; the title, duration, source and debug
        // information stay as first published.
        m_result->setSummary(update.summary);
        m_result->setIsSummaryFinal(update.isFinal);
        m_result->setTranscriptWordCount(update.transcriptWordCount);
        return;
    }
    // The first update builds the whole panel, taking what the update does not carry from the
    // facts that prepare() stored.
    auto* result = new SummarizationResult(QUuid::createUuid());
    result->setTitle(m_facts.title);
    result->setSummary(update.summary);
    result->setIsSummaryFinal(update.isFinal);
    result->setDuration(m_facts.duration);
    result->setTranscriptWordCount(update.transcriptWordCount);
    result->setSourceURL(m_facts.sourceURL);
    result->setTranscriptId(update.transcriptId);
    result->setDebugInfo(m_facts.debugInfo);
    publish(result);
}

void LinkSummaryRun::complete(const std::shared_ptr<Transcript>& transcript, const LinkSummaryTarget& target)
{
    // A transcript without a name takes the title from prepare(). displayTitle then applies the
    // podcast rule, so an episode named "downloaded.mp3" ends up under its feed's title.
    const QString name = transcript->name().value_or(m_facts.title);
    const QString title = LinkSummaryRules::displayTitle(name, target.podcastTitle, target.sourceType);
    // The stored name is compared trimmed: " Talk " already matches "Talk" and is not saved again,
    // while a missing name differs from any title and is set.
    if (MediaSourceDetector::trimmedNonEmpty(transcript->name()) != std::optional<QString>(title)) {
        transcript->setName(title);
        if (m_services.saveTranscript && !m_services.saveTranscript(transcript))
            throw std::runtime_error("The summary's transcript could not be renamed");
    }
    m_model->update(title, SummarizationStep::completed);
    setStatus(m_model->stepTitle());
    const QString processed = transcript->processedText().value_or(QString()).trimmed();
    // The processed text is the summary; when it is blank, the transcript's own text is shown
    // instead of an empty panel.
    const QString summary = processed.isEmpty() ? transcript->text().trimmed() : processed;
    if (m_published) {
        // Null here means that the panel was closed, so the run finishes without showing it again.
        // The word count, transcript id and debug information from the stream are left as they
        // are.
        if (m_result) {
            m_result->setTitle(title);
            m_result->setSummary(summary);
            m_result->setIsSummaryFinal(true);
            m_result->setDuration(m_facts.duration);
            m_result->setSourceURL(m_facts.sourceURL);
        }
    } else {
        // No update was streamed, so the panel is built here from the finished transcript, and the
        // words are counted here as well.
        auto* result = new SummarizationResult(QUuid::createUuid());
        result->setTitle(title);
        result->setSummary(summary);
        result->setIsSummaryFinal(true);
        result->setDuration(m_facts.duration);
        result->setTranscriptWordCount(LinkSummaryRules::wordCount(transcript->text()));
        result->setSourceURL(m_facts.sourceURL);
        result->setTranscriptId(transcript->id());
        result->setDebugInfo(m_facts.debugInfo);
        publish(result);
    }
    finishNotice();
    // Set before the callback, so an owner that asks during completed() already sees a finished
    // run.
    m_finished = true;
    if (m_callbacks.completed)
        m_callbacks.completed();
}

void LinkSummaryRun::fail(std::exception_ptr error)
{
    // Set first, so that progress reports still queued are dropped by linkSummaryLater and cannot
    // overwrite the failed step.
    m_finished = true;
    m_model->update(std::nullopt, SummarizationStep::failed);
    finishNotice();
    // Reports the link as the user gave it and the type detected for it, not the episode or other
    // target it led to.
    if (m_services.reportFailure)
        m_services.reportFailure(m_options.flow, m_url, m_detectedType, error);
    const QString message = SummarizationFailureMessage::summarizationErrorMessage(error);
    serviceLog().error(
        QStringLiteral("Summarization failed for %1: %2").arg(LinkSummaryInput::loggableURL(m_url), message));
    if (m_callbacks.failed)
        m_callbacks.failed(message);
}

// Calls neither completed nor failed: the owner asked for the cancel and gets no further word.
// Only a log entry remains, with the link cut to its scheme and host.
void LinkSummaryRun::endCancelled()
{
    m_finished = true;
    finishNotice();
    serviceLog().info(QStringLiteral("Summarization cancelled for %1").arg(LinkSummaryInput::loggableURL(m_url)));
}

} // namespace orvix
