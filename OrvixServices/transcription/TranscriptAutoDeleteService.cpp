/*
 * Deletes recordings and orphan transcripts older than a cutoff, together with the recordings'
 * files, in batches. Files are first renamed aside, then the records are deleted and saved, and
 * only then are the renamed files removed, so a failed save can still be undone by renaming them
 * back. The service reaches records through a RetentionStore; the ModelContext-backed one
 * remembers the records it fetched, so that a later delete by id can find them. Those remembered
 * records last until a save succeeds or a rollback runs, so fetch, delete and save must follow in
 * that order.
 */
#include "transcription/TranscriptAutoDeleteService.h"

#include "logging/AppLogger.h"
#include "store/ModelContext.h"
#include "store/Predicate.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace orvix {

namespace {

const Logger& autoDeleteLog()
{
    static const Logger logger(QStringLiteral("TranscriptAutoDeleteService"));
    return logger;
}

// An item moved aside, awaiting removal once its records are saved.
struct StagedItem {
    QString originalPath;
    QString stagedPath;
    // Added to the deleted-file total only once the staged item has really been removed.
    int fileCount = 0;
};

// Renames within the same folder, so "a.wav" becomes ".a.wav.deleting-" plus a fresh UUID, which
// keeps it from colliding with another staged item. The item is recorded only after the rename
// succeeds, so the list holds exactly what restore() has to move back.
bool stage(const QString& path, int fileCount, QList<StagedItem>& staged)
{
    const QFileInfo info(path);
    const QString aside = QDir(info.path())
                              .filePath(QStringLiteral(".%1.deleting-%2")
                                            .arg(info.fileName(), QUuid::createUuid().toString(QUuid::WithoutBraces)));
    if (!QFile::rename(path, aside))
        return false;
    staged.append({path, aside, fileCount});
    return true;
}

// What lies on disk for a recording: its file and its sidecars, each with the
// number of files removing it removes. An empty path names no file, and its
// sidecars would resolve against the working folder: it has nothing.
QList<RecordingStemFiles::SidecarItem> itemsOnDisk(const QString& recordingPath)
{
    if (recordingPath.isEmpty())
        return {};
    QList<RecordingStemFiles::SidecarItem> items;
    const QFileInfo info(recordingPath);
    // exists() follows links and is false for a dangling one; the second test still counts such a
    // link as something to remove.
    if (info.exists() || info.isSymLink())
        items.append({recordingPath, 1});
    items += RecordingStemFiles::existingSidecars(recordingPath);
    return items;
}

// A failed rename is logged and the loop goes on, so one stuck item does not keep the others from
// returning to their place.
void restore(const QList<StagedItem>& staged)
{
    for (const StagedItem& item : staged) {
        if (!QFile::rename(item.stagedPath, item.originalPath))
            autoDeleteLog().error(
                QStringLiteral("Failed to restore %1 after an aborted cleanup").arg(item.originalPath));
    }
}

} // namespace

using store::FetchDescriptor;
using store::SortOrder;

bool ModelContextRetentionStore::hasRecordingOlderThan(const QDateTime& cutoff)
{
    // A limit of one is enough to answer the question without loading every match. The comparison
    // is strict: a recording dated exactly at the cutoff is kept.
    return !m_context.fetch(FetchDescriptor<AudioRecording>{AudioRecording::dateCreatedKey < cutoff, {}, 1}).isEmpty();
}

bool ModelContextRetentionStore::hasOrphanTranscriptOlderThan(const QDateTime& cutoff)
{
    return !fetchOrphanTranscriptsOlderThan(cutoff, 1).isEmpty();
}

