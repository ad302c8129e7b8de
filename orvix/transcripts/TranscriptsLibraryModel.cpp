/*
 * Keeps the list of transcripts and the selected one for a library view: loads active transcripts
 * page by page, narrows them by mode, searches them and turns them into rows grouped by date.
 * Changes to the list end in listChanged, whose first listener is syncRows(), so the row model is
 * updated before outside listeners run. Searching runs as a coroutine beside the paged list; while
 * search text is set, its results replace the loaded pages in filteredTranscripts(). Two counters
 * guard against stale work: m_rowsGeneration marks row content as changed, and m_hideGeneration
 * voids collapses that are already scheduled.
 */
#include "transcripts/TranscriptsLibraryModel.h"

#include "Pasteboard.h"
#include "dictation/DelayScheduler.h"
#include "logging/AppLogger.h"
#include "modes/TranscriptionMode.h"
#include "notifications/ToastManager.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/AppState.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/Predicate.h"
#include "transcription/TranscriptAutoDeleteService.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptDisplayModePreference.h"
#include "transcripts/TranscriptLists.h"
#include "transcripts/TranscriptPageModel.h"
#include "transcripts/WaveformPlaybackModel.h"
#include "windows/Navigator.h"

#include <QLocale>
#include <QSet>
#include <QTimer>

namespace orvix {

using store::FetchDescriptor;
using store::Predicate;

namespace {
const Logger& transcriptsLibraryLog()
{
    static const Logger logger(QStringLiteral("TranscriptsView"));
    return logger;
}

// The id form handed to the view. Ids that come back as text are parsed with QUuid, which reads
// this form and yields a null id for text it can't parse.
QString transcriptsLibraryIdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

// Control characters (a pasted line break or tab among them) mean nothing to the index's query.
QString transcriptsLibrarySearchInput(const QString& text)
{
    // Dropped characters leave no space behind: "foo", a line break and "bar" become "foobar".
    // Format characters such as the zero-width joiner are in another category and stay.
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control)
            cleaned.append(c);
    }
    return cleaned;
}

} // namespace

// The parameter is moved into m_dependencies first, so the later initialisers must read the
// member; the parameter is already emptied by then.
TranscriptsLibraryModel::TranscriptsLibraryModel(TranscriptsLibraryDependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_context(m_dependencies.container.mainContext())
    , m_page(std::make_unique<TranscriptPageModel>(m_dependencies))
    , m_rows(new TranscriptsLibraryRows(this))
{
    // First of all connections: the rows are right before anyone else hears of the change.
    connect(this, &TranscriptsLibraryModel::listChanged, this, [this] { syncRows(); });
    // The last known value is kept so that the settings handler below can tell a real change from
    // a write of the same value.
    m_aiChatFeatureEnabled = m_dependencies.settings.value(SettingsKeys::aiChatFeatureEnabled);
    connect(&m_dependencies.container, &store::ModelContainer::didSave, this,
        [this](const store::ModelChanges& changes) { handleModelContextDidSave(changes); });
    connect(&m_dependencies.appState, &AppState::selectedTranscriptIdChanged, this,
        [this] { handleSelectedTranscriptIdChange(); });
    connect(&m_dependencies.navigator, &Navigator::returnToStartRequested, this,
        [this] { handleResetTranscriptSelection(); });
    connect(&TranscriptAutoDeleteNotifications::shared(), &TranscriptAutoDeleteNotifications::autoDeleteWillRunCleanup,
        this, [this](const QVariantMap& userInfo) { handleAutoDeleteWillRunCleanup(userInfo); });
    // This signal reports changes to other keys too, hence the filter on the key. Passing this as
    // the context ends the connection together with the model.
    connect(&m_dependencies.settings.userDefaults(), &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key != SettingsKeys::aiChatFeatureEnabled.key())
            return;
        const bool enabled = m_dependencies.settings.value(SettingsKeys::aiChatFeatureEnabled);
        if (enabled == m_aiChatFeatureEnabled)
            return;
        // Stored before the signals go out, so a listener that calls aiChatFeatureEnabled() gets
        // the new value.
        m_aiChatFeatureEnabled = enabled;
        emit navigationPathReset();
        m_page->refreshDisplayMode();
        emit aiChatFeatureEnabledChanged();
    });
    reloadModes();
}

// A search may still be suspended in runIndexedSearch(). Cancelling tells it to stop, and its
// QPointer turns null, so it returns without touching the destroyed model.
TranscriptsLibraryModel::~TranscriptsLibraryModel()
{
    if (m_searchToken)
        m_searchToken->cancel();
}

// An injected set of date texts wins over the shared one. Grouping, row dates and the day used in
// syncRows() all go through here, so they agree on wording and time zone.
const TranscriptDateTexts& TranscriptsLibraryModel::dateTexts() const
{
    return m_dependencies.dateTexts ? *m_dependencies.dateTexts : TranscriptDateTexts::shared();
}

void TranscriptsLibraryModel::log(const QString& line, bool isError)
{
    if (isError)
        transcriptsLibraryLog().error(line);
    else
        transcriptsLibraryLog().debug(line);
    m_logLines.append(line);
    if (m_logLines.size() > 200)
        m_logLines.removeFirst();
}

