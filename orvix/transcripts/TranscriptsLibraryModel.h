#pragma once

#include "Cancellation.h"
#include "routing/LanguageModelDownloadOffer.h"
#include "search/TranscriptSearchDocument.h"
#include "transcripts/DistinctTranscriptSearch.h"
#include "transcripts/TranscriptDateGrouping.h"
#include "transcripts/TranscriptPageModel.h"
#include "transcripts/TranscriptSortOrder.h"
#include "transcripts/TranscriptToolsModel.h"
#include "transcripts/TranscriptsLibraryRows.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

namespace store {
class ModelContainer;
class ModelContext;
struct ModelChanges;
} // namespace store
class AppState;
class AudioPlayer;
class DelayScheduler;
class Navigator;
class Pasteboard;
class RecordSaver;
class Settings;
class ToastManager;
class Transcript;
class TranscriptionMode;
class UserDefaults;

// What the transcripts library and the page it opens work with.
struct TranscriptsLibraryDependencies {
    store::ModelContainer& container;
    AppState& appState;
    Navigator& navigator;
    // The display-mode preference lives here.
    UserDefaults& standardDefaults;
    Settings& settings;
    // The editor's prewarm and the collapse of the sidebar wait through it.
    DelayScheduler& scheduler;
    TranscriptLibrarySearch search;
    Pasteboard& pasteboard;
    ToastManager& toasts;
    RecordSaver& saver;
    // Asks for the edited transcript's files to be written again (the file manager debounces).
    std::function<void(const std::shared_ptr<Transcript>&)> scheduleEditedTranscriptSync;
    std::function<std::unique_ptr<AudioPlayer>()> makeAudioPlayer;
    // A recording's waveform, computed away from the main thread.
    std::function<QCoro::Task<QList<float>>(QUrl file)> generateWaveform;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
    // The process's when absent.
    const TranscriptDateTexts* dateTexts = nullptr;
    // The page's tools: where an export is saved (none when cancelled), and the models the inspector names.
    TranscriptToolsModel::SaveFileQuestion saveFile = {};
    std::function<QList<AIModel>()> models = {};
    // The on-device language model the page offers where a mode found no language model.
    LanguageModelDownloadOfferSource languageModelOffer = {};
    // What the language model does now for a transcript being processed ("Writing notes…"); empty otherwise.
    std::function<QString(const QUuid& transcriptId)> processingActivity = {};
    // Hits by meaning after those of the words; none: words only.
    TranscriptLibraryMeaningSearch meaningSearch = {};
};

// The transcripts library of the main window: the user's active transcripts read from the store fifty at a
// time (newest first, optionally one mode), counted beside the pages; the full-text search over them, followed by
// the transcripts found by meaning once that search is ready (the first search prepares it, and the notice beside
// the field says the search finds words only until then); their
// date sections; the transcript open in its page and the requests of other screens to open one.
//
// The page fetches and counts leave out the context's unsaved changes, so that a page and the count agree
// while an edit is pending. A search asks the index for at least as many hits as there are transcripts
// (never fewer than 100) and, since the index gives one hit per chunk, asks again with a larger limit until
// the hits name that many transcripts or the index has no more: a transcript rich in matching chunks cannot
// push the others out.
class TranscriptsLibraryModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application creates it")
    Q_PROPERTY(orvix::TranscriptsLibraryRows* rowModel READ rowModel CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY listChanged)
    Q_PROPERTY(bool canLoadMore READ canLoadMore NOTIFY listChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY listChanged)
    Q_PROPERTY(bool isFetchingTranscripts READ isFetchingTranscripts NOTIFY listChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY listChanged)
    Q_PROPERTY(QString overlay READ overlay NOTIFY listChanged)
    Q_PROPERTY(QString sidebarOverlay READ sidebarOverlay NOTIFY listChanged)
    Q_PROPERTY(bool showsLoadingRow READ showsLoadingRow NOTIFY listChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString searchNotice READ searchNotice NOTIFY searchTextChanged)
    Q_PROPERTY(QString selectedModeId READ selectedModeId NOTIFY filterChanged)
    Q_PROPERTY(QString sortOrder READ sortOrderRaw NOTIFY filterChanged)
    Q_PROPERTY(QString sortSymbol READ sortSymbol NOTIFY filterChanged)
    Q_PROPERTY(QVariantList menuModes READ menuModes NOTIFY filterChanged)
    Q_PROPERTY(QVariantList filterModes READ filterModes NOTIFY filterChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedTranscriptId READ selectedTranscriptIdText NOTIFY selectionChanged)
    Q_PROPERTY(orvix::TranscriptPageModel* page READ page CONSTANT)
    Q_PROPERTY(bool isListExpanded READ isListExpanded NOTIFY isListExpandedChanged)
    Q_PROPERTY(bool isSidebarHovered READ isSidebarHovered WRITE setIsSidebarHovered NOTIFY isSidebarHoveredChanged)
    Q_PROPERTY(bool isMarkdownEditorPrewarmActive READ isMarkdownEditorPrewarmActive NOTIFY prewarmChanged)
    Q_PROPERTY(bool aiChatFeatureEnabled READ aiChatFeatureEnabled NOTIFY aiChatFeatureEnabledChanged)
