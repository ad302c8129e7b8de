#include "LocalSpeechModelManager.h"

#include "capture/RecordingStemFiles.h"
#include "common/BackgroundWork.h"
#include "local/LatestProgressRelay.h"
#include "local/OnDeviceTranscriptionService.h"
#include "local/WhisperCheckpointFiles.h"
#include "logging/AppLogger.h"
#include "providers/LocalModelPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace orvix {

namespace {

// Awaits the warm-up and ignores how it ends.
QCoro::Task<void> warmUpQuietly(LocalSpeechModelManager::WarmUp warmUp, LocalTranscriptionModelId modelId)
{
    try {
        QCoro::Task<void> warming = warmUp(modelId);
        co_await std::move(warming);
    } catch (...) {
        Logger(QString(onDeviceSpeechModelManagerLogCategory))
            .info(QStringLiteral("Warm-up after installation failed"));
    }
}

} // namespace

LocalSpeechModelManager::LocalSpeechModelManager(OnDeviceSpeechToolkit& toolkit,
    std::function<QString()> modelsDirectory, WarmUp warmUp, OnDeviceHardware hardware, Clock clock, QObject* parent)
    : OnDeviceSpeechModelManager(parent)
    , m_toolkit(toolkit)
    , m_modelsDirectory(std::move(modelsDirectory))
    , m_warmUp(std::move(warmUp))
    , m_hardware(hardware)
    , m_clock(std::move(clock))
{
}

QDateTime LocalSpeechModelManager::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

QString LocalSpeechModelManager::modelDirectory(LocalTranscriptionModelId modelId) const
{
    return QDir(m_modelsDirectory()).filePath(modelId.rawValue().section(u'/', -1));
}

QString LocalSpeechModelManager::modelFilesDirectory(LocalTranscriptionModelId modelId) const
{
    return QDir(m_modelsDirectory()).filePath(OnDeviceTranscriptionService::modelFolderName(modelId));
}

int LocalSpeechModelManager::expectedDownloadSizeMegabytes(LocalTranscriptionModelId modelId)
{
    constexpr qint64 megabyte = 1000 * 1000;
    return int((modelId.downloadSizeBytes() + megabyte - 1) / megabyte);
}

bool LocalSpeechModelManager::canRun(LocalTranscriptionModelId modelId) const
{
    return m_hardware.supportsModels && m_toolkit.canRun(modelId);
}

bool LocalSpeechModelManager::isInstalled(LocalTranscriptionModelId modelId) const
{
    return m_toolkit.hasModelFiles(modelId, modelFilesDirectory(modelId));
}

LocalModelInstallState LocalSpeechModelManager::state(LocalTranscriptionModelId modelId) const
{
    if (!m_hardware.supportsModels)
        return LocalModelInstallState::failed(PlatformHardware::onDeviceSpeechRequirementDescription());
    if (!m_toolkit.canRun(modelId))
        return LocalModelInstallState::failed(m_toolkit.unavailableReason(modelId));
    if (m_activeDownloads.contains(modelId))
        return LocalModelInstallState::downloading(m_downloadProgress.value(modelId, 0));
    // While a cancelled run winds down its files may be in place already (it had moved the last one to its name);
    // the model is as it was before the download all the same, since the run's end takes them away again.
    if (m_cancelledDownloads.contains(modelId))
        return m_installedBeforeDownload.contains(modelId) ? LocalModelInstallState::installed()
                                                           : LocalModelInstallState::notInstalled();
    if (m_activeImports.contains(modelId))
        return LocalModelInstallState::importing();
    if (const auto failure = m_failures.constFind(modelId); failure != m_failures.constEnd())
        return LocalModelInstallState::failed(*failure);
    return isInstalled(modelId) ? LocalModelInstallState::installed() : LocalModelInstallState::notInstalled();
}

std::optional<LocalModelDownloadPhase> LocalSpeechModelManager::phase(LocalTranscriptionModelId modelId) const
{
    if (const auto found = m_downloadPhases.constFind(modelId); found != m_downloadPhases.constEnd())
        return *found;
    return std::nullopt;
}