// Row maps carry the name and icon of a mode, so the generation goes up to have them rebuilt. If
// the fetch throws, the earlier modes stay in place and filterChanged is still sent.
void TranscriptsLibraryModel::reloadModes()
{
    ++m_rowsGeneration;
    try {
        m_modes = m_context.fetch(FetchDescriptor<TranscriptionMode>{});
    } catch (const std::exception& error) {
        log(QStringLiteral("Failed to fetch transcription modes: ") + QString::fromUtf8(error.what()), true);
    }
    emit filterChanged();
}

// Paging.

void TranscriptsLibraryModel::fetchTranscripts(bool reset)
{
    m_isFetching = true;
    if (reset)
        ++m_rowsGeneration;
    // The offset is the number of transcripts already loaded: with 50 in the list, the next page
    // starts at the 51st in the store.
    const int offset = reset ? 0 : int(m_loaded.size());
    Predicate<Transcript> predicate = Transcript::isActiveKey == true;
    if (m_selectedMode)
        predicate = std::move(predicate) && Transcript::transcriptionModeKey == m_selectedMode;
    FetchDescriptor<Transcript> page{predicate,
        {{Transcript::createdAtKey,
            m_sortOrder == SortOrder::dateAscending ? store::SortOrder::forward : store::SortOrder::reverse}},
        pageSize, offset};
    // Unsaved changes are left out here and in the count below, so that the loaded size and the
    // total can be compared.
    page.includePendingChanges = false;
    try {
        const QList<std::shared_ptr<Transcript>> fetched = m_context.fetch(page);
        // Pages can overlap. With newest first and 50 loaded, one new transcript pushes the 50th
        // to position 51, and the next page would bring it a second time.
        m_loaded = withoutRepeatedTranscripts(reset ? fetched : m_loaded + fetched);
        FetchDescriptor<Transcript> counting{predicate};
        counting.includePendingChanges = false;
        try {
            m_totalCount = m_context.fetchCount(counting);
        } catch (const std::exception&) {
            // A total of 0 makes canLoadMore() false, so a failed count stops paging instead of
            // failing the page that did load.
            m_totalCount = 0;
        }
        log(QStringLiteral("Fetched %1 transcripts, total loaded: %2, total count: %3")
                .arg(fetched.size())
                .arg(m_loaded.size())
                .arg(m_totalCount));
    } catch (const std::exception& error) {
        log(QStringLiteral("Failed to fetch transcripts: ") + QString::fromUtf8(error.what()), true);
    }
    m_isFetching = false;
    m_hasFetchedInitial = true;
    emit listChanged();
}

void TranscriptsLibraryModel::resetPagination()
{
    log(QStringLiteral("Resetting pagination"));
    fetchTranscripts(true);
}

// Search results aren't paged, so there is nothing more to load while search text is set.
bool TranscriptsLibraryModel::canLoadMore() const
{
    return m_searchText.isEmpty() && m_loaded.size() < m_totalCount;
}

// Shows the loading state first and fetches on a later turn of the event loop, because the fetch
// itself blocks. The flag turns away further calls until that fetch is over.
void TranscriptsLibraryModel::loadMoreTranscripts()
{
    if (!canLoadMore() || m_isLoadingMore)
        return;
    m_isLoadingMore = true;
    log(QStringLiteral("Loading more transcripts (current: %1)").arg(m_loaded.size()));
    emit listChanged();
    // With this as the context, the callback is dropped if the model is destroyed first. The
    // offset is worked out when it runs, so a reset in between is taken into account.
    QTimer::singleShot(0, this, [this] {
        fetchTranscripts(false);
        m_isLoadingMore = false;
        // fetchTranscripts() has already sent listChanged while m_isLoadingMore was still set;
        // this second one lets listeners see the flag cleared.
        emit listChanged();
    });
}

// The list as shown: search results or loaded pages, narrowed by mode, without repeats. The mode
// is checked here as well as in the store's query, because setSelectedMode() sends filterChanged
// before the new page is fetched, when m_loaded still holds transcripts of the old filter.
QList<std::shared_ptr<Transcript>> TranscriptsLibraryModel::filteredTranscripts() const
{
    const QList<std::shared_ptr<Transcript>>& base = m_searchText.isEmpty() ? m_loaded : m_searchResults;
    if (!m_selectedMode)
        return withoutRepeatedTranscripts(base);
    const QUuid modeId = m_selectedMode->id();
    QList<std::shared_ptr<Transcript>> kept;
    for (const std::shared_ptr<Transcript>& transcript : base) {
        const std::shared_ptr<TranscriptionMode> mode = transcript->transcriptionMode();
        if (mode && mode->id() == modeId)
            kept.append(transcript);
    }
    return withoutRepeatedTranscripts(kept);
}

