#include "LocalLanguageModelFiles.h"

#include "llama/LlamaCheckpoint.h"
#include "llama/LlamaTokenizer.h"
#include "local/ModelFolderFile.h"
#include "local/SafeTensorsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

namespace orvix {

namespace {

// The folder's configuration as the runtime reads it; throws LlamaModelError with the reason.
LlamaConfig languageModelConfig(const QString& folder)
{
    const QDir dir(folder);
    const auto read = [&dir](QStringView name) {
        try {
            return readModelFolderFile(dir.filePath(name.toString()), maximumModelConfigurationBytes);
        } catch (const ModelFolderFileError& error) {
            throw LlamaModelError(error.errorDescription());
        }
    };
    const std::optional<QByteArray> config = read(LocalLanguageModelFiles::config);
    if (!config)
        throw LlamaModelError(QStringLiteral("The folder has no config.json, which a language model needs."));
    LlamaConfig parsed = LlamaConfig::fromConfig(*config);
    if (const std::optional<QByteArray> generation = read(LocalLanguageModelFiles::generationConfig))
        parsed.applyGenerationConfig(*generation);
    return parsed;
}

LocalLanguageModelShape languageModelShapeOf(const LlamaConfig& config)
{
    return {config.hiddenSize, config.intermediateSize, config.layers, config.attentionHeads, config.keyValueHeads,
        config.vocabularySize, config.tiedEmbeddings};
}

// Whether every weight of a BF16, F16 or F32 tensor is a finite number (its exponent's bits not all set). Four
// 16-bit weights at a time: a lane whose masked bits equal the exponent's is one that is not.
bool languageModelTensorIsFinite(const SafeTensorsFile::Tensor& tensor)
{
    const qint64 count = tensor.elementCount();
    if (tensor.dtype == SafeTensorsFile::DType::f32) {
        for (qint64 i = 0; i < count; ++i) {
            quint32 bits;
            std::memcpy(&bits, tensor.data + i * 4, 4);
            if ((bits & 0x7f800000u) == 0x7f800000u)
                return false;
        }
        return true;
    }
    const quint16 exponent = tensor.dtype == SafeTensorsFile::DType::f16 ? 0x7c00 : 0x7f80;
    const quint64 lanes = quint64(exponent) * 0x0001000100010001ull;
    qint64 i = 0;
    for (; i + 4 <= count; i += 4) {
        quint64 word;
        std::memcpy(&word, tensor.data + i * 2, 8);
        const quint64 differs = (word & lanes) ^ lanes; // a lane of zero is a weight that is not finite
        if (((differs - 0x0001000100010001ull) & ~differs & 0x8000800080008000ull) != 0)
            return false;
    }
    for (; i < count; ++i) {
        quint16 bits;
        std::memcpy(&bits, tensor.data + i * 2, 2);
        if ((bits & exponent) == exponent)
            return false;
    }
    return true;
}

// Finds the file of the checkpoint's weights that holds a tensor; nullptr when none does.
using LanguageModelTensorLookup = std::function<const SafeTensorsFile*(const QString& name)>;

// Every tensor the forward pass reads, with the shape it reads it in (names with or without "model."), in the
// weights `described` names ("model.safetensors has", "shards have").
std::optional<QString> languageModelTensorProblem(
    const LanguageModelTensorLookup& find, const LlamaConfig& config, const QString& described)
{
    // A missing tensor is named as the file names the others (the embedding's prefix).
    const bool prefixed
        = !find(QStringLiteral("embed_tokens.weight")) && find(QStringLiteral("model.embed_tokens.weight"));
    const auto name = [&find, prefixed](const QString& bare) {
        const QString withPrefix = QStringLiteral("model.") + bare;
        if (find(bare))
            return bare;
        if (find(withPrefix))
            return withPrefix;
        return prefixed ? withPrefix : bare;
    };
    const qint64 hidden = config.hiddenSize;
    const qint64 keyValueWidth = qint64(config.keyValueHeads) * config.headDimension;
    const qint64 intermediate = config.intermediateSize;
    QList<std::pair<QString, QList<qint64>>> expected{
        {name(QStringLiteral("embed_tokens.weight")), {config.vocabularySize, hidden}},
        {name(QStringLiteral("norm.weight")), {hidden}},
    };
    for (int i = 0; i < config.layers; ++i) {
        const QString p = QStringLiteral("layers.%1.").arg(i);
        expected.append(
            {{name(p + "input_layernorm.weight"), {hidden}}, {name(p + "post_attention_layernorm.weight"), {hidden}},
                {name(p + "self_attn.q_proj.weight"), {hidden, hidden}},
                {name(p + "self_attn.k_proj.weight"), {keyValueWidth, hidden}},
                {name(p + "self_attn.v_proj.weight"), {keyValueWidth, hidden}},
                {name(p + "self_attn.o_proj.weight"), {hidden, hidden}},
                {name(p + "mlp.gate_proj.weight"), {intermediate, hidden}},
                {name(p + "mlp.up_proj.weight"), {intermediate, hidden}},
                {name(p + "mlp.down_proj.weight"), {hidden, intermediate}}});
    }
    if (!config.tiedEmbeddings)
        expected.append({QStringLiteral("lm_head.weight"), {config.vocabularySize, hidden}});
    for (const auto& [tensorName, shape] : expected) {
        const SafeTensorsFile* const file = find(tensorName);
        if (!file)
            return QStringLiteral("The folder's %1 no %2, which its config.json calls for: it belongs to another "
                                  "model.")
                .arg(described, tensorName);
        const SafeTensorsFile::Tensor& tensor = file->tensor(tensorName);
        if (tensor.dtype == SafeTensorsFile::DType::other)
            return QStringLiteral("The folder's weights hold %1 as %2; the runtime reads BF16, F16 and F32 weights.")
                .arg(tensorName, tensor.dtypeName);
        try {
            file->requireShape(tensor, shape);
        } catch (const SafeTensorsError& error) {
            return error.errorDescription();
        }
        // Read through once, its pages given back after: a damaged weight would load as nothing else does.
        const bool finite = languageModelTensorIsFinite(tensor);
        file->release(tensor);
        if (!finite)
            return QStringLiteral("The folder's weights hold %1 with a weight that is not a finite number: the file "
                                  "is damaged.")
                .arg(tensorName);
    }
    return std::nullopt;
}

// A shard's problem named by the shard: the weights' errors speak of "the model's weights file" and
// model.safetensors.
QString shardProblem(const QString& shard, QString problem)
{
    return QStringLiteral("%1: %2").arg(shard, problem.replace(LocalLanguageModelFiles::weights.toString(), shard));
}

// The weights of a sharded checkpoint: every shard opened (its header checked against the file, so a shard cut
// short or left as a Git LFS pointer says so), each tensor of the index's weight map in the shard it names, then
// the tensors the configuration calls for.
std::optional<QString> shardedLanguageModelWeightsProblem(const QString& folder, const LlamaConfig& config)
{
    const QDir dir(folder);
    const std::optional<QByteArray> index = readModelFolderFile(
        dir.filePath(LocalLanguageModelFiles::weightsIndex.toString()), maximumModelConfigurationBytes);
    if (!index)
        return QStringLiteral("The folder's model.safetensors.index.json cannot be read.");
    std::map<QString, std::unique_ptr<SafeTensorsFile>> shards;
    for (const QString& shard : languageModelShardNames(*index)) {
        try {
            shards.emplace(shard, std::make_unique<SafeTensorsFile>(dir.filePath(shard)));
        } catch (const SafeTensorsError& error) {
            return shardProblem(shard, error.errorDescription());
        }
    }
    QHash<QString, const SafeTensorsFile*> holder;
    const QJsonObject map = QJsonDocument::fromJson(*index).object().value(u"weight_map").toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        const SafeTensorsFile* const file = shards.at(it.value().toString()).get();
        if (!file->contains(it.key()))
            return QStringLiteral("The folder's model.safetensors.index.json puts %1 in %2, which does not hold it.")
                .arg(it.key(), it.value().toString());
        holder.insert(it.key(), file);
    }
    return languageModelTensorProblem(
        [&holder](const QString& name) { return holder.value(name, nullptr); }, config, QStringLiteral("shards have"));
}

} // namespace

