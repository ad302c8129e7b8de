#pragma once

#include "Cancellation.h"
#include "dictation/DictationState.h"
#include "meetings/MeetingTypeDefinition.h"
#include "transcripts/DistinctTranscriptSearch.h"
#include "transcripts/TranscriptDateGrouping.h"
#include "transcripts/TranscriptsLibraryRows.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace orvix {

namespace store {
class ModelContainer;
class ModelContext;
struct ModelChanges;
} // namespace store
class AppState;
class DictationCommands;
class Navigator;
class Settings;
class ToastManager;
class Transcript;
class TranscriptionMode;

// What the meetings screen works with. The dictation's commands, the active mode and the meeting mode are the
// orchestrator's in the application, fakes in tests.
struct MeetingsViewDependencies {
    store::ModelContainer& container;
    AppState& appState;
    Navigator& navigator;
    Settings& settings;
    ToastManager& toasts;
    DictationCommands& dictation;
    std::function<std::shared_ptr<TranscriptionMode>()> activeMode;
    // Makes the mode the active one for the recording about to start: the mode the user dictates in comes
    // back once it has ended.
    std::function<void(std::shared_ptr<TranscriptionMode>)> chooseMode;
    // The system meeting mode, seeded when the store lacks it; throws when it cannot be had.
    std::function<std::shared_ptr<TranscriptionMode>()> meetingMode;
    // Writes a meeting's notes again for a type and its scratch notes, assigns the type and saves.
    std::function<QCoro::Task<QString>(std::shared_ptr<Transcript>, MeetingTypeDefinition, std::optional<QString>)>
        regenerateNotes;
    TranscriptLibrarySearch search;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
    // The process's when absent.
    const TranscriptDateTexts* dateTexts = nullptr;
};

// The meetings screen: the active, completed transcripts with a speaker segment, newest first, in date groups;
// read from the store two hundred at a time until a page holds fifty, counted beside the pages; found through
// the full-text index (each meeting once however many of its chunks match) and shown in date order; filtered by
// meeting type in memory (the type lives in the transcript's metadata); the Start/Stop button over the
// dictation orchestrator and each row's type menu that writes its notes again. Its navigation stack (the
// meeting page, the meeting settings, the assistant) is a list of routes that the view's StackView follows.
//
// Page fetches and counts leave out the context's unsaved changes, so that a page and the count agree while an
// edit is pending.
class MeetingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application creates it")
    Q_PROPERTY(orvix::TranscriptsLibraryRows* rowModel READ rowModel CONSTANT)
    Q_PROPERTY(QString subtitle READ meetingCountText NOTIFY listChanged)
    Q_PROPERTY(bool showsInitialLoading READ showsInitialLoading NOTIFY listChanged)
    Q_PROPERTY(bool canLoadMore READ canLoadMoreMeetings NOTIFY listChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY listChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY listChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY listChanged)
    Q_PROPERTY(QString emptyDescription READ emptyDescription NOTIFY listChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString selectedMeetingTypeId READ selectedMeetingTypeIdText NOTIFY filterChanged)
    Q_PROPERTY(QString filterAccessibleName READ filterAccessibleName NOTIFY filterChanged)
    Q_PROPERTY(QVariantList filterTypes READ filterTypes NOTIFY filterChanged)
    Q_PROPERTY(QString recordingButtonTitle READ recordingButtonTitle NOTIFY recordingChanged)
    Q_PROPERTY(bool canToggleMeetingRecording READ canToggleMeetingRecording NOTIFY recordingChanged)
    Q_PROPERTY(bool isMeetingRecordingActive READ isMeetingRecordingActive NOTIFY recordingChanged)
    Q_PROPERTY(QVariantList routes READ routeMaps NOTIFY routesChanged)
    Q_PROPERTY(bool aiChatFeatureEnabled READ aiChatFeatureEnabled NOTIFY aiChatFeatureEnabledChanged)