// Returns the oldest recordings first, at most `limit` of them. With a limit of 50 and 3 excluded
// ids it asks for 53 records; at most 3 are skipped, so 50 remain if that many exist.
QList<RetentionRecording> ModelContextRetentionStore::fetchRecordingsOlderThan(
    const QDateTime& cutoff, int limit, const QSet<QUuid>& excluding)
{
    // The kept recordings are among the oldest, so fetching that many more
    // and skipping them leaves a full batch of the rest.
    const auto records = m_context.fetch(FetchDescriptor<AudioRecording>{AudioRecording::dateCreatedKey < cutoff,
        {{AudioRecording::dateCreatedKey, SortOrder::forward}}, limit + int(excluding.size())});
    QList<RetentionRecording> batch;
    for (const auto& record : records) {
        if (excluding.contains(record->id()) || batch.size() == limit)
            continue;
        // deleteRecording() finds the record through this map, so only recordings handed out in a
        // batch can be deleted.
        m_recordings.insert(record->id(), record);
        // The transcript count is taken now, while the record still exists, for the totals
        // reported after the save.
        batch.append({record->id(), record->dateCreated(), int(record->transcripts().size()), record->filePath()});
    }
    return batch;
}

QList<QUuid> ModelContextRetentionStore::fetchOrphanTranscriptsOlderThan(const QDateTime& cutoff, int limit)
{
    QList<QUuid> ids;
    for (const auto& record : m_context.fetch(
             FetchDescriptor<Transcript>{Transcript::audioRecordingKey == nullptr && Transcript::createdAtKey < cutoff,
                 {{Transcript::createdAtKey, SortOrder::forward}}, limit})) {
        m_transcripts.insert(record->id(), record);
        ids.append(record->id());
    }
    return ids;
}

// Taking the entry out of the map makes a second call with the same id do nothing, as does an id
// that was not fetched. The removal is pending until save().
void ModelContextRetentionStore::deleteRecording(const QUuid& id)
{
    if (const auto record = m_recordings.take(id))
        m_context.remove(record);
}

void ModelContextRetentionStore::deleteTranscript(const QUuid& id)
{
    if (const auto record = m_transcripts.take(id))
        m_context.remove(record);
}

bool ModelContextRetentionStore::hasChanges()
{
    return m_context.hasChanges();
}

// If the context's save throws, the maps stay filled; the caller is then expected to call
// rollback(), which empties them.
void ModelContextRetentionStore::save()
{
    m_context.save();
    m_recordings.clear();
    m_transcripts.clear();
}

void ModelContextRetentionStore::rollback()
{
    m_context.rollback();
    m_recordings.clear();
    m_transcripts.clear();
}

TranscriptAutoDeleteNotifications& TranscriptAutoDeleteNotifications::shared()
{
    static TranscriptAutoDeleteNotifications notifications;
    return notifications;
}

