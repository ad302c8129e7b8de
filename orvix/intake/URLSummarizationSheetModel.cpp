/*
 * Holds the state of the link summary sheet and runs one summary at a time for it. A request
 * travels through AppState: requestSummary() raises it, and the constructor's connection takes it
 * and calls present(). From there summarize() checks the link and startRun() starts a
 * LinkSummaryRun, whose callbacks lead to setStatus(), applyFeed(), close() or presentError(). Two
 * guards protect those callbacks: m_alive tells whether the model still exists, and m_run tells
 * which run it listens to.
 */
#include "intake/URLSummarizationSheetModel.h"

#include "ingestion/MediaSourceDetector.h"
#include "intake/LinkSummaryInput.h"
#include "intake/LinkSummaryRules.h"
#include "shell/AppState.h"

#include <QLocale>
#include <QPointer>
#include <QVariantMap>

namespace orvix {

URLSummarizationSheetModel::URLSummarizationSheetModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // The one consumer of the summarize request: it opens the sheet with the request's link and lowers it.
    AppState& appState = m_deps.services.appState;
    // With `this` as the context object, the connection ends when the model is destroyed.
    connect(&appState, &AppState::summarizeRequestChanged, this, [this, &appState] {
        const std::optional<SummarizeRequest> request = appState.summarizeRequest();
        if (!request)
            return;
        // The request was copied above, so its URL stays usable after this. If clearing emits the
        // signal again, the nested call finds no request and returns.
        appState.setSummarizeRequest(std::nullopt);
        present(request->url ? std::optional<QString>(request->url->toString()) : std::nullopt);
    });
}

URLSummarizationSheetModel::~URLSummarizationSheetModel()
{
    *m_alive = false;
    if (m_run)
        m_run->cancel();
}

void URLSummarizationSheetModel::present(const std::optional<QString>& initialURL)
{
    // Each presentation is a fresh sheet; a run an earlier one started goes on, or was cancelled, on its own.
    m_urlText = initialURL.value_or(QString());
    m_episodes.clear();
    m_selectedEpisodeId.reset();
    m_podcastFeedTitle.reset();
    m_isProcessing = false;
    m_statusMessage.clear();
    m_errorMessage.clear();
    m_showErrorAlert = false;
    // Lets go of the run without cancelling it. With m_run empty, its late callbacks are no longer
    // current and cannot change the fresh sheet.
    m_run.reset();
    emit urlTextChanged();
    emit episodesChanged();
    emit stateChanged();
    startPrewarmIfNeeded();
    noteAskedFor();
    // Presenting an open sheet resets its contents but does not announce the presentation again.
    if (!m_isPresented) {
        m_isPresented = true;
        emit isPresentedChanged();
    }
}

// A one-way flag: it is announced the first time and nothing here lowers it.
void URLSummarizationSheetModel::noteAskedFor()
{
    if (m_wasAskedFor)
        return;
    m_wasAskedFor = true;
    emit wasAskedForChanged();
}

// Does not open the sheet directly. The new id makes two requests without a link differ.
void URLSummarizationSheetModel::requestSummary()
{
    m_deps.services.appState.setSummarizeRequest(SummarizeRequest{QUuid::createUuid(), std::nullopt});
}

// Only hides the sheet; a run in progress is not cancelled. cancel() does both.
void URLSummarizationSheetModel::close()
{
    if (!m_isPresented)
        return;
    m_isPresented = false;
    emit isPresentedChanged();
}

void URLSummarizationSheetModel::setUrlText(const QString& text)
{
    if (text == m_urlText)
        return;
    m_urlText = text;
    // A listed feed belongs to the link it came from.
    if (!m_episodes.isEmpty() || m_selectedEpisodeId || m_podcastFeedTitle) {
        // All three go together, so that startRun() cannot send an episode of the previous link.
        m_episodes.clear();
        m_selectedEpisodeId.reset();
        m_podcastFeedTitle.reset();
        emit episodesChanged();
    }
    emit urlTextChanged();
    // canSummarize() and validationMessage() are worked out from the text, so the state changes
    // with it.
    emit stateChanged();
}

