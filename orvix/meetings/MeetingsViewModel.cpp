/*
 * Runs the meetings screen: it loads meetings page by page, searches and filters them, controls
 * recording, regenerates notes and keeps the stack of opened pages. User actions change the state
 * here, and listChanged then makes syncRows() bring the row model up to date from
 * displayedMeetings(). Meetings come from two lists, m_loaded for browsing and m_searchResults
 * while there is a search text. Saves in the store are collected as keys and read later, when the
 * list is visible, with as little reloading as the change allows. Work that awaits holds a
 * QPointer, since the view model may be gone when it resumes.
 */
#include "meetings/MeetingsViewModel.h"

#include "UnicodeText.h"
#include "assistant/AssistantChatScopeChoices.h"
#include "assistant/StoreAssistantChatWorkspaceDataSource.h"
#include "logging/AppLogger.h"
#include "meetings/MeetingExport.h"
#include "modes/TranscriptionMode.h"
#include "notifications/ToastManager.h"
#include "routing/StableSort.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/AppState.h"
#include "shell/DictationCommands.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/Predicate.h"
#include "text/MeetingListItemDateFormatter.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptLists.h"
#include "windows/Navigator.h"

#include <QCollator>
#include <QLocale>
#include <QTimer>

#include <algorithm>

namespace orvix {

using store::FetchDescriptor;
using store::Predicate;

namespace {

const Logger& meetingsViewLog()
{
    static const Logger logger(QStringLiteral("MeetingsView"));
    return logger;
}

QString meetingsIdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

// A meeting as the store can ask it: active, completed, with at least one speaker segment.
Predicate<Transcript> meetingsPredicate()
{
    // Paging, counting and the lookup of search hits share this predicate, so that their numbers
    // can be compared: unreadSavesChange() sets a count made with it against the size of m_loaded.
    return Transcript::isActiveKey == true
        && Transcript::statusKey == TranscriptionStatus(TranscriptionStatus::completed)
        && store::hasAny(Transcript::speakerSegmentsKey);
}

// Sorts its own copy, so the cached list behind availableMeetingTypes() keeps the order of the
// settings.
QList<MeetingTypeDefinition> meetingTypesByName(QList<MeetingTypeDefinition> types)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Positions are sorted, not the records: GCC 12 misreads a sort of these records in place under -O1.
    stableSortIndirect(types, [&collator](const MeetingTypeDefinition& a, const MeetingTypeDefinition& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return types;
}

// The plural text brings its own leading space. In an English locale 0 gives "0 meetings", 1 gives
// the singular text as it stands, and 1234 gives "1,234 meetings".
QString meetingsCountText(qsizetype n, const QString& one, const QString& many)
{
    return n == 1 ? one : QLocale().toString(qint64(n)) + many;
}

} // namespace

MeetingsViewModel::MeetingsViewModel(MeetingsViewDependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_context(m_deps.container.mainContext())
    , m_rows(new TranscriptsLibraryRows(this))
    , m_saveQuiet(new QTimer(this))
{
    // First of all connections: the rows are right before anyone else hears of the change.
    connect(this, &MeetingsViewModel::listChanged, this, [this] { syncRows(); });
    m_saveQuiet->setSingleShot(true);
    connect(m_saveQuiet, &QTimer::timeout, this, [this] {
        // A page may have been opened since the timer was started. The keys then stay in their
        // sets, and setPath() reads them when the list is back.
        if (m_isShown && m_path.isEmpty())
            readUnreadSaves();
    });
    m_aiChatFeatureEnabled = m_deps.settings.value(SettingsKeys::aiChatFeatureEnabled);
    connect(&m_deps.container, &store::ModelContainer::didSave, this,
        [this](const store::ModelChanges& changes) { handleModelContextDidSave(changes); });
    connect(&m_deps.appState, &AppState::selectedMeetingIdChanged, this, [this] {
        // While the screen is hidden the id is left in the app state, where handleAppear() picks
        // it up.
        if (m_isShown)
            openMeeting(m_deps.appState.selectedMeetingId());
    });
    connect(&m_deps.navigator, &Navigator::returnToStartRequested, this, [this] {
        if (m_isShown && m_deps.navigator.takeReturnToStart(NavigationItem::meetings))
            resetNavigation();
    });
    connect(&m_deps.dictation, &DictationCommands::stateChanged, this, &MeetingsViewModel::recordingChanged);
    connect(&m_deps.settings.userDefaults(), &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == SettingsKeys::meetingTypes.key()) {
            // The cache goes first: validSelectedMeetingTypeID() below looks through the types and
            // would otherwise answer from the old ones.
            m_meetingTypes.reset();
            // The number is handed to m_rows in syncRows(). It is raised here because the same
            // meetings may now read differently, for instance when their type was renamed.
            ++m_rowsGeneration;
            emit filterChanged();
            // A filter whose type went (or came back) changes what a page holds: the list is read again.
            if (m_hasFetchedInitial && validSelectedMeetingTypeID() != m_loadedTypeId && !hasSearchText())
                loadMeetings(true);
            else
                emit listChanged();
            return;
        }
        if (key != SettingsKeys::aiChatFeatureEnabled.key())
            return;
        const bool enabled = m_deps.settings.value(SettingsKeys::aiChatFeatureEnabled);
        if (enabled == m_aiChatFeatureEnabled)
            return;
        m_aiChatFeatureEnabled = enabled;
        // Turning the chat off also closes its pages. The other pages keep their order and their
        // serials, so their keys in routeMaps() do not change.
        QList<Route> kept;
        for (const Route& route : std::as_const(m_path)) {
            if (route.kind != Route::Kind::assistant)
                kept.append(route);
        }
        setPath(kept);
        emit aiChatFeatureEnabledChanged();
    });
}

MeetingsViewModel::~MeetingsViewModel()
{
    // A search still running can outlive this object. It then finds its QPointer null and leaves
    // without touching a member.
    if (m_searchToken)
        m_searchToken->cancel();
}

const TranscriptDateTexts& MeetingsViewModel::dateTexts() const
{
    return m_deps.dateTexts ? *m_deps.dateTexts : TranscriptDateTexts::shared();
}

bool MeetingsViewModel::hasSearchText() const
{
    // A text of blanks counts as no search. scheduleSearch() trims in the same way, and the two
    // must agree: this test decides which of the two lists is displayed, that one which of them is
    // filled.
    return !unicode::trimmed(m_searchText).isEmpty();
}

// Loading and counting.

QList<std::shared_ptr<Transcript>> MeetingsViewModel::fetchMeetingChunk(int offset)
{
    // The offset counts meetings, newest first, not transcripts. Pending changes are left out here
    // and in the counts, so that positions and totals refer to the same saved records.
    FetchDescriptor<Transcript> chunk{
        meetingsPredicate(), {{Transcript::createdAtKey, store::SortOrder::reverse}}, chunkSize, offset};
    chunk.includePendingChanges = false;
    return m_context.fetch(chunk);
}

// Reads the meetings of one type. The type is worked out per transcript and is not part of the
// predicate, so the store's meetings are all read and the others dropped. m_totalCompletedCount
// must be up to date, as it bounds the loop. A failed fetch is thrown on to loadMeetings().
QList<std::shared_ptr<Transcript>> MeetingsViewModel::fetchMeetings(const QString& typeId)
{
    QList<std::shared_ptr<Transcript>> kept;
    int offset = 0;
    while (offset < m_totalCompletedCount) {
        const QList<std::shared_ptr<Transcript>> chunk = fetchMeetingChunk(offset);
        if (chunk.isEmpty())
            break;
        offset += int(chunk.size());
        for (const std::shared_ptr<Transcript>& transcript : chunk) {
            if (resolvedMeetingType(*transcript).id == typeId)
                kept.append(transcript);
        }
        if (chunk.size() < chunkSize)
            break;
    }
    return withoutRepeatedTranscripts(kept);
}

// With reset the list starts again from the newest meeting; without it the next page is appended.
// A valid type filter has no pages: its meetings are read in one go and the list counts as
// exhausted. Each way ends in listChanged, also after a failure, which is logged.
void MeetingsViewModel::loadMeetings(bool reset)
{
    if (reset) {
        ++m_rowsGeneration;
        m_loaded.clear();
        m_fetchedOffset = 0;
        m_meetingsExhausted = false;
        // This only queues the count for a later turn of the event loop, so it will see the
        // m_totalCompletedCount that is refreshed next.
        refreshMeetingTranscriptCount();
    }
    refreshCompletedTranscriptCount();
    // Remembers which filter the list was read for. The settings handler compares it with the
    // filter valid later to see whether a reload is needed, and unreadSavesChange() takes it as a
    // sign of a filtered list.
    m_loadedTypeId = validSelectedMeetingTypeID();
    if (const std::optional<QString> typeId = m_loadedTypeId) {
        try {
            m_loaded = fetchMeetings(*typeId);
            m_meetingsExhausted = true;
        } catch (const std::exception& error) {
            meetingsViewLog().error(
                QStringLiteral("Failed to fetch meetings of a type: ") + QString::fromUtf8(error.what()));
            if (reset)
                m_loaded.clear();
        }
    } else {
        // The offset is worked on in a local and stored only on success, so a failed page is asked
        // for again from the same place.
        int offset = reset ? 0 : m_fetchedOffset;
        bool exhausted = false;
        bool failed = false;
        QList<std::shared_ptr<Transcript>> batch;
        // A page is made of whole chunks and may run past pageSize: were pageSize 50 and chunkSize
        // 40, it would hold 80 meetings. A chunk that is not full means the store has no more.
        while (batch.size() < pageSize) {
            // There are never more meetings than active transcripts.
            if (offset >= m_totalCompletedCount) {
                exhausted = true;
                break;
            }
            QList<std::shared_ptr<Transcript>> chunk;
            try {
                chunk = fetchMeetingChunk(offset);
            } catch (const std::exception& error) {
                meetingsViewLog().error(QStringLiteral("Failed to fetch meetings: ") + QString::fromUtf8(error.what()));
                if (reset)
                    m_loaded.clear();
                failed = true;
                break;
            }
            offset += int(chunk.size());
            batch.append(chunk);
            if (chunk.size() < chunkSize) {
                exhausted = true;
                break;
            }
        }
        if (!failed) {
            m_fetchedOffset = offset;
            m_meetingsExhausted = exhausted;
            // Offsets shift when a meeting is saved between two pages. With 50 loaded and a new
            // one on top, the former fiftieth now stands at offset 50 and is read a second time,
            // hence the removal of repeats.
            m_loaded = withoutRepeatedTranscripts(reset ? batch : m_loaded + batch);
        }
    }
    // Kept as a value of its own, because the records are shared and their dates can change later.
    // The checks after a save need the boundary as it was when the pages were read.
    m_loadedOldestAt = m_loaded.isEmpty() ? QDateTime() : m_loaded.last()->createdAt();
    // Set after a failure as well, so that the screen goes from its loading state to the empty one
    // instead of waiting on.
    m_hasFetchedInitial = true;
    emit listChanged();
}

bool MeetingsViewModel::canLoadMoreMeetings() const
{
    // A search and a type filter fetch their meetings in full, so there is no further page for
    // either.
    return !hasSearchText() && !validSelectedMeetingTypeID() && !m_meetingsExhausted;
}

void MeetingsViewModel::loadMoreMeetingsIfNeeded()
{
    if (!canLoadMoreMeetings() || m_isLoadingMore || m_isSearching)
        return;
    // Raised before the work is queued, so that repeated calls while the user scrolls ask for one
    // page only.
    m_isLoadingMore = true;
    QTimer::singleShot(0, this, [this] {
        loadMeetings(false);
        m_isLoadingMore = false;
        // loadMeetings() has already emitted this, but at that moment m_isLoadingMore was still
        // true.
        emit listChanged();
    });
}

void MeetingsViewModel::refreshCompletedTranscriptCount()
{
    // Counts active transcripts of any status, not just completed ones or meetings. That makes it
    // an upper limit for the number of meetings, which is how the loading loops and the search
    // limit use it.
    FetchDescriptor<Transcript> counting{Transcript::isActiveKey == true};
    counting.includePendingChanges = false;
    try {
        m_totalCompletedCount = m_context.fetchCount(counting);
    } catch (const std::exception&) {
        m_totalCompletedCount = 0;
    }
}

void MeetingsViewModel::refreshMeetingTranscriptCount()
{
    // When several counts are queued, only the one that holds the latest number goes on; the
    // earlier ones return at once. handleDisappear() raises the number too, to drop a count still
    // waiting.
    const int generation = ++m_countGeneration;
    m_hasResolvedMeetingCount = false;
    // After the first page: the subtitle shows the loaded number until the count is in.
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != m_countGeneration)
            return;
        FetchDescriptor<Transcript> counting{meetingsPredicate()};
        counting.includePendingChanges = false;
        try {
            // Without a single active transcript there can be no meeting, and the query is spared.
            m_totalMeetingCount = m_totalCompletedCount < 1 ? 0 : m_context.fetchCount(counting);
            m_hasResolvedMeetingCount = true;
        } catch (const std::exception&) {
            // The count stays marked as unresolved, so meetingCountText() goes on showing the
            // number of loaded meetings and recountMeetings() will queue a new count.
            m_totalMeetingCount = int(withoutRepeatedTranscripts(m_loaded).size());
        }
        emit listChanged();
    });
}