TranscriptAutoDeleteService::TranscriptAutoDeleteService(
    RetentionStore& store, StorageContainment storage, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_storage(std::move(storage))
{
}

// m_store is initialised from *m_ownedStore, so m_ownedStore must stay declared ahead of it in the
// class.
TranscriptAutoDeleteService::TranscriptAutoDeleteService(
    store::ModelContext& modelContext, StorageContainment storage, QObject* parent)
    : QObject(parent)
    , m_ownedStore(std::make_unique<ModelContextRetentionStore>(modelContext))
    , m_store(*m_ownedStore)
    , m_storage(std::move(storage))
{
}

TranscriptAutoDeleteService::~TranscriptAutoDeleteService() = default;

// Runs batch by batch, each with its own save. An exception from a save is passed on after that
// batch is undone; batches saved earlier stay deleted.
TranscriptAutoDeleteCleanupResult TranscriptAutoDeleteService::cleanupOlderThan(const QDateTime& cutoff)
{
    // Announced only when there is something to delete, and before any record or file is touched.
    if (m_store.hasRecordingOlderThan(cutoff) || m_store.hasOrphanTranscriptOlderThan(cutoff)) {
        emit willRunCleanup(cutoff);
        emit TranscriptAutoDeleteNotifications::shared().autoDeleteWillRunCleanup(
            {{QStringLiteral("cutoffDate"), cutoff}});
    }

    TranscriptAutoDeleteCleanupResult result;
    // Recordings that could not be deleted. They still match the cutoff, so without this set each
    // fetch would return them again and the loop would not end.
    QSet<QUuid> kept;
    for (;;) {
        const QList<RetentionRecording> batch = m_store.fetchRecordingsOlderThan(cutoff, batchSize, kept);
        if (batch.isEmpty())
            break;
        QList<StagedItem> staged;
        int transcripts = 0, recordings = 0;
        for (const RetentionRecording& recording : batch) {
            // Files that are gone leave nothing to protect, so their record goes; a file that is
            // there but outside the folders is not ours to remove, and its record stays with it.
            const QList<RecordingStemFiles::SidecarItem> onDisk = itemsOnDisk(recording.filePath);
            // Every item is checked before the first is moved, so a recording with one sidecar
            // outside the folders is left wholly untouched.
            const auto outside = std::find_if(
                onDisk.begin(), onDisk.end(), [&](const auto& item) { return !m_storage.contains(item.path); });
            if (outside != onDisk.end()) {
                autoDeleteLog().error(QStringLiteral("Not deleting %1: %2 lies outside the recordings folders")
                                          .arg(recording.filePath, outside->path));
                kept.insert(recording.id);
                continue;
            }
            // Kept apart from the batch's list, so that a failed move puts back this recording's
            // files alone and leaves those staged for earlier recordings aside.
            QList<StagedItem> items;
            bool movable = true;
            for (const auto& item : onDisk) {
                movable = stage(item.path, item.stemCount, items);
                if (!movable) {
                    if (item.path == recording.filePath)
                        autoDeleteLog().error(QStringLiteral("Failed to delete audio file at %1: it cannot be moved")
                                                  .arg(recording.filePath));
                    else
                        autoDeleteLog().error(
                            QStringLiteral("Failed to delete audio sidecars for %1: %2 cannot be moved")
                                .arg(recording.filePath, item.path));
                    break;
                }
            }
            if (!movable) {
                restore(items);
                kept.insert(recording.id);
                continue;
            }
            staged += items;
            transcripts += recording.transcriptCount;
            ++recordings;
            // Reached only when all the recording's files are staged, so a record is not dropped
            // while its files stay behind under their own names.
            m_store.deleteRecording(recording.id);
        }
        if (m_store.hasChanges()) {
            try {
                m_store.save();
            } catch (...) {
                // Records and files go back together, so that the surviving records point at
                // existing files again.
                m_store.rollback();
                restore(staged);
                throw;
            }
        }
        // Counted after the save, so a batch that was rolled back adds nothing.
        result.deletedRecordings += recordings;
        result.deletedTranscripts += transcripts;
        // Removal cannot be undone, so it waits for the save. A failure here is logged and not
        // counted, and the remaining items are still tried. A recording file with a sidecar item
        // of 3 files adds 4 in all.
        for (const StagedItem& item : staged) {
            try {
                RecordingStemFiles::removeItem(item.stagedPath);
                result.deletedAudioFiles += item.fileCount;
            } catch (const FileSystemError& error) {
                autoDeleteLog().error(
                    QStringLiteral("Failed to delete audio file at %1: %2").arg(item.originalPath, error.description));
            }
        }
    }

    // Transcripts without a recording have no files to stage, so a failed save needs only the
    // rollback. Nothing is set aside here either: each saved batch leaves the next fetch with the
    // ones that remain.
    for (;;) {
        const QList<QUuid> orphans = m_store.fetchOrphanTranscriptsOlderThan(cutoff, batchSize);
        if (orphans.isEmpty())
            break;
        for (const QUuid& id : orphans)
            m_store.deleteTranscript(id);
        if (m_store.hasChanges()) {
            try {
                m_store.save();
            } catch (...) {
                m_store.rollback();
                throw;
            }
        }
        result.deletedTranscripts += int(orphans.size());
    }

    autoDeleteLog().info(QStringLiteral("Cleanup complete. Deleted %1 recordings, %2 transcripts, and %3 audio files.")
                             .arg(result.deletedRecordings)
                             .arg(result.deletedTranscripts)
                             .arg(result.deletedAudioFiles));
    return result;
}

} // namespace orvix
