#include "settings/LocalModelInstaller.h"

#include "Error.h"
#include "shell/LogCategories.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace orvix {

namespace {

std::optional<LocalTranscriptionModelId> installerModelId(const QString& modelId)
{
    return LocalTranscriptionModelId::fromRawValue(modelId);
}

} // namespace

LocalModelInstaller::LocalModelInstaller(FluidAudioModelManager& manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
{
    connect(&m_manager, &FluidAudioModelManager::snapshotsChanged, this, &LocalModelInstaller::statesChanged);
}

QString LocalModelInstaller::stateName(LocalModelInstallState::Kind kind)
{
    switch (kind) {
    case LocalModelInstallState::Kind::downloading:
        return QStringLiteral("downloading");
    case LocalModelInstallState::Kind::failed:
        return QStringLiteral("failed");
    case LocalModelInstallState::Kind::notInstalled:
        return QStringLiteral("notInstalled");
    case LocalModelInstallState::Kind::installed:
        return QStringLiteral("installed");
    }
    return {};
}

QVariantMap LocalModelInstaller::stateOf(const QString& modelId) const
{
    const std::optional<LocalTranscriptionModelId> id = installerModelId(modelId);
    if (!id)
        return {};
    const LocalModelInstallState state = m_manager.state(*id);
    const bool downloading = state.kind == LocalModelInstallState::Kind::downloading;
    return {
        {QStringLiteral("state"), stateName(state.kind)},
        {QStringLiteral("progress"), downloading ? state.progress : 0.0},
        {QStringLiteral("isDownloading"), downloading},
        {QStringLiteral("isInstalled"), state.kind == LocalModelInstallState::Kind::installed},
        {QStringLiteral("canRun"), m_manager.canRun(*id)},
        {QStringLiteral("message"), state.message},
    };
}

QVariantMap LocalModelInstaller::states() const
{
    QVariantMap all;
    for (LocalTranscriptionModelId id : LocalTranscriptionModelId::allCases())
        all.insert(id.rawValue(), stateOf(id.rawValue()));
    return all;
}

bool LocalModelInstaller::offersDownload(const QString& modelId) const
{
    const std::optional<LocalTranscriptionModelId> id = installerModelId(modelId);
    return id && m_manager.state(*id).kind != LocalModelInstallState::Kind::installed;
}

void LocalModelInstaller::download(const QString& modelId)
{
    const std::optional<LocalTranscriptionModelId> id = installerModelId(modelId);
    if (!id || m_manager.state(*id).kind == LocalModelInstallState::Kind::downloading)
        return;
    // The manager's coroutine owns the download; its outcome reaches the views through the snapshots.
    QCoro::Task<LocalModelInstallState> downloading = m_manager.download(*id);
    Q_UNUSED(downloading);
}

bool LocalModelInstaller::remove(const QString& modelId)
{
    const std::optional<LocalTranscriptionModelId> id = installerModelId(modelId);
    if (!id)
        return false;
    try {
        m_manager.remove(*id);
        return true;
    } catch (...) {
        settingsLog().error(
            QStringLiteral("Failed to remove local model: %1").arg(describeError(std::current_exception())));
        return false;
    }
}

} // namespace orvix