public:
    static constexpr int pageSize = 50;
    static constexpr int indexedSearchResultLimit = 100;
    // A longer search text is cut here: the index's query gains nothing past it.
    static constexpr int maximumSearchLength = 1000;
    static constexpr std::chrono::milliseconds prewarmDelay{250};

    explicit TranscriptsLibraryModel(TranscriptsLibraryDependencies dependencies, QObject* parent = nullptr);
    ~TranscriptsLibraryModel() override;

    // Paging.
    void fetchTranscripts(bool reset);
    void resetPagination();
    Q_INVOKABLE void loadMoreTranscripts();
    bool canLoadMore() const;
    QList<std::shared_ptr<Transcript>> filteredTranscripts() const;
    std::shared_ptr<Transcript> findTranscript(const QUuid& id);
    const QList<std::shared_ptr<Transcript>>& loadedTranscripts() const { return m_loaded; }
    int totalTranscriptCount() const { return m_totalCount; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool isFetchingTranscripts() const { return m_isFetching; }
    bool hasFetchedInitialTranscripts() const { return m_hasFetchedInitial; }

    // Filter and order.
    std::shared_ptr<TranscriptionMode> selectedMode() const { return m_selectedMode; }
    void setSelectedMode(const std::shared_ptr<TranscriptionMode>& mode);
    Q_INVOKABLE void selectMode(const QString& modeId);
    SortOrder sortOrderValue() const { return m_sortOrder; }
    void setSortOrder(SortOrder order);
    Q_INVOKABLE void toggleSortOrder();
    QList<std::shared_ptr<TranscriptionMode>> transcriptionModes() const { return m_modes; }

    // Search.
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QString searchNotice() const;
    void performSearch(const QString& query);
    bool isSearching() const { return m_isSearching; }
    const QList<std::shared_ptr<Transcript>>& searchResults() const { return m_searchResults; }
    const QHash<QUuid, TranscriptSearchResult>& searchResultByTranscriptID() const { return m_searchResultById; }
    std::optional<QString> preferredSearchContext(const Transcript& transcript) const;
    // The active transcripts of these ids, in the list's order; ids without one are left out.
    QList<std::shared_ptr<Transcript>> fetchTranscripts(const QList<QUuid>& ids);

    // Selection.
    std::shared_ptr<Transcript> selectedTranscript() const { return m_selected; }
    void selectTranscript(const std::shared_ptr<Transcript>& transcript);
    Q_INVOKABLE void selectTranscript(const QString& id);
    Q_INVOKABLE void clearSelection();
    bool hasSelection() const { return bool(m_selected); }
    QString selectedTranscriptIdText() const;
    TranscriptPageModel* page() const { return m_page.get(); }
    // Each time the screen is shown: the first page, the prewarm once, a pending request to open a transcript.
    Q_INVOKABLE void handleAppear();
    Q_INVOKABLE void handleDisappear();
    void handleSelectedTranscriptIdChange();
    void handleResetTranscriptSelection();
    void handleModelContextDidSave(const store::ModelChanges& changes);
    void handleAutoDeleteWillRunCleanup(const QVariantMap& userInfo);
    // The search by meaning moved (its model's download, its indexing): the notice follows.
    void handleMeaningSearchChanged();
    // The index finished a pass: a search in force runs again.
    void handleIndexUpdated();
    // A transcription's stage changed: the rows being processed say what is happening.
    void processingActivityChanged();
    Q_INVOKABLE void openTranscriptFromAssistant(const QString& id);
    // The scope of a new assistant chat from the toolbar: the selected mode, or all transcripts.
    Q_INVOKABLE QVariantMap assistantLaunchScope() const;

    // The sidebar beside an open transcript.
    bool isListExpanded() const { return m_isListExpanded; }
    bool isListHovered() const { return m_isListHovered; }
    Q_INVOKABLE void handleListHover(bool hovering);
    bool isSidebarHovered() const { return m_isSidebarHovered; }
    void setIsSidebarHovered(bool hovered);
    bool isMarkdownEditorPrewarmActive() const { return m_isPrewarmActive; }
    bool aiChatFeatureEnabled() const;

    // The rows the views show, kept up to date as the list changes.
    TranscriptsLibraryRows* rowModel() const { return m_rows; }
    // The rows as they are now, one map per transcript, in sections, made afresh.
    QVariantList rows() const;
    QString subtitle() const;
    // What each list shows in place of its rows: "loading" while there is nothing yet to list (the first page, or
    // a search whose hits are still to come), else why it is empty ("modeEmpty", "libraryEmpty", "searchEmpty").
    QString overlay() const;
    QString sidebarOverlay() const;
    bool showsLoadingRow() const;
    QString selectedModeId() const;
    QString sortOrderRaw() const { return m_sortOrder.rawValue(); }
    QString sortSymbol() const { return m_sortOrder.symbol(); }
    QVariantList menuModes() const;
    QVariantList filterModes() const;
    Q_INVOKABLE void copyTranscript(const QString& id);

    // The hint that is logged through the library's logger; tests read the last lines.
    const QStringList& logLines() const { return m_logLines; }

signals:
    void listChanged();
    void searchTextChanged();
    void filterChanged();
    void selectionChanged();
    void isListExpandedChanged();
    void isSidebarHoveredChanged();
    void prewarmChanged();
    void aiChatFeatureEnabledChanged();
    // The assistant route: the page stack is emptied (the AI chat setting changed).
    void navigationPathReset();

private:
    static QCoro::Task<> runIndexedSearch(QPointer<TranscriptsLibraryModel> self, QString query,
        std::optional<QUuid> modeId, SortOrder sortOrder, CancellationToken token);
    void finishSearchIfCurrent(
        const QString& query, const std::optional<QUuid>& modeId, SortOrder sortOrder, const CancellationToken& token);
    void clearSearchResults();
    void reloadModes();
    void setSelection(const std::shared_ptr<Transcript>& transcript);
    void collapseListAfterDelay(std::chrono::milliseconds delay);
    void setListExpanded(bool expanded);
    void log(const QString& line, bool isError = false);
    bool showsModeEmptyState() const;
    // A search in force that has finished and found nothing, to be said instead of an empty list.
    bool showsSearchEmptyState() const;
    bool isLoadingWithNothingToShow() const;
    QVariantMap rowMap(const Transcript& transcript, const QString& groupTitle, const QString& dateText) const;
    QList<TranscriptsLibraryRows::Entry> rowEntries(
        const QList<std::shared_ptr<Transcript>>& transcripts, const QDateTime& now) const;
    // Brings the row model to the list: a further page is inserted, any other change replaces the rows.
    void syncRows();
    const TranscriptDateTexts& dateTexts() const;

    TranscriptsLibraryDependencies m_dependencies;
    store::ModelContext& m_context;
    std::unique_ptr<TranscriptPageModel> m_page;

    std::shared_ptr<Transcript> m_selected;
    std::optional<QUuid> m_selectedId;
    bool m_isListExpanded = false;
    bool m_isListHovered = false;
    bool m_isSidebarHovered = false;
    // The pending collapse: a newer hover event makes the older one do nothing.
    int m_hideGeneration = 0;
    bool m_isShown = false;
    bool m_searchWasCut = false;
    // The search in force ran before searching by meaning was possible.
    bool m_searchFoundWordsOnly = false;
    QString m_searchText;
    std::shared_ptr<TranscriptionMode> m_selectedMode;
    SortOrder m_sortOrder = SortOrder::dateDescending;
    QList<std::shared_ptr<Transcript>> m_loaded;
    int m_totalCount = 0;
    bool m_isLoadingMore = false;
    bool m_isFetching = false;
    bool m_hasFetchedInitial = false;
    std::optional<CancellationToken> m_searchToken;
    QList<std::shared_ptr<Transcript>> m_searchResults;
    QHash<QUuid, TranscriptSearchResult> m_searchResultById;
    bool m_isSearching = false;
    bool m_isPrewarmActive = false;
    bool m_hasScheduledPrewarm = false;
    bool m_aiChatFeatureEnabled = true;
    QList<std::shared_ptr<TranscriptionMode>> m_modes;
    QStringList m_logLines;

    TranscriptsLibraryRows* m_rows = nullptr;
    // The selected row the row model shows. A change of the rows' content (a save, new search results, a first
    // page fetched afresh) moves the generation on, which makes the next sync replace the rows.
    std::optional<QUuid> m_rowsSelectedId;
    int m_rowsGeneration = 0;
};

} // namespace orvix