QString URLSummarizationSheetModel::validationMessage() const
{
    return LinkSummaryInput::validationMessage(m_urlText).value_or(QString());
}

bool URLSummarizationSheetModel::canSummarize() const
{
    // Blank text has its own test, so it is refused whatever the validation says about it.
    return !m_isProcessing && !m_urlText.trimmed().isEmpty() && !LinkSummaryInput::validationMessage(m_urlText);
}

// Builds the rows anew on each call. An episode without a date gets an empty string, and with no
// selection every isSelected is false.
QVariantList URLSummarizationSheetModel::episodes() const
{
    QVariantList rows;
    const QLocale locale;
    for (const PodcastEpisode& episode : m_episodes) {
        rows.append(QVariantMap{
            {QStringLiteral("id"), episode.id.toString()},
            {QStringLiteral("title"), episode.title},
            {QStringLiteral("date"),
                episode.publishDate ? locale.toString(episode.publishDate->date(), QStringLiteral("MMM d, yyyy"))
                                    : QString()},
            {QStringLiteral("isSelected"), m_selectedEpisodeId == episode.id},
        });
    }
    return rows;
}

void URLSummarizationSheetModel::selectEpisode(const QString& id)
{
    // Text that is not a valid UUID becomes the null id, which is still stored as a selection. If
    // no listed episode has that id, startRun() sends no chosen target.
    const QUuid uuid(id);
    if (m_selectedEpisodeId == uuid)
        return;
    m_selectedEpisodeId = uuid;
    emit episodesChanged();
}

void URLSummarizationSheetModel::setStatus(const std::optional<QString>& status)
{
    m_statusMessage = status.value_or(QString());
    emit stateChanged();
}

void URLSummarizationSheetModel::summarize()
{
    // The button is disabled in these cases; Return in the field lands here all the same.
    if (!canSummarize())
        return;
    const std::optional<QUrl> url = LinkSummaryInput::acceptedURL(m_urlText);
    if (!url)
        return;
    startRun(*url);
}

void URLSummarizationSheetModel::startRun(const QUrl& url)
{
    // Shows the accepted form of the link. This may clear the listed episodes through
    // setUrlText(), so it has to come before `listed` is read. On a second run for a listed feed
    // the text normally matches already, and the list survives.
    if (url.toString() != m_urlText)
        setUrlText(url.toString());
    m_isProcessing = true;
    m_showErrorAlert = false;
    m_statusMessage = SummarizationStep(SummarizationStep::preparing)
                          .title(LinkSummaryRules::sourceKind(MediaSourceDetector::detectSourceType(url)));
    std::optional<LinkSummaryTarget> chosen;
    const bool listed = !m_episodes.isEmpty();
    // A selected episode becomes the target through its own media URL, with the feed's title.
    // Without a match `chosen` stays empty, and the run gets just the link.
    if (listed && m_selectedEpisodeId) {
        for (const PodcastEpisode& episode : std::as_const(m_episodes)) {
            if (episode.id == *m_selectedEpisodeId) {
                chosen = LinkSummaryTarget{episode.enclosureURL, MediaSourceType::podcastFeed, m_podcastFeedTitle};
                break;
            }
        }
    }
    if (m_run)
        m_run->cancel();
    std::weak_ptr<bool> alive = m_alive;
    // Each callback belongs to the run that made it: a run cancelled or replaced since says nothing to the sheet.
    auto current = std::make_shared<std::weak_ptr<LinkSummaryRun>>();
    // The lifetime test comes first because m_run belongs to the model. `current` is weak, since
    // the run holds these callbacks and a strong pointer would keep it alive through itself. It is
    // filled only after start() returns, so until then every callback is ignored.
    auto isCurrent = [this, alive, current] {
        return !alive.expired() && m_run && !current->expired() && current->lock() == m_run;
    };
    LinkSummaryRunCallbacks callbacks{
        .statusChanged =
            [this, isCurrent](const QString& status) {
                if (isCurrent())
                    setStatus(status);
            },
        .listEpisodes =
            [this, isCurrent](const PodcastFeed& feed, bool awaitingChoice) {
                if (isCurrent())
                    applyFeed(feed, awaitingChoice);
            },
        .completed =
            [this, isCurrent] {
                if (isCurrent())
                    close();
            },
        .failed =
            [this, isCurrent](const QString& message) {
                if (isCurrent())
                    presentError(message);
            },
    };
    LinkSummaryRunOptions options{
        .flow = QStringLiteral("sheet"),
        .activateApp = true,
        .episodeChoice = LinkSummaryRunOptions::EpisodeChoice::userChooses,
        .sheetPresentation = true,
        .episodesListed = listed,
    };
    // Emitted before the run starts, so the sheet already shows the preparing step.
    emit stateChanged();
    m_run = LinkSummaryRun::start(m_deps.services, std::move(options), url, chosen, std::move(callbacks));
    *current = m_run;
}