// The one list that rows, texts and the empty state are made from. Search hits arrive in the order
// of the search and are put in date order here, newest first; equal dates keep their order. The
// type is tested here as well, because a search is not limited to the chosen type and a loaded
// meeting's type may have changed since it was read.
QList<std::shared_ptr<Transcript>> MeetingsViewModel::displayedMeetings() const
{
    QList<std::shared_ptr<Transcript>> shown = withoutRepeatedTranscripts(hasSearchText() ? m_searchResults : m_loaded);
    std::stable_sort(
        shown.begin(), shown.end(), [](const std::shared_ptr<Transcript>& a, const std::shared_ptr<Transcript>& b) {
            return a->createdAt() > b->createdAt();
        });
    const std::optional<QString> typeId = validSelectedMeetingTypeID();
    if (!typeId)
        return shown;
    QList<std::shared_ptr<Transcript>> kept;
    for (const std::shared_ptr<Transcript>& transcript : shown) {
        if (resolvedMeetingType(*transcript).id == *typeId)
            kept.append(transcript);
    }
    return kept;
}

bool MeetingsViewModel::showsInitialLoading() const
{
    return !m_hasFetchedInitial && !hasSearchText() && m_loaded.isEmpty();
}

QString MeetingsViewModel::meetingCountText() const
{
    const QString oneMeeting = QStringLiteral("1 meeting");
    const QString meetings = QStringLiteral(" meetings");
    if (!hasSearchText() && !validSelectedMeetingTypeID()) {
        // With 50 meetings loaded out of 120, this reads "50 meetings" at first and "120 meetings"
        // once the count is in.
        const qsizetype n = m_hasResolvedMeetingCount ? m_totalMeetingCount : m_loaded.size();
        return meetingsCountText(n, oneMeeting, meetings);
    }
    const qsizetype n = displayedMeetings().size();
    if (hasSearchText())
        return meetingsCountText(n, QStringLiteral("1 result"), QStringLiteral(" results"));
    return meetingsCountText(n, oneMeeting, meetings);
}

