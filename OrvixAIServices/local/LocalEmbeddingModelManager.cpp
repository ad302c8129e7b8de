#include "LocalEmbeddingModelManager.h"

#include "capture/RecordingStemFiles.h"
#include "providers/LocalModelPaths.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>

#include <algorithm>
#include <cmath>

namespace orvix {

LocalEmbeddingModelManager::LocalEmbeddingModelManager(
    LocalEmbeddingModelRegistry registry, LocalEmbeddingModelDownloading& downloader, QUrl hubBase, QObject* parent)
    : QObject(parent)
    , m_registry(std::move(registry))
    , m_downloader(downloader)
    , m_hubBase(std::move(hubBase))
{
}

QString LocalEmbeddingModelManager::missingDescriptorDescription(LocalEmbeddingModelId modelId)
{
    return QStringLiteral("No embedding model descriptor exists for %1.").arg(modelId.rawValue());
}

LocalModelInstallState LocalEmbeddingModelManager::state(LocalEmbeddingModelId modelId) const
{
    if (m_activeDownloads.contains(modelId))
        return LocalModelInstallState::downloading(m_downloadProgress.value(modelId, 0));
    if (const auto failure = m_failures.constFind(modelId); failure != m_failures.constEnd())
        return LocalModelInstallState::failed(*failure);
    return isInstalled(modelId) ? LocalModelInstallState::installed() : LocalModelInstallState::notInstalled();
}

bool LocalEmbeddingModelManager::isInstalled(LocalEmbeddingModelId modelId) const
{
    const std::optional<LocalEmbeddingModelDescriptor> descriptor = m_registry.descriptor(modelId);
    if (!descriptor)
        return false;
    const QDir folder(descriptor->storageDirectory());
    for (const LocalEmbeddingArtifact& artifact : descriptor->artifacts) {
        if (!artifact.required)
            continue;
        const QFileInfo file(folder.filePath(artifact.relativePath));
        if (!file.exists())
            return false;
        const LocalEmbeddingArtifactPin pin = descriptor->artifactPins.value(artifact.relativePath);
        if (pin.size && file.size() != *pin.size)
            return false;
    }
    return true;
}

bool LocalEmbeddingModelManager::isPresentOnDisk(LocalEmbeddingModelId modelId) const
{
    const std::optional<LocalEmbeddingModelDescriptor> descriptor = m_registry.descriptor(modelId);
    return descriptor && QFileInfo::exists(descriptor->storageDirectory());
}

QString LocalEmbeddingModelManager::modelDirectory(LocalEmbeddingModelId modelId) const
{
    const std::optional<LocalEmbeddingModelDescriptor> descriptor = m_registry.descriptor(modelId);
    return descriptor ? descriptor->storageDirectory() : LocalModelPaths::ensureEmbeddingModelsDirectory();
}

std::optional<QString> LocalEmbeddingModelManager::runtimeModelURL(LocalEmbeddingModelId modelId) const
{
    const std::optional<LocalEmbeddingModelDescriptor> descriptor = m_registry.descriptor(modelId);
    return descriptor ? std::optional(descriptor->runtimeModelURL()) : std::nullopt;
}

int LocalEmbeddingModelManager::expectedDownloadSizeMegabytes(LocalEmbeddingModelId modelId) const
{
    const std::optional<LocalEmbeddingModelDescriptor> descriptor = m_registry.descriptor(modelId);
    return descriptor ? int(std::llround(double(descriptor->estimatedDownloadSizeBytes) / 1'000'000.0)) : 0;
}

QList<LocalEmbeddingModelManager::DownloadRequest> LocalEmbeddingModelManager::makeDownloadRequests(
    const LocalEmbeddingModelDescriptor& descriptor) const
{
    QList<DownloadRequest> requests;
    const QDir folder(descriptor.storageDirectory());
    const QString revision = descriptor.revision.value_or(QStringLiteral("main"));
    for (const LocalEmbeddingArtifact& artifact : descriptor.artifacts) {
        QUrl remote = m_hubBase;
        const QByteArray repository = QUrl::toPercentEncoding(descriptor.repositoryID, "/");
        const QByteArray path = QUrl::toPercentEncoding(artifact.relativePath, "/");
        remote.setPath(QStringLiteral("/%1/resolve/%2/%3")
                           .arg(QString::fromLatin1(repository), revision, QString::fromLatin1(path)),
            QUrl::TolerantMode);
        remote.setQuery(QStringLiteral("download=1"));
        requests.append(
            {remote, folder.filePath(artifact.relativePath), descriptor.artifactPins.value(artifact.relativePath)});
    }
    return requests;
}

QCoro::Task<LocalModelInstallState> LocalEmbeddingModelManager::download(LocalEmbeddingModelId modelId)
{
    const std::optional<LocalEmbeddingModelDescriptor> descriptor = m_registry.descriptor(modelId);
    if (!descriptor)
        co_return LocalModelInstallState::failed(missingDescriptorDescription(modelId));
    if (isInstalled(modelId)) {
        m_failures.remove(modelId);
        m_downloadProgress.remove(modelId);
        m_activeDownloads.remove(modelId);
        co_return LocalModelInstallState::installed();
    }
    if (const auto running = m_installTasks.constFind(modelId); running != m_installTasks.constEnd()) {
        QFuture<LocalModelInstallState> shared = *running;
        const LocalModelInstallState result = co_await shared;
        co_return result;
    }
    m_activeDownloads.insert(modelId);
    m_failures.remove(modelId);
    m_refusedByHub.remove(modelId);
    m_downloadProgress.insert(modelId, 0);
    emit stateChanged(modelId);

    auto promise = std::make_shared<QPromise<LocalModelInstallState>>();
    promise->start();
    m_installTasks.insert(modelId, promise->future());
    QPointer<LocalEmbeddingModelManager> self(this);
    QCoro::Task<LocalModelInstallState> installing = install(modelId, makeDownloadRequests(*descriptor));
    const LocalModelInstallState result = co_await std::move(installing);
    promise->addResult(result);
    promise->finish();
    if (!self)
        co_return result;
    m_installTasks.remove(modelId);
    m_downloadProgress.remove(modelId);
    m_activeDownloads.remove(modelId);
    if (result.kind == LocalModelInstallState::Kind::failed)
        m_failures.insert(modelId, result.message);
    else
        m_failures.remove(modelId);
    emit stateChanged(modelId);
    co_return result;
}

QCoro::Task<LocalModelInstallState> LocalEmbeddingModelManager::install(
    LocalEmbeddingModelId modelId, QList<DownloadRequest> requests)
{
    // Progress counts bytes: the weights are nearly all of a model, its small files next to nothing. A file
    // without a pinned length counts as one byte.
    QList<double> sizes;
    double total = 0;
    for (const DownloadRequest& request : requests) {
        sizes.append(double(std::max<qint64>(1, request.pin.size.value_or(1))));
        total += sizes.last();
    }
    QPointer<LocalEmbeddingModelManager> self(this);
    double before = 0;
    for (qsizetype index = 0; index < requests.size(); ++index) {
        const DownloadRequest request = requests[index];
        const double size = sizes[index];
        LocalEmbeddingModelDownloading::Progress progress = [self, modelId, before, size, total](double fraction) {
            if (!self || !self->m_activeDownloads.contains(modelId))
                return;
            self->m_downloadProgress.insert(modelId, std::clamp((before + fraction * size) / total, 0.0, 0.999));
            emit self->stateChanged(modelId);
        };
        before += size;
        try {
            QCoro::Task<void> fetching
                = m_downloader.download(request.remoteURL, request.localPath, request.pin, progress);
            co_await std::move(fetching);
        } catch (const LocalEmbeddingDownloadError& error) {
            if (error.isRefusal() && self)
                self->m_refusedByHub.insert(modelId);
            co_return LocalModelInstallState::failed(error.errorDescription());
        } catch (const Error& error) {
            co_return LocalModelInstallState::failed(error.errorDescription());
        } catch (const std::exception& error) {
            co_return LocalModelInstallState::failed(QString::fromUtf8(error.what()));
        }
        if (!self)
            co_return LocalModelInstallState::failed(QStringLiteral("The installation was abandoned."));
    }
    co_return LocalModelInstallState::installed();
}

void LocalEmbeddingModelManager::remove(LocalEmbeddingModelId modelId)
{
    const std::optional<LocalEmbeddingModelDescriptor> descriptor = m_registry.descriptor(modelId);
    if (!descriptor)
        return;
    const QString folder = descriptor->storageDirectory();
    // A folder given in the descriptor's place is the caller's; the standard ones lie in the embeddings folder.
    const bool ours = descriptor->storageDirectoryOverride
        || StorageContainment({LocalModelPaths::embeddingModelsDirectory()}).contains(folder);
    if (QFileInfo::exists(folder) && ours)
        RecordingStemFiles::removeItem(folder);
    m_failures.remove(modelId);
    m_refusedByHub.remove(modelId);
    m_downloadProgress.remove(modelId);
    m_activeDownloads.remove(modelId);
    emit stateChanged(modelId);
}

} // namespace orvix
