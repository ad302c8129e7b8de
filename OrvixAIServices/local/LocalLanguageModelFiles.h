#pragma once

#include "local/HuggingFaceRepository.h"
#include "providers/LocalLanguageModel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvix {

// The files of a Llama-shaped checkpoint that the on-device language model reads, relative to its folder: the
// small files, and the weights as one model.safetensors or as shards that model.safetensors.index.json names.
struct LocalLanguageModelFiles {
    static constexpr QStringView config = u"config.json";
    static constexpr QStringView generationConfig = u"generation_config.json";
    static constexpr QStringView tokenizer = u"tokenizer.json";
    static constexpr QStringView tokenizerConfig = u"tokenizer_config.json";
    // The chat template beside the tokenizer's configuration, where a checkpoint keeps it in a file of its own.
    static constexpr QStringView chatTemplate = u"chat_template.jinja";
    static constexpr QStringView weights = u"model.safetensors";
    static constexpr QStringView weightsIndex = u"model.safetensors.index.json";

    // The small files every checkpoint has, in the order a download fetches them.
    static QStringList required();
    // Of a repository's listed files, those a download fetches: the small files (the chat template's when
    // listed), then model.safetensors, or the index and every shard it names, read from `folder`, where the
    // index has arrived first (filesToFetchFirst). Throws LocalEmbeddingDownloadError when the repository lacks
    // one, or the index is unreadable or names a file that is not a plain name the listing holds.
    static QList<HuggingFaceRepositoryFile> filesToFetch(
        const QList<HuggingFaceRepositoryFile>& listing, const QString& folder);
    // What a download fetches before it can pick the rest: a sharded checkpoint's index, where it is listed.
    static QList<HuggingFaceRepositoryFile> filesToFetchFirst(const QList<HuggingFaceRepositoryFile>& listing);
};

// The shards a checkpoint's model.safetensors.index.json names in its weight map, each once, sorted. Throws
// ModelFolderFileError with the reason when the index is no such file, or names one that is not a plain file
// name of the folder ("x.safetensors": no path separator, no "..", nothing absolute).
QStringList languageModelShardNames(const QByteArray& index);
// The weights' files of the checkpoint in `folder`: the index and its shards where the index is there, else
// model.safetensors. Throws ModelFolderFileError when the index is unreadable or refused.
QStringList languageModelWeightFileNames(const QString& folder);
// Every file of the checkpoint in `folder` a copy of it takes: the small files, the chat template's when there,
// and the weights'. Throws ModelFolderFileError as languageModelWeightFileNames does.
QStringList languageModelFolderFileNames(const QString& folder);

// Why the folder does not hold the files a language model needs (by their names and lengths only, and a
// sharded one's index read for the shards' names), or nothing: the check of every look at a model's state.
std::optional<QString> languageModelFolderProblem(const QString& folder);
// Why a folder's checkpoint cannot be run, or nothing: a file missing or a Git LFS pointer, a config.json or
// generation_config.json the runtime refuses (another architecture, a shape it does not run), a tokenizer that
// does not load or has ids past the vocabulary, weights whose header does not fit the file (cut short: every
// shard of a sharded one) or that lack a tensor of the configuration's shape or hold a weight that is not a finite
// number, an index whose tensors are not in the shards it names. It parses the tokenizer and reads the weights
// through without converting them (SmolLM3-3B's 6 GB take seconds), so it is for an import, not for every look
// at a model's state.
std::optional<QString> languageModelContentProblem(const QString& folder);
// The shape a folder's config.json gives; nothing when it gives none the runtime takes.
std::optional<LocalLanguageModelShape> languageModelShape(const QString& folder);

} // namespace orvix
