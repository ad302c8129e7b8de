#pragma once

#include "Cancellation.h"
#include "MemoryInfo.h"
#include "local/HuggingFaceRepository.h"
#include "local/LocalModelDownloads.h"
#include "providers/LocalLanguageModel.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

namespace orvix {

class Settings;

// Installs, imports and removes the on-device language models, reports each one's state and progress for the
// Settings rows, and keeps the user's choice (the `localLanguageModelId` setting). Used on the main thread; the
// downloads (whose digests take seconds over the larger weights) and the imports' checks and copies run on the
// thread pool and report back through queued calls, dropped once the manager is gone.
class LocalLanguageModelManager : public QObject {
    Q_OBJECT
public:
    // `modelsDirectory` gives the Models folder; the language models live in its LanguageModels/ folder.
    // `totalMemory` gives the computer's memory in bytes (negative when unknown), which picks the default.
    LocalLanguageModelManager(Settings& settings, std::function<QString()> modelsDirectory,
        HuggingFaceSource source = {}, std::function<qint64()> totalMemory = totalMemoryBytes,
        QObject* parent = nullptr);
    // Cancels the running downloads (their threads end at their next look at the token).
    ~LocalLanguageModelManager() override;

    // The catalogue's models, then the imported one while it is on disk or being imported.
    QList<LocalLanguageModelId> models() const;
    LocalModelInstallState state(LocalLanguageModelId modelId) const;
    // Whether the model's files are in place (by their names and lengths).
    bool isInstalled(LocalLanguageModelId modelId) const;
    // The folder that holds the model's files, which loading reads.
    QString modelFilesDirectory(LocalLanguageModelId modelId) const;
    QString displayName(LocalLanguageModelId modelId) const { return modelId.displayName(); }
    // The model's shape: the catalogue's, or for the imported one what its config.json gives (nothing when
    // none is installed).
    std::optional<LocalLanguageModelShape> shape(LocalLanguageModelId modelId) const;
    // The bytes of the model's weights file on disk; 0 when there is none.
    qint64 weightFileBytes(LocalLanguageModelId modelId) const;
    // What a download fetches, or for the imported one what it occupies on disk.
    qint64 sizeBytes(LocalLanguageModelId modelId) const;
    // Weights in int8 and the cache of LocalLanguageModelShape::memoryContextTokens positions; 0 when unknown.
    qint64 memoryBytes(LocalLanguageModelId modelId) const;

    // The model the setting names; none named, or an imported one that is gone, reads as defaultModel().
    LocalLanguageModelId chosenModel() const;
    // What a user who chose nothing gets: the catalogue's default for this computer's memory; while that is not
    // installed, the largest smaller catalogue model that is (one downloaded before the default changed), so that
    // the rewrites go on working.
    LocalLanguageModelId defaultModel() const;
    // The catalogue's default for this computer's memory, installed or not: the one the lists call the default.
    LocalLanguageModelId computersDefault() const;
    void choose(LocalLanguageModelId modelId);

    // Fetches the model's files from the hub, each checked against its listing; never fails: a failure is the
    // state it returns and keeps until the next download or removal. A model already downloading or being
    // imported is left to that run (its state is the answer).
    QCoro::Task<LocalModelInstallState> download(LocalLanguageModelId modelId);
    // The transfer stops; the model reads as not installed at once, and what arrived is kept for a later
    // download to resume.
    void cancelDownload(LocalLanguageModelId modelId);
    // Deletes the model's files folder; throws FileSystemError when it cannot, and while the model is downloading
    // or being imported (which would write the folder again).
    void remove(LocalLanguageModelId modelId);
    // Installs a checkpoint fetched by hand: one of the catalogue's shape goes in as that model, any other
    // Llama-shaped one as the imported model (in place of an earlier one). The folder's files are checked
    // (languageModelContentProblem), copied and checked again before the model reads as installed. The
    // reason when it is refused, nothing once installed.
    QCoro::Task<std::optional<QString>> importFromFolder(QString folder);
    // The model an import of the folder would install: by its configuration's shape.
    static LocalLanguageModelId importTarget(const QString& folder);

signals:
    // Any model's state, progress or the choice changed.
    void changed();

private:
    // The blocking work on the thread pool: the download's fetch, the import's checks and copy; each gives back
    // the reason it failed, or nothing.
    QCoro::Task<QString> startFetch(LocalLanguageModelId modelId, CancellationToken cancellation);
    static QCoro::Task<QString> startImport(QString folder, QString destination);
    void applyProgress(LocalLanguageModelId modelId, double fraction);
    void endDownload(LocalLanguageModelId modelId);

    Settings& m_settings;
    std::function<QString()> m_modelsDirectory;
    HuggingFaceSource m_source;
    std::function<qint64()> m_totalMemory;
    QHash<LocalLanguageModelId, CancellationToken> m_activeDownloads;
    // Downloads the user stopped, until their run ends.
    QSet<LocalLanguageModelId> m_cancelledDownloads;
    // Running downloads of a model installed when they began: what a cancelled one reads as until its run ends.
    QSet<LocalLanguageModelId> m_installedBeforeDownload;
    QSet<LocalLanguageModelId> m_activeImports;
    QHash<LocalLanguageModelId, QString> m_failures;
    QHash<LocalLanguageModelId, double> m_progress;
};

} // namespace orvix
