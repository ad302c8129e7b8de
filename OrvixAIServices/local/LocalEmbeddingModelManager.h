#pragma once

#include "local/HuggingFaceFileDownloader.h"
#include "local/LocalModelDownloads.h"
#include "providers/LocalEmbeddingModelRegistry.h"

#include <qcoro/qcorotask.h>

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <memory>

namespace orvix {

// Installs the embedding models' files from the model hub into each model's folder and reports whether
// a model is installed, downloading or failed. Used on the thread that owns it; concurrent installs of
// one model share one run.
class LocalEmbeddingModelManager : public QObject {
    Q_OBJECT
public:
    // `hubBase` is the model hub's address ("https://" and its host); tests give a loopback server.
    LocalEmbeddingModelManager(LocalEmbeddingModelRegistry registry, LocalEmbeddingModelDownloading& downloader,
        QUrl hubBase, QObject* parent = nullptr);

    static QUrl defaultHubBase() { return QUrl(QStringLiteral("https://huggingface.co")); }
    static QString missingDescriptorDescription(LocalEmbeddingModelId modelId);

    LocalModelInstallState state(LocalEmbeddingModelId modelId) const;
    // Never fails: a failure comes back as its state and stays until the next install or removal.
    QCoro::Task<LocalModelInstallState> download(LocalEmbeddingModelId modelId);
    // Deletes the model's folder; throws FileSystemError.
    void remove(LocalEmbeddingModelId modelId);
    // Every required file is in place (and of its pinned length, where one is pinned).
    bool isInstalled(LocalEmbeddingModelId modelId) const;
    bool isPresentOnDisk(LocalEmbeddingModelId modelId) const;
    // The last install failed because the model hub refused a file (it does not serve the model).
    bool isRefusedByHub(LocalEmbeddingModelId modelId) const { return m_refusedByHub.contains(modelId); }
    QString modelDirectory(LocalEmbeddingModelId modelId) const;
    std::optional<QString> runtimeModelURL(LocalEmbeddingModelId modelId) const;
    int expectedDownloadSizeMegabytes(LocalEmbeddingModelId modelId) const;

    struct DownloadRequest {
        QUrl remoteURL;
        QString localPath;
        LocalEmbeddingArtifactPin pin;
        bool operator==(const DownloadRequest&) const = default;
    };
    // One per artifact, required or not, in the descriptor's order.
    QList<DownloadRequest> makeDownloadRequests(const LocalEmbeddingModelDescriptor& descriptor) const;

signals:
    void stateChanged(orvix::LocalEmbeddingModelId modelId);

private:
    QCoro::Task<LocalModelInstallState> install(LocalEmbeddingModelId modelId, QList<DownloadRequest> requests);

    LocalEmbeddingModelRegistry m_registry;
    LocalEmbeddingModelDownloading& m_downloader;
    QUrl m_hubBase;
    QHash<LocalEmbeddingModelId, QFuture<LocalModelInstallState>> m_installTasks;
    QSet<LocalEmbeddingModelId> m_activeDownloads;
    QHash<LocalEmbeddingModelId, QString> m_failures;
    QSet<LocalEmbeddingModelId> m_refusedByHub;
    QHash<LocalEmbeddingModelId, double> m_downloadProgress;
};

} // namespace orvix
