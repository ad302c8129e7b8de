#pragma once

#include "settings/defaults/UserDefaults.h"

#include <QJsonObject>
#include <QLockFile>

#include <memory>

class QFileSystemWatcher;

namespace orvix {

// A defaults store kept in one file, readable and writable by the user only
// (0600, in a 0700 folder), as JSON with a kind tag on every value so numbers,
// Booleans, dates and data read back as what was written. Every write takes a
// lock file, reads what is on disk, applies the change and replaces the file
// atomically, so several processes writing the same store lose nothing.
// Changes written by another process are noticed (the folder is watched, and
// every read checks the file) and notified per key. An entry this build cannot
// read (a kind a later build added, damaged data) reads as absent but stays in
// the file, as it was, until that key itself is written. A file that exists
// but cannot be read (no permission, a read error) is never replaced: writes
// are refused with a logged error until it can be read again, which every
// access tries.
class FileUserDefaults : public UserDefaults {
    Q_OBJECT
public:
    explicit FileUserDefaults(const QString& filePath, QObject* parent = nullptr);
    ~FileUserDefaults() override;

    QString filePath() const { return m_filePath; }

    // Larger files are refused unread.
    static constexpr qint64 maximumFileSize = 16 * 1024 * 1024;

    // What a store file holds: the values this build reads, and the entries it cannot read, as stored.
    struct Contents {
        QVariantMap values;
        QJsonObject unreadableEntries;
    };
    // The file's bytes; nothing when they are not a store of this format or more than maximumFileSize.
    static std::optional<Contents> decode(const QByteArray& bytes);

    // Whether the store can be used: its folder exists or can be made, and an
    // existing file can be read and written.
    static bool canOpen(const QString& filePath);

protected:
    std::optional<QVariantMap> reloadIfChanged() override;
    void beginWrite() override;
    void endWrite(const QVariantMap& values, const QStringList& writtenKeys, bool changed) override;

private:
    struct Stamp {
        bool exists = false;
        quint64 device = 0, inode = 0;
        qint64 size = 0, mtimeNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp currentStamp() const;
    // Logs a file it cannot read unless told to stay quiet (a retry of one it has already reported).
    QVariantMap readFile(bool quietWhenUnreadable = false);
    void keepUnreadableCopy();

    QString m_filePath;
    Stamp m_stamp;
    // The entries of the file as last read that this build could not read, as stored.
    QJsonObject m_unreadableEntries;
    bool m_loadedOnce = false;
    // The file exists but the last attempt could not read it: writes leave it alone until it can be read.
    bool m_cannotRead = false;
    QLockFile m_lock;
    QFileSystemWatcher* m_watcher = nullptr;
};

} // namespace orvix
