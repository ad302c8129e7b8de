/*
 * Gives QML a string-keyed view of the on-device model manager and passes its requests on. Each
 * model name is first parsed into an id, and a name that doesn't parse makes the call do nothing
 * or return an empty or false result. State isn't cached here: the manager's snapshot signal is
 * forwarded as statesChanged, and readers then ask the manager afresh. Downloads and imports are
 * coroutines that outlast the call that began them, while removal finishes, or fails, before it
 * returns.
 */
#include "settings/LocalModelInstaller.h"

#include "Error.h"
#include "shell/LogCategories.h"

#include <qcoro/qcorotask.h>

#include <QPointer>

#include <exception>
#include <optional>

namespace orvix {

namespace {

std::optional<LocalTranscriptionModelId> installerModelId(const QString& modelId)
{
    return LocalTranscriptionModelId::fromRawValue(modelId);
}

} // namespace

// The manager is held by reference and must outlive this object. Both callbacks may be empty, so
// they are tested before use.
LocalModelInstaller::LocalModelInstaller(
    OnDeviceSpeechModelManager& manager, ChooseFolder chooseFolder, ReportFailure reportFailure, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_chooseFolder(std::move(chooseFolder))
    , m_reportFailure(std::move(reportFailure))
{
    connect(&m_manager, &OnDeviceSpeechModelManager::snapshotsChanged, this, &LocalModelInstaller::statesChanged);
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
    case LocalModelInstallState::Kind::importing:
        return QStringLiteral("importing");
    }
    // Reached only by a value outside the enumeration; the switch has no default, which lets
    // compilers warn when a new kind is not handled.
    return {};
}

QVariantMap LocalModelInstaller::stateOf(const QString& modelId) const
{
    const std::optional<LocalTranscriptionModelId> id = installerModelId(modelId);
    if (!id)
        return {};
    // Read once, so the name, progress and flags in the map all describe the same moment.
    const LocalModelInstallState state = m_manager.state(*id);
    const bool downloading = state.kind == LocalModelInstallState::Kind::downloading;
    return {
        {QStringLiteral("state"), stateName(state.kind)},
        {QStringLiteral("progress"), downloading ? state.progress : 0.0},
        {QStringLiteral("isDownloading"), downloading},
        {QStringLiteral("isInstalled"), state.kind == LocalModelInstallState::Kind::installed},
        {QStringLiteral("isImporting"), state.kind == LocalModelInstallState::Kind::importing},
        {QStringLiteral("canRun"), m_manager.canRun(*id)},
        {QStringLiteral("message"), state.message},
    };
}

QVariantMap LocalModelInstaller::states() const
{
    QVariantMap all;
    // Built through stateOf, so an entry here has the same shape as a single lookup.
    for (LocalTranscriptionModelId id : LocalTranscriptionModelId::allCases())
        all.insert(id.rawValue(), stateOf(id.rawValue()));
    return all;
}

bool LocalModelInstaller::offersDownload(const QString& modelId) const
{
    const std::optional<LocalTranscriptionModelId> id = installerModelId(modelId);
    if (!id)
        return false;
    const LocalModelInstallState::Kind kind = m_manager.state(*id).kind;
    // A running or failed download still counts as offered: the first keeps its entry's control in
    // place, the second can be tried again.
    return kind != LocalModelInstallState::Kind::installed && kind != LocalModelInstallState::Kind::importing;
}

void LocalModelInstaller::download(const QString& modelId)
{
    const std::optional<LocalTranscriptionModelId> id = installerModelId(modelId);
    // A repeated click during a download is dropped silently, while an import in progress is
    // explained to the user below.
    if (!id || m_manager.state(*id).kind == LocalModelInstallState::Kind::downloading)
        return;
    if (m_manager.state(*id).kind == LocalModelInstallState::Kind::importing) {
        if (m_reportFailure)
            m_reportFailure(tr("The Model Is Being Imported"),
                tr("%1 is being imported from a folder. Wait until the import has ended.").arg(id->displayName()));
        return;
    }
    // The manager's coroutine owns the download; its outcome reaches the views through the snapshots.
    QCoro::Task<LocalModelInstallState> downloading = m_manager.download(*id);
    // A QCoro task starts at once and runs on after its Task object is gone, so leaving this scope
    // doesn't stop the download.
    Q_UNUSED(downloading);
}

bool LocalModelInstaller::remove(const QString& modelId)
{
    const std::optional<LocalTranscriptionModelId> id = installerModelId(modelId);
    if (!id)
        return false;
    try {
        m_manager.remove(*id);
        // Success means that the manager did not throw. The catch-all turns any exception into a
        // report and false, so none escapes into the QML caller.
        return true;
    } catch (...) {
        const QString reason = describeError(std::current_exception());
        settingsLog().error(QStringLiteral("Failed to remove local model: %1").arg(reason));
        if (m_reportFailure)
            m_reportFailure(tr("The Model Could Not Be Deleted"), reason);
        return false;
    }
}

void LocalModelInstaller::cancel(const QString& modelId)
{
    if (const std::optional<LocalTranscriptionModelId> id = installerModelId(modelId))
        m_manager.cancelDownload(*id);
}

void LocalModelInstaller::importFromFolder(const QString& modelId)
{
    const std::optional<LocalTranscriptionModelId> id = installerModelId(modelId);
    // Built-in models are not imported, and without a folder chooser there is nothing to ask the
    // user with.
    if (!id || id->isBuiltIn() || !m_chooseFolder)
        return;
    QCoro::Task<void> importing = importChosenFolder(*id);
    Q_UNUSED(importing); // runs on by itself, holding this object by QPointer
}

// The id is taken by value because the coroutine's frame outlives the caller's variable. A
// cancelled dialog ends it quietly, and so does a successful import, which returns no refusal.
QCoro::Task<void> LocalModelInstaller::importChosenFolder(LocalTranscriptionModelId modelId)
{
    // This object may be destroyed while the dialog is open or the import runs, so self is checked
    // after each co_await before any member is touched.
    QPointer<LocalModelInstaller> self(this);
    QCoro::Task<std::optional<QString>> choosing
        = m_chooseFolder(tr("Choose the folder that holds %1").arg(modelId.displayName()));
    const std::optional<QString> folder = co_await std::move(choosing);
    if (!self || !folder)
        co_return;
    QCoro::Task<std::optional<QString>> importing = m_manager.importFromFolder(modelId, *folder);
    const std::optional<QString> refusal = co_await std::move(importing);
    if (!self || !refusal)
        co_return;
    settingsLog().info(QStringLiteral("A model folder was refused for %1").arg(modelId.rawValue()));
    if (m_reportFailure)
        m_reportFailure(tr("The Model Could Not Be Imported"), *refusal);
}

} // namespace orvix
