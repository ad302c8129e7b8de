#pragma once

#include "Cancellation.h"
#include "assistant/SummarizationProgressModel.h"
#include "ingestion/MediaDownloader.h"
#include "ingestion/MediaIngestionResult.h"
#include "ingestion/MediaSourceDetector.h"
#include "ingestion/PodcastFeedParser.h"
#include "intake/SummarizationProgressNotifier.h"
#include "intake/URLSummarizationService.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class AppState;
class PanelNotificationManager;
class SummarizationResult;
class Transcript;

// What a link summary runs on; the application's are media ingestion, the link summary service, the panel
// notices, the result panels and the crash reporter, and tests put fakes in their place.
struct LinkSummaryServices {
    std::function<QCoro::Task<PodcastFeed>(QUrl, CancellationToken)> fetchPodcastFeed;
    std::function<QCoro::Task<MediaIngestionResult>(QUrl, MediaIngestionProgressHandler, CancellationToken)>
        ingestMedia;
    // Saves the content as a summarizer transcript and streams its summary.
    std::function<QCoro::Task<std::shared_ptr<Transcript>>(
        MediaIngestionResult, URLSummarizationService::StateHandler, URLSummarizationService::UpdateHandler)>
        summarize;
    // Saves the transcript's new name; false when the store refused it.
    std::function<bool(const std::shared_ptr<Transcript>&)> saveTranscript;
    PanelNotificationManager& notifications;
    AppState& appState;
    // Shows a result's panel; the flag says whether it takes the focus.
    std::function<void(SummarizationResult*, bool activateApp)> presentResult;
    std::function<void(const QString& flow, const QUrl&, MediaSourceType, std::exception_ptr)> reportFailure;
};

// Where a link summary came from decides the few ways its runs differ.
struct LinkSummaryRunOptions {
    enum class EpisodeChoice {
        // A feed's first episode is summarized.
        firstEpisode,
        // A feed of several episodes stops the run for the user to choose one.
        userChooses,
    };
    // "app", "service_provider" or "sheet": the failure report's flow.
    QString flow;
    // Run when the user taps the progress notice; none leaves the notice without an action.
    std::function<void()> onTap = {};
    // Whether the result panel takes the keyboard focus.
    bool activateApp = true;
    EpisodeChoice episodeChoice = EpisodeChoice::firstEpisode;
    // The sheet's ways: the host's words capitalized in the first title, the display-title rule for captions and
    // documents too, and a probed feed without episodes failing the run.
    bool sheetPresentation = false;
    // The sheet lists a feed's episodes: the run summarizes the chosen one, and fails without one.
    bool episodesListed = false;
};

// What a summary ingests: the typed link, or the audio of a feed's episode.
struct LinkSummaryTarget {
    QUrl url;
    MediaSourceType sourceType;
    std::optional<QString> podcastTitle;
};

// How a run ends, for its owner (the sheet's state, the coordinator's notices). A cancelled run calls none.
struct LinkSummaryRunCallbacks {
    std::function<void(const QString&)> statusChanged = {};
    // A feed's episodes, to list; with `awaitingChoice` the run has ended for the user to choose one.
    std::function<void(const PodcastFeed&, bool awaitingChoice)> listEpisodes = {};
    std::function<void()> completed = {};
    // The failure's message for the user; it has already been reported.
    std::function<void(const QString&)> failed = {};
};

// One summary of one link: resolves a feed to an episode, ingests the content, has the service save and summarize
// it, shows a progress notice until the summary starts, publishes the result in the application state and a
// result panel, and reports a failure once. Cancelling it stops it at its next wait: from then on it publishes
// nothing, shows and reports no failure, and only cleans up and takes its notice down. Main thread only.
class LinkSummaryRun : public std::enable_shared_from_this<LinkSummaryRun> {
public:
    static std::shared_ptr<LinkSummaryRun> start(LinkSummaryServices& services, LinkSummaryRunOptions options, QUrl url,
        std::optional<LinkSummaryTarget> chosenTarget, LinkSummaryRunCallbacks callbacks);

    LinkSummaryRun(LinkSummaryServices& services, LinkSummaryRunOptions options, QUrl url,
        std::optional<LinkSummaryTarget> chosenTarget, LinkSummaryRunCallbacks callbacks);
    ~LinkSummaryRun();

    void cancel();
    bool isCancelled() const { return m_token.isCancelled(); }
    bool isFinished() const { return m_finished; }
    // The first title of the progress notice: the host (its words capitalized for the sheet), else the link.
    static QString progressTitle(const QUrl& url, bool capitalizeWords);

    SummarizationProgressModel* progressModel() const { return m_model.get(); }

private:
    struct ContentFacts {
        QString title;
        double duration = 0;
        QUrl sourceURL;
        QHash<QString, QString> debugInfo;
    };
    static QCoro::Task<void> drive(std::shared_ptr<LinkSummaryRun> self);
    QCoro::Task<std::optional<LinkSummaryTarget>> resolveTarget();
    QCoro::Task<std::optional<LinkSummaryTarget>> targetFromFeed(PodcastFeed feed);
    MediaIngestionProgressHandler progressHandler();
    URLSummarizationService::StateHandler stateHandler();
    URLSummarizationService::UpdateHandler updateHandler();
    void applyIngestionProgress(const MediaIngestionProgress& progress);
    void applyTranscriberState(const TranscriberState& state);
    void applyStreamUpdate(const SummarizationStreamUpdate& update);
    ContentFacts prepare(const MediaIngestionResult& item, const LinkSummaryTarget& target);
    void complete(const std::shared_ptr<Transcript>& transcript, const LinkSummaryTarget& target);
    void fail(std::exception_ptr error);
    void endCancelled();
    void finishNotice();
    void publish(SummarizationResult* result);
    void setStatus(const QString& status);

    LinkSummaryServices& m_services;
    LinkSummaryRunOptions m_options;
    QUrl m_url;
    std::optional<LinkSummaryTarget> m_chosenTarget;
    LinkSummaryRunCallbacks m_callbacks;
    CancellationToken m_token;
    MediaSourceType m_detectedType;
    std::shared_ptr<SummarizationProgressModel> m_model;
    std::unique_ptr<SummarizationProgressNotifier> m_notifier;
    ContentFacts m_facts;
    // Set once the first summary update or the completion has made the result; the panel holds the object.
    bool m_published = false;
    QPointer<SummarizationResult> m_result;
    bool m_finished = false;
};

} // namespace orvix