bool MeetingsViewModel::isEmpty() const
{
    return !showsInitialLoading() && displayedMeetings().isEmpty();
}

QString MeetingsViewModel::emptyTitle() const
{
    // The search is tested before the filter: with both set, it is the search term the user is
    // told to change.
    if (hasSearchText())
        return QStringLiteral("No matching meetings");
    if (!validSelectedMeetingTypeID())
        return QStringLiteral("No meetings yet");
    return QStringLiteral("No meetings for this type");
}

QString MeetingsViewModel::emptyDescription() const
{
    if (hasSearchText())
        return QStringLiteral("Try a different search term.");
    if (!validSelectedMeetingTypeID())
        return QStringLiteral("Completed transcripts with speaker turns will appear here.");
    return QStringLiteral("Try a different meeting type.");
}

// Search.

void MeetingsViewModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchTextChanged();
    scheduleSearch(text);
}

void MeetingsViewModel::scheduleSearch(const QString& text)
{
    // The earlier search is cancelled before anything else, or its late results could replace
    // those of the new text.
    if (m_searchToken)
        m_searchToken->cancel();
    m_searchToken.reset();
    const QString query = unicode::trimmed(text);
    // Clearing the field leads back to the paged list, which is read anew since saves may have
    // been missed by it during the search.
    if (query.isEmpty()) {
        ++m_rowsGeneration;
        m_searchResults.clear();
        m_isSearching = false;
        loadMeetings(true);
        return;
    }
    m_isSearching = true;
    refreshCompletedTranscriptCount();
    // The index is searched over transcripts of all kinds, and those that are no meetings are
    // dropped afterwards. A limit as high as the number of active transcripts keeps such hits from
    // crowding out meetings: with 3000 of them, at least 3000 hits are allowed.
    const int limit = std::max(m_totalCompletedCount, minimumIndexedSearchLimit);
    CancellationToken token;
    m_searchToken = token;
    // The earlier hits are still in m_searchResults at this point, so they stay on display until
    // the new ones arrive.
    emit listChanged();
    runSearch(QPointer(this), query, limit, token);
}

// Takes its parameters by value because they must live on in the coroutine after the caller has
// returned. Everything needed from the view model for the search is taken before the first wait;
// after it, `self` has to be tested before each use.
QCoro::Task<> MeetingsViewModel::runSearch(
    QPointer<MeetingsViewModel> self, QString query, int limit, CancellationToken token)
{
    QCoro::Task<DistinctTranscriptHits> searching
        = searchDistinctTranscripts(self->m_deps.search, query, TranscriptFTSScope::all(), limit, token);
    std::optional<DistinctTranscriptHits> found;
    try {
        found = co_await std::move(searching);
    } catch (const std::exception& error) {
        if (self)
            meetingsViewLog().error(QStringLiteral("Meeting search failed: ") + QString::fromUtf8(error.what()));
    }
    // A cancelled search leaves the state alone: by now it belongs to a newer search, or the
    // screen was hidden and has reset it.
    if (!self || token.isCancelled())
        co_return;
    ++self->m_rowsGeneration;
    // Cleared before the outcome is looked at, so a failed search ends with no results and not
    // with those of an earlier term.
    self->m_searchResults.clear();
    if (found) {
        try {
            self->m_searchResults = withoutRepeatedTranscripts(self->resolveSearchMeetings(found->order));
        } catch (const std::exception& error) {
            meetingsViewLog().error(QStringLiteral("Meeting search failed: ") + QString::fromUtf8(error.what()));
        }
    }
    self->finishSearch(query, token);
    emit self->listChanged();
}