// Looks through the loaded pages, then asks the store. The store query has no mode or active
// condition, so it can return a transcript that the list doesn't show. A failed fetch gives the
// same nullptr as an unknown id, and callers can't tell the two apart.
std::shared_ptr<Transcript> TranscriptsLibraryModel::findTranscript(const QUuid& id)
{
    for (const std::shared_ptr<Transcript>& transcript : m_loaded) {
        if (transcript->id() == id)
            return transcript;
    }
    try {
        const QList<std::shared_ptr<Transcript>> found
            = m_context.fetch(FetchDescriptor<Transcript>{Transcript::idKey == id, {}, 1});
        return found.isEmpty() ? nullptr : found.first();
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Filter and order.

void TranscriptsLibraryModel::setSelectedMode(const std::shared_ptr<TranscriptionMode>& mode)
{
    // Modes are compared by id. A different object with the same id replaces the stored one, but
    // nothing is fetched again.
    const std::optional<QUuid> oldId = m_selectedMode ? std::optional(m_selectedMode->id()) : std::nullopt;
    const std::optional<QUuid> newId = mode ? std::optional(mode->id()) : std::nullopt;
    m_selectedMode = mode;
    if (oldId == newId)
        return;
    emit filterChanged();
    // The pages are reloaded even during a search, so that they already fit the new filter when
    // the search text is cleared.
    resetPagination();
    if (!m_searchText.isEmpty())
        performSearch(m_searchText);
}

// Empty or unreadable text parses to a null id and removes the filter. A valid id that isn't among
// the loaded modes leaves the current filter alone.
void TranscriptsLibraryModel::selectMode(const QString& modeId)
{
    const QUuid id(modeId);
    if (id.isNull()) {
        setSelectedMode(nullptr);
        return;
    }
    for (const std::shared_ptr<TranscriptionMode>& mode : m_modes) {
        if (mode->id() == id) {
            setSelectedMode(mode);
            return;
        }
    }
}

void TranscriptsLibraryModel::setSortOrder(SortOrder order)
{
    if (order == m_sortOrder)
        return;
    m_sortOrder = order;
    emit filterChanged();
    resetPagination();
    if (!m_searchText.isEmpty())
        performSearch(m_searchText);
}

void TranscriptsLibraryModel::toggleSortOrder()
{
    setSortOrder(m_sortOrder.flipped());
}

// Search.

void TranscriptsLibraryModel::setSearchText(const QString& text)
{
    // The limit applies after cleaning, so dropped control characters don't use up any of the
    // allowed length.
    const QString cleaned = transcriptsLibrarySearchInput(text).left(maximumSearchLength);
    const bool wasCut = transcriptsLibrarySearchInput(text).size() > maximumSearchLength;
    if (cleaned == m_searchText && !wasCut)
        return;
    m_searchText = cleaned;
    m_searchWasCut = wasCut;
    emit searchTextChanged();
    if (m_searchText.isEmpty())
        resetPagination();
    // Runs for empty text too: performSearch() then cancels the search under way and drops its
    // results.
    performSearch(m_searchText);
}

// The notice about the cut comes first; the one about searching by meaning is given only while
// there is search text.
QString TranscriptsLibraryModel::searchNotice() const
{
    if (m_searchWasCut)
        return QStringLiteral("Search uses the first 1,000 characters");
    if (m_searchText.isEmpty() || !m_dependencies.meaningSearch.notice)
        return {};
    return m_dependencies.meaningSearch.notice();
}

// The progress text in a row comes from a callback, so it can change while the list stays the
// same. Raising the generation is what makes the row model read the rows again.
void TranscriptsLibraryModel::processingActivityChanged()
{
    ++m_rowsGeneration;
    syncRows();
}

void TranscriptsLibraryModel::handleMeaningSearchChanged()
{
    if (m_searchText.isEmpty())
        return;
    // The search text itself hasn't changed; the signal goes out because searchNotice() may now
    // answer differently.
    emit searchTextChanged();
    // Searching by meaning became possible: the search in force, which found words only, runs again.
    if (m_searchFoundWordsOnly && m_dependencies.meaningSearch.notice().isEmpty())
        performSearch(m_searchText);
}

// The hits and their matching passages are cleared together, since preferredSearchContext() reads
// the passages for the rows shown. The new generation has those rows rebuilt.
void TranscriptsLibraryModel::clearSearchResults()
{
    ++m_rowsGeneration;
    m_searchResults.clear();
    m_searchResultById.clear();
}

// Replaces the search under way with a new one, or ends searching if the query is blank. Earlier
// results stay listed until the new ones arrive, so the list doesn't go blank between keystrokes.
void TranscriptsLibraryModel::performSearch(const QString& query)
{
    if (m_searchToken)
        m_searchToken->cancel();
    m_searchToken.reset();
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        clearSearchResults();
        m_isSearching = false;
        emit listChanged();
        return;
    }
    m_isSearching = true;
    const std::optional<QUuid> modeId = m_selectedMode ? std::optional(m_selectedMode->id()) : std::nullopt;
    // The coroutine gets its own copy of the token. Cancelling through m_searchToken has to reach
    // that copy, so the two must share their cancelled state.
    CancellationToken token;
    m_searchToken = token;
    emit listChanged();
    // The first search fetches what searching by meaning needs; this one finds words meanwhile.
    if (m_dependencies.meaningSearch.prepare) {
        m_dependencies.meaningSearch.prepare();
        m_searchFoundWordsOnly = !m_dependencies.meaningSearch.notice().isEmpty();
    }
    // The task isn't awaited: a QCoro task starts at once and carries on without its handle. The
    // outcome comes back through the model's fields and listChanged.
    runIndexedSearch(QPointer(this), trimmed, modeId, m_sortOrder, token);
}

// Finds hits by words, adds hits by meaning, then loads the transcripts behind them. The
// parameters are taken by value because the caller has returned by the time the coroutine resumes;
// references would dangle. After each wait, self and the token must be checked before the model is
// touched.
QCoro::Task<> TranscriptsLibraryModel::runIndexedSearch(QPointer<TranscriptsLibraryModel> self, QString query,
    std::optional<QUuid> modeId, SortOrder sortOrder, CancellationToken token)
{
    // The limit grows with the library: if the total count is above the fixed limit, the count is
    // used. The total follows the mode filter, as the scope does.
    const int wanted = std::max(self->m_totalCount, indexedSearchResultLimit);
    const TranscriptFTSScope scope = modeId ? TranscriptFTSScope::mode(*modeId) : TranscriptFTSScope::all();
    std::optional<QString> failure;
    DistinctTranscriptHits found;
    QCoro::Task<DistinctTranscriptHits> searching
        = searchDistinctTranscripts(self->m_dependencies.search, query, scope, wanted, token);
    try {
        found = co_await std::move(searching);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // A cancelled search leaves m_isSearching set. Either a newer search now owns that flag, or
    // the library was left and handleAppear() uses it to start the search again.
    if (!self || token.isCancelled())
        co_return;
    // Searching by meaning only adds to a word search that worked; after a failure it is skipped.
    // If it fails itself, the word hits are still shown.
    if (!failure && self->m_dependencies.meaningSearch.search) {
        QCoro::Task<QList<TranscriptSearchResult>> meaning = self->m_dependencies.meaningSearch.search(query, scope);
        try {
            const QList<TranscriptSearchResult> nearest = co_await std::move(meaning);
            // Those the words found keep their place; the others follow in the order of their meaning.
            for (const TranscriptSearchResult& hit : nearest) {
                // If the words found A and B and the meaning found B and C, the order becomes A,
                // B, C, and B keeps the passage from its word hit.
                if (!found.best.contains(hit.transcriptId)) {
                    found.best.insert(hit.transcriptId, hit);
                    found.order.append(hit.transcriptId);
                }
            }
        } catch (const std::exception& error) {
            if (self)
                self->log(QStringLiteral("Search by meaning failed: ") + QString::fromUtf8(error.what()), true);
        }
        if (!self || token.isCancelled())
            co_return;
    }
    const QList<QUuid>& order = found.order;
    const QHash<QUuid, TranscriptSearchResult>& best = found.best;
    if (failure) {
        self->log(QStringLiteral("Search failed: ") + *failure, true);
        self->clearSearchResults();
    } else {
        // Set together with the new generation, because rows show the matching passage: the same
        // transcripts found by another query still need new rows.
        self->m_searchResultById = best;
        ++self->m_rowsGeneration;
        try {
            self->m_searchResults = self->fetchTranscripts(order);
            self->log(QStringLiteral("Indexed search found %1 results for '%2'")
                          .arg(self->m_searchResults.size())
                          .arg(query));
        } catch (const std::exception& error) {
            self->log(QStringLiteral("Search failed: ") + QString::fromUtf8(error.what()), true);
            self->clearSearchResults();
        }
    }
    self->finishSearchIfCurrent(query, modeId, sortOrder, token);
    emit self->listChanged();
}

// Ends the searching state only if query, mode and order are still those the search started with.
// The current text is trimmed before the comparison because the query was trimmed in
// performSearch().
void TranscriptsLibraryModel::finishSearchIfCurrent(
    const QString& query, const std::optional<QUuid>& modeId, SortOrder sortOrder, const CancellationToken& token)
{
    const std::optional<QUuid> currentMode = m_selectedMode ? std::optional(m_selectedMode->id()) : std::nullopt;
    if (token.isCancelled() || m_searchText.trimmed() != query || currentMode != modeId || m_sortOrder != sortOrder)
        return;
    m_isSearching = false;
}

// The store doesn't know the rank of the hits, so the transcripts are put back in the order of the
// ids: for ids 3, 1, 2 the result is 3, 1, 2 whatever order the fetch gave. Ids without an active,
// saved transcript are left out. A failed fetch throws to the caller.
QList<std::shared_ptr<Transcript>> TranscriptsLibraryModel::fetchTranscripts(const QList<QUuid>& ids)
{
    if (ids.isEmpty())
        return {};
    QHash<QUuid, std::shared_ptr<Transcript>> byId;
    FetchDescriptor<Transcript> descriptor{Transcript::isActiveKey == true && store::isIn(Transcript::idKey, ids)};
    descriptor.includePendingChanges = false;
    for (const std::shared_ptr<Transcript>& transcript : m_context.fetch(descriptor)) {
        if (!byId.contains(transcript->id()))
            byId.insert(transcript->id(), transcript);
    }
    QList<std::shared_ptr<Transcript>> ordered;
    for (const QUuid& id : ids) {
        if (const std::shared_ptr<Transcript> found = byId.value(id))
            ordered.append(found);
    }
    return ordered;
}

// The passage that matched the search, or nothing if the transcript has no stored hit, as when no
// search is in force.
std::optional<QString> TranscriptsLibraryModel::preferredSearchContext(const Transcript& transcript) const
{
    const auto found = m_searchResultById.constFind(transcript.id());
    if (found == m_searchResultById.constEnd())
        return std::nullopt;
    return found->chunkText;
}

void TranscriptsLibraryModel::handleIndexUpdated()
{
    if (!m_searchText.isEmpty())
        performSearch(m_searchText);
}

// Selection.

void TranscriptsLibraryModel::setSelection(const std::shared_ptr<Transcript>& transcript)
{
    m_selected = transcript;
    m_selectedId = transcript ? std::optional(transcript->id()) : std::nullopt;
    if (transcript) {
        // Prewarming serves the time before a transcript is open, so the first selection ends it.
        if (m_isPrewarmActive) {
            m_isPrewarmActive = false;
            emit prewarmChanged();
        }
        // Voids a scheduled collapse of the list, which was meant for the earlier selection.
        ++m_hideGeneration;
    }
    m_page->setTranscript(transcript);
    emit selectionChanged();
    emit listChanged();
}

void TranscriptsLibraryModel::selectTranscript(const std::shared_ptr<Transcript>& transcript)
{
    setSelection(transcript);
}

// Tries the transcripts in the list first, then the wider lookup. An id that neither finds leaves
// the current selection as it is.
void TranscriptsLibraryModel::selectTranscript(const QString& id)
{
    const QUuid uuid(id);
    for (const std::shared_ptr<Transcript>& transcript : filteredTranscripts()) {
        if (transcript->id() == uuid) {
            setSelection(transcript);
            return;
        }
    }
    if (const std::shared_ptr<Transcript> found = findTranscript(uuid))
        setSelection(found);
}

void TranscriptsLibraryModel::clearSelection()
{
    setSelection(nullptr);
}

QString TranscriptsLibraryModel::selectedTranscriptIdText() const
{
    return m_selectedId ? transcriptsLibraryIdText(*m_selectedId) : QString();
}

// Runs at each showing of the library. A list that already has transcripts isn't fetched again,
// while an empty one is tried afresh.
void TranscriptsLibraryModel::handleAppear()
{
    m_isShown = true;
    log(QStringLiteral("TranscriptsView appeared"));
    if (m_loaded.isEmpty())
        fetchTranscripts(true);
    // A search that leaving the library cancelled runs again for the words still in the field; left as it was,
    // the list would wait on it for ever and never say "No matches".
    if (m_isSearching && !m_searchToken)
        performSearch(m_searchText);
    if (!m_hasScheduledPrewarm) {
        m_hasScheduledPrewarm = true;
        // Scheduled once in the life of the model. If a transcript has been selected by the time
        // the delay ends, nothing is prewarmed.
        m_dependencies.scheduler.after(prewarmDelay, this, [this] {
            if (m_selected)
                return;
            log(QStringLiteral("Prewarming markdown editor web view"));
            m_isPrewarmActive = true;
            emit prewarmChanged();
        });
    }
    // The pending return is taken even when nothing is selected, as it stands first in the
    // condition. It is handled before a requested transcript; the other way round, it would clear
    // the selection that the request had just made.
    if (m_dependencies.navigator.takeReturnToStart(NavigationItem::transcripts) && m_selected)
        clearSelection();
    const std::optional<QUuid> requested = m_dependencies.appState.selectedTranscriptId();
    if (!requested)
        return;
    log(QStringLiteral("TranscriptsView appeared with selectedTranscriptId: %1")
            .arg(transcriptsLibraryIdText(*requested)));
    if (const std::shared_ptr<Transcript> found = findTranscript(*requested)) {
        log(QStringLiteral("Found transcript in onAppear, setting selection: %1")
                .arg(transcriptsLibraryIdText(found->id())));
        setSelection(found);
        setListExpanded(false);
    } else {
        log(QStringLiteral("Failed to find transcript in onAppear: %1").arg(transcriptsLibraryIdText(*requested)),
            true);
    }
    // The request is cleared whether or not it was met, so it isn't repeated at the next showing.
    // The change signal this causes finds no id and returns at once.
    m_dependencies.appState.setSelectedTranscriptId(std::nullopt);
}

// The token is cancelled and removed but m_isSearching is left alone: the flag without a token is
// how handleAppear() recognises an interrupted search.
void TranscriptsLibraryModel::handleDisappear()
{
    m_isShown = false;
    if (m_searchToken)
        m_searchToken->cancel();
    m_searchToken.reset();
    if (m_page->player())
        m_page->player()->pause();
}

void TranscriptsLibraryModel::handleSelectedTranscriptIdChange()
{
    const std::optional<QUuid> requested = m_dependencies.appState.selectedTranscriptId();
    // A request made while the library is not shown waits for its next showing.
    if (!requested || !m_isShown)
        return;
    if (requested == m_selectedId) {
        log(QStringLiteral("Already showing transcript %1, clearing flag").arg(transcriptsLibraryIdText(*requested)));
        m_dependencies.appState.setSelectedTranscriptId(std::nullopt);
        return;
    }
    log(QStringLiteral("onChange: Handling selectedTranscriptId change to %1")
            .arg(transcriptsLibraryIdText(*requested)));
    if (const std::shared_ptr<Transcript> found = findTranscript(*requested)) {
        log(QStringLiteral("onChange: Found transcript, setting selection: %1")
                .arg(transcriptsLibraryIdText(found->id())));
        setSelection(found);
        setListExpanded(false);
        // The id is cleared on a later turn, and only if it is still the same one; a newer request
        // made in the meantime must not be wiped out.
        QTimer::singleShot(0, this, [this, id = *requested] {
            if (m_dependencies.appState.selectedTranscriptId() == id)
                m_dependencies.appState.setSelectedTranscriptId(std::nullopt);
        });
    } else {
        log(QStringLiteral("onChange: Failed to find transcript with ID: %1").arg(transcriptsLibraryIdText(*requested)),
            true);
        m_dependencies.appState.setSelectedTranscriptId(std::nullopt);
    }
}

void TranscriptsLibraryModel::handleResetTranscriptSelection()
{
    // While the library is hidden the request isn't taken, so handleAppear() can still find it.
    if (!m_isShown || !m_dependencies.navigator.takeReturnToStart(NavigationItem::transcripts))
        return;
    clearSelection();
}

namespace {

// A save that changed other transcripts and nothing else leaves the open page as it was: the start's file pass
// saves the whole library that way, batch by batch, and a page of thousands of segments read itself afresh at each
// batch. Anything else (the page's own transcript, its segments, speakers or recording, an insert or a delete)
// reads it again.
bool savedChangesReachPage(
    const store::ModelChanges& changes, bool insertedOrDeleted, const store::PersistentIdentifier& shown)
{
    if (insertedOrDeleted)
        return true;
    for (const QString& entity : changes.entityNames) {
        // The end of the name is compared, so a name with a prefix before "Transcript" counts as
        // well. A save that names Transcript and TranscriptionMode reaches the page through the
        // second name.
        if (!entity.endsWith(QLatin1String("Transcript")))
            return true;
    }
    return changes.updated.contains(shown);
}

} // namespace

void TranscriptsLibraryModel::handleModelContextDidSave(const store::ModelChanges& changes)
{
    // Raised first, because the calls below can send listChanged, and syncRows() must then see
    // that row content may have changed even if the list is the same.
    ++m_rowsGeneration;
    if (changes.touches(QStringLiteral("TranscriptionMode")))
        reloadModes();
    const bool insertedOrDeleted = namesTranscript(changes.inserted) || namesTranscript(changes.deleted);
    const bool updated = namesTranscript(changes.updated);
    if (insertedOrDeleted) {
        log(QStringLiteral("Detected transcript insert/delete; refreshing transcript list"));
        // An insert or delete shifts the offsets of later pages, so loading starts over from the
        // first page.
        resetPagination();
        if (!m_searchText.isEmpty())
            performSearch(m_searchText);
    } else if (updated) {
        if (!m_searchText.isEmpty())
            performSearch(m_searchText);
        // The rows and the page read their transcripts afresh; nothing is fetched again.
        emit listChanged();
    }
    if ((insertedOrDeleted || updated) && m_selected
        && savedChangesReachPage(changes, insertedOrDeleted, m_selected->persistentModelID()))
        m_page->refresh();
}

// Closes the open transcript if the coming cleanup would remove it, so the page doesn't go on
// showing something that is about to go. A transcript that can no longer be found is closed too.
void TranscriptsLibraryModel::handleAutoDeleteWillRunCleanup(const QVariantMap& userInfo)
{
    if (!m_selectedId)
        return;
    const QVariant cutoffValue = userInfo.value(QStringLiteral("cutoffDate"));
    // The exact type is required because QVariant would also convert other types, such as text, to
    // a date.
    if (cutoffValue.metaType() != QMetaType::fromType<QDateTime>())
        return;
    const QDateTime cutoff = cutoffValue.toDateTime();
    if (!cutoff.isValid())
        return;
    const std::shared_ptr<Transcript> found = findTranscript(*m_selectedId);
    if (!found) {
        clearSelection();
        return;
    }
    const std::shared_ptr<AudioRecording> recording = found->audioRecording();
    // The recording's date counts before the transcript's own. With a cutoff 30 days back, a
    // recording from 31 days ago clears the selection even if its transcript was created 2 days
    // ago. A date equal to the cutoff doesn't.
    const QDateTime age = recording ? recording->dateCreated() : found->createdAt();
    if (age < cutoff) {
        log(QStringLiteral("Clearing selected transcript before auto-delete removes it"));
        clearSelection();
    }
}

// Meetings are sent to their own section, other transcripts are selected here. One that can't be
// found is passed on as a request through AppState, which is looked up at once if the library is
// shown and otherwise at its next showing.
void TranscriptsLibraryModel::openTranscriptFromAssistant(const QString& id)
{
    const QUuid uuid(id);
    TranscriptDisplayModePreference::store(m_dependencies.standardDefaults, TranscriptDisplayMode::aiEnhanced);
    emit navigationPathReset();
    const std::shared_ptr<Transcript> found = findTranscript(uuid);
    if (found && found->isMeeting()) {
        m_dependencies.appState.setSelectedMeetingId(uuid);
        m_dependencies.navigator.open(NavigationItem::meetings);
    } else if (found) {
        setSelection(found);
        setListExpanded(false);
    } else {
        m_dependencies.appState.setSelectedTranscriptId(uuid);
        m_dependencies.navigator.open(NavigationItem::transcripts);
    }
}

// Describes what the assistant should cover: the mode chosen as filter, or all transcripts. Search
// text plays no part in it.
QVariantMap TranscriptsLibraryModel::assistantLaunchScope() const
{
    if (m_selectedMode)
        return {{QStringLiteral("kind"), QStringLiteral("mode")},
            {QStringLiteral("id"), transcriptsLibraryIdText(m_selectedMode->id())},
            {QStringLiteral("name"), m_selectedMode->name()}};
    return {{QStringLiteral("kind"), QStringLiteral("all")}, {QStringLiteral("id"), QString()},
        {QStringLiteral("name"), QStringLiteral("All Transcripts")}};
}

bool TranscriptsLibraryModel::aiChatFeatureEnabled() const
{
    return m_aiChatFeatureEnabled;
}

// The sidebar.

void TranscriptsLibraryModel::setListExpanded(bool expanded)
{
    if (m_isListExpanded == expanded)
        return;
    m_isListExpanded = expanded;
    emit isListExpandedChanged();
}

// Entering the list opens it at once; leaving only schedules the collapse, with a longer wait
// while the pointer is over the sidebar. Raising the generation on both makes the latest event the
// one that counts.
void TranscriptsLibraryModel::handleListHover(bool hovering)
{
    m_isListHovered = hovering;
    ++m_hideGeneration;
    if (hovering) {
        setListExpanded(true);
        return;
    }
    collapseListAfterDelay(m_isSidebarHovered ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(300));
}

void TranscriptsLibraryModel::collapseListAfterDelay(std::chrono::milliseconds delay)
{
    // Say the pointer leaves at generation 7 and returns after 100 ms, making it 8. When the 300
    // ms are over, the callback still holds 7, sees 8 and does nothing.
    const int generation = m_hideGeneration;
    m_dependencies.scheduler.after(delay, this, [this, generation] {
        // A later hover event or a new selection took over: this collapse is no longer wanted.
        if (generation != m_hideGeneration)
            return;
        // Checked when the delay ends, not when it starts. Without a selection the list stays
        // open.
        if (!m_isListHovered && !m_isSidebarHovered && m_selected)
            setListExpanded(false);
    });
}

void TranscriptsLibraryModel::setIsSidebarHovered(bool hovered)
{
    if (m_isSidebarHovered == hovered)
        return;
    m_isSidebarHovered = hovered;
    emit isSidebarHoveredChanged();
    if (hovered && m_selected) {
        setListExpanded(true);
        // A pointer moving from the list to the sidebar has just scheduled a collapse; the new
        // generation voids it.
        ++m_hideGeneration;
    }
}

// Rows.

bool TranscriptsLibraryModel::showsModeEmptyState() const
{
    return m_selectedMode && m_searchText.isEmpty() && !m_isSearching && filteredTranscripts().isEmpty();
}

// Uses the trimmed text because performSearch() runs no search for spaces alone, so there can be
// no failed match to report.
bool TranscriptsLibraryModel::showsSearchEmptyState() const
{
    return !m_searchText.trimmed().isEmpty() && !m_isSearching && filteredTranscripts().isEmpty();
}

QVariantMap TranscriptsLibraryModel::rowMap(
    const Transcript& transcript, const QString& groupTitle, const QString& dateText) const
{
    const TranscriptionStatus status = transcript.status();
    const bool processing = status == TranscriptionStatus::pending || status == TranscriptionStatus::processing;
    const QString finalText = transcript.finalText();
    QString kind = QStringLiteral("text");
    // The order of the tests decides: a transcript being processed reads "processing" even if it
    // already has text, and a failed one reads "failed" even if its text is empty. Only "text"
    // rows can be copied.
    if (processing)
        kind = QStringLiteral("processing");
    else if (status == TranscriptionStatus::failed)
        kind = QStringLiteral("failed");
    else if (finalText.isEmpty())
        kind = QStringLiteral("empty");
    const std::shared_ptr<TranscriptionMode> mode = transcript.transcriptionMode();
    return {
        {QStringLiteral("id"), transcriptsLibraryIdText(transcript.id())},
        {QStringLiteral("groupTitle"), groupTitle},
        {QStringLiteral("status"), kind},
        {QStringLiteral("text"), finalText},
        {QStringLiteral("errorMessage"), transcript.errorMessage().value_or(QString())},
        {QStringLiteral("dateText"), dateText},
        {QStringLiteral("duration"), transcript.formattedMediaDuration().value_or(QString())},
        {QStringLiteral("modeName"), mode ? mode->name() : QString()},
        {QStringLiteral("modeIcon"), mode ? mode->icon().value_or(QString()) : QString()},
        {QStringLiteral("searchContext"), preferredSearchContext(transcript).value_or(QString())},
        {QStringLiteral("canCopy"), kind == QLatin1String("text")},
        {QStringLiteral("isSelected"), m_selectedId == transcript.id()},
        {QStringLiteral("isRecovered"), transcript.isRecovered()},
        {QStringLiteral("processingText"),
            processing && m_dependencies.processingActivity ? m_dependencies.processingActivity(transcript.id())
                                                            : QString()},
    };
}

// Flattens the date groups into one list, each entry carrying its group's title and priority. One
// value of now serves all groups, so a call that spans midnight can't mix two days.
QList<TranscriptsLibraryRows::Entry> TranscriptsLibraryModel::rowEntries(
    const QList<std::shared_ptr<Transcript>>& transcripts, const QDateTime& now) const
{
    const TranscriptDateTexts& texts = dateTexts();
    QList<TranscriptsLibraryRows::Entry> entries;
    entries.reserve(transcripts.size());
    for (const TranscriptGroup& group : groupTranscriptsByDate(transcripts, now, texts)) {
        const QString title = group.group.title();
        const int priority = sortPriority(group.group);
        for (const std::shared_ptr<Transcript>& transcript : group.transcripts) {
            entries.append({transcript->id(), title, priority,
                rowMap(*transcript, title, texts.rowDateText(transcript->createdAt()))});
        }
    }
    return entries;
}

// Builds the rows afresh from the current list, independently of the row model that syncRows()
// keeps.
QVariantList TranscriptsLibraryModel::rows() const
{
    QVariantList rows;
    for (const TranscriptsLibraryRows::Entry& entry : rowEntries(filteredTranscripts(), m_dependencies.clock()))
        rows.append(entry.row);
    return rows;
}

// Hands the row model the list, the current day and the generation; rowEntries() is passed as a
// callback so that rows can be built on demand. The day matters because group titles depend on it:
// the same list needs other titles after midnight in the zone of the date texts.
void TranscriptsLibraryModel::syncRows()
{
    const QDateTime now = m_dependencies.clock();
    const bool kept = m_rows->follow(filteredTranscripts(), now.toTimeZone(dateTexts().zone()).date(), m_rowsGeneration,
        [&](const QList<std::shared_ptr<Transcript>>& transcripts) { return rowEntries(transcripts, now); });
    // Newly built rows already carry the selected mark from rowMap(). If the existing rows were
    // kept, a change of selection only needs the mark moved.
    if (kept && m_rowsSelectedId != m_selectedId)
        m_rows->setSelectedId(m_selectedId);
    m_rowsSelectedId = m_selectedId;
}

// In an English locale this gives "1 match" or "1,234 matches" during a search, and otherwise
// loaded and total, such as "50/1,234".
QString TranscriptsLibraryModel::subtitle() const
{
    const QLocale locale;
    if (!m_searchText.isEmpty()) {
        const qsizetype n = filteredTranscripts().size();
        return locale.toString(qint64(n)) + (n == 1 ? QStringLiteral(" match") : QStringLiteral(" matches"));
    }
    return locale.toString(qint64(m_loaded.size())) + QLatin1Char('/') + locale.toString(qint64(m_totalCount));
}

bool TranscriptsLibraryModel::isLoadingWithNothingToShow() const
{
    // The first page, or a search whose hits have not come yet while nothing is listed: the list would be blank.
    const bool firstPage = (m_isFetching && !m_isLoadingMore) || !m_hasFetchedInitial;
    return firstPage || (m_isSearching && filteredTranscripts().isEmpty());
}

QString TranscriptsLibraryModel::overlay() const
{
    if (isLoadingWithNothingToShow())
        return QStringLiteral("loading");
    // Tested before the empty library because m_totalCount follows the mode filter: a mode without
    // transcripts has a total of 0 and would otherwise be shown as an empty library.
    if (showsModeEmptyState())
        return QStringLiteral("modeEmpty");
    if (m_hasFetchedInitial && m_totalCount == 0 && m_searchText.isEmpty())
        return QStringLiteral("libraryEmpty");
    if (showsSearchEmptyState())
        return QStringLiteral("searchEmpty");
    return {};
}

QString TranscriptsLibraryModel::sidebarOverlay() const
{
    if (isLoadingWithNothingToShow())
        return QStringLiteral("loading");
    // Unlike overlay(), this holds back the empty mode message while more pages can be loaded, and
    // has no state for an empty library.
    if (showsModeEmptyState() && !canLoadMore())
        return QStringLiteral("modeEmpty");
    if (showsSearchEmptyState())
        return QStringLiteral("searchEmpty");
    return {};
}

bool TranscriptsLibraryModel::showsLoadingRow() const
{
    return canLoadMore() && !showsModeEmptyState();
}

QString TranscriptsLibraryModel::selectedModeId() const
{
    return m_selectedMode ? transcriptsLibraryIdText(m_selectedMode->id()) : QString();
}

namespace {
// The selected mode is matched by id, so the mark holds even when the list was fetched again and
// contains other objects.
QVariantList transcriptsLibraryModeMaps(
    const QList<std::shared_ptr<TranscriptionMode>>& modes, const std::shared_ptr<TranscriptionMode>& selected)
{
    QVariantList maps;
    for (const std::shared_ptr<TranscriptionMode>& mode : modes) {
        maps.append(QVariantMap{
            {QStringLiteral("id"), transcriptsLibraryIdText(mode->id())},
            {QStringLiteral("name"), mode->name()},
            {QStringLiteral("icon"), mode->icon().value_or(QString())},
            {QStringLiteral("selected"), selected && selected->id() == mode->id()},
        });
    }
    return maps;
}
} // namespace

QVariantList TranscriptsLibraryModel::menuModes() const
{
    return transcriptsLibraryModeMaps(TranscriptModeOrder::byRecentUse(m_modes), m_selectedMode);
}

QVariantList TranscriptsLibraryModel::filterModes() const
{
    return transcriptsLibraryModeMaps(TranscriptModeOrder::byName(m_modes), m_selectedMode);
}

// Looks the transcript up by id instead of using the selection, so a row can be copied without
// opening it. An id that isn't found does nothing and shows no toast.
void TranscriptsLibraryModel::copyTranscript(const QString& id)
{
    const std::shared_ptr<Transcript> transcript = findTranscript(QUuid(id));
    if (!transcript)
        return;
    m_dependencies.pasteboard.writeText(transcript->finalText());
    m_dependencies.toasts.show(ToastType::success, QStringLiteral("Copied to clipboard"), 2.0);
    transcriptsLibraryLog().info(QStringLiteral("Copied transcript to clipboard from card"));
}

} // namespace orvix
