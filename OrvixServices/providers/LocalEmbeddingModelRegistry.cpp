/*
 * Describes the embedding models that can run locally, finds them by id or stored name, and works
 * out where their files lie on disk. Descriptors are assembled on demand from the properties of a
 * LocalEmbeddingModelId plus the table of expected file hashes and sizes. The registry's lookups
 * all go through descriptors(), so an override list replaces the built-in models for each of them.
 * Only the default model is taken from the built-in data directly, which gives resolve an answer
 * for any stored text.
 */
#include "providers/LocalEmbeddingModelRegistry.h"

#include "providers/LocalModelPaths.h"

#include <QDir>

namespace orvix {

namespace {

// One row per file, tagged with its model so that several models can share one flat table. The
// views point at string literals, which live as long as the program, and builtIn copies them into
// QStrings.
struct EmbeddingFilePin {
    LocalEmbeddingModelId::Value model;
    QStringView relativePath;
    QStringView sha256;
    qint64 size;
};

// Each file as the model hub lists it in the repository's tree (its length, and the SHA-256 of the LFS
// object, or of the file whose git blob id the listing gives): a download that differs is refused.
constexpr EmbeddingFilePin kEmbeddingFilePins[] = {
    {LocalEmbeddingModelId::multiQaMiniLmL6CosV1, u"config.json",
        u"953f9c0d463486b10a6871cc2fd59f223b2c70184f49815e7efbcab5d8908b41", 612},
    {LocalEmbeddingModelId::multiQaMiniLmL6CosV1, u"config_sentence_transformers.json",
        u"061ca9d39661d6c6d6de5ba27f79a1cd5770ea247f8d46412a68a498dc5ac9f3", 116},
    {LocalEmbeddingModelId::multiQaMiniLmL6CosV1, u"tokenizer.json",
        u"7fa9272f7ef1ebd1666bb3bfd9d4707660ff0076ca9d1671cd9a9c6e18e03331", 466247},
    {LocalEmbeddingModelId::multiQaMiniLmL6CosV1, u"tokenizer_config.json",
        u"857c5db35e9664bd0ea1db3a5ee62c0ce86d79e3ec85861ca1680bd7aaff12f8", 383},
    {LocalEmbeddingModelId::multiQaMiniLmL6CosV1, u"special_tokens_map.json",
        u"303df45a03609e4ead04bc3dc1536d0ab19b5358db685b6f3da123d05ec200e3", 112},
    {LocalEmbeddingModelId::multiQaMiniLmL6CosV1, u"vocab.txt",
        u"07eced375cec144d27c900241f3e339478dec958f92fddbc551f295c992038a3", 231508},
    {LocalEmbeddingModelId::multiQaMiniLmL6CosV1, u"modules.json",
        u"84e40c8e006c9b1d6c122e02cba9b02458120b5fb0c87b746c41e0207cf642cf", 349},
    {LocalEmbeddingModelId::multiQaMiniLmL6CosV1, u"sentence_bert_config.json",
        u"ec8e29d6dcb61b611b7d3fdd2982c4524e6ad985959fa7194eacfb655a8d0d51", 53},
    {LocalEmbeddingModelId::multiQaMiniLmL6CosV1, u"1_Pooling/config.json",
        u"4be450dde3b0273bb9787637cfbd28fe04a7ba6ab9d36ac48e92b11e350ffc23", 190},
    {LocalEmbeddingModelId::multiQaMiniLmL6CosV1, u"model.safetensors",
        u"7bec4fd9eba43073d5c5dcf1b79b0a3397608fa063e6f626d6f8fd70a81f2d8c", 90868376},
};

} // namespace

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
    // Pooling, runtime format and normalisation are the same for every built-in model; the other
    // properties come from the id. A model that differs in one of these needs it set per id.
    descriptor.poolingStrategy = LocalEmbeddingPoolingStrategy::modelDefined;
    descriptor.runtimeFormat = LocalEmbeddingRuntimeFormat::mlx;
    descriptor.normalizesEmbeddings = true;
    descriptor.retrievalQueryInstruction = id.retrievalQueryInstruction();
    descriptor.licenseIdentifier = id.licenseIdentifier();
    descriptor.artifacts = id.artifacts();
    descriptor.runtimeModelRelativePath = id.runtimeModelRelativePath();
    descriptor.estimatedDownloadSizeBytes = id.estimatedDownloadSizeBytes();
    // Pins are keyed by the file's path within the repository, so the paths in the table have to
    // be written the same way as those used to look them up. A model without rows ends up with no
    // pins.
    for (const EmbeddingFilePin& pin : kEmbeddingFilePins) {
        if (pin.model == id.value())
            descriptor.artifactPins.insert(pin.relativePath.toString(), {pin.sha256.toString(), pin.size});
    }
    return descriptor;
}