LocalModelDownloadSnapshot LocalSpeechModelManager::snapshot(LocalTranscriptionModelId modelId) const
{
    return {modelId, modelId.displayName(), state(modelId), phase(modelId),
        m_updatedTimestamps.value(modelId, distantPast())};
}

QList<LocalModelDownloadSnapshot> LocalSpeechModelManager::snapshots() const
{
    QList<LocalModelDownloadSnapshot> all;
    for (LocalTranscriptionModelId modelId : LocalTranscriptionModelId::allCases())
        all.append(snapshot(modelId));
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        const bool aActive = a.state.kind == LocalModelInstallState::Kind::downloading;
        const bool bActive = b.state.kind == LocalModelInstallState::Kind::downloading;
        if (aActive != bActive)
            return aActive;
        return a.updatedAt > b.updatedAt;
    });
    return all;
}

QCoro::Task<LocalModelInstallState> LocalSpeechModelManager::download(LocalTranscriptionModelId modelId)
{
    if (!m_hardware.supportsModels || !m_toolkit.canRun(modelId))
        co_return state(modelId);
    // A download beside an import would write the same folder: the import's state is the answer.
    if (m_activeDownloads.contains(modelId) || m_cancelledDownloads.contains(modelId)
        || m_activeImports.contains(modelId))
        co_return state(modelId);
    QPointer<LocalSpeechModelManager> self(this);
    // A cancelled run takes away only an installation it made itself.
    const bool installedBefore = isInstalled(modelId);
    if (installedBefore)
        m_installedBeforeDownload.insert(modelId);
    beginDownload(modelId);
    const QString filesDirectory = modelFilesDirectory(modelId);
    const QString modelsDirectory = m_modelsDirectory();
    const bool diarization = m_hardware.supportsDiarization;
    const double stageEnd = diarization ? transcriptionStageWeight : 1.0;
    OnDeviceSpeechToolkit* toolkit = &m_toolkit;

    OnDeviceSpeechToolkit::ProgressCallback speechProgress
        = progressCallback(modelId, LocalModelDownloadPhase::Asset::transcriptionModel, 0, stageEnd);
    QCoro::Task<QString> fetching = runInBackground<QString>([toolkit, modelId, filesDirectory, speechProgress] {
        try {
            toolkit->downloadModels(modelId, filesDirectory, speechProgress);
            return QString();
        } catch (...) {
            return describeError(std::current_exception());
        }
    });
    QString failure = co_await std::move(fetching);
    if (!self)
        co_return LocalModelInstallState::failed(failure);
    if (m_cancelledDownloads.remove(modelId))
        co_return endCancelledDownload(modelId, installedBefore);
    if (failure.isEmpty() && diarization) {
        // The row says the speaker separation's turn has come before its engine first reports, which an engine
        // with nothing to fetch may never get to: its run can end before this frame awaits it.
        m_downloadPhases.insert(
            modelId, {LocalModelDownloadPhase::Kind::preparing, LocalModelDownloadPhase::Asset::speakerDiarization});
        touchUpdatedTimestamp(modelId);
        if (m_cancelledDownloads.remove(modelId))
            co_return endCancelledDownload(modelId, installedBefore);
        OnDeviceSpeechToolkit::ProgressCallback separationProgress
            = progressCallback(modelId, LocalModelDownloadPhase::Asset::speakerDiarization, stageEnd, 1.0);
        QCoro::Task<QString> separating = runInBackground<QString>([toolkit, modelsDirectory, separationProgress] {
            try {
                toolkit->downloadDiarizationModels(modelsDirectory, separationProgress);
                return QString();
            } catch (...) {
                return describeError(std::current_exception());
            }
        });
        failure = co_await std::move(separating);
        if (!self)
            co_return LocalModelInstallState::failed(failure);
        // Stopped while the speaker separation's models came: the speech model in place is not kept either.
        if (m_cancelledDownloads.remove(modelId))
            co_return endCancelledDownload(modelId, installedBefore);
    }
    // A download that reported success while the files are still incomplete is not an installation.
    if (failure.isEmpty() && !isInstalled(modelId))
        failure = QStringLiteral("The model's files are incomplete after the download.");
    if (!failure.isEmpty()) {
        recordFailure(failure, modelId);
        co_return LocalModelInstallState::failed(failure);
    }
    finishDownload(modelId);
    if (m_warmUp) {
        QCoro::Task<void> warming = warmUpQuietly(m_warmUp, modelId);
        Q_UNUSED(warming); // runs on by itself
    }
    co_return LocalModelInstallState::installed();
}

