/*
 * Derives the paths of a recording's stems from the recording's own path, finds which of them
 * exist, and removes them. The path functions only build strings; existingPath(),
 * existingSidecars() and the removals look at the disk through the same naming, so a change of
 * layout belongs in directoryPath(), path() and legacyPath(). Both layouts are covered throughout,
 * with the stems folder ahead of the legacy files.
 */
#include "capture/RecordingStemFiles.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>

namespace orvix {

namespace fs = std::filesystem;

namespace {

// Only the last extension goes: "talk.v2.wav" gives "talk.v2", so its stems folder is
// "talk.v2.stems".
QString baseName(const QString& recordingPath)
{
    return QFileInfo(recordingPath).completeBaseName();
}

QString folderOf(const QString& recordingPath)
{
    return QFileInfo(recordingPath).path();
}

bool itemExists(const QString& path)
{
    const QFileInfo info(path);
    // A link whose target is gone fails exists() but is still an item that can be removed.
    return info.exists() || info.isSymLink();
}

template <class F>
QHash<RecordingStemKind, QString> perKind(F f)
{
    QHash<RecordingStemKind, QString> result;
    for (RecordingStemKind kind : RecordingStemKind::allCases())
        result.insert(kind, f(kind));
    return result;
}

} // namespace

QString RecordingStemFiles::directoryPath(const QString& recordingPath)
{
    return QDir(folderOf(recordingPath)).filePath(baseName(recordingPath) + QStringLiteral(".stems"));
}

QString RecordingStemFiles::path(const QString& recordingPath, RecordingStemKind kind)
{
    return QDir(directoryPath(recordingPath)).filePath(kind.rawValue() + QStringLiteral(".wav"));
}

QHash<RecordingStemKind, QString> RecordingStemFiles::paths(const QString& recordingPath)
{
    return perKind([&](RecordingStemKind kind) { return path(recordingPath, kind); });
}

QString RecordingStemFiles::legacyPath(const QString& recordingPath, RecordingStemKind kind)
{
    return QDir(folderOf(recordingPath))
        .filePath(baseName(recordingPath) + u'.' + kind.rawValue() + QStringLiteral(".wav"));
}

QHash<RecordingStemKind, QString> RecordingStemFiles::legacyPaths(const QString& recordingPath)
{
    return perKind([&](RecordingStemKind kind) { return legacyPath(recordingPath, kind); });
}

std::optional<QString> RecordingStemFiles::existingPath(const QString& recordingPath, RecordingStemKind kind)
{
    for (const QString& candidate : {path(recordingPath, kind), legacyPath(recordingPath, kind)}) {
        if (itemExists(candidate))
            return candidate;
    }
    return std::nullopt;
}

bool RecordingStemFiles::isStemPath(const QString& path)
{
    // A trailing separator names the same item: "<base>.stems/" is the stems folder, not a stem in it.
    QString location = path;
    // A lone "/" is kept, so the root does not become an empty path.
    while (location.size() > 1 && location.endsWith(u'/'))
        location.chop(1);
    const QFileInfo info(location);
    // The parent folder's suffix decides alone, so any name directly inside "talk.stems" counts.
    if (QFileInfo(info.path()).suffix() == u"stems")
        return true;
    // "talk.mic.wav" becomes "talk.mic", which ends in ".mic"; the last extension itself is not
    // compared.
    const QString name = info.completeBaseName();
    for (RecordingStemKind kind : RecordingStemKind::allCases()) {
        if (name.endsWith(u'.' + kind.rawValue()))
            return true;
    }
    return false;
}

QList<RecordingStemFiles::SidecarItem> RecordingStemFiles::existingSidecars(const QString& recordingPath)
{
    QList<SidecarItem> items;
    const QString folder = directoryPath(recordingPath);
    if (itemExists(folder)) {
        const QFileInfo info(folder);
        int count = 0;
        // Only a real folder is looked into; a link to one counts as a single item, as removal
        // takes just the link. An empty folder is listed with 0 stems, so it is removed as well.
        if (info.isDir() && !info.isSymLink()) {
            for (const QString& stem : paths(recordingPath)) {
                if (itemExists(stem))
                    ++count;
            }
        } else {
            count = 1;
        }
        items.append({folder, count});
    }
    for (RecordingStemKind kind : RecordingStemKind::allCases()) {
        if (const QString legacy = legacyPath(recordingPath, kind); itemExists(legacy))
            items.append({legacy, 1});
    }
    return items;
}

void RecordingStemFiles::removeItem(const QString& path)
{
    std::error_code error;
    // A path that does not exist is no error for remove_all, so an item that vanished since it was
    // listed does not throw.
    fs::remove_all(fs::path(path.toStdString()), error); // does not follow symbolic links
    if (error)
        throw FileSystemError(path, QString::fromStdString(error.message()));
}

int RecordingStemFiles::removeSidecars(const QString& recordingPath)
{
    int count = 0;
    // The list is complete before the first removal, so deleting does not disturb the search. When
    // a removal throws, the count so far is lost.
    for (const SidecarItem& item : existingSidecars(recordingPath)) {
        removeItem(item.path);
        count += item.stemCount;
    }
    return count;
}

} // namespace orvix
