#include "WhisperCheckpointFiles.h"

#include "local/ModelFolderFile.h"
#include "local/OnDeviceSpeechToolkit.h"
#include "local/SafeTensorsFile.h"
#include "whisper/WhisperCheckpoint.h"
#include "whisper/WhisperTokenizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace orvix {

namespace {

// The dimensions that tell the catalogue's checkpoints apart.
struct WhisperShape {
    LocalTranscriptionModelId::Value model;
    int width; // d_model
    int encoderLayers;
    int vocabularySize; // 51864 for the English-only checkpoints, 51865 for the multilingual ones
};
constexpr WhisperShape whisperShapes[] = {
    {LocalTranscriptionModelId::whisperTinyEnglish, 384, 4, 51864},
    {LocalTranscriptionModelId::whisperBaseEnglish, 512, 6, 51864},
    {LocalTranscriptionModelId::whisperTiny, 384, 4, 51865},
    {LocalTranscriptionModelId::whisperBase, 512, 6, 51865},
    {LocalTranscriptionModelId::whisperSmall, 768, 12, 51865},
};

bool isNonEmptyFile(const QDir& dir, QStringView name)
{
    const QFileInfo info(dir.filePath(name.toString()));
    return info.isFile() && info.size() > 0;
}

std::optional<QJsonObject> readWhisperConfig(const QString& folder)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = readModelFolderFile(
            QDir(folder).filePath(WhisperCheckpointFiles::config.toString()), maximumModelConfigurationBytes);
    } catch (const ModelFolderFileError&) {
        return std::nullopt;
    }
    if (!bytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

QStringList WhisperCheckpointFiles::all()
{
    return {config.toString(), generationConfig.toString(), tokenizer.toString(), vocabulary.toString(),
        merges.toString(), addedTokens.toString(), weights.toString()};
}

QList<HuggingFaceRepositoryFile> WhisperCheckpointFiles::filesToFetch(const QList<HuggingFaceRepositoryFile>& listing)
{
    const auto find = [&listing](QStringView name) -> const HuggingFaceRepositoryFile* {
        for (const HuggingFaceRepositoryFile& file : listing) {
            if (file.path == name)
                return &file;
        }
        return nullptr;
    };
    const auto missing = [](QStringView name) {
        return LocalEmbeddingDownloadError(
            QStringLiteral("The model hub's copy of this model has no %1.").arg(name.toString()));
    };
    QList<QStringView> names{config, generationConfig};
    if (find(tokenizer))
        names.append(tokenizer);
    else
        names << vocabulary << merges;
    if (find(addedTokens))
        names.append(addedTokens);
    names.append(weights);
    QList<HuggingFaceRepositoryFile> files;
    for (QStringView name : names) {
        const HuggingFaceRepositoryFile* file = find(name);
        if (!file)
            throw missing(name);
        files.append(*file);
    }
    return files;
}

std::optional<QString> whisperCheckpointFolderProblem(const QString& folder)
{
    const QDir dir(folder);
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("The folder does not exist.");
    for (const QString& name : WhisperCheckpointFiles::required()) {
        if (!isNonEmptyFile(dir, name))
            return QStringLiteral("The folder has no %1, which a Whisper model needs.").arg(name);
    }
    const bool tokenizer = isNonEmptyFile(dir, WhisperCheckpointFiles::tokenizer)
        || (isNonEmptyFile(dir, WhisperCheckpointFiles::vocabulary)
            && isNonEmptyFile(dir, WhisperCheckpointFiles::merges));
    if (!tokenizer)
        return QStringLiteral(
            "The folder has no tokenizer.json (nor vocab.json with merges.txt), which a Whisper model "
            "needs.");
    const std::optional<QJsonObject> configuration = readWhisperConfig(folder);
    if (!configuration || configuration->value(u"model_type").toString() != u"whisper")
        return QStringLiteral("The folder's config.json is not a Whisper model's.");
    return std::nullopt;
}

bool isWhisperCheckpointFolder(const QString& folder)
{
    return !whisperCheckpointFolderProblem(folder).has_value();
}

std::optional<QString> whisperCheckpointContentProblem(const QString& folder)
{
    const QDir dir(folder);
    if (const std::optional<QString> pointer = gitLfsPointerProblem(folder, WhisperCheckpointFiles::all()))
        return pointer;
    try {
        const SafeTensorsFile weights(dir.filePath(WhisperCheckpointFiles::weights.toString()));
        Q_UNUSED(weights);
    } catch (const SafeTensorsError& error) {
        return error.errorDescription();
    }
    int tokens = 0;
    try {
        tokens = WhisperTokenizer::load(folder).size();
    } catch (const WhisperModelError& error) {
        return QStringLiteral("The folder's tokenizer cannot be used: %1").arg(error.errorDescription());
    }
    const std::optional<QJsonObject> configuration = readWhisperConfig(folder);
    const int vocabulary = configuration ? configuration->value(u"vocab_size").toInt() : 0;
    if (tokens > vocabulary)
        return QStringLiteral("The folder's tokenizer has %1 tokens, more than the %2 of its model: it belongs to "
                              "another model.")
            .arg(tokens)
            .arg(vocabulary);
    return std::nullopt;
}

std::optional<QString> whisperCheckpointMismatch(const QString& folder, LocalTranscriptionModelId modelId)
{
    const std::optional<QJsonObject> configuration = readWhisperConfig(folder);
    if (!configuration)
        return QStringLiteral("The folder's config.json is not a Whisper model's.");
    const int width = configuration->value(u"d_model").toInt();
    const int layers = configuration->value(u"encoder_layers").toInt();
    const int vocabulary = configuration->value(u"vocab_size").toInt();
    for (const WhisperShape& shape : whisperShapes) {
        if (shape.model != modelId.value())
            continue;
        if (shape.width == width && shape.encoderLayers == layers && shape.vocabularySize == vocabulary)
            return std::nullopt;
        for (const WhisperShape& other : whisperShapes) {
            if (other.width == width && other.encoderLayers == layers && other.vocabularySize == vocabulary)
                return QStringLiteral("The folder holds %1, not %2.")
                    .arg(LocalTranscriptionModelId(other.model).displayName(), modelId.displayName());
        }
        return QStringLiteral("The folder holds a Whisper model of another size than %1.").arg(modelId.displayName());
    }
    return QStringLiteral("%1 is not a Whisper model.").arg(modelId.displayName());
}

void importWhisperCheckpointFolder(const QString& source, const QString& destination, LocalTranscriptionModelId modelId)
{
    if (const std::optional<QString> problem = whisperCheckpointFolderProblem(source))
        throw OnDeviceEngineError(*problem);
    if (const std::optional<QString> mismatch = whisperCheckpointMismatch(source, modelId))
        throw OnDeviceEngineError(*mismatch);
    if (const std::optional<QString> problem = whisperCheckpointContentProblem(source))
        throw OnDeviceEngineError(*problem);
    if (const std::optional<QString> failure
        = copyCheckedModelFolder(source, destination, WhisperCheckpointFiles::all(), whisperCheckpointContentProblem))
        throw OnDeviceEngineError(*failure);
}

} // namespace orvix

namespace orvix {

void downloadWhisperCheckpoint(const WhisperCheckpointSource& source, LocalTranscriptionModelId modelId,
    const QString& folder, const std::function<void(const HuggingFaceRepository::Progress&)>& progress,
    CancellationToken cancellation)
{
    if (!modelId.isWhisper())
        throw OnDeviceEngineError(QStringLiteral("%1 is not a Whisper model.").arg(modelId.displayName()));
    try {
        fetchHuggingFaceFilesHere(
            source, modelId.hubRepository(), &WhisperCheckpointFiles::filesToFetch, folder, progress, cancellation);
    } catch (const LocalEmbeddingDownloadError& error) {
        throw OnDeviceEngineError(error.errorDescription());
    }
}

} // namespace orvix
