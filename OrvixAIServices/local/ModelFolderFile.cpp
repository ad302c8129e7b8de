/*
 * Reads and imports the files of a model folder without trusting their size or content. Reading
 * stops at a byte limit, and an import goes through a staging folder that takes the destination's
 * place only after the caller's content check accepts it. Oversized files are reported by
 * exception, while the pointer check and the import return a message, with nullopt meaning that no
 * problem was found.
 */
#include "local/ModelFolderFile.h"

#include "local/SafeTensorsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>

#include <algorithm>

namespace orvix {

namespace {

// Sizes count in steps of 1024 without decimals, so 1048576 bytes read as "1 MB".
ModelFolderFileError modelFolderFileTooLarge(const QString& path, qint64 maximumBytes)
{
    return ModelFolderFileError(
        QStringLiteral("%1 is larger than %2, more than any model's %1 holds.")
            .arg(QFileInfo(path).fileName(),
                QLocale::c().formattedDataSize(maximumBytes, 0, QLocale::DataSizeTraditionalFormat)));
}

} // namespace

// A file that cannot be opened gives nullopt, whereas an empty one gives an empty array.
std::optional<QByteArray> readModelFolderFile(const QString& path, qint64 maximumBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The size the system gives refuses most such files before a byte is read; the reads' own count holds
    // for the rest (a file that grows meanwhile, a device).
    if (file.size() > maximumBytes)
        throw modelFolderFileTooLarge(path, maximumBytes);
    QByteArray bytes;
    bytes.reserve(qsizetype(file.size()));
    constexpr qint64 chunkBytes = 1024 * 1024;
    while (true) {
        // Asks for at most one byte past the limit, enough to prove an excess. With a limit of 10,
        // the first read requests 11: a 10-byte file passes and the next read finds the end, while
        // an 11-byte file throws.
        const QByteArray chunk = file.read(std::min(chunkBytes, maximumBytes + 1 - bytes.size()));
        if (chunk.isEmpty())
            break;
        bytes.append(chunk);
        if (bytes.size() > maximumBytes)
            throw modelFolderFileTooLarge(path, maximumBytes);
    }
    return bytes;
}

std::optional<QString> gitLfsPointerProblem(const QString& folder, const QStringList& names)
{
    const QDir dir(folder);
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        // The first 64 bytes decide, so large weight files are not loaded here. Files that do not
        // open are passed over.
        if (file.open(QIODevice::ReadOnly) && isGitLfsPointer(file.read(64)))
            return QStringLiteral(
                "The folder's %1 is a Git LFS pointer, not the file itself: fetch it with “git lfs pull” in the "
                "folder, or download it from the model's page.")
                .arg(name);
    }
    return std::nullopt;
}

std::optional<QString> copyCheckedModelFolder(const QString& source, const QString& destination,
    const QStringList& names, const std::function<std::optional<QString>(const QString&)>& contentProblem)
{
    const QString parent = QFileInfo(destination).absolutePath();
    if (!QDir().mkpath(parent))
        return QStringLiteral("Could not create the models folder.");
    // A hidden sibling, so the copy is renamed into place on the same file system.
    const QString staging
        = QDir(parent).filePath(QStringLiteral(".import-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    QDir stagingDir(staging);
    if (!QDir().mkpath(staging))
        return QStringLiteral("Could not create the models folder.");
    // Every failure from here on goes through this, so that no staging folder is left behind.
    const auto fail = [&stagingDir](const QString& message) {
        stagingDir.removeRecursively();
        return std::optional<QString>(message);
    };
    const QDir from(source);
    for (const QString& name : names) {
        // A missing name is no error at this point; contentProblem sees the staged folder and
        // decides whether it is complete.
        if (!QFileInfo(from.filePath(name)).isFile())
            continue;
        if (!QFile::copy(from.filePath(name), stagingDir.filePath(name)))
            return fail(QStringLiteral("Could not copy %1 into the models folder.").arg(name));
    }
    if (const std::optional<QString> problem = contentProblem(staging))
        return fail(*problem);
    // The earlier files stay until the new ones are copied and checked, then go because the rename
    // needs the name free.
    if (QFileInfo::exists(destination) && !QDir(destination).removeRecursively())
        return fail(QStringLiteral("Could not replace the model's earlier files."));
    if (!QDir().rename(staging, destination))
        return fail(QStringLiteral("Could not put the model's files in place."));
    return std::nullopt;
}

} // namespace orvix