OnDeviceSpeechToolkit::ProgressCallback LocalSpeechModelManager::progressCallback(
    LocalTranscriptionModelId modelId, LocalModelDownloadPhase::Asset asset, double stageStart, double stageEnd)
{
    return latestProgressRelay<LocalSpeechModelManager, OnDeviceDownloadProgress>(
        this, [modelId, asset, stageStart, stageEnd](LocalSpeechModelManager& manager, const auto& progress) {
            manager.applyDownloadProgress(modelId, asset, progress, stageStart, stageEnd);
        });
}

void LocalSpeechModelManager::applyDownloadProgress(LocalTranscriptionModelId modelId,
    LocalModelDownloadPhase::Asset asset, const OnDeviceDownloadProgress& progress, double stageStart, double stageEnd)
{
    if (!m_activeDownloads.contains(modelId))
        return;
    const double fraction = std::clamp(progress.fraction, 0.0, 1.0);
    const double overall = std::clamp(stageStart + (stageEnd - stageStart) * fraction, 0.0, 0.999);
    const double before = m_downloadProgress.value(modelId, 0);
    m_downloadProgress.insert(modelId, overall);
    LocalModelDownloadPhase phase;
    phase.asset = asset;
    switch (progress.kind) {
    case OnDeviceDownloadProgress::Kind::downloadingFiles:
        phase.kind = LocalModelDownloadPhase::Kind::downloadingFiles;
        phase.completedFiles = progress.completedFiles;
        phase.totalFiles = progress.totalFiles;
        break;
    case OnDeviceDownloadProgress::Kind::compiling: {
        phase.kind = LocalModelDownloadPhase::Kind::compiling;
        const QString name = progress.modelName.trimmed();
        if (!name.isEmpty())
            phase.modelName = name;
        break;
    }
    case OnDeviceDownloadProgress::Kind::listingFiles:
        phase.kind = LocalModelDownloadPhase::Kind::listingFiles;
        break;
    }
    const bool samePhase = m_downloadPhases.value(modelId) == phase;
    m_downloadPhases.insert(modelId, phase);
    // Every screen that hears of a change draws its rows again: it hears only of what it shows, a whole
    // percent more or another phase.
    if (samePhase && std::floor(before * 100) == std::floor(overall * 100))
        return;
    touchUpdatedTimestamp(modelId);
}

void LocalSpeechModelManager::remove(LocalTranscriptionModelId modelId)
{
    if (!m_hardware.supportsModels)
        return;
    // The import renames its copy into the folder when it ends, which would undo the removal.
    if (m_activeImports.contains(modelId))
        throw OnDeviceEngineError(
            QStringLiteral("%1 is being imported from a folder: delete it once the import has ended.")
                .arg(modelId.displayName()));
    const QString folder = modelFilesDirectory(modelId);
    // Only what lies inside the Models folder is ours to delete.
    if (QFileInfo::exists(folder) && StorageContainment({m_modelsDirectory()}).contains(folder))
        RecordingStemFiles::removeItem(folder);
    m_failures.remove(modelId);
    touchUpdatedTimestamp(modelId);
}

LocalModelInstallState LocalSpeechModelManager::endCancelledDownload(
    LocalTranscriptionModelId modelId, bool installedBefore)
{
    // However the engine's run ended once stopped, the model is not installed: a run that had put every file in
    // place before it looked at the cancellation again (moving the last file to its name, or the speaker
    // separation's models coming after it) made an installation the user refused, which is undone with the weights
    // kept for the next download. A run stopped before that leaves its ".part" files for the next download to
    // resume.
    if (!installedBefore && isInstalled(modelId)) {
        if (const std::optional<QString> failure
            = withdrawCancelledInstallation(modelFilesDirectory(modelId), WhisperCheckpointFiles::weights))
            AppLogger(QStringLiteral("LocalSpeechModelManager"))
                .error(QStringLiteral("The cancelled download of %1 could not be taken away: %2")
                           .arg(modelId.displayName(), *failure));
    }
    endDownload(modelId);
    return state(modelId);
}