void MeetingsViewModel::finishSearch(const QString& query, const CancellationToken& token)
{
    // The flag falls only if the field still holds the text this search was made for; otherwise
    // the search that followed lowers it at its own end.
    if (token.isCancelled() || unicode::trimmed(m_searchText) != query)
        return;
    m_isSearching = false;
}

// Turns hit ids into meetings, in the order of the ids. The store returns its matches in no order
// that could be relied on here, so they go through a hash first. Ids that match no active,
// completed meeting drop out: c, a, b with a plain dictation as a gives c, b.
QList<std::shared_ptr<Transcript>> MeetingsViewModel::resolveSearchMeetings(const QList<QUuid>& ids)
{
    if (ids.isEmpty())
        return {};
    FetchDescriptor<Transcript> descriptor{meetingsPredicate() && store::isIn(Transcript::idKey, ids)};
    descriptor.includePendingChanges = false;
    QHash<QUuid, std::shared_ptr<Transcript>> byId;
    for (const std::shared_ptr<Transcript>& transcript : m_context.fetch(descriptor))
        byId.insert(transcript->id(), transcript);
    QList<std::shared_ptr<Transcript>> ordered;
    for (const QUuid& id : ids) {
        if (const std::shared_ptr<Transcript> found = byId.value(id))
            ordered.append(found);
    }
    return ordered;
}

// The type filter.

QList<MeetingTypeDefinition> MeetingsViewModel::availableMeetingTypes() const
{
    // Kept until the meeting types in the settings change; the handler in the constructor then
    // resets it.
    if (!m_meetingTypes)
        m_meetingTypes = meetingTypesIncludingGeneral(m_deps.settings.value(SettingsKeys::meetingTypes));
    return *m_meetingTypes;
}

// The chosen filter if its type still exists. A removed type leaves m_selectedTypeId in place and
// merely counts as no filter, so the filter is back in force if the type returns.
std::optional<QString> MeetingsViewModel::validSelectedMeetingTypeID() const
{
    if (!m_selectedTypeId)
        return std::nullopt;
    for (const MeetingTypeDefinition& type : availableMeetingTypes()) {
        if (type.id == *m_selectedTypeId)
            return type.id;
    }
    return std::nullopt;
}

void MeetingsViewModel::setSelectedMeetingTypeID(const std::optional<QString>& id)
{
    if (id == m_selectedTypeId)
        return;
    m_selectedTypeId = id;
    ++m_rowsGeneration;
    emit filterChanged();
    // A search holds hits of every type, so a new filter is a matter of displaying them again. The
    // paged list holds just what it was read for and must be fetched anew.
    if (!hasSearchText())
        loadMeetings(true);
    else
        emit listChanged();
}

