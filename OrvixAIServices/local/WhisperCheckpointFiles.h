#pragma once

#include "local/HuggingFaceRepository.h"
#include "providers/LocalTranscriptionModelId.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvix {

// The files of a model-hub Whisper checkpoint that this system's Whisper engine reads, relative to the model's
// folder: the dimensions, the decoding settings, the tokenizer (tokenizer.json, or vocab.json with merges.txt),
// the added tokens when the checkpoint has them, and the weights.
struct WhisperCheckpointFiles {
    static constexpr QStringView config = u"config.json";
    static constexpr QStringView generationConfig = u"generation_config.json";
    static constexpr QStringView tokenizer = u"tokenizer.json";
    static constexpr QStringView vocabulary = u"vocab.json";
    static constexpr QStringView merges = u"merges.txt";
    static constexpr QStringView addedTokens = u"added_tokens.json";
    static constexpr QStringView weights = u"model.safetensors";

    // Those every checkpoint has, whichever tokenizer form it brings.
    static QStringList required() { return {config.toString(), generationConfig.toString(), weights.toString()}; }
    // Every name the engine may read, in the order a download fetches them.
    static QStringList all();

    // Of a repository's listed files, those a download fetches: the required ones, tokenizer.json (else
    // vocab.json and merges.txt) and added_tokens.json when listed. Throws LocalEmbeddingDownloadError when
    // the repository lacks one.
    static QList<HuggingFaceRepositoryFile> filesToFetch(const QList<HuggingFaceRepositoryFile>& listing);
};

// Why the folder holds no Whisper checkpoint this system reads (a file missing, a config.json that is not a
// Whisper model's), or nothing when it holds one.
std::optional<QString> whisperCheckpointFolderProblem(const QString& folder);
// Whether the folder holds a Whisper checkpoint this system reads.
bool isWhisperCheckpointFolder(const QString& folder);
// Why the files of a folder that whisperCheckpointFolderProblem accepts cannot be loaded all the same (a file
// that is a Git LFS pointer, weights cut short or whose header does not fit the file, a tokenizer that cannot
// be read or has tokens past the model's vocabulary), or nothing. It maps the weights and parses the tokenizer,
// so it is for an import, not for every look at a model's state.
std::optional<QString> whisperCheckpointContentProblem(const QString& folder);
// Why the folder's checkpoint is not the catalogue's model (another size, or English-only for a multilingual
// one), or nothing when it is.
std::optional<QString> whisperCheckpointMismatch(const QString& folder, LocalTranscriptionModelId modelId);

// Copies a checkpoint fetched by hand into `destination`: the source is checked first, the files are copied
// into a folder beside the destination, the copy's contents are checked again (what is installed is what was
// read) and that folder is renamed into place, so a half copy never looks installed.
// Throws OnDeviceEngineError with the reason.
void importWhisperCheckpointFolder(
    const QString& source, const QString& destination, LocalTranscriptionModelId modelId);

// Where Whisper checkpoints are fetched from.
using WhisperCheckpointSource = HuggingFaceSource;

// Fetches the model's checkpoint into `folder`: the repository's listing, then each file it needs, checked
// against the listing, with the fraction of all bytes done. Blocks: it runs its own event loop and network
// session on the calling thread, so any thread may call it. Throws OnDeviceEngineError with the reason, or
// CancellationError once the token is cancelled (what arrived stays for a later download to resume).
void downloadWhisperCheckpoint(const WhisperCheckpointSource& source, LocalTranscriptionModelId modelId,
    const QString& folder, const std::function<void(const HuggingFaceRepository::Progress&)>& progress,
    CancellationToken cancellation);

} // namespace orvix
