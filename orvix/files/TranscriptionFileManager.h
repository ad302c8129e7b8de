#pragma once

#include "Cancellation.h"
#include "StorageFolderAccess.h"
#include "logging/AppLogger.h"
#include "store/PersistentModel.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class DelayScheduler;
class Settings;
class Transcript;
namespace store {
class BackgroundModelContext;
class ModelContainer;
} // namespace store

// Keeps a copy of every transcript as a Markdown or plain-text file in a storage folder: the user's chosen
// one, else "Transcriptions" in the application's data folder. Files are written when a transcript is saved,
// rewritten shortly after it is edited, removed when it is deleted, written again for every transcript that
// lacks them at launch and every fifteen minutes, and recorded paths whose files are gone are cleared at
// launch.
//
// It lives on the main thread and touches records only there or, for the whole-library runs, through the
// store's background context; building file contents and writing them happen on other threads, on plain
// snapshots of the records.
class TranscriptionFileManager : public QObject {
    Q_OBJECT
public:
    struct SpeakerSegmentSnapshot {
        QString speakerName;
        double startTime = 0;
        double endTime = 0;
        QString text;
        bool operator==(const SpeakerSegmentSnapshot&) const = default;
    };

    // What a transcript's files need, copied off its record.
    struct TranscriptSnapshot {
        QUuid id;
        store::PersistentIdentifier recordID;
        QDateTime createdAt;
        QString modeName;
        QString text;
        std::optional<QString> processedText;
        // Only when asked for: the plain-text layout shows it.
        std::optional<double> duration;
        bool hasDiarizationData = false;
        QList<SpeakerSegmentSnapshot> speakerSegments;
        std::optional<QString> existingFilePath;
    };

    struct FileWrite {
        QString filePath;
        QString content;
    };

    struct FileWritePlan {
        QUuid transcriptionId;
        store::PersistentIdentifier recordID;
        std::optional<QString> existingFilePath;
        bool overwriteExisting = false;
        QString storageFolderPath;
        // The storage folder or its mode sub-folder.
        QString baseDirectoryPath;
        // Never empty; the first is the primary file.
        QList<FileWrite> writes;
    };

    struct FileWriteOutcome {
        enum class Kind { saved, skipped, failed };
        Kind kind = Kind::failed;
        // The path to record, when saved.
        QString path;
        static FileWriteOutcome saved(QString path) { return {Kind::saved, std::move(path)}; }
        static FileWriteOutcome skipped() { return {Kind::skipped, {}}; }
        static FileWriteOutcome failed() { return {Kind::failed, {}}; }
        bool operator==(const FileWriteOutcome&) const = default;
    };

    struct FileWriteResult {
        QUuid transcriptionId;
        store::PersistentIdentifier recordID;
        FileWriteOutcome outcome;
    };

    struct WriteTotals {
        qint64 saved = 0;
        qint64 skipped = 0;
        qint64 failed = 0;
        QHash<store::PersistentIdentifier, QString> paths;
    };

    enum class ContentKind { original, enhanced, combined };

    // Asks the user for a folder; none when cancelled.
    using FolderChooser = std::function<std::optional<QString>(const QString& title, const QString& message)>;
    // A whole number from `low` to `high`, both included.
    using RandomSeconds = std::function<int(int low, int high)>;
    using PlanWriter = std::function<FileWriteOutcome(const FileWritePlan&)>;

    struct Dependencies {
        Settings& settings;
        store::ModelContainer& container;
        store::BackgroundModelContext& background;
        StorageFolderAccess& folderAccess;
        DelayScheduler& scheduler;
        FolderChooser chooseFolder = {};
        RandomSeconds randomSeconds = {};
        // The default storage folder, made when missing; LocalModelPaths' "Transcriptions" when left out.
        std::function<QString()> defaultFolder = {};
        // executeWritePlan when left out.
        PlanWriter writePlan = {};
    };

    static constexpr int periodicSyncIntervalSeconds = 900;
    static constexpr int periodicSyncJitterLowSeconds = -30;
    static constexpr int periodicSyncJitterHighSeconds = 30;
    static constexpr int maxConcurrentSyncWriteTasks = 8;
    static constexpr int syncFetchBatchSize = 50;
    static constexpr int integrityCheckBatchSize = 200;
    static constexpr std::chrono::milliseconds defaultEditedTranscriptSyncDebounce{400};

    explicit TranscriptionFileManager(Dependencies dependencies, QObject* parent = nullptr);
    ~TranscriptionFileManager() override;

    // The storage folder.
    std::optional<QString> selectStorageFolder();
    // The folder to write to, with one counted access taken (release it with stopAccessingStorageFolder());
    // the default folder whenever the chosen one cannot be used.
    std::optional<QString> resolveStorageFolderURL();
    void stopAccessingStorageFolder();
    bool startAccessingStorageFolder(const QString& folder);
    QString defaultStorageFolderURL();
    qint64 securityScopedAccessCount() const;
    std::optional<QString> securityScopedURL() const;