void MeetingsViewModel::selectMeetingType(const QString& id)
{
    // The view passes an empty id to choose no filter.
    setSelectedMeetingTypeID(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
}

QString MeetingsViewModel::filterAccessibleName() const
{
    const std::optional<QString> typeId = validSelectedMeetingTypeID();
    if (typeId) {
        for (const MeetingTypeDefinition& type : availableMeetingTypes()) {
            if (type.id == *typeId)
                return QStringLiteral("Filter meetings by type: ") + type.name;
        }
    }
    return QStringLiteral("Filter meetings by type");
}

QVariantList MeetingsViewModel::filterTypes() const
{
    const std::optional<QString> selected = validSelectedMeetingTypeID();
    QVariantList maps;
    for (const MeetingTypeDefinition& type : meetingTypesByName(availableMeetingTypes())) {
        // `selected` is an optional: without a valid filter it equals no id, and no entry is
        // marked.
        maps.append(QVariantMap{{QStringLiteral("id"), type.id}, {QStringLiteral("name"), type.name},
            {QStringLiteral("icon"), type.icon}, {QStringLiteral("selected"), selected == type.id}});
    }
    return maps;
}

MeetingTypeDefinition MeetingsViewModel::resolvedMeetingType(const Transcript& transcript) const
{
    // A transcript whose type cannot be resolved counts as a general one. Filter, rows and type
    // menu go through this method and so place it alike.
    return transcript.resolvedMeetingType(availableMeetingTypes()).value_or(MeetingTypePalette::generalMeetingType());
}

// The recording controls.

namespace {
bool meetingsIsRecordingOrPaused(DictationState state)
{
    return state == DictationState::recording || state == DictationState::paused;
}
} // namespace

bool MeetingsViewModel::isMeetingRecordingActive() const
{
    const std::shared_ptr<TranscriptionMode> mode = m_deps.activeMode();
    // The state alone does not say what is being recorded; the active mode does. Without a mode,
    // neither this nor isOtherRecordingActive() is true, even while something is recorded.
    return meetingsIsRecordingOrPaused(m_deps.dictation.state()) && mode
        && TranscriptionMode::systemModeDescriptor(mode->name()) == SystemModeDescriptor::meeting;
}

bool MeetingsViewModel::isOtherRecordingActive() const
{
    const std::shared_ptr<TranscriptionMode> mode = m_deps.activeMode();
    return meetingsIsRecordingOrPaused(m_deps.dictation.state()) && mode
        && TranscriptionMode::systemModeDescriptor(mode->name()) != SystemModeDescriptor::meeting;
}

bool MeetingsViewModel::canToggleMeetingRecording() const
{
    if (m_isStarting || m_isStopping)
        return false;
    // Another recording leaves the button enabled on purpose: pressing it makes
    // toggleMeetingRecording() explain what has to be stopped first.
    if (isMeetingRecordingActive() || isOtherRecordingActive())
        return true;
    const DictationState state = m_deps.dictation.state();
    return state == DictationState::idle || state == DictationState::error;
}

QString MeetingsViewModel::recordingButtonTitle() const
{
    return isMeetingRecordingActive() ? QStringLiteral("Stop Recording") : QStringLiteral("Start Recording");
}

void MeetingsViewModel::toggleMeetingRecording()
{
    if (isMeetingRecordingActive()) {
        stopMeetingRecording();
    } else if (isOtherRecordingActive()) {
        m_deps.toasts.show(
            ToastType::info, QStringLiteral("Stop the current recording to start a meeting recording."), toastDuration);
    } else {
        startMeetingRecording();
    }
}

void MeetingsViewModel::startMeetingRecording()
{
    if (m_isStarting)
        return;
    const DictationState state = m_deps.dictation.state();
    if (state != DictationState::idle && state != DictationState::error)
        return;
    // Blocks a second start while this one is under way. The two exits below must both lower it
    // and signal, or the button would stay disabled.
    m_isStarting = true;
    emit recordingChanged();
    std::shared_ptr<TranscriptionMode> mode;
    try {
        mode = m_deps.meetingMode();
    } catch (const std::exception& error) {
        meetingsViewLog().error(QStringLiteral("Failed to get the meeting mode: ") + QString::fromUtf8(error.what()));
    }
    // Covers a mode that could not be fetched because of an exception as well as one that was
    // simply not there; the user gets the same message.
    if (!mode) {
        m_deps.toasts.show(ToastType::error, QStringLiteral("Failed to start meeting recording."), toastDuration);
        m_isStarting = false;
        emit recordingChanged();
        return;
    }
    // Chosen before the start, so that the dictation begins with the meeting mode in place.
    m_deps.chooseMode(mode);
    m_deps.dictation.startDictation(DictationInitiator::app);
    m_isStarting = false;
    emit recordingChanged();
}

void MeetingsViewModel::stopMeetingRecording()
{
    if (!isMeetingRecordingActive() || m_isStopping)
        return;
    // Stays set until runStop() resumes. During that time the recording may still be reported as
    // active, and a second press must not stop it twice.
    m_isStopping = true;
    emit recordingChanged();
    runStop(QPointer(this));
}

QCoro::Task<> MeetingsViewModel::runStop(QPointer<MeetingsViewModel> self)
{
    QCoro::Task<void> stopping = self->m_deps.dictation.stopDictation(DictationInitiator::app);
    try {
        co_await std::move(stopping);
    } catch (const std::exception& error) {
        meetingsViewLog().error(
            QStringLiteral("Stopping the meeting recording failed: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    // Reached after a failure as well, which is only logged, so that stopping can be tried again.
    self->m_isStopping = false;
    emit self->recordingChanged();
}

// The button's title and state depend on the active mode, but the constructor connects no signal
// for it. Whoever changes the mode has to call this.
void MeetingsViewModel::handleActiveModeChanged()
{
    emit recordingChanged();
}

// The row's type menu.

QVariantList MeetingsViewModel::typeMenu(const QString& transcriptId) const
{
    const QUuid id(transcriptId);
    std::shared_ptr<Transcript> transcript;
    // Looks only at what is in memory and never asks the store. A meeting found in neither list
    // gets a menu with the general type marked as current.
    for (const QList<std::shared_ptr<Transcript>>* list : {&m_loaded, &m_searchResults}) {
        for (const std::shared_ptr<Transcript>& candidate : *list) {
            if (candidate->id() == id)
                transcript = candidate;
        }
    }
    const QString current
        = transcript ? resolvedMeetingType(*transcript).id : MeetingTypePalette::generalMeetingType().id;
    const bool regenerating = m_regenerating.contains(id);
    QVariantList maps;
    for (const MeetingTypeDefinition& type : meetingTypesByName(availableMeetingTypes())) {
        // The current type cannot be chosen again, and while notes are being regenerated no type
        // can.
        maps.append(QVariantMap{{QStringLiteral("id"), type.id}, {QStringLiteral("name"), type.name},
            {QStringLiteral("icon"), type.icon}, {QStringLiteral("isCurrent"), type.id == current},
            {QStringLiteral("enabled"), type.id != current && !regenerating}});
    }
    return maps;
}

bool MeetingsViewModel::isRegenerating(const QString& transcriptId) const
{
    return m_regenerating.contains(QUuid(transcriptId));
}

// The entry for QML, which knows only texts. An unknown meeting or a type that no longer exists is
// ignored without a message.
void MeetingsViewModel::regenerateNotes(const QString& transcriptId, const QString& meetingTypeId)
{
    const std::shared_ptr<Transcript> transcript = meeting(QUuid(transcriptId));
    if (!transcript)
        return;
    for (const MeetingTypeDefinition& type : availableMeetingTypes()) {
        if (type.id == meetingTypeId) {
            regenerateNotes(transcript, type);
            return;
        }
    }
}

void MeetingsViewModel::regenerateNotes(
    const std::shared_ptr<Transcript>& transcript, const MeetingTypeDefinition& type)
{
    if (m_regenerating.contains(transcript->id()))
        return;
    // Entered before the work starts: this set keeps a second run for the same meeting out and
    // gives its row and menu their busy state. Other meetings can be regenerated at the same time.
    m_regenerating.insert(transcript->id());
    ++m_rowsGeneration;
    emit regeneratingChanged();
    emit listChanged();
    runRegeneration(QPointer(this), transcript, type);
}

// Holds the transcript and the type by value, so both outlast the wait even if the list is
// reloaded or the type deleted meanwhile.
QCoro::Task<> MeetingsViewModel::runRegeneration(
    QPointer<MeetingsViewModel> self, std::shared_ptr<Transcript> transcript, MeetingTypeDefinition type)
{
    QCoro::Task<QString> regenerating
        = self->m_deps.regenerateNotes(transcript, type, transcript->meetingScratchNotes());
    std::optional<QString> failure;
    try {
        // Error is caught first because it has a description meant to be shown; other exceptions
        // give their what() text. Either way the run goes on below.
        co_await std::move(regenerating);
    } catch (const Error& error) {
        failure = error.errorDescription();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (failure)
        self->m_deps.toasts.show(ToastType::error, *failure, toastDuration);
    else
        self->m_deps.toasts.show(ToastType::success, QStringLiteral("Meeting notes regenerated"), toastDuration);
    // Done after success and failure alike, since a meeting left in the set could not be
    // regenerated again.
    self->m_regenerating.remove(transcript->id());
    ++self->m_rowsGeneration;
    emit self->regeneratingChanged();
    emit self->listChanged();
}

// Navigation.

QVariantList MeetingsViewModel::routeMaps() const
{
    QVariantList maps;
    for (const Route& route : m_path) {
        QString kind;
        switch (route.kind) {
        case Route::Kind::transcript:
            kind = QStringLiteral("transcript");
            break;
        case Route::Kind::settings:
            kind = QStringLiteral("settings");
            break;
        case Route::Kind::assistant:
            kind = QStringLiteral("assistant");
            break;
        }
        const QString id = route.kind == Route::Kind::transcript ? meetingsIdText(route.id) : QString();
        bool found = true;
        // The meeting may have been deleted while its page was open, and `found` lets the page
        // know. The cast is needed because meeting() is not const: it may ask the store.
        if (route.kind == Route::Kind::transcript)
            found = bool(const_cast<MeetingsViewModel*>(this)->meeting(route.id));
        // The serial keeps two openings of the same page apart. Settings opened as the second page
        // have the key "settings::2", with the middle part empty as there is no id.
        maps.append(QVariantMap{{QStringLiteral("kind"), kind}, {QStringLiteral("id"), id},
            {QStringLiteral("key"), kind + QLatin1Char(':') + id + QLatin1Char(':') + QString::number(route.serial)},
            {QStringLiteral("found"), found}, {QStringLiteral("scope"), route.scope}});
    }
    return maps;
}

// The page stack is replaced through this method alone, because returning to the list has a duty
// attached: reading the saves that were put off meanwhile. An unchanged path does nothing and
// emits nothing.
void MeetingsViewModel::setPath(QList<Route> path)
{
    if (path == m_path)
        return;
    m_path = std::move(path);
    emit routesChanged();
    // Back on the list: what was saved while a page covered it is read now.
    if (!m_path.isEmpty() || !m_isShown)
        return;
    if (m_isStale)
        reloadStaleList();
    else
        readUnreadSaves();
}

// Starts the list over. The collected keys are dropped first, as a full read covers whatever they
// stood for, and the timer is stopped since it would have nothing left to read. An active search
// is run again instead of the paged list.
void MeetingsViewModel::reloadStaleList()
{
    m_isStale = false;
    m_saveQuiet->stop();
    m_savedSinceRead.clear();
    m_deletedSinceRead.clear();
    if (hasSearchText())
        scheduleSearch(m_searchText);
    else
        loadMeetings(true);
}

void MeetingsViewModel::pushRoute(Route route)
{
    route.serial = ++m_routeSerial;
    QList<Route> path = m_path;
    path.append(std::move(route));
    setPath(std::move(path));
}

void MeetingsViewModel::openMeetingRow(const QString& id)
{
    const QUuid uuid(id);
    // Text that is no valid id gives a null QUuid, for which no page is opened.
    if (uuid.isNull())
        return;
    pushRoute({Route::Kind::transcript, uuid, {}, 0});
}

void MeetingsViewModel::openSettings()
{
    pushRoute({Route::Kind::settings, {}, {}, 0});
}

void MeetingsViewModel::openAssistant()
{
    if (!m_aiChatFeatureEnabled)
        return;
    pushRoute({Route::Kind::assistant, {}, assistantLaunchScope(), 0});
}

void MeetingsViewModel::popRoute()
{
    if (m_path.isEmpty())
        return;
    QList<Route> path = m_path;
    path.removeLast();
    setPath(std::move(path));
}

void MeetingsViewModel::keepRoutes(int count)
{
    // Closes the pages above the first `count`: of three pages, a count of 1 keeps the first and 0
    // goes back to the list. A count of three or more changes nothing.
    if (count < 0 || count >= m_path.size())
        return;
    setPath(m_path.mid(0, count));
}

void MeetingsViewModel::openMeeting(const std::optional<QUuid>& id)
{
    // Clearing the selected id below emits its change signal, which can lead back here; the empty
    // id ends that round.
    if (!id)
        return;
    // The meeting is already on top. Setting the path again would give it a new serial and thus a
    // new key, so just the request is cleared.
    if (!m_path.isEmpty() && m_path.last().kind == Route::Kind::transcript && m_path.last().id == *id) {
        m_deps.appState.setSelectedMeetingId(std::nullopt);
        return;
    }
    // Replaces the whole stack, so going back from this meeting leads to the list and not to pages
    // opened earlier.
    setPath({Route{Route::Kind::transcript, *id, {}, ++m_routeSerial}});
    m_deps.appState.setSelectedMeetingId(std::nullopt);
}

void MeetingsViewModel::resetNavigation()
{
    setPath({});
    m_deps.appState.setSelectedMeetingId(std::nullopt);
}

// Looks in the loaded lists first and then asks the store by id alone. It therefore also finds a
// transcript on a page not loaded yet, or one that is no longer a meeting. A failed fetch reads as
// not found.
std::shared_ptr<Transcript> MeetingsViewModel::meeting(const QUuid& id)
{
    for (const QList<std::shared_ptr<Transcript>>* list : {&m_loaded, &m_searchResults}) {
        for (const std::shared_ptr<Transcript>& transcript : *list) {
            if (transcript->id() == id)
                return transcript;
        }
    }
    try {
        const QList<std::shared_ptr<Transcript>> found
            = m_context.fetch(FetchDescriptor<Transcript>{Transcript::idKey == id, {}, 1});
        return found.isEmpty() ? nullptr : found.first();
    } catch (const std::exception&) {
        return nullptr;
    }
}

QVariantMap MeetingsViewModel::assistantLaunchScope() const
{
    // The assistant starts with what the list is narrowed to: the chosen type if there is a valid
    // one, else all meetings. The search text plays no part.
    if (const std::optional<QString> typeId = validSelectedMeetingTypeID()) {
        for (const MeetingTypeDefinition& type : availableMeetingTypes()) {
            if (type.id == *typeId)
                return {{QStringLiteral("kind"), QStringLiteral("meetingType")}, {QStringLiteral("id"), type.id},
                    {QStringLiteral("name"), type.name}};
        }
    }
    return {{QStringLiteral("kind"), QStringLiteral("all")},
        {QStringLiteral("id"), AssistantChatScopeChoices::allMeetingsId.toString()},
        {QStringLiteral("name"), QStringLiteral("All Meetings")}};
}

// Showing and saves.

void MeetingsViewModel::handleAppear()
{
    // Set first, because the steps below look at it: resetNavigation() ends in setPath(), which
    // reads no saves while the screen counts as hidden.
    m_isShown = true;
    if (m_isStale || (!m_hasFetchedInitial && m_loaded.isEmpty()))
        reloadStaleList();
    else
        readUnreadSaves();
    // A requested return to the start also clears the selected meeting, so openMeeting()
    // afterwards has nothing to open. Without such a request, a meeting chosen while the screen
    // was hidden is opened now.
    if (m_deps.navigator.takeReturnToStart(NavigationItem::meetings))
        resetNavigation();
    openMeeting(m_deps.appState.selectedMeetingId());
}

void MeetingsViewModel::handleDisappear()
{
    m_isShown = false;
    // What it heard stays for the next showing.
    m_saveQuiet->stop();
    if (m_searchToken) {
        m_searchToken->cancel();
        // The search's results never came: the next showing searches again.
        if (m_isSearching)
            m_isStale = true;
    }
    m_searchToken.reset();
    m_isSearching = false;
    // The raised generation below discards a count still waiting. As its number will never come,
    // the next showing has to load and count again.
    if (!m_hasResolvedMeetingCount)
        m_isStale = true;
    ++m_countGeneration;
}

void MeetingsViewModel::handleModelContextDidSave(const store::ModelChanges& changes)
{
    const QString& entity = Transcript::entity().name;
    bool heard = false;
    for (const QList<store::PersistentIdentifier>* ids : {&changes.inserted, &changes.updated, &changes.deleted}) {
        // Inserted and updated transcripts share one set, since either may have become a meeting;
        // deleted ones are kept apart because losing a shown row always means a reload.
        QSet<qint64>& into = ids == &changes.deleted ? m_deletedSinceRead : m_savedSinceRead;
        for (const store::PersistentIdentifier& id : *ids) {
            if (id.entityName == entity) {
                into.insert(id.primaryKey);
                heard = true;
            }
        }
    }
    // Not read while the screen is hidden or a page (a meeting, the meeting settings) covers the list: the start's
    // file pass saves every fifty transcripts, and each reading of the list held the page's frames. The list reads
    // them when it shows again.
    if (!heard || !m_isShown || !m_path.isEmpty())
        return;
    // That pass saves about ten times a second, each save in a turn of the event loop of its own: the next turn
    // would coalesce nothing, while a short quiet time takes a burst in one reading, after the frames of a screen
    // just opened. A steady stream of saves still shows its changes, at the longest wait after the first of them.
    if (!m_saveQuiet->isActive())
        m_firstUnreadSave.start();
    // Each save restarts the quiet time, but never beyond the longest wait since the first unread
    // one. Were these 300 and 2000 milliseconds, a save 1900 after the first would wait 100, and
    // one past 2000 would wait 0.
    const qint64 left = saveLongestWaitMilliseconds - m_firstUnreadSave.elapsed();
    m_saveQuiet->start(int(std::clamp<qint64>(left, 0, saveQuietMilliseconds)));
}

void MeetingsViewModel::readUnreadSaves()
{
    m_saveQuiet->stop();
    if (m_savedSinceRead.isEmpty() && m_deletedSinceRead.isEmpty())
        return;
    // Decided before the sets are emptied, as the decision is made from them.
    const SavedChange change = unreadSavesChange();
    m_savedSinceRead.clear();
    m_deletedSinceRead.clear();
    if (change == SavedChange::list)
        reloadStaleList();
    else if (change == SavedChange::count)
        recountMeetings();
}

// Finds the least work that brings the screen up to date: nothing, a new count, or the whole list.
// It goes from cheap tests in memory to a count in the store, and whenever it cannot be sure, a
// failed count included, it chooses the list.
MeetingsViewModel::SavedChange MeetingsViewModel::unreadSavesChange()
{
    if (!m_hasFetchedInitial)
        return SavedChange::list;
    const bool filtered = hasSearchText() || m_loadedTypeId.has_value();
    const QList<std::shared_ptr<Transcript>>& shown = hasSearchText() ? m_searchResults : m_loaded;
    QSet<qint64> savedShown;
    for (const std::shared_ptr<Transcript>& transcript : shown) {
        const qint64 key = transcript->persistentModelID().primaryKey;
        // A shown meeting gone: the list has one fewer.
        if (m_deletedSinceRead.contains(key))
            return SavedChange::list;
        if (m_savedSinceRead.contains(key))
            savedShown.insert(key);
    }
    // With five transcripts saved and three of them on display, two were saved elsewhere. The sets
    // hold each key once, however often it was saved.
    const bool savedElsewhere = m_savedSinceRead.size() > savedShown.size();
    // A search's hits and a type's meetings hang on texts and metadata that the store cannot be asked about:
    // any transcript saved may now belong to them, or no longer.
    if (filtered)
        return savedShown.isEmpty() && !savedElsewhere ? SavedChange::nothing : SavedChange::list;
    // The main context's records are read again before a save is heard, so a shown meeting's row can be made
    // again and compared: the start's file pass saves each transcript's file path, which no row shows.
    if (!savedShown.isEmpty() && !shownMeetingsReadAsBefore(savedShown))
        return SavedChange::list;
    // What is left are deletions of transcripts not shown. If all meetings are loaded, the deleted
    // one was not among them and nothing changes; otherwise it may have been an older meeting, and
    // the total needs a look.
    if (!savedElsewhere)
        return m_deletedSinceRead.isEmpty() || m_meetingsExhausted ? SavedChange::nothing : SavedChange::count;
    // The loaded meetings are the store's meetings from the newest down to the oldest loaded one (all of them
    // once the paging has come to its end): a transcript saved elsewhere became a meeting in that span exactly
    // when the span now counts more.
    if (m_loaded.isEmpty() && !m_meetingsExhausted)
        return SavedChange::list;
    // With 50 loaded, a count of 51 for the same span means a meeting has joined it, and the list
    // is read again.
    FetchDescriptor<Transcript> span{meetingsPredicate()};
    if (!m_meetingsExhausted)
        span.predicate = meetingsPredicate() && Transcript::createdAtKey >= m_loadedOldestAt;
    span.includePendingChanges = false;
    try {
        if (m_context.fetchCount(span) != m_loaded.size())
            return SavedChange::list;
    } catch (const std::exception&) {
        return SavedChange::list;
    }
    // Older than the loaded pages: it may have become a meeting, or stopped being one, which only the count shows.
    return m_meetingsExhausted ? SavedChange::nothing : SavedChange::count;
}

// Tells whether the saved meetings on display would still look the same. A single difference in
// state, place or row is enough for false, and the caller then reloads the list.
bool MeetingsViewModel::shownMeetingsReadAsBefore(const QSet<qint64>& saved)
{
    QHash<QUuid, const TranscriptsLibraryRows::Entry*> entries;
    for (const TranscriptsLibraryRows::Entry& entry : m_rows->entries())
        entries.insert(entry.id, &entry);
    // One moment serves for all rows. A group title that has changed with the day since the rows
    // were made counts as a difference too.
    const QDateTime now = m_deps.clock();
    for (qsizetype i = 0; i < m_loaded.size(); ++i) {
        const Transcript& transcript = *m_loaded[i];
        if (!saved.contains(transcript.persistentModelID().primaryKey))
            continue;
        // The save may have archived the transcript or taken away what made it a meeting.
        if (!transcript.isActive() || !transcript.isMeeting())
            return false;
        // Still in its place among the loaded ones; the last of them bounds the pages read (unless they are all),
        // at the date it had then.
        const bool last = i + 1 == m_loaded.size();
        if ((last && !m_meetingsExhausted && transcript.createdAt() != m_loadedOldestAt)
            || (!last && m_loaded[i + 1]->createdAt() > transcript.createdAt())
            || (i > 0 && m_loaded[i - 1]->createdAt() < transcript.createdAt()))
            return false;
        const TranscriptsLibraryRows::Entry* entry = entries.value(transcript.id());
        if (!entry)
            return false;
        // Made by the same code as the displayed rows, then compared as a whole, so a value added
        // to rowMap() is covered without a change here.
        const QList<TranscriptsLibraryRows::Entry> made = rowEntries({m_loaded[i]}, now);
        if (made.size() != 1 || made.first().groupTitle != entry->groupTitle || made.first().row != entry->row)
            return false;
    }
    return true;
}

void MeetingsViewModel::recountMeetings()
{
    refreshCompletedTranscriptCount();
    // The total has not been counted yet, so there is no number to compare with; the queued count
    // will supply it.
    if (!m_hasResolvedMeetingCount) {
        refreshMeetingTranscriptCount();
        return;
    }
    FetchDescriptor<Transcript> counting{meetingsPredicate()};
    counting.includePendingChanges = false;
    try {
        const int total = m_context.fetchCount(counting);
        // An equal total leaves the screen as it is and spares the rows another pass.
        if (total == m_totalMeetingCount)
            return;
        m_totalMeetingCount = total;
    } catch (const std::exception&) {
        refreshMeetingTranscriptCount();
        return;
    }
    emit listChanged();
}

// Rows.

QString MeetingsViewModel::meetingTitle(const Transcript& transcript)
{
    // The row names a meeting as its page does.
    return MeetingExportDocument::meetingTitle(transcript);
}

// Builds the values QML shows for one meeting. shownMeetingsReadAsBefore() compares this map with
// the displayed one, so a value that differed at each call would turn every save of a shown
// meeting into a reload.
QVariantMap MeetingsViewModel::rowMap(const Transcript& transcript, const QString& groupTitle) const
{
    const QStringList speakers = StoreAssistantChatWorkspaceDataSource::uniqueSpeakerNames(transcript);
    const MeetingTypeDefinition type = resolvedMeetingType(transcript);
    const std::optional<QString> summary = StoreAssistantChatWorkspaceDataSource::meetingSummary(transcript);
    return {
        {QStringLiteral("id"), meetingsIdText(transcript.id())},
        {QStringLiteral("groupTitle"), groupTitle},
        {QStringLiteral("title"), meetingTitle(transcript)},
        {QStringLiteral("dateText"),
            MeetingListItemDateFormatter::string(transcript.createdAt(), transcript.mediaDurationSeconds())},
        {QStringLiteral("summaryText"), summary.value_or(QString())},
        {QStringLiteral("speakerNames"), speakers},
        {QStringLiteral("participantCount"), int(speakers.size())},
        {QStringLiteral("typeName"), type.name},
        {QStringLiteral("typeIcon"), type.icon},
        {QStringLiteral("isRegenerating"), m_regenerating.contains(transcript.id())},
    };
}

// Groups the meetings by date relative to `now` and flattens the groups again, in order, into
// entries that each carry their group's title and priority.
QList<TranscriptsLibraryRows::Entry> MeetingsViewModel::rowEntries(
    const QList<std::shared_ptr<Transcript>>& meetings, const QDateTime& now) const
{
    QList<TranscriptsLibraryRows::Entry> entries;
    entries.reserve(meetings.size());
    for (const TranscriptGroup& group : groupTranscriptsByDate(meetings, now, dateTexts())) {
        const QString title = group.group.title();
        const int priority = sortPriority(group.group);
        for (const std::shared_ptr<Transcript>& transcript : group.transcripts)
            entries.append({transcript->id(), title, priority, rowMap(*transcript, title)});
    }
    return entries;
}

QVariantList MeetingsViewModel::rows() const
{
    QVariantList rows;
    for (const TranscriptsLibraryRows::Entry& entry : rowEntries(displayedMeetings(), m_deps.clock()))
        rows.append(entry.row);
    return rows;
}

void MeetingsViewModel::syncRows()
{
    // The day is taken in the time zone of the date texts, as the grouping depends on it: 23:30
    // UTC is already 01:30 of the next day at UTC+2. The same `now` goes into the entries, so day
    // and groups cannot disagree around midnight.
    const QDateTime now = m_deps.clock();
    m_rows->follow(displayedMeetings(), now.toTimeZone(dateTexts().zone()).date(), m_rowsGeneration,
        [&](const QList<std::shared_ptr<Transcript>>& meetings) { return rowEntries(meetings, now); });
}

} // namespace orvix