public:
    static constexpr int pageSize = 50;
    static constexpr int chunkSize = 200;
    static constexpr int minimumIndexedSearchLimit = 200;
    // Saves heard while the list shows are read once they have been quiet this long, and never later than the
    // longest wait after the first of them.
    static constexpr int saveQuietMilliseconds = 100;
    static constexpr int saveLongestWaitMilliseconds = 400;
    static constexpr double toastDuration = 2.0;

    // One destination above the list.
    struct Route {
        enum class Kind { transcript, settings, assistant };
        Kind kind = Kind::transcript;
        // The meeting of a transcript route.
        QUuid id;
        // The assistant's launch scope ({"kind", "id", "name"}).
        QVariantMap scope;
        // Tells two pushes of the same destination apart.
        int serial = 0;
        bool operator==(const Route& o) const { return kind == o.kind && id == o.id && serial == o.serial; }
    };

    explicit MeetingsViewModel(MeetingsViewDependencies dependencies, QObject* parent = nullptr);
    ~MeetingsViewModel() override;

    // Loading and counting.
    void loadMeetings(bool reset);
    Q_INVOKABLE void loadMoreMeetingsIfNeeded();
    bool canLoadMoreMeetings() const;
    const QList<std::shared_ptr<Transcript>>& loadedMeetings() const { return m_loaded; }
    const QList<std::shared_ptr<Transcript>>& searchResults() const { return m_searchResults; }
    QList<std::shared_ptr<Transcript>> displayedMeetings() const;
    int fetchedMeetingOffset() const { return m_fetchedOffset; }
    int totalCompletedTranscriptCount() const { return m_totalCompletedCount; }
    int totalMeetingTranscriptCount() const { return m_totalMeetingCount; }
    bool hasResolvedMeetingTranscriptCount() const { return m_hasResolvedMeetingCount; }
    bool hasFetchedInitialMeetings() const { return m_hasFetchedInitial; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool showsInitialLoading() const;
    QString meetingCountText() const;
    bool isEmpty() const;
    QString emptyTitle() const;
    QString emptyDescription() const;

    // Search.
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    bool isSearching() const { return m_isSearching; }

    // The type filter.
    QList<MeetingTypeDefinition> availableMeetingTypes() const;
    std::optional<QString> validSelectedMeetingTypeID() const;
    void setSelectedMeetingTypeID(const std::optional<QString>& id);
    // An empty id is "All Types".
    Q_INVOKABLE void selectMeetingType(const QString& id);
    QString selectedMeetingTypeIdText() const { return validSelectedMeetingTypeID().value_or(QString()); }
    QString filterAccessibleName() const;
    QVariantList filterTypes() const;
    MeetingTypeDefinition resolvedMeetingType(const Transcript& transcript) const;

    // The recording controls.
    bool isMeetingRecordingActive() const;
    bool isOtherRecordingActive() const;
    bool canToggleMeetingRecording() const;
    QString recordingButtonTitle() const;
    bool isStartingMeetingRecording() const { return m_isStarting; }
    bool isStoppingMeetingRecording() const { return m_isStopping; }
    Q_INVOKABLE void toggleMeetingRecording();
    void startMeetingRecording();
    void stopMeetingRecording();
    // The orchestrator's active mode changed.
    void handleActiveModeChanged();

    // A row's type menu: every type by name, each with "id", "name", "icon", "isCurrent", "enabled".
    Q_INVOKABLE QVariantList typeMenu(const QString& transcriptId) const;
    Q_INVOKABLE bool isRegenerating(const QString& transcriptId) const;
    Q_INVOKABLE void regenerateNotes(const QString& transcriptId, const QString& meetingTypeId);
    void regenerateNotes(const std::shared_ptr<Transcript>& transcript, const MeetingTypeDefinition& type);
    const QSet<QUuid>& regeneratingMeetingTranscriptIDs() const { return m_regenerating; }

    // Navigation.
    const QList<Route>& navigationPath() const { return m_path; }
    // Each route as {"kind", "id", "key", "found", "scope"}.
    QVariantList routeMaps() const;
    Q_INVOKABLE void openMeetingRow(const QString& id);
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openAssistant();
    Q_INVOKABLE void popRoute();
    // The view's stack went back to this many routes by itself (a page's own back control).
    Q_INVOKABLE void keepRoutes(int count);
    void openMeeting(const std::optional<QUuid>& id);
    void resetNavigation();
    std::shared_ptr<Transcript> meeting(const QUuid& id);
    // The scope of a new assistant chat: the selected meeting type, else every meeting.
    Q_INVOKABLE QVariantMap assistantLaunchScope() const;
    bool aiChatFeatureEnabled() const { return m_aiChatFeatureEnabled; }

    // Each time the screen is shown and left.
    Q_INVOKABLE void handleAppear();
    Q_INVOKABLE void handleDisappear();
    void handleModelContextDidSave(const store::ModelChanges& changes);

    static QString meetingTitle(const Transcript& transcript);
    TranscriptsLibraryRows* rowModel() const { return m_rows; }
    // The rows as they are now, one map per meeting, in their groups.
    QVariantList rows() const;

signals:
    void listChanged();
    void searchTextChanged();
    void filterChanged();
    void recordingChanged();
    void routesChanged();
    void regeneratingChanged();
    void aiChatFeatureEnabledChanged();

private:
    static QCoro::Task<> runSearch(QPointer<MeetingsViewModel> self, QString query, int limit, CancellationToken token);
    static QCoro::Task<> runStop(QPointer<MeetingsViewModel> self);
    static QCoro::Task<> runRegeneration(
        QPointer<MeetingsViewModel> self, std::shared_ptr<Transcript> transcript, MeetingTypeDefinition type);
    void scheduleSearch(const QString& text);
    void finishSearch(const QString& query, const CancellationToken& token);
    QList<std::shared_ptr<Transcript>> resolveSearchMeetings(const QList<QUuid>& ids);
    QList<std::shared_ptr<Transcript>> fetchMeetingChunk(int offset);
    QList<std::shared_ptr<Transcript>> fetchMeetings(const QString& typeId);
    void refreshCompletedTranscriptCount();
    void refreshMeetingTranscriptCount();
    void setPath(QList<Route> path);
    void pushRoute(Route route);
    // The list read again, or the search run again, for what changed while it was not read.
    void reloadStaleList();
    // What the transcripts saved or deleted since the list was read can have changed on the screen.
    enum class SavedChange { nothing, count, list };
    SavedChange unreadSavesChange();
    bool shownMeetingsReadAsBefore(const QSet<qint64>& saved);
    // The saves heard since the list was read, read now: the list again, the count again, or nothing.
    void readUnreadSaves();
    void recountMeetings();
    void syncRows();
    QList<TranscriptsLibraryRows::Entry> rowEntries(
        const QList<std::shared_ptr<Transcript>>& meetings, const QDateTime& now) const;
    QVariantMap rowMap(const Transcript& transcript, const QString& groupTitle) const;
    const TranscriptDateTexts& dateTexts() const;
    bool hasSearchText() const;

    MeetingsViewDependencies m_deps;
    store::ModelContext& m_context;
    TranscriptsLibraryRows* m_rows = nullptr;

    QString m_searchText;
    QList<std::shared_ptr<Transcript>> m_loaded;
    QList<std::shared_ptr<Transcript>> m_searchResults;
    int m_totalMeetingCount = 0;
    int m_totalCompletedCount = 0;
    // Meetings the paging has read so far (an offset into the store's meetings, newest first).
    int m_fetchedOffset = 0;
    // A chunk came back short or empty: the store holds no more meetings.
    bool m_meetingsExhausted = false;
    bool m_hasResolvedMeetingCount = false;
    bool m_isLoadingMore = false;
    bool m_hasFetchedInitial = false;
    bool m_isSearching = false;
    std::optional<CancellationToken> m_searchToken;
    // A newer count makes an older one do nothing.
    int m_countGeneration = 0;
    bool m_isStarting = false;
    bool m_isStopping = false;
    QSet<QUuid> m_regenerating;
    std::optional<QString> m_selectedTypeId;
    // The meeting types as decoded from the settings, until the settings say that key changed (a change by
    // another process too, which the next read of any key brings in): every row of a page resolves its type
    // against them, and decoding a hundred types for each of 200 rows held a showing for most of a second.
    mutable std::optional<QList<MeetingTypeDefinition>> m_meetingTypes;
    // The date of the oldest loaded meeting when it was read: the pages read so far end there.
    QDateTime m_loadedOldestAt;
    // The type the loaded meetings were read for.
    std::optional<QString> m_loadedTypeId;
    QList<Route> m_path;
    int m_routeSerial = 0;
    bool m_aiChatFeatureEnabled = true;
    bool m_isShown = false;
    // The next showing loads afresh: a search or the count did not come back before the screen was left.
    bool m_isStale = false;
    // The transcripts (their primary keys) saved, and those deleted, since the list was read; read when the
    // screen shows again, or once a burst of saves while it shows has gone quiet (m_saveQuiet).
    QSet<qint64> m_savedSinceRead;
    QSet<qint64> m_deletedSinceRead;
    QTimer* m_saveQuiet = nullptr;
    QElapsedTimer m_firstUnreadSave;

    // A change of the rows' content moves it on: the rows are then replaced, not extended.
    int m_rowsGeneration = 0;
};

} // namespace orvix