    // The sync every fifteen minutes (give or take half a minute), the first at once.
    void startPeriodicSync();
    void stopPeriodicSync();
    bool isPeriodicSyncStarted() const { return m_periodicSync != nullptr; }
    // The handlers the periodic sync's cancellation holds: at most the one of the pause in progress, however
    // many pauses have passed.
    int periodicSyncCancelHandlerCount() const
    {
        return m_periodicSync ? m_periodicSync->token.cancelHandlerCount() : 0;
    }

    // Writes a new or changed transcript's files and records the primary file's path on it (saved). With
    // `overwriteExisting` false, a transcript whose file is in the storage folder already is left alone.
    QCoro::Task<std::optional<QString>> saveTranscriptionFiles(
        std::shared_ptr<Transcript> transcript, bool overwriteExisting);
    // Rewrites the transcript's files once its edits have settled for the debounce delay.
    void scheduleEditedTranscriptSync(const std::shared_ptr<Transcript>& transcript);
    void finishEditedTranscriptSync(const QUuid& id, qint64 generation);
    void setEditedTranscriptSyncDebounce(std::chrono::milliseconds delay) { m_editDebounce = delay; }
    bool hasPendingEditedTranscriptSync(const QUuid& id) const
    {
        return m_pendingEditTasks.contains(id) || m_pendingEditGenerations.contains(id);
    }
    // Removes the transcript's recorded file, when it is one of ours inside the storage folder.
    QCoro::Task<> deleteTranscriptionFile(std::shared_ptr<Transcript> transcript);
    // The same for a path read from a transcript before its record was deleted.
    QCoro::Task<> deleteTranscriptionFile(QString recordedPath);
    // Writes the files of every transcript that has none in the storage folder.
    QCoro::Task<> syncAllTranscriptionFiles(CancellationToken cancellation = CancellationToken::none());
    // Clears the recorded paths whose files are gone.
    QCoro::Task<> verifyFileIntegrity();

    // Layout: snapshots, plans, names and contents.
    static TranscriptSnapshot makeSnapshot(const Transcript& transcript, bool includeDuration);
    static std::optional<FileWritePlan> makeFileWritePlan(const TranscriptSnapshot& snapshot,
        const QString& storageFolder, const QString& outputFormat, bool splitFiles, bool groupByMode, bool addModeTag,
        bool overwriteExisting, const QSet<QString>& pathsPlannedAlready = {});
    static FileWriteOutcome executeWritePlan(const FileWritePlan& plan);
    QCoro::Task<WriteTotals> performWritePlans(QList<FileWritePlan> plans, int maxConcurrentTasks);
    static bool isTranscriptEditExportSyncEnabled();
    static QString sanitizedFileNameComponent(const QString& name);
    static QString sanitizedTagName(const QString& name);
    static QString fileNameDateString(const QDateTime& date);
    static QString markdownContent(const TranscriptSnapshot& snapshot, ContentKind kind, bool includeModeTag);
    static QString plainTextContent(const TranscriptSnapshot& snapshot, ContentKind kind);
    static QString formatDuration(double seconds);
    // Whether a file name is one this manager writes ("2025-09-15_143022_<mode>….md" or ".txt").
    static bool isTranscriptFileName(const QString& fileName);
    // Whether `path` lies inside `folder` once links and ".." are resolved.
    static bool isInsideStorageFolder(const QString& path, const QString& folder);
    // Whether a recorded file exists inside the folder (given resolved, as QFileInfo's canonical path): a
    // transcript with one needs no writing unless asked to overwrite.
    static bool isRecordedFileInFolder(const std::optional<QString>& path, const QString& canonicalFolder);
    // Whether a recorded path may be deleted: a regular file of ours inside the storage folder.
    static bool isDeletableTranscriptFile(const QString& path, const QString& folder);

signals:
    void periodicSyncTaskChanged();
    // After every whole-library run that got as far as its totals.
    void syncCompleted(qint64 saved, qint64 skipped, qint64 failed);

private:
    struct PeriodicSync {
        CancellationToken token;
        bool isRunning = false;
    };

    void releaseAllStorageFolderAccess();
    // One batch read on the store's background context for a whole-library pass. A failure is logged with
    // `failure` (its "%1" the reason) and ends the pass, letting the storage folder go; empty then.
    template <typename Batch>
    QCoro::Task<std::optional<Batch>> fetchLibraryBatch(
        std::function<Batch(store::ModelContext&)> fetch, QString failure);
    QString fallBackToDefaultFolder();
    static QCoro::Task<> runPeriodicSync(QPointer<TranscriptionFileManager> self, CancellationToken token);
    static QCoro::Task<> runEditedTranscriptSync(QPointer<TranscriptionFileManager> self,
        std::shared_ptr<Transcript> transcript, QUuid id, qint64 generation, std::chrono::milliseconds delay,
        CancellationToken token);

    Dependencies m_dependencies;
    Logger m_log{QStringLiteral("TranscriptionFileManager")};
    mutable QMutex m_accessLock;
    std::optional<QString> m_securityScopedURL;
    qint64 m_securityScopedAccessCount = 0;
    std::unique_ptr<PeriodicSync> m_periodicSync;
    QHash<QUuid, CancellationToken> m_pendingEditTasks;
    QHash<QUuid, qint64> m_pendingEditGenerations;
    std::chrono::milliseconds m_editDebounce = defaultEditedTranscriptSyncDebounce;
};

} // namespace orvix
