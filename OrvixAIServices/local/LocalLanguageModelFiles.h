#pragma once

#include "local/HuggingFaceRepository.h"
#include "providers/LocalLanguageModel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvix {

// The files of a Llama-shaped checkpoint that the on-device language model reads, relative to its folder.
struct LocalLanguageModelFiles {
    static constexpr QStringView config = u"config.json";
    static constexpr QStringView generationConfig = u"generation_config.json";
    static constexpr QStringView tokenizer = u"tokenizer.json";
    static constexpr QStringView tokenizerConfig = u"tokenizer_config.json";
    static constexpr QStringView weights = u"model.safetensors";

    // Every one, in the order a download fetches them (the weights last).
    static QStringList all();
    // Of a repository's listed files, those a download fetches; throws LocalEmbeddingDownloadError when the
    // repository lacks one.
    static QList<HuggingFaceRepositoryFile> filesToFetch(const QList<HuggingFaceRepositoryFile>& listing);
};

// Why the folder does not hold the files a language model needs (by their names and lengths only), or nothing:
// the check of every look at a model's state.
std::optional<QString> languageModelFolderProblem(const QString& folder);
// Why a folder's checkpoint cannot be run, or nothing: a file missing or a Git LFS pointer, a config.json or
// generation_config.json the runtime refuses (another architecture, a shape it does not run), a tokenizer that
// does not load or has ids past the vocabulary, weights whose header does not fit the file (cut short) or that
// lack a tensor of the configuration's shape. It parses the tokenizer and maps the weights without converting
// them, so it is for an import, not for every look at a model's state.
std::optional<QString> languageModelContentProblem(const QString& folder);
// The shape a folder's config.json gives; nothing when it gives none the runtime takes.
std::optional<LocalLanguageModelShape> languageModelShape(const QString& folder);

} // namespace orvix
