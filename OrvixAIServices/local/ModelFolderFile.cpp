#include "local/ModelFolderFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace orvix {

namespace {

ModelFolderFileError modelFolderFileTooLarge(const QString& path, qint64 maximumBytes)
{
    return ModelFolderFileError(
        QStringLiteral("%1 is larger than %2, more than any model's %1 holds.")
            .arg(QFileInfo(path).fileName(),
                QLocale::c().formattedDataSize(maximumBytes, 0, QLocale::DataSizeTraditionalFormat)));
}

} // namespace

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
        const QByteArray chunk = file.read(std::min(chunkBytes, maximumBytes + 1 - bytes.size()));
        if (chunk.isEmpty())
            break;
        bytes.append(chunk);
        if (bytes.size() > maximumBytes)
            throw modelFolderFileTooLarge(path, maximumBytes);
    }
    return bytes;
}

} // namespace orvix
