#pragma once

#include "local/LocalModelDownloads.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace orvix {

// Starts and removes the on-device speech models for the download buttons and the on-device rows, and gives
// each model's state for them to draw. The downloads themselves, their progress and their failures are the
// model manager's: a download started here runs on when the page that started it goes.
class LocalModelInstaller : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application makes it")
    // Model identifier → {state: "downloading" | "failed" | "notInstalled" | "installed", progress (0 to 1
    // while downloading, else 0), isDownloading, isInstalled, canRun, message (of a failure)}.
    Q_PROPERTY(QVariantMap states READ states NOTIFY statesChanged)

public:
    explicit LocalModelInstaller(FluidAudioModelManager& manager, QObject* parent = nullptr);

    QVariantMap states() const;
    // One model's entry of `states`; empty for a name that is no on-device model.
    Q_INVOKABLE QVariantMap stateOf(const QString& modelId) const;
    // Whether the name is an on-device model (a picker's local entry) that is not installed: its entry shows
    // the download button.
    Q_INVOKABLE bool offersDownload(const QString& modelId) const;

    // Starts the model's download unless one is running; the returned state is the manager's to show.
    Q_INVOKABLE void download(const QString& modelId);
    // Deletes the installed model at once. A failure is logged, and the row goes on showing what the manager
    // reports. False when nothing was removed.
    Q_INVOKABLE bool remove(const QString& modelId);

    static QString stateName(LocalModelInstallState::Kind kind);

signals:
    void statesChanged();

private:
    FluidAudioModelManager& m_manager;
};

} // namespace orvix
