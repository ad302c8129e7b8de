#include "providers/LocalEmbeddingModelRegistry.h"

#include "providers/LocalModelPaths.h"

#include <QDir>

namespace orvix {

LocalEmbeddingModelDescriptor LocalEmbeddingModelDescriptor::builtIn(LocalEmbeddingModelId id)
{
    LocalEmbeddingModelDescriptor descriptor;
    descriptor.id = id;
    descriptor.displayName = id.displayName();
    descriptor.description = id.modelDescription();
    descriptor.repositoryID = id.repositoryID();
    descriptor.supportedLanguages = id.supportedLanguages();
    descriptor.embeddingDimension = id.embeddingDimension();
    descriptor.maxSequenceLength = id.maxSequenceLength();
    descriptor.poolingStrategy = LocalEmbeddingPoolingStrategy::modelDefined;
    descriptor.runtimeFormat = LocalEmbeddingRuntimeFormat::mlx;
    descriptor.normalizesEmbeddings = true;
    descriptor.retrievalQueryInstruction = id.retrievalQueryInstruction();
    descriptor.licenseIdentifier = id.licenseIdentifier();
    descriptor.artifacts = id.artifacts();
    descriptor.runtimeModelRelativePath = id.runtimeModelRelativePath();
    descriptor.estimatedDownloadSizeBytes = id.estimatedDownloadSizeBytes();
    return descriptor;
}

QString LocalEmbeddingModelDescriptor::storageDirectory() const
{
    if (storageDirectoryOverride)
        return *storageDirectoryOverride;
    QString folder = LocalModelPaths::ensureEmbeddingModelsDirectory();
    for (const QString& component : repositoryID.split(u'/', Qt::SkipEmptyParts))
        folder = QDir(folder).filePath(component);
    return folder;
}

QString LocalEmbeddingModelDescriptor::runtimeModelURL() const
{
    return QDir(storageDirectory()).filePath(runtimeModelRelativePath);
}

QList<LocalEmbeddingModelDescriptor> LocalEmbeddingModelRegistry::descriptors() const
{
    if (m_descriptorsOverride)
        return *m_descriptorsOverride;
    QList<LocalEmbeddingModelDescriptor> all;
    for (LocalEmbeddingModelId id : LocalEmbeddingModelId::allCases())
        all.append(LocalEmbeddingModelDescriptor::builtIn(id));
    return all;
}

LocalEmbeddingModelDescriptor LocalEmbeddingModelRegistry::defaultDescriptor()
{
    return LocalEmbeddingModelDescriptor::builtIn(LocalEmbeddingModelId::bgeSmallEnV15);
}

std::optional<LocalEmbeddingModelDescriptor> LocalEmbeddingModelRegistry::descriptor(LocalEmbeddingModelId id) const
{
    for (const LocalEmbeddingModelDescriptor& descriptor : descriptors()) {
        if (descriptor.id == id)
            return descriptor;
    }
    return std::nullopt;
}

std::optional<LocalEmbeddingModelDescriptor> LocalEmbeddingModelRegistry::descriptor(const QString& rawValue) const
{
    const std::optional<LocalEmbeddingModelId> id = LocalEmbeddingModelId::fromRawValue(rawValue);
    return id ? descriptor(*id) : std::nullopt;
}

} // namespace orvix