QStringList LocalLanguageModelFiles::required()
{
    return {config.toString(), generationConfig.toString(), tokenizer.toString(), tokenizerConfig.toString()};
}

namespace {

const HuggingFaceRepositoryFile* listedFile(const QList<HuggingFaceRepositoryFile>& listing, QStringView name)
{
    const auto found = std::find_if(
        listing.begin(), listing.end(), [name](const HuggingFaceRepositoryFile& file) { return file.path == name; });
    return found == listing.end() ? nullptr : &*found;
}

} // namespace

QList<HuggingFaceRepositoryFile> LocalLanguageModelFiles::filesToFetchFirst(
    const QList<HuggingFaceRepositoryFile>& listing)
{
    if (const HuggingFaceRepositoryFile* index = listedFile(listing, weightsIndex))
        return {*index};
    return {};
}

QList<HuggingFaceRepositoryFile> LocalLanguageModelFiles::filesToFetch(
    const QList<HuggingFaceRepositoryFile>& listing, const QString& folder)
{
    const auto require = [&listing](const QString& name, const QString& missing) {
        const HuggingFaceRepositoryFile* found = listedFile(listing, name);
        if (!found)
            throw LocalEmbeddingDownloadError(missing.arg(name));
        return *found;
    };
    const QString notListed = QStringLiteral("The model hub's copy of this model has no %1.");
    QList<HuggingFaceRepositoryFile> files;
    for (const QString& name : required())
        files.append(require(name, notListed));
    if (const HuggingFaceRepositoryFile* found = listedFile(listing, chatTemplate))
        files.append(*found);
    if (!listedFile(listing, weightsIndex)) {
        files.append(require(weights.toString(), notListed));
        return files;
    }
    // The index arrived first, checked against the listing; the shards are those it names.
    files.append(*listedFile(listing, weightsIndex));
    QStringList shards;
    try {
        const std::optional<QByteArray> index
            = readModelFolderFile(QDir(folder).filePath(weightsIndex.toString()), maximumModelConfigurationBytes);
        if (!index)
            throw ModelFolderFileError(QStringLiteral("The model's model.safetensors.index.json cannot be read."));
        shards = languageModelShardNames(*index);
    } catch (const ModelFolderFileError& error) {
        throw LocalEmbeddingDownloadError(error.errorDescription());
    }
    for (const QString& shard : shards)
        files.append(
            require(shard, QStringLiteral("The model hub's copy of this model has no %1, which its index names.")));
    return files;
}

