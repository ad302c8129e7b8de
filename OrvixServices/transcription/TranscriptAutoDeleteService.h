#pragma once

#include "capture/RecordingStemFiles.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <QVariantMap>

#include <memory>

namespace orvix {

class AudioRecording;
class Transcript;
namespace store {
class ModelContext;
}

// What the cleanup needs of one stored recording.
struct RetentionRecording {
    QUuid id;
    QDateTime dateCreated;
    int transcriptCount = 0;
    QString filePath;
};

// The cleanup's view of the object store. Deleting a recording deletes its
// transcripts with it; nothing is final until save().
class RetentionStore {
public:
    virtual ~RetentionStore() = default;
    virtual bool hasRecordingOlderThan(const QDateTime& cutoff) = 0;
    virtual bool hasOrphanTranscriptOlderThan(const QDateTime& cutoff) = 0;
    // Oldest first, strictly before the cutoff, skipping `excluding`.
    virtual QList<RetentionRecording> fetchRecordingsOlderThan(
        const QDateTime& cutoff, int limit, const QSet<QUuid>& excluding)
        = 0;
    // Transcripts without a recording, oldest first, strictly before the cutoff.
    virtual QList<QUuid> fetchOrphanTranscriptsOlderThan(const QDateTime& cutoff, int limit) = 0;
    virtual void deleteRecording(const QUuid& id) = 0;
    virtual void deleteTranscript(const QUuid& id) = 0;
    virtual bool hasChanges() = 0;
    virtual void save() = 0; // throws the store's error
    virtual void rollback() = 0; // forgets unsaved deletions
};

// The cleanup's view of the application's object store: audio recordings and
// transcripts in one context, used on that context's thread.
class ModelContextRetentionStore : public RetentionStore {
public:
    explicit ModelContextRetentionStore(store::ModelContext& context) : m_context(context) { }

    bool hasRecordingOlderThan(const QDateTime& cutoff) override;
    bool hasOrphanTranscriptOlderThan(const QDateTime& cutoff) override;
    QList<RetentionRecording> fetchRecordingsOlderThan(
        const QDateTime& cutoff, int limit, const QSet<QUuid>& excluding) override;
    QList<QUuid> fetchOrphanTranscriptsOlderThan(const QDateTime& cutoff, int limit) override;
    void deleteRecording(const QUuid& id) override;
    void deleteTranscript(const QUuid& id) override;
    bool hasChanges() override;
    void save() override;
    void rollback() override;

private:
    store::ModelContext& m_context;
    // The records of the latest fetches, so that deleting needs no new fetch.
    QHash<QUuid, std::shared_ptr<AudioRecording>> m_recordings;
    QHash<QUuid, std::shared_ptr<Transcript>> m_transcripts;
};

// The process-wide announcement "TranscriptAutoDeleteService.willRunCleanup",
// for listeners that do not hold the service running the cleanup (the
// transcripts list).
class TranscriptAutoDeleteNotifications : public QObject {
    Q_OBJECT
public:
    static TranscriptAutoDeleteNotifications& shared();

signals:
    // userInfo {"cutoffDate": cutoff}
    void autoDeleteWillRunCleanup(const QVariantMap& userInfo);
};

struct TranscriptAutoDeleteCleanupResult {
    int deletedRecordings = 0;
    int deletedTranscripts = 0;
    int deletedAudioFiles = 0;
    bool operator==(const TranscriptAutoDeleteCleanupResult&) const = default;
};

// Deletes recordings (with their transcripts, audio files and stems) and
// then recording-less transcripts older than a cutoff, in batches of 100.
//
// Files go only once the batch that deletes their records is saved: each is
// first moved aside in its own folder; a file that cannot be moved keeps its
// record, a failed save puts the files back. Only files inside the given
// storage folders are touched: a record whose file or stems exist elsewhere is
// kept and logged, while one whose files are gone (or that names none) is
// deleted.
class TranscriptAutoDeleteService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* autoDeleteWillRunCleanup = "TranscriptAutoDeleteService.willRunCleanup";
    static constexpr int batchSize = 100;

    TranscriptAutoDeleteService(RetentionStore& store, StorageContainment storage, QObject* parent = nullptr);
    // Over the records of an object-store context.
    TranscriptAutoDeleteService(
        store::ModelContext& modelContext, StorageContainment storage, QObject* parent = nullptr);
    ~TranscriptAutoDeleteService() override;

    // Throws the store's error when a save fails; batches saved before stay deleted.
    TranscriptAutoDeleteCleanupResult cleanupOlderThan(const QDateTime& cutoff);

signals:
    // Emitted before anything is deleted, when something is old enough;
    // announced process-wide as well.
    void willRunCleanup(const QDateTime& cutoffDate);

private:
    std::unique_ptr<RetentionStore> m_ownedStore;
    RetentionStore& m_store;
    StorageContainment m_storage;
};

} // namespace orvix