QString LocalEmbeddingModelDescriptor::storageDirectory() const
{
    // The override is returned as it is, without the repository's subfolders and without asking
    // for the shared models directory.
    if (storageDirectoryOverride)
        return *storageDirectoryOverride;
    QString folder = LocalModelPaths::ensureEmbeddingModelsDirectory();
    // Each part of the repository id becomes one folder level: "owner/name" ends in "owner/name"
    // below the models directory, and so does "owner//name" because empty parts are skipped.
    // filePath only joins text and does not create these folders.
    for (const QString& component : repositoryID.split(u'/', Qt::SkipEmptyParts))
        folder = QDir(folder).filePath(component);
    return folder;
}

QString LocalEmbeddingModelDescriptor::runtimeModelURL() const
{
    // Gives a plain file path, not a URL with a scheme. It follows storageDirectory, so an
    // override there moves this path too.
    return QDir(storageDirectory()).filePath(runtimeModelRelativePath);
}

QList<LocalEmbeddingModelDescriptor> LocalEmbeddingModelRegistry::descriptors() const
{
    // Tests whether an override is set, not whether it has entries: an empty override list means
    // no models at all.
    if (m_descriptorsOverride)
        return *m_descriptorsOverride;
    QList<LocalEmbeddingModelDescriptor> all;
    for (LocalEmbeddingModelId id : LocalEmbeddingModelId::allCases())
        all.append(LocalEmbeddingModelDescriptor::builtIn(id));
    return all;
}

LocalEmbeddingModelDescriptor LocalEmbeddingModelRegistry::defaultDescriptor()
{
    // Tuned for questions against passages, which is what a search of one's transcripts asks.
    return LocalEmbeddingModelDescriptor::builtIn(LocalEmbeddingModelId::multiQaMiniLmL6CosV1);
}

LocalEmbeddingModelRegistry::Resolution LocalEmbeddingModelRegistry::resolve(const QString& storedChoice) const
{
    // A known choice returns its id without a message. A valid id that an override list leaves out
    // counts as unknown and takes the fallback below.
    if (const std::optional<LocalEmbeddingModelDescriptor> chosen = descriptor(storedChoice))
        return {chosen->id};
    const LocalEmbeddingModelId fallback = defaultDescriptor().id;
    // Both texts go into one arg call, which fills the places in a single pass. With two chained
    // calls, a stored choice containing "%2" would have that part replaced as well.
    return {fallback,
        QStringLiteral("The embedding model \"%1\" is not one Orvix knows; semantic search uses %2 instead.")
            .arg(storedChoice, fallback.rawValue())};
}

std::optional<LocalEmbeddingModelDescriptor> LocalEmbeddingModelRegistry::descriptor(LocalEmbeddingModelId id) const
{
    // A linear search in list order, so if an override holds the same id twice, the first entry
    // wins.
    for (const LocalEmbeddingModelDescriptor& descriptor : descriptors()) {
        if (descriptor.id == id)
            return descriptor;
    }
    return std::nullopt;
}

std::optional<LocalEmbeddingModelDescriptor> LocalEmbeddingModelRegistry::descriptor(const QString& rawValue) const
{
    // Two things can give nullopt: the text names no known id, or the id is not in the current
    // list.
    const std::optional<LocalEmbeddingModelId> id = LocalEmbeddingModelId::fromRawValue(rawValue);
    return id ? descriptor(*id) : std::nullopt;
}

} // namespace orvix