void LocalSpeechModelManager::cancelDownload(LocalTranscriptionModelId modelId)
{
    if (!m_activeDownloads.contains(modelId) || m_cancelledDownloads.contains(modelId))
        return;
    m_cancelledDownloads.insert(modelId);
    m_toolkit.cancelDownload(modelId);
    // The row shows the model as not installed while the engine winds down; the run's end removes the mark.
    m_activeDownloads.remove(modelId);
    m_downloadProgress.remove(modelId);
    m_downloadPhases.remove(modelId);
    touchUpdatedTimestamp(modelId);
}

QCoro::Task<std::optional<QString>> LocalSpeechModelManager::importFromFolder(
    LocalTranscriptionModelId modelId, QString folder)
{
    if (!m_hardware.supportsModels)
        co_return PlatformHardware::onDeviceSpeechRequirementDescription();
    if (m_activeDownloads.contains(modelId) || m_cancelledDownloads.contains(modelId))
        co_return QStringLiteral("%1 is downloading; cancel the download first.").arg(modelId.displayName());
    if (m_activeImports.contains(modelId))
        co_return QStringLiteral("%1 is being imported already.").arg(modelId.displayName());
    QPointer<LocalSpeechModelManager> self(this);
    m_activeImports.insert(modelId);
    touchUpdatedTimestamp(modelId);
    const QString filesDirectory = modelFilesDirectory(modelId);
    OnDeviceSpeechToolkit* toolkit = &m_toolkit;
    QCoro::Task<QString> copying = runInBackground<QString>([toolkit, modelId, folder, filesDirectory] {
        try {
            toolkit->importModelFiles(modelId, folder, filesDirectory);
            return QString();
        } catch (...) {
            return describeError(std::current_exception());
        }
    });
    const QString failure = co_await std::move(copying);
    if (!self)
        co_return failure.isEmpty() ? std::nullopt : std::optional<QString>(failure);
    m_activeImports.remove(modelId);
    // A refusal leaves the model as it was (its earlier failure too): the reason goes back to the caller.
    if (failure.isEmpty())
        m_failures.remove(modelId);
    touchUpdatedTimestamp(modelId);
    if (!failure.isEmpty())
        co_return failure;
    co_return std::nullopt;
}

bool LocalSpeechModelManager::isPresentOnDisk(LocalTranscriptionModelId modelId) const
{
    return QFileInfo(modelFilesDirectory(modelId)).isDir();
}

void LocalSpeechModelManager::beginDownload(LocalTranscriptionModelId modelId)
{
    m_activeDownloads.insert(modelId);
    m_failures.remove(modelId);
    m_downloadProgress.insert(modelId, 0);
    m_downloadPhases.insert(
        modelId, {LocalModelDownloadPhase::Kind::preparing, LocalModelDownloadPhase::Asset::transcriptionModel});
    touchUpdatedTimestamp(modelId);
}

void LocalSpeechModelManager::finishDownload(LocalTranscriptionModelId modelId)
{
    m_failures.remove(modelId);
    endDownload(modelId);
}

void LocalSpeechModelManager::recordFailure(const QString& message, LocalTranscriptionModelId modelId)
{
    m_failures.insert(modelId, message);
    endDownload(modelId);
}

void LocalSpeechModelManager::endDownload(LocalTranscriptionModelId modelId)
{
    m_activeDownloads.remove(modelId);
    m_installedBeforeDownload.remove(modelId);
    m_downloadProgress.remove(modelId);
    m_downloadPhases.remove(modelId);
    touchUpdatedTimestamp(modelId);
}

void LocalSpeechModelManager::touchUpdatedTimestamp(LocalTranscriptionModelId modelId)
{
    m_updatedTimestamps.insert(modelId, m_clock());
    emit snapshotsChanged();
}

} // namespace orvix
