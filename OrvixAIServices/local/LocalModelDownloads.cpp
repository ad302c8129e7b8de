/*
 * Turns a download's phase into the text a row shows, takes back the weights of a cancelled
 * download, and keeps a list of model snapshots in memory that callers move by hand. The in-memory
 * manager does no file or network work: a request is noted in a public list, then changes the
 * state through setState(), which builds a snapshot and hands it to update(). That method alone
 * emits the change signal, so a request that alters nothing stays silent.
 */
#include "LocalModelDownloads.h"

#include "capture/RecordingStemFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orvix {

QString LocalModelDownloadPhase::displayText() const
{
    const QString item
        = asset == Asset::transcriptionModel ? QStringLiteral("voice model") : QStringLiteral("speaker separation");
    switch (kind) {
    case Kind::preparing:
        return QStringLiteral("Getting %1 ready…").arg(item);
    case Kind::listingFiles:
        return QStringLiteral("Preparing %1…").arg(item);
    case Kind::downloadingFiles:
        // Without a known total the count is left out, so a row never reads "(0/0)"; with 2 of 5
        // files done it ends in "(2/5)…".
        if (totalFiles < 1)
            return QStringLiteral("Downloading %1…").arg(item);
        return QStringLiteral("Downloading %1 (%2/%3)…").arg(item).arg(completedFiles).arg(totalFiles);
    case Kind::compiling:
        return QStringLiteral("Finishing %1 setup…").arg(item);
    }
    return {};
}

std::optional<QString> withdrawCancelledInstallation(const QString& folder, QStringView weightsName)
{
    const QString weights = QDir(folder).filePath(weightsName.toString());
    if (!QFileInfo(weights).isFile())
        return std::nullopt;
    const QString part = weights + QStringLiteral(".part");
    // QFile::rename() does not overwrite, so an older ".part" left in place would make the rename
    // fail and the complete weights be deleted below.
    QFile::remove(part);
    if (QFile::rename(weights, part))
        return std::nullopt;
    // Fetched again next time, but never left installed.
    if (QFile::remove(weights))
        return std::nullopt;
    return QStringLiteral("%1 could not be moved or deleted.").arg(weightsName);
}

QList<LocalModelDownloadSnapshot> OnDeviceSpeechModelManager::activeDownloadSnapshots() const
{
    QList<LocalModelDownloadSnapshot> active;
    // Built on the virtual snapshots(), so the order and contents are whatever the subclass gives.
    for (const LocalModelDownloadSnapshot& snapshot : snapshots()) {
        if (snapshot.state.kind == LocalModelInstallState::Kind::downloading)
            active.append(snapshot);
    }
    return active;
}

StaticOnDeviceSpeechModelManager::StaticOnDeviceSpeechModelManager(QObject* parent) : OnDeviceSpeechModelManager(parent)
{
    for (LocalTranscriptionModelId id : LocalTranscriptionModelId::allCases())
        m_snapshots.append({id, id.displayName(), LocalModelInstallState::notInstalled(), {}, QDateTime()});
}

bool StaticOnDeviceSpeechModelManager::isInstalled(LocalTranscriptionModelId modelId) const
{
    for (const LocalModelDownloadSnapshot& snapshot : m_snapshots) {
        if (snapshot.modelId == modelId)
            return snapshot.state.kind == LocalModelInstallState::Kind::installed;
    }
    return false;
}

void StaticOnDeviceSpeechModelManager::update(const LocalModelDownloadSnapshot& snapshot)
{
    for (LocalModelDownloadSnapshot& existing : m_snapshots) {
        if (existing.modelId == snapshot.modelId) {
            // The comparison includes updatedAt: the same state with a new time still counts as a
            // change and is signalled.
            if (existing == snapshot)
                return;
            existing = snapshot;
            emit snapshotsChanged();
            // Leaves the loop at once, since a slot run by the signal may call update() again and
            // append to the list being walked.
            return;
        }
    }
    m_snapshots.append(snapshot);
    emit snapshotsChanged();
}

LocalModelInstallState StaticOnDeviceSpeechModelManager::state(LocalTranscriptionModelId modelId) const
{
    for (const LocalModelDownloadSnapshot& snapshot : m_snapshots) {
        if (snapshot.modelId == modelId)
            return snapshot.state;
    }
    return LocalModelInstallState::notInstalled();
}

QCoro::Task<LocalModelInstallState> StaticOnDeviceSpeechModelManager::download(LocalTranscriptionModelId modelId)
{
    downloadRequests.append(modelId);
    // A repeated request is noted but keeps the progress: a model at 0.4 stays there instead of
    // falling back to 0.
    if (state(modelId).kind != LocalModelInstallState::Kind::downloading)
        setState(modelId, LocalModelInstallState::downloading(0), QDateTime::currentDateTimeUtc());
    // Nothing is awaited here, so the task ends with the model normally still downloading, not
    // installed.
    co_return state(modelId);
}

void StaticOnDeviceSpeechModelManager::remove(LocalTranscriptionModelId modelId)
{
    removeRequests.append(modelId);
    if (removeFailure)
        throw FileSystemError(QString(), *removeFailure);
    setState(modelId, LocalModelInstallState::notInstalled(), QDateTime::currentDateTimeUtc());
}

void StaticOnDeviceSpeechModelManager::cancelDownload(LocalTranscriptionModelId modelId)
{
    cancelRequests.append(modelId);
    // An installed or failed model keeps its state; only the request is noted.
    if (state(modelId).kind == LocalModelInstallState::Kind::downloading)
        setState(modelId, LocalModelInstallState::notInstalled(), QDateTime::currentDateTimeUtc());
}

QCoro::Task<std::optional<QString>> StaticOnDeviceSpeechModelManager::importFromFolder(
    LocalTranscriptionModelId modelId, QString folder)
{
    importRequests.append({modelId, folder});
    // A copy: GCC 12 moves from a member named in a co_return.
    const std::optional<QString> failure = importFailure;
    // A refusal leaves the model's snapshot untouched and emits nothing.
    if (failure)
        co_return failure;
    setState(modelId, LocalModelInstallState::installed(), QDateTime::currentDateTimeUtc());
    co_return std::nullopt;
}

void StaticOnDeviceSpeechModelManager::setState(
    LocalTranscriptionModelId modelId, const LocalModelInstallState& state, const QDateTime& at)
{
    // The phase is left empty, so any phase set earlier through update() is dropped with the state
    // change.
    LocalModelDownloadSnapshot snapshot{modelId, modelId.displayName(), state, {}, at};
    update(snapshot);
}

} // namespace orvix
