#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace orvix {

// A folder the user chose, remembered across launches. The bookmark is the folder's absolute path with the
// device and inode it had when chosen, so that a folder removed, or replaced by another of the same name,
// is recognised as no longer the one the user picked.
struct StorageFolderBookmark {
    enum class Status { resolved, stale, unreadable };
    Status status = Status::unreadable;
    QString path;
    // Why the bookmark could not be read, for the log.
    QString failure;

    // Empty when the folder is not there to be remembered.
    static QByteArray make(const QString& folder, QString* failure = nullptr);
    static StorageFolderBookmark resolve(const QByteArray& bookmark);
};

// Access to a folder outside the application's own. Some desktops grant it per folder and count on the
// application to say when it is done; here a folder is usable when it exists and this user may write to it.
// The manager that uses it counts its own uses and starts and stops each folder once.
class StorageFolderAccess {
public:
    virtual ~StorageFolderAccess() = default;
    virtual bool startAccessing(const QString& folder) = 0;
    virtual void stopAccessing(const QString& folder) = 0;
};

// An existing folder this user may write to.
class LocalStorageFolderAccess final : public StorageFolderAccess {
public:
    bool startAccessing(const QString& folder) override;
    void stopAccessing(const QString&) override { }
};

// For tests: counts starts and stops per folder, and refuses the folders it is told to.
class FakeStorageFolderAccess final : public StorageFolderAccess {
public:
    bool startAccessing(const QString& folder) override
    {
        if (refused.contains(folder))
            return false;
        starts.append(folder);
        return true;
    }
    void stopAccessing(const QString& folder) override { stops.append(folder); }

    QSet<QString> refused;
    QList<QString> starts;
    QList<QString> stops;
};

} // namespace orvix
