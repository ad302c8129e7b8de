#include "LocalLanguageModelFiles.h"

#include "llama/LlamaCheckpoint.h"
#include "llama/LlamaTokenizer.h"
#include "local/ModelFolderFile.h"
#include "local/SafeTensorsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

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

// Every tensor the forward pass reads, with the shape it reads it in (names with or without "model.").
std::optional<QString> languageModelTensorProblem(const SafeTensorsFile& file, const LlamaConfig& config)
{
    // A missing tensor is named as the file names the others (the embedding's prefix).
    const bool prefixed = !file.contains(QStringLiteral("embed_tokens.weight"))
        && file.contains(QStringLiteral("model.embed_tokens.weight"));
    const auto name = [&file, prefixed](const QString& bare) {
        const QString withPrefix = QStringLiteral("model.") + bare;
        if (file.contains(bare) || file.contains(withPrefix))
            return file.contains(bare) ? bare : withPrefix;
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
        if (!file.contains(tensorName))
            return QStringLiteral("The folder's model.safetensors has no %1, which its config.json calls for: it "
                                  "belongs to another model.")
                .arg(tensorName);
        const SafeTensorsFile::Tensor& tensor = file.tensor(tensorName);
        if (tensor.dtype == SafeTensorsFile::DType::other)
            return QStringLiteral("The folder's model.safetensors holds %1 as %2; the runtime reads BF16, F16 and "
                                  "F32 weights.")
                .arg(tensorName, tensor.dtypeName);
        try {
            file.requireShape(tensor, shape);
        } catch (const SafeTensorsError& error) {
            return error.errorDescription();
        }
    }
    return std::nullopt;
}

} // namespace

QStringList LocalLanguageModelFiles::all()
{
    return {config.toString(), generationConfig.toString(), tokenizer.toString(), tokenizerConfig.toString(),
        weights.toString()};
}

QList<HuggingFaceRepositoryFile> LocalLanguageModelFiles::filesToFetch(const QList<HuggingFaceRepositoryFile>& listing)
{
    QList<HuggingFaceRepositoryFile> files;
    for (const QString& name : all()) {
        const auto found = std::find_if(listing.begin(), listing.end(),
            [&name](const HuggingFaceRepositoryFile& file) { return file.path == name; });
        if (found == listing.end())
            throw LocalEmbeddingDownloadError(
                QStringLiteral("The model hub's copy of this model has no %1.").arg(name));
        files.append(*found);
    }
    return files;
}

std::optional<QString> languageModelFolderProblem(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("The folder does not exist.");
    for (const QString& name : LocalLanguageModelFiles::all()) {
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
    if (const std::optional<QString> pointer = gitLfsPointerProblem(folder, LocalLanguageModelFiles::all()))
        return pointer;
    try {
        const LlamaConfig config = languageModelConfig(folder);
        const LlamaTokenizer tokenizer = LlamaTokenizer::load(folder);
        if (tokenizer.size() > config.vocabularySize)
            return QStringLiteral("The folder's tokenizer has ids up to %1, past the %2 of its model's vocabulary: "
                                  "it belongs to another model.")
                .arg(tokenizer.size() - 1)
                .arg(config.vocabularySize);
        const SafeTensorsFile weights(dir.filePath(LocalLanguageModelFiles::weights.toString()));
        return languageModelTensorProblem(weights, config);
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