QStringList languageModelShardNames(const QByteArray& index)
{
    const auto unreadable = [] {
        return ModelFolderFileError(QStringLiteral(
            "The model's model.safetensors.index.json is unreadable: it is not an index of safetensors shards."));
    };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(index, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw unreadable();
    const QJsonObject map = document.object().value(u"weight_map").toObject();
    if (map.isEmpty())
        throw unreadable();
    QSet<QString> names;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!it.value().isString())
            throw unreadable();
        const QString name = it.value().toString();
        // Each is joined to the model's folder: anything but a plain name of a weights file there is refused.
        const bool plain = !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0))
            && name != u"." && name != u".." && !name.startsWith(u'.') && name.endsWith(QStringLiteral(".safetensors"))
            && name != LocalLanguageModelFiles::weights;
        if (!plain)
            throw ModelFolderFileError(
                QStringLiteral("The model's model.safetensors.index.json names “%1” as a shard of its weights, which "
                               "is not a plain file name of a safetensors file beside it: the model is refused.")
                    .arg(name));
        names.insert(name);
    }
    QStringList sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QStringList languageModelWeightFileNames(const QString& folder)
{
    const QString indexPath = QDir(folder).filePath(LocalLanguageModelFiles::weightsIndex.toString());
    if (!QFileInfo(indexPath).isFile())
        return {LocalLanguageModelFiles::weights.toString()};
    const std::optional<QByteArray> index = readModelFolderFile(indexPath, maximumModelConfigurationBytes);
    if (!index)
        throw ModelFolderFileError(QStringLiteral("The folder's model.safetensors.index.json cannot be read."));
    return QStringList{LocalLanguageModelFiles::weightsIndex.toString()} + languageModelShardNames(*index);
}

QStringList languageModelFolderFileNames(const QString& folder)
{
    QStringList names = LocalLanguageModelFiles::required();
    if (QFileInfo(QDir(folder).filePath(LocalLanguageModelFiles::chatTemplate.toString())).isFile())
        names.append(LocalLanguageModelFiles::chatTemplate.toString());
    return names + languageModelWeightFileNames(folder);
}

std::optional<QString> languageModelFolderProblem(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("The folder does not exist.");
    QStringList names;
    try {
        names = LocalLanguageModelFiles::required() + languageModelWeightFileNames(folder);
    } catch (const ModelFolderFileError& error) {
        return error.errorDescription();
    }
    for (const QString& name : std::as_const(names)) {
        const QFileInfo file(QDir(folder).filePath(name));
        if (!file.isFile() || file.size() == 0)
            return QStringLiteral("The folder has no %1, which a language model needs.").arg(name);
    }
    return std::nullopt;
}

std::optional<QString> languageModelContentProblem(const QString& folder)
{
    if (const std::optional<QString> problem = languageModelFolderProblem(folder))
        return problem;
    const QDir dir(folder);
    try {
        const QStringList names = languageModelFolderFileNames(folder);
        if (const std::optional<QString> pointer = gitLfsPointerProblem(folder, names))
            return pointer;
        const LlamaConfig config = languageModelConfig(folder);
        const LlamaTokenizer tokenizer = LlamaTokenizer::load(folder);
        if (tokenizer.size() > config.vocabularySize)
            return QStringLiteral("The folder's tokenizer has ids up to %1, past the %2 of its model's vocabulary: "
                                  "it belongs to another model.")
                .arg(tokenizer.size() - 1)
                .arg(config.vocabularySize);
        if (names.contains(LocalLanguageModelFiles::weightsIndex.toString()))
            return shardedLanguageModelWeightsProblem(folder, config);
        const SafeTensorsFile weights(dir.filePath(LocalLanguageModelFiles::weights.toString()));
        return languageModelTensorProblem(
            [&weights](const QString& name) { return weights.contains(name) ? &weights : nullptr; }, config,
            QStringLiteral("model.safetensors has"));
    } catch (const Error& error) {
        return error.errorDescription();
    }
}

std::optional<LocalLanguageModelShape> languageModelShape(const QString& folder)
{
    try {
        return languageModelShapeOf(languageModelConfig(folder));
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace orvix
