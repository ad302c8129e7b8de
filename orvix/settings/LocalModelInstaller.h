#pragma once

#include "local/LocalModelDownloads.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace orvix {

// Starts and removes the on-device speech models for the download buttons and the on-device rows, and gives
// each model's state for them to draw. The downloads themselves, their progress and their failures are the
// model manager's: a download started here runs on when the page that started it goes.
class LocalModelInstaller : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application makes it")
    // Model identifier → {state: "downloading" | "failed" | "notInstalled" | "installed" | "importing",
    // progress (0 to 1 while downloading, else 0), isDownloading, isInstalled, isImporting, canRun, message (of a
    // failure)}.
    Q_PROPERTY(QVariantMap states READ states NOTIFY statesChanged)

public:
    // Asks the user for a folder (the desktop's dialog); none when they cancel.
    using ChooseFolder = std::function<QCoro::Task<std::optional<QString>>(QString title)>;
    // Shows a failure the user should read (the screens' error channel).
    using ReportFailure = std::function<void(QString title, QString message)>;

    explicit LocalModelInstaller(OnDeviceSpeechModelManager& manager, ChooseFolder chooseFolder = {},
        ReportFailure reportFailure = {}, QObject* parent = nullptr);

    QVariantMap states() const;
    // One model's entry of `states`; empty for a name that is no on-device model.
    Q_INVOKABLE QVariantMap stateOf(const QString& modelId) const;
    // Whether the name is an on-device model (a picker's local entry) that is neither installed nor being
    // imported: its entry shows the download button.
    Q_INVOKABLE bool offersDownload(const QString& modelId) const;

    // Starts the model's download unless one is running; the returned state is the manager's to show. While
    // the model is being imported, the user is told to wait instead.
    Q_INVOKABLE void download(const QString& modelId);
    // Deletes the installed model at once. A failure (the model being imported, files that cannot be deleted)
    // is logged and reported with its reason, and the row goes on showing what the manager reports. False when
    // nothing was removed.
    Q_INVOKABLE bool remove(const QString& modelId);
    // Stops the model's running download.
    Q_INVOKABLE void cancel(const QString& modelId);
    // Asks for a folder holding the model's files fetched by hand and installs them from it; a refusal is
    // reported with its reason.
    Q_INVOKABLE void importFromFolder(const QString& modelId);
    QCoro::Task<void> importChosenFolder(LocalTranscriptionModelId modelId);

    static QString stateName(LocalModelInstallState::Kind kind);

signals:
    void statesChanged();

private:
    OnDeviceSpeechModelManager& m_manager;
    ChooseFolder m_chooseFolder;
    ReportFailure m_reportFailure;
};

} // namespace orvix
