#include "WhisperCheckpointFiles.h"

#include "local/ModelFolderFile.h"
#include "local/OnDeviceSpeechToolkit.h"
#include "local/SafeTensorsFile.h"
#include "whisper/WhisperCheckpoint.h"
#include "whisper/WhisperTokenizer.h"

#include <QEventLoop>
#include <QNetworkAccessManager>

#include <exception>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <QCoroTask>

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

QCoro::Task<void> fetchWhisperCheckpointFiles(HuggingFaceRepository& repository, HuggingFaceFileDownloader& downloader,
    QString folder, HuggingFaceRepository::ProgressCallback progress, CancellationToken cancellation)
{
    QCoro::Task<QList<HuggingFaceRepositoryFile>> listing = repository.listFiles(cancellation);
    const QList<HuggingFaceRepositoryFile> listed = co_await std::move(listing);
    const QList<HuggingFaceRepositoryFile> files = WhisperCheckpointFiles::filesToFetch(listed);
    QCoro::Task<void> fetching = repository.download(downloader, files, folder, progress, cancellation);
    co_await std::move(fetching);
}

QCoro::Task<void> watchWhisperFetch(
    QCoro::Task<void> task, QEventLoop& loop, std::exception_ptr& failure, bool& finished)
{
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    finished = true;
    loop.quit();
}

// Runs the task to its end on this thread's own event loop and rethrows what it threw. (QCoro's waitFor never
// returns from a task that throws.)
void runWhisperFetchHere(QCoro::Task<void> task)
{
    QEventLoop loop;
    std::exception_ptr failure;
    bool finished = false;
    QCoro::Task<void> watching = watchWhisperFetch(std::move(task), loop, failure, finished);
    if (!finished)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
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
    for (const QString& name : WhisperCheckpointFiles::all()) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly) && isGitLfsPointer(file.read(64)))
            return QStringLiteral(
                "The folder's %1 is a Git LFS pointer, not the file itself: fetch it with “git lfs pull” in the "
                "folder, or download it from the model's page.")
                .arg(name);
    }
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
    const QString parent = QFileInfo(destination).absolutePath();
    if (!QDir().mkpath(parent))
        throw OnDeviceEngineError(QStringLiteral("Could not create the models folder."));
    // A hidden sibling, so the copy is renamed into place on the same file system.
    const QString staging
        = QDir(parent).filePath(QStringLiteral(".import-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    QDir stagingDir(staging);
    if (!QDir().mkpath(staging))
        throw OnDeviceEngineError(QStringLiteral("Could not create the models folder."));
    const auto fail = [&stagingDir](const QString& message) {
        stagingDir.removeRecursively();
        return OnDeviceEngineError(message);
    };
    const QDir from(source);
    for (const QString& name : WhisperCheckpointFiles::all()) {
        if (!QFileInfo(from.filePath(name)).isFile())
            continue;
        if (!QFile::copy(from.filePath(name), stagingDir.filePath(name)))
            throw fail(QStringLiteral("Could not copy %1 into the models folder.").arg(name));
    }
    // The user's folder may have changed while it was copied (a fetch still writing into it).
    if (const std::optional<QString> problem = whisperCheckpointContentProblem(staging))
        throw fail(*problem);
    if (QFileInfo::exists(destination) && !QDir(destination).removeRecursively())
        throw fail(QStringLiteral("Could not replace the model's earlier files."));
    if (!QDir().rename(staging, destination))
        throw fail(QStringLiteral("Could not put the model's files in place."));
}

} // namespace orvix

namespace orvix {

void downloadWhisperCheckpoint(const WhisperCheckpointSource& source, LocalTranscriptionModelId modelId,
    const QString& folder, const std::function<void(const HuggingFaceRepository::Progress&)>& progress,
    CancellationToken cancellation)
{
    if (!modelId.isWhisper())
        throw OnDeviceEngineError(QStringLiteral("%1 is not a Whisper model.").arg(modelId.displayName()));
    QNetworkAccessManager session;
    HuggingFaceRepository repository(session, source.hubBase, modelId.hubRepository(), QStringLiteral("main"),
        {.requireHttps = source.requireHttps});
    HuggingFaceFileDownloader downloader(
        session, {.requireHttps = source.requireHttps, .transferTimeout = source.transferTimeout});
    try {
        runWhisperFetchHere(fetchWhisperCheckpointFiles(repository, downloader, folder, progress, cancellation));
    } catch (const LocalEmbeddingDownloadError& error) {
        throw OnDeviceEngineError(error.errorDescription());
    }
}

} // namespace orvix
