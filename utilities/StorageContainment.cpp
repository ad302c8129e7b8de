#include "StorageContainment.h"

#include <QDir>
#include <QFileInfo>

namespace orvix {

bool StorageContainment::contains(const QString& path) const
{
    // An existing item resolves fully; a missing one through its folder.
    const QFileInfo info(path);
    QString resolved = info.canonicalFilePath();
    if (resolved.isEmpty()) {
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (folder.isEmpty())
            return false;
        resolved = QDir(folder).filePath(info.fileName());
    }
    // A symbolic link is removed itself, not its target: judge where it lies.
    if (info.isSymLink()) {
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        resolved = folder.isEmpty() ? QString() : QDir(folder).filePath(info.fileName());
    }
    if (resolved.isEmpty())
        return false;
    for (const QString& root : m_roots) {
        const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
        if (!canonicalRoot.isEmpty() && resolved.startsWith(canonicalRoot + u'/'))
            return true;
    }
    return false;
}

} // namespace orvix