// Preselects the first episode, or none for an empty feed. While a choice is awaited, processing
// ends so that canSummarize() allows the next call, which sends the selected episode; otherwise
// the list is filled and the run carries on.
void URLSummarizationSheetModel::applyFeed(const PodcastFeed& feed, bool awaitingChoice)
{
    m_episodes = feed.episodes;
    m_selectedEpisodeId = feed.episodes.isEmpty() ? std::nullopt : std::optional<QUuid>(feed.episodes.first().id);
    const QString title = feed.title.value_or(QString()).trimmed();
    m_podcastFeedTitle = title.isEmpty() ? std::nullopt : std::optional<QString>(title);
    emit episodesChanged();
    if (awaitingChoice) {
        m_isProcessing = false;
        m_statusMessage = tr("Select an episode to summarize.");
        emit stateChanged();
    }
}

// Ends processing but leaves the sheet, its link and its episodes as they are, so the user can try
// again.
void URLSummarizationSheetModel::presentError(const QString& message)
{
    m_errorMessage = message;
    m_isProcessing = false;
    m_statusMessage.clear();
    m_showErrorAlert = true;
    noteAskedFor();
    emit stateChanged();
}

// Lowers only the flag; the message text stays until the next error or presentation.
void URLSummarizationSheetModel::dismissError()
{
    if (!m_showErrorAlert)
        return;
    m_showErrorAlert = false;
    emit stateChanged();
}

// Also works when no run was started: the state is cleared and the sheet closes either way.
void URLSummarizationSheetModel::cancel()
{
    if (m_run)
        m_run->cancel();
    m_isProcessing = false;
    m_statusMessage.clear();
    emit stateChanged();
    close();
}

void URLSummarizationSheetModel::startPrewarmIfNeeded()
{
    if (m_prewarming || !m_deps.prewarm)
        return;
    // A QCoro task starts running at once and goes on after its handle is dropped. prewarm()
    // therefore sets m_prewarming before this returns, and presenting again meanwhile starts no
    // second installation.
    QCoro::Task<void> task = prewarm();
    Q_UNUSED(task);
}

QCoro::Task<void> URLSummarizationSheetModel::prewarm()
{
    m_prewarming = true;
    std::weak_ptr<bool> alive = m_alive;
    try {
        QCoro::Task<void> installing = m_deps.prewarm();
        co_await std::move(installing);
    } catch (...) {
        // The tools are installed again by the run that needs them, which reports a failure itself.
    }
    // The model may be destroyed during the installation, so the token is tested before the member
    // is written. Clearing the flag after a failure too lets a later presentation try again.
    if (!alive.expired())
        m_prewarming = false;
}

} // namespace orvix
