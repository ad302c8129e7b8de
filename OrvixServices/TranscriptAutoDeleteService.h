#pragma once

#include "RecordingStemFiles.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

namespace orvix {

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
    virtual QList<RetentionRecording> fetchRecordingsOlderThan(const QDateTime& cutoff, int limit,
                                                               const QSet<QUuid>& excluding) = 0;
    // Transcripts without a recording, oldest first, strictly before the cutoff.
    virtual QList<QUuid> fetchOrphanTranscriptsOlderThan(const QDateTime& cutoff, int limit) = 0;
    virtual void deleteRecording(const QUuid& id) = 0;
    virtual void deleteTranscript(const QUuid& id) = 0;
    virtual bool hasChanges() = 0;
    virtual void save() = 0;     // throws the store's error
    virtual void rollback() = 0; // forgets unsaved deletions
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
// storage folders are touched; a record pointing elsewhere is kept and logged.
class TranscriptAutoDeleteService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* autoDeleteWillRunCleanup = "TranscriptAutoDeleteService.willRunCleanup";
    static constexpr int batchSize = 100;

    TranscriptAutoDeleteService(RetentionStore& store, StorageContainment storage, QObject* parent = nullptr);

    // Throws the store's error when a save fails; batches saved before stay deleted.
    TranscriptAutoDeleteCleanupResult cleanupOlderThan(const QDateTime& cutoff);

signals:
    // Emitted before anything is deleted, when something is old enough.
    void willRunCleanup(const QDateTime& cutoffDate);

private:
    RetentionStore& m_store;
    StorageContainment m_storage;
};

} // namespace orvix
