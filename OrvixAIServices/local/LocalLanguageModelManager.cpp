#include "LocalLanguageModelManager.h"

#include "capture/RecordingStemFiles.h"
#include "common/BackgroundWork.h"
#include "local/LatestProgressRelay.h"
#include "local/LocalLanguageModelFiles.h"
#include "local/ModelFolderFile.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvix {

namespace {

// Undoes a cancelled download's installation: the weights' last file (the last shard of a sharded checkpoint, the
// one a download fetches last) goes back to its ".part".
std::optional<QString> withdrawCancelledDownload(const QString& folder)
{
    QString last = LocalLanguageModelFiles::weights.toString();
    try {
        last = languageModelWeightFileNames(folder).constLast();
    } catch (const ModelFolderFileError&) {
    }
    return withdrawCancelledInstallation(folder, last);
}

} // namespace

LocalLanguageModelManager::LocalLanguageModelManager(Settings& settings, std::function<QString()> modelsDirectory,
    HuggingFaceSource source, std::function<qint64()> totalMemory, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_modelsDirectory(std::move(modelsDirectory))
    , m_source(std::move(source))
    , m_totalMemory(std::move(totalMemory))
{
    m_settings.observe(SettingsKeys::localLanguageModelId, this, [this](const auto&, const auto&) { emit changed(); });
}

LocalLanguageModelManager::~LocalLanguageModelManager()
{
    for (const CancellationToken& running : std::as_const(m_activeDownloads))
        running.cancel();
}

QList<LocalLanguageModelId> LocalLanguageModelManager::models() const
{
    QList<LocalLanguageModelId> listed;
    for (LocalLanguageModelId modelId : LocalLanguageModelId::allCases()) {
        if (modelId.isDownloadable() || m_activeImports.contains(modelId)
            || QFileInfo(modelFilesDirectory(modelId)).isDir())
            listed.append(modelId);
    }
    return listed;
}

QString LocalLanguageModelManager::modelFilesDirectory(LocalLanguageModelId modelId) const
{
    return QDir(m_modelsDirectory()).filePath(QStringLiteral("LanguageModels/") + modelId.folderName());
}

bool LocalLanguageModelManager::isInstalled(LocalLanguageModelId modelId) const
{
    return !languageModelFolderProblem(modelFilesDirectory(modelId)).has_value();
}

LocalModelInstallState LocalLanguageModelManager::state(LocalLanguageModelId modelId) const
{
    if (m_activeDownloads.contains(modelId))
        return LocalModelInstallState::downloading(m_progress.value(modelId, 0));
    // While a cancelled run winds down its files may be in place already (it had moved the weights to their name);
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

std::optional<LocalLanguageModelShape> LocalLanguageModelManager::shape(LocalLanguageModelId modelId) const
{
    if (modelId.isDownloadable())
        return modelId.shape();
    return languageModelShape(modelFilesDirectory(modelId));
}

qint64 LocalLanguageModelManager::weightFileBytes(LocalLanguageModelId modelId) const
{
    const QDir folder(modelFilesDirectory(modelId));
    qint64 total = 0;
    try {
        for (const QString& name : languageModelWeightFileNames(folder.path())) {
            if (name != LocalLanguageModelFiles::weightsIndex)
                total += QFileInfo(folder.filePath(name)).size();
        }
    } catch (const ModelFolderFileError&) {
        return 0;
    }
    return total;
}

qint64 LocalLanguageModelManager::sizeBytes(LocalLanguageModelId modelId) const
{
    if (modelId.isDownloadable())
        return modelId.downloadSizeBytes();
    const QDir folder(modelFilesDirectory(modelId));
    qint64 total = 0;
    try {
        for (const QString& name : languageModelFolderFileNames(folder.path()))
            total += QFileInfo(folder.filePath(name)).size();
    } catch (const ModelFolderFileError&) {
        return 0;
    }
    return total;
}

qint64 LocalLanguageModelManager::memoryBytes(LocalLanguageModelId modelId) const
{
    const std::optional<LocalLanguageModelShape> found = shape(modelId);
    return found ? found->memoryBytes() : 0;
}

LocalLanguageModelId LocalLanguageModelManager::chosenModel() const
{
    const std::optional<LocalLanguageModelId> stored
        = LocalLanguageModelId::fromRawValue(m_settings.value(SettingsKeys::localLanguageModelId));
    // The imported slot means nothing without its files; the catalogue's models stay chosen while downloading.
    if (!stored || (!stored->isDownloadable() && !isInstalled(*stored)))
        return defaultModel();
    return *stored;
}

LocalLanguageModelId LocalLanguageModelManager::computersDefault() const
{
    return LocalLanguageModelId::defaultFor(m_totalMemory ? m_totalMemory() : -1);
}

LocalLanguageModelId LocalLanguageModelManager::defaultModel() const
{
    const LocalLanguageModelId preferred = computersDefault();
    if (isInstalled(preferred))
        return preferred;
    // The largest catalogue model on the computer that takes no more than the default would.
    const qint64 room = preferred.shape().memoryBytes();
    std::optional<LocalLanguageModelId> installed;
    for (LocalLanguageModelId modelId : LocalLanguageModelId::allCases()) {
        const qint64 memory = modelId.shape().memoryBytes();
        if (modelId.isDownloadable() && memory <= room && isInstalled(modelId)
            && (!installed || memory > installed->shape().memoryBytes()))
            installed = modelId;
    }
    return installed.value_or(preferred);
}

void LocalLanguageModelManager::choose(LocalLanguageModelId modelId)
{
    if (!modelId.isDownloadable() && !isInstalled(modelId))
        return;
    m_settings.setValue(SettingsKeys::localLanguageModelId, modelId.rawValue());
}

// A plain function: GCC 12 miscompiles lambdas that capture a coroutine's locals.
QCoro::Task<QString> LocalLanguageModelManager::startFetch(LocalLanguageModelId modelId, CancellationToken cancellation)
{
    // Reported on the pool thread; the manager is reached on its own thread only.
    HuggingFaceRepository::ProgressCallback progress
        = latestProgressRelay<LocalLanguageModelManager, HuggingFaceRepository::Progress>(
            this, [modelId](LocalLanguageModelManager& manager, const HuggingFaceRepository::Progress& done) {
                manager.applyProgress(modelId, done.fraction());
            });
    return runInBackground<QString>([source = m_source, repository = modelId.hubRepository(),
                                        folder = modelFilesDirectory(modelId), progress, cancellation] {
        try {
            // A sharded checkpoint's index comes first: the shards to fetch are those it names.
            fetchHuggingFaceFilesHere(
                source, repository,
                [&folder](const QList<HuggingFaceRepositoryFile>& listing) {
                    return LocalLanguageModelFiles::filesToFetch(listing, folder);
                },
                folder, progress, cancellation, &LocalLanguageModelFiles::filesToFetchFirst);
            return QString();
        } catch (...) {
            return describeError(std::current_exception());
        }
    });
}

QCoro::Task<QString> LocalLanguageModelManager::startImport(QString folder, QString destination)
{
    return runInBackground<QString>([folder, destination] {
        if (const std::optional<QString> problem = languageModelContentProblem(folder))
            return *problem;
        // The names were read from the folder's index, which the check above has taken.
        return copyCheckedModelFolder(
            folder, destination, languageModelFolderFileNames(folder), languageModelContentProblem)
            .value_or(QString());
    });
}

QCoro::Task<LocalModelInstallState> LocalLanguageModelManager::download(LocalLanguageModelId modelId)
{
    if (!modelId.isDownloadable())
        co_return state(modelId);
    // A download beside an import would write the same folder: the import's state is the answer.
    if (m_activeDownloads.contains(modelId) || m_cancelledDownloads.contains(modelId)
        || m_activeImports.contains(modelId))
        co_return state(modelId);
    QPointer<LocalLanguageModelManager> self(this);
    const CancellationToken cancellation;
    // A cancelled run takes away only an installation it made itself.
    if (isInstalled(modelId))
        m_installedBeforeDownload.insert(modelId);
    m_activeDownloads.insert(modelId, cancellation);
    m_failures.remove(modelId);
    m_progress.insert(modelId, 0);
    emit changed();

    QCoro::Task<QString> fetching = startFetch(modelId, cancellation);
    QString failure = co_await std::move(fetching);
    if (!self)
        co_return failure.isEmpty() ? LocalModelInstallState::installed() : LocalModelInstallState::failed(failure);
    // However the run ended once stopped, the model is as it was before: a run that had moved the weights to their
    // name before it looked at the cancellation again made an installation the user refused, undone with the
    // weights kept for the next download to resume from their end.
    if (m_cancelledDownloads.remove(modelId)) {
        if (!m_installedBeforeDownload.remove(modelId) && isInstalled(modelId)) {
            if (const std::optional<QString> problem = withdrawCancelledDownload(modelFilesDirectory(modelId)))
                m_failures.insert(modelId, *problem);
        }
        endDownload(modelId);
        co_return state(modelId);
    }
    m_installedBeforeDownload.remove(modelId);
    if (failure.isEmpty() && !isInstalled(modelId))
        failure = QStringLiteral("The model's files are incomplete after the download.");
    if (!failure.isEmpty())
        m_failures.insert(modelId, failure);
    endDownload(modelId);
    co_return state(modelId);
}

void LocalLanguageModelManager::applyProgress(LocalLanguageModelId modelId, double fraction)
{
    if (!m_activeDownloads.contains(modelId))
        return;
    // Complete only once the files are checked and in place.
    const double shown = std::clamp(fraction, 0.0, 0.999);
    const double before = std::exchange(m_progress[modelId], shown);
    // Every screen that hears of a change draws its rows again: it hears only of a whole percent more.
    if (std::floor(before * 100) != std::floor(shown * 100))
        emit changed();
}

void LocalLanguageModelManager::endDownload(LocalLanguageModelId modelId)
{
    m_activeDownloads.remove(modelId);
    m_progress.remove(modelId);
    emit changed();
}

void LocalLanguageModelManager::cancelDownload(LocalLanguageModelId modelId)
{
    const auto running = m_activeDownloads.constFind(modelId);
    if (running == m_activeDownloads.constEnd())
        return;
    running->cancel();
    m_cancelledDownloads.insert(modelId);
    // The row shows the model as not installed while the transfer winds down; the run's end removes the mark.
    endDownload(modelId);
}

void LocalLanguageModelManager::remove(LocalLanguageModelId modelId)
{
    const QString folder = modelFilesDirectory(modelId);
    if (m_activeImports.contains(modelId))
        throw FileSystemError(folder,
            QStringLiteral("%1 is being imported from a folder: delete it once the import has ended.")
                .arg(modelId.displayName()));
    if (m_activeDownloads.contains(modelId) || m_cancelledDownloads.contains(modelId))
        throw FileSystemError(
            folder, QStringLiteral("%1 is downloading: cancel the download first.").arg(modelId.displayName()));
    // Only what lies inside the Models folder is ours to delete.
    if (QFileInfo::exists(folder) && StorageContainment({m_modelsDirectory()}).contains(folder))
        RecordingStemFiles::removeItem(folder);
    m_failures.remove(modelId);
    emit changed();
}

LocalLanguageModelId LocalLanguageModelManager::importTarget(const QString& folder)
{
    if (const std::optional<LocalLanguageModelShape> found = languageModelShape(folder)) {
        for (LocalLanguageModelId modelId : LocalLanguageModelId::allCases()) {
            if (modelId.isDownloadable() && modelId.shape() == *found)
                return modelId;
        }
    }
    return LocalLanguageModelId(LocalLanguageModelId::imported);
}

QCoro::Task<std::optional<QString>> LocalLanguageModelManager::importFromFolder(QString folder)
{
    // The configuration is a small bounded file: reading it here decides which row shows the import.
    const LocalLanguageModelId modelId = importTarget(folder);
    if (m_activeDownloads.contains(modelId) || m_cancelledDownloads.contains(modelId))
        co_return QStringLiteral("%1 is downloading; cancel the download first.").arg(modelId.displayName());
    if (m_activeImports.contains(modelId))
        co_return QStringLiteral("%1 is being imported already.").arg(modelId.displayName());
    QPointer<LocalLanguageModelManager> self(this);
    m_activeImports.insert(modelId);
    emit changed();
    QCoro::Task<QString> copying = startImport(folder, modelFilesDirectory(modelId));
    const QString failure = co_await std::move(copying);
    if (self) {
        m_activeImports.remove(modelId);
        // A refusal leaves the model as it was (its earlier failure too): the reason goes back to the caller.
        if (failure.isEmpty())
            m_failures.remove(modelId);
        emit changed();
    }
    if (!failure.isEmpty())
        co_return failure;
    co_return std::nullopt;
}

} // namespace orvix
