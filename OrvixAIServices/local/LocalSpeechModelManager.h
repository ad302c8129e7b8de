#pragma once

#include "local/LocalModelDownloads.h"
#include "local/OnDeviceSpeechToolkit.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <functional>

namespace orvix {

// Installs and removes the on-device speech models and reports each one's state, progress and phase for
// the download cards. Used on the main thread; the engines' blocking work runs on the thread pool and
// reports back through queued calls, which are dropped once the manager is gone or the download ended.
class LocalSpeechModelManager : public OnDeviceSpeechModelManager {
    Q_OBJECT
public:
    // Run after an installation: warms the streaming engine, then the batch recogniser.
    using WarmUp = std::function<QCoro::Task<void>(LocalTranscriptionModelId)>;
    using Clock = std::function<QDateTime()>;
    // The share of the overall progress the speech model takes when speaker separation follows it.
    static constexpr double transcriptionStageWeight = 0.85;

    LocalSpeechModelManager(OnDeviceSpeechToolkit& toolkit, std::function<QString()> modelsDirectory, WarmUp warmUp,
        OnDeviceHardware hardware = OnDeviceHardware::current(), Clock clock = &QDateTime::currentDateTimeUtc,
        QObject* parent = nullptr);

    LocalModelInstallState state(LocalTranscriptionModelId modelId) const override;
    bool isInstalled(LocalTranscriptionModelId modelId) const override;
    bool canRun(LocalTranscriptionModelId modelId) const override;
    std::optional<LocalModelDownloadPhase> phase(LocalTranscriptionModelId modelId) const;
    LocalModelDownloadSnapshot snapshot(LocalTranscriptionModelId modelId) const;
    // Downloading models first, then the most recently changed; untouched ones in catalogue order.
    QList<LocalModelDownloadSnapshot> snapshots() const override;

    // Never fails: a failure is the state it returns and keeps until the next download or removal.
    QCoro::Task<LocalModelInstallState> download(LocalTranscriptionModelId modelId) override;
    // Deletes the model's files folder (never files the system provides); throws FileSystemError, or
    // OnDeviceEngineError while the model is being imported.
    void remove(LocalTranscriptionModelId modelId) override;
    // The engine stops its download; the model reads as not installed at once.
    void cancelDownload(LocalTranscriptionModelId modelId) override;
    // Copies the folder's files in on the thread pool, through the engine's own check; the model reads as
    // importing meanwhile, and neither downloads nor is removed.
    QCoro::Task<std::optional<QString>> importFromFolder(LocalTranscriptionModelId modelId, QString folder) override;
    bool isPresentOnDisk(LocalTranscriptionModelId modelId) const;

    // The folder handed to a download: the Models folder and the repository's last component.
    QString modelDirectory(LocalTranscriptionModelId modelId) const;
    // Its sibling that holds the files, which loading and the files check read.
    QString modelFilesDirectory(LocalTranscriptionModelId modelId) const;
    // The catalogue's download size, rounded up; 0 for a built-in model.
    static int expectedDownloadSizeMegabytes(LocalTranscriptionModelId modelId);

    // One engine report of the running download, over the stage [stageStart, stageEnd] of the whole.
    void applyDownloadProgress(LocalTranscriptionModelId modelId, LocalModelDownloadPhase::Asset asset,
        const OnDeviceDownloadProgress& progress, double stageStart, double stageEnd);

private:
    void beginDownload(LocalTranscriptionModelId modelId);
    void finishDownload(LocalTranscriptionModelId modelId);
    void recordFailure(const QString& message, LocalTranscriptionModelId modelId);
    void endDownload(LocalTranscriptionModelId modelId);
    // The end of a run the user stopped: the model as it was before the download, its state.
    LocalModelInstallState endCancelledDownload(LocalTranscriptionModelId modelId, bool installedBefore);
    void touchUpdatedTimestamp(LocalTranscriptionModelId modelId);
    OnDeviceSpeechToolkit::ProgressCallback progressCallback(
        LocalTranscriptionModelId modelId, LocalModelDownloadPhase::Asset asset, double stageStart, double stageEnd);
    static QDateTime distantPast();

    OnDeviceSpeechToolkit& m_toolkit;
    std::function<QString()> m_modelsDirectory;
    WarmUp m_warmUp;
    OnDeviceHardware m_hardware;
    Clock m_clock;
    QSet<LocalTranscriptionModelId> m_activeDownloads;
    // Downloads the user stopped, until their run ends.
    QSet<LocalTranscriptionModelId> m_cancelledDownloads;
    // Running downloads of a model installed when they began: what a cancelled one reads as until its run ends.
    QSet<LocalTranscriptionModelId> m_installedBeforeDownload;
    QSet<LocalTranscriptionModelId> m_activeImports;
    QHash<LocalTranscriptionModelId, QString> m_failures;
    QHash<LocalTranscriptionModelId, double> m_downloadProgress;
    QHash<LocalTranscriptionModelId, LocalModelDownloadPhase> m_downloadPhases;
    QHash<LocalTranscriptionModelId, QDateTime> m_updatedTimestamps;
};

} // namespace orvix
