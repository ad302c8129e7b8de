#pragma once

#include "providers/LocalTranscriptionModelId.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace orvix {

// Where an on-device model stands: downloading (with its progress), failed (with a message), importing from
// a folder the user chose, or by its files on disk.
struct LocalModelInstallState {
    enum class Kind { downloading, failed, notInstalled, installed, importing };
    Kind kind = Kind::notInstalled;
    double progress = 0; // 0 to 1, while downloading
    QString message; // when failed

    static LocalModelInstallState downloading(double progress) { return {Kind::downloading, progress, {}}; }
    static LocalModelInstallState failed(QString message) { return {Kind::failed, 0, std::move(message)}; }
    static LocalModelInstallState notInstalled() { return {Kind::notInstalled, 0, {}}; }
    static LocalModelInstallState installed() { return {Kind::installed, 0, {}}; }
    static LocalModelInstallState importing() { return {Kind::importing, 0, {}}; }
    bool operator==(const LocalModelInstallState&) const = default;
};

// The step a download is at and the part of the model it works on.
struct LocalModelDownloadPhase {
    enum class Kind { preparing, listingFiles, downloadingFiles, compiling };
    enum class Asset { transcriptionModel, speakerDiarization };
    Kind kind = Kind::preparing;
    Asset asset = Asset::transcriptionModel;
    int completedFiles = 0; // downloadingFiles only
    int totalFiles = 0; // downloadingFiles only
    std::optional<QString> modelName{}; // compiling only; never shown

    QString displayText() const;
    bool operator==(const LocalModelDownloadPhase&) const = default;
};

// One model's download as the manager last reported it.
struct LocalModelDownloadSnapshot {
    LocalTranscriptionModelId modelId;
    QString modelName;
    LocalModelInstallState state;
    std::optional<LocalModelDownloadPhase> phase{};
    QDateTime updatedAt;
    bool operator==(const LocalModelDownloadSnapshot&) const = default;
};

// A stored value: the log category of the model manager's lines, which log readers filter by.
inline constexpr QLatin1StringView onDeviceSpeechModelManagerLogCategory{"FluidAudioModelManager"};

// The on-device speech models' downloads as views follow them: one snapshot per model, and a signal on
// every change. The on-device model subsystem implements the downloads behind it.
class OnDeviceSpeechModelManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // One snapshot per LocalTranscriptionModelId, in its order.
    virtual QList<LocalModelDownloadSnapshot> snapshots() const = 0;
    // The snapshots that are downloading, in the same order.
    QList<LocalModelDownloadSnapshot> activeDownloadSnapshots() const;
    // Whether this computer has an engine for the model at all; a model it cannot run is never offered.
    virtual bool canRun(LocalTranscriptionModelId modelId) const = 0;
    // Whether the model's files are on disk.
    virtual bool isInstalled(LocalTranscriptionModelId modelId) const = 0;
    // Where the model stands now: downloading with its progress, failed with a message, importing, or by its
    // files.
    virtual LocalModelInstallState state(LocalTranscriptionModelId modelId) const = 0;
    // Installs the model; never fails: a failure is the state it returns. A model already downloading is
    // left to its running download; one being imported is not downloaded (its state says why).
    virtual QCoro::Task<LocalModelInstallState> download(LocalTranscriptionModelId modelId) = 0;
    // Deletes the model's files; throws orvix::Error when they cannot be deleted, or while the model is being
    // imported.
    virtual void remove(LocalTranscriptionModelId modelId) = 0;
    // Stops the model's running download; the model is then not installed (what arrived is kept for the next
    // download to resume). Nothing when none runs.
    virtual void cancelDownload(LocalTranscriptionModelId modelId) = 0;
    // Installs the model from a folder the user fetched by hand, after checking its files; the reason when
    // they are refused, nothing once installed. The model's state is importing until it ends.
    virtual QCoro::Task<std::optional<QString>> importFromFolder(LocalTranscriptionModelId modelId, QString folder) = 0;

signals:
    void snapshotsChanged();
};

// Undoes the installation of a download the user cancelled once its run no longer looked (the last file checked
// and moved to its name): the weights go back to their ".part", so that the folder is not a model's, and the next
// download resumes from their end, checking them as it checks a fresh file, rather than fetching them again. The
// reason when they could not be moved or removed; nothing when done, or when there were none.
std::optional<QString> withdrawCancelledInstallation(const QString& folder, QStringView weightsName);

// Snapshots set by hand: the stand-in until downloads exist, and the fake for tests.
class StaticOnDeviceSpeechModelManager : public OnDeviceSpeechModelManager {
    Q_OBJECT
public:
    // Every model not installed.
    explicit StaticOnDeviceSpeechModelManager(QObject* parent = nullptr);

    QList<LocalModelDownloadSnapshot> snapshots() const override { return m_snapshots; }
    bool canRun(LocalTranscriptionModelId modelId) const override { return !unrunnable.contains(modelId); }
    // Whether the model's snapshot says installed.
    bool isInstalled(LocalTranscriptionModelId modelId) const override;
    // The model's snapshot's state.
    LocalModelInstallState state(LocalTranscriptionModelId modelId) const override;
    // Notes the request and marks the model downloading at 0; the caller moves it on with update().
    QCoro::Task<LocalModelInstallState> download(LocalTranscriptionModelId modelId) override;
    // Notes the request; throws removeFailure when set, else marks the model not installed.
    void remove(LocalTranscriptionModelId modelId) override;
    // Notes the request and marks a downloading model not installed.
    void cancelDownload(LocalTranscriptionModelId modelId) override;
    // Notes the folder; gives importFailure when set, else marks the model installed.
    QCoro::Task<std::optional<QString>> importFromFolder(LocalTranscriptionModelId modelId, QString folder) override;
    // Replaces the model's snapshot and tells the observers.
    void update(const LocalModelDownloadSnapshot& snapshot);
    // Replaces the model's state only, stamped with `at`.
    void setState(LocalTranscriptionModelId modelId, const LocalModelInstallState& state, const QDateTime& at = {});

    QList<LocalTranscriptionModelId> unrunnable;
    QList<LocalTranscriptionModelId> downloadRequests;
    QList<LocalTranscriptionModelId> removeRequests;
    std::optional<QString> removeFailure;
    QList<LocalTranscriptionModelId> cancelRequests;
    QList<std::pair<LocalTranscriptionModelId, QString>> importRequests;
    std::optional<QString> importFailure;

private:
    QList<LocalModelDownloadSnapshot> m_snapshots;
};

} // namespace orvix
