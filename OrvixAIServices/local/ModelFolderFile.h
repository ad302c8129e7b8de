#pragma once

#include "Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvix {

// A small file of a model folder that is not one any model has: larger than its kind ever is. The text names
// the file and the bound.
class ModelFolderFileError : public Error {
public:
    explicit ModelFolderFileError(QString message) : m_message(std::move(message)) { }
    QString errorDescription() const override { return m_message; }

private:
    QString m_message;
};

// The bounds of the small files a checkpoint folder holds beside its weights. Real ones stay far below them:
// a configuration (config.json, generation_config.json, a pooling config, modules.json) is a few kilobytes; a
// tokenizer's files (tokenizer.json, vocab.json, merges.txt, added_tokens.json) are a few megabytes at most
// (Whisper's tokenizer.json about 2.5 MB, SmolLM2's about 3.5 MB, MiniLM's under 1 MB).
constexpr qint64 maximumModelConfigurationBytes = 1024 * 1024;
constexpr qint64 maximumModelTokenizerBytes = 32 * 1024 * 1024;

// Reads a small file of a model folder whole; nullopt when there is none or it cannot be opened. The folder
// is outside input (a download, a folder the user picked), so a file past `maximumBytes` is refused with a
// ModelFolderFileError, having read at most the bound and one byte more: neither a huge file nor a device
// that never ends (whose size the system does not give) is taken into memory.
std::optional<QByteArray> readModelFolderFile(const QString& path, qint64 maximumBytes);

// Why a folder fetched by hand cannot be read: the first of `names` there that is a Git LFS pointer in place of
// the file (a clone made without Git LFS), with how to fetch it; nothing when none is.
std::optional<QString> gitLfsPointerProblem(const QString& folder, const QStringList& names);

// Installs a model folder the user fetched by hand: `source`'s files of `names` (those it has) are copied into
// a hidden folder beside `destination`, the copy is checked with `contentProblem` (what is installed is what was
// read: the user's folder may change while it is copied) and renamed into place, replacing what was there, so
// a half copy never looks installed. The source is the caller's to check first. The reason when it fails
// (the copy gone again), or nothing.
std::optional<QString> copyCheckedModelFolder(const QString& source, const QString& destination,
    const QStringList& names, const std::function<std::optional<QString>(const QString&)>& contentProblem);

} // namespace orvix
