/*
 * Turns a folder into a small JSON bookmark and later checks whether the same folder still stands
 * at that path. make() and resolve() both take the identity from one stat-based helper, so what is
 * stored and what is compared are always read the same way. The access check at the end is
 * separate and uses no bookmark.
 */
#include "StorageFolderAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace orvix {

namespace {

struct StorageFolderIdentity {
    qint64 device = 0;
    qint64 inode = 0;
};

std::optional<StorageFolderIdentity> storageFolderIdentity(const QString& path, QString* failure)
{
    struct stat info;
    // stat() follows symbolic links, so a link gives the identity of the folder it points to, and
    // pointing it elsewhere later makes the bookmark stale.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        if (failure)
            *failure = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    if (!S_ISDIR(info.st_mode)) {
        if (failure)
            *failure = QStringLiteral("Not a folder");
        return std::nullopt;
    }
    // An inode number is unique only within its device, so both are needed.
    return StorageFolderIdentity{qint64(info.st_dev), qint64(info.st_ino)};
}

} // namespace

QByteArray StorageFolderBookmark::make(const QString& folder, QString* failure)
{
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const auto identity = storageFolderIdentity(path, failure);
    if (!identity)
        return {};
    // Written as strings, the numbers survive a JSON reader that holds numbers as doubles, where
    // 9007199254740993 would become 9007199254740992.
    const QJsonObject object{{QStringLiteral("path"), path},
        {QStringLiteral("device"), QString::number(identity->device)},
        {QStringLiteral("inode"), QString::number(identity->inode)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

StorageFolderBookmark StorageFolderBookmark::resolve(const QByteArray& bookmark)
{
    StorageFolderBookmark result;
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(bookmark, &error).object();
    const QString path = object.value(QStringLiteral("path")).toString();
    bool deviceRead = false, inodeRead = false;
    const qint64 device = object.value(QStringLiteral("device")).toString().toLongLong(&deviceRead);
    const qint64 inode = object.value(QStringLiteral("inode")).toString().toLongLong(&inodeRead);
    // The result still has its initial status, unreadable, when it returns from here. Missing
    // numbers end here too, since an empty string does not convert.
    if (error.error != QJsonParseError::NoError || path.isEmpty() || !QDir::isAbsolutePath(path) || !deviceRead
        || !inodeRead) {
        result.failure = QStringLiteral("The stored folder bookmark cannot be read");
        return result;
    }
    // Set before the comparison, so a stale result still tells which folder was meant.
    result.path = path;
    const auto identity = storageFolderIdentity(path, nullptr);
    result.status
        = identity && identity->device == device && identity->inode == inode ? Status::resolved : Status::stale;
    return result;
}

bool LocalStorageFolderAccess::startAccessing(const QString& folder)
{
    const QFileInfo info(folder);
    // Creating an entry in a folder takes both write and search permission, so write permission
    // alone is refused.
    return info.isDir() && ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

} // namespace orvix
