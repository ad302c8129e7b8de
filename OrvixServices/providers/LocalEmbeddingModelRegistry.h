#pragma once

#include "providers/LocalEmbeddingModel.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace orvix {

// What a downloaded file must be: its SHA-256 (lower-case hex) and length, where known. A model hub names its
// small files by their git blob id instead (SHA-1 of "blob <length>\0" and the content, lower-case hex).
struct LocalEmbeddingArtifactPin {
    std::optional<QString> sha256{};
    std::optional<qint64> size{};
    std::optional<QString> gitBlobSha1{};
    bool operator==(const LocalEmbeddingArtifactPin&) const = default;
};

// One on-device embedding model: where it is published, its files and where they live, and what the
// runtime needs to run it.
struct LocalEmbeddingModelDescriptor {
    LocalEmbeddingModelId id;
    QString displayName;
    QString description;
    QString repositoryID;
    std::optional<QString> revision{};
    QList<QString> supportedLanguages;
    qint64 embeddingDimension = 0;
    qint64 maxSequenceLength = 0;
    LocalEmbeddingPoolingStrategy poolingStrategy;
    LocalEmbeddingRuntimeFormat runtimeFormat;
    bool normalizesEmbeddings = false;
    std::optional<QString> retrievalQueryInstruction{};
    QString licenseIdentifier;
    QList<LocalEmbeddingArtifact> artifacts;
    QString runtimeModelRelativePath;
    qint64 estimatedDownloadSizeBytes = 0;
    std::optional<QString> storageDirectoryOverride{};
    // Per artifact's relative path: what its download must match before it is installed.
    QHash<QString, LocalEmbeddingArtifactPin> artifactPins{};

    // The built-in description of a catalogue model.
    static LocalEmbeddingModelDescriptor builtIn(LocalEmbeddingModelId id);

    // The override, else the embedding-models folder (created when missing) and the repository's non-empty
    // components.
    QString storageDirectory() const;
    QString runtimeModelURL() const;
    bool operator==(const LocalEmbeddingModelDescriptor&) const = default;
};

// The embedding models semantic search can use: the built-in catalogue, or a list given in its place.
class LocalEmbeddingModelRegistry {
public:
    explicit LocalEmbeddingModelRegistry(std::optional<QList<LocalEmbeddingModelDescriptor>> descriptors = std::nullopt)
        : m_descriptorsOverride(std::move(descriptors))
    {
    }

    QList<LocalEmbeddingModelDescriptor> descriptors() const;
    static LocalEmbeddingModelDescriptor defaultDescriptor();
    // The model a stored choice names, and the word to say when it names none this registry knows (the
    // default stands in for it).
    struct Resolution {
        LocalEmbeddingModelId id;
        std::optional<QString> notice{};
    };
    Resolution resolve(const QString& storedChoice) const;
    std::optional<LocalEmbeddingModelDescriptor> descriptor(LocalEmbeddingModelId id) const;
    std::optional<LocalEmbeddingModelDescriptor> descriptor(const QString& rawValue) const;

private:
    std::optional<QList<LocalEmbeddingModelDescriptor>> m_descriptorsOverride;
};

} // namespace orvix
