#include "settings/defaults/FileUserDefaults.h"

#include "settings/defaults/PropertyList.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <sys/stat.h>

namespace orvix {

namespace {

constexpr auto kFormat = "orvix-defaults";
constexpr int kVersion = 1;

bool makePrivateFolder(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return false;
    // Settings and the shared dictation state (selected and clipboard text
    // among it) are the user's alone.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

} // namespace

FileUserDefaults::FileUserDefaults(const QString& filePath, QObject* parent)
    : UserDefaults(parent)
    , m_filePath(QFileInfo(filePath).absoluteFilePath())
    , m_lock(m_filePath + QStringLiteral(".lock"))
{
    // A writer holds the lock for a few milliseconds; a lock older than this
    // belongs to a process that died holding it.
    m_lock.setStaleLockTime(10000);
    const QString folder = QFileInfo(m_filePath).absolutePath();
    makePrivateFolder(folder);
    m_watcher = new QFileSystemWatcher(this);
    m_watcher->addPath(folder);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { refreshFromBackingStore(); });
}

FileUserDefaults::~FileUserDefaults() = default;

bool FileUserDefaults::canOpen(const QString& filePath)
{
    const QFileInfo info(filePath);
    if (!makePrivateFolder(info.absolutePath()))
        return false;
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir() || !folder.isWritable())
        return false;
    if (info.exists())
        return info.isFile() && info.isReadable() && info.isWritable();
    return true;
}

FileUserDefaults::Stamp FileUserDefaults::currentStamp() const
{
    struct stat st { };
    if (::stat(QFile::encodeName(m_filePath).constData(), &st) != 0)
        return {};
    Stamp stamp;
    stamp.exists = true;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    stamp.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

std::optional<QVariantMap> FileUserDefaults::reloadIfChanged()
{
    const Stamp stamp = currentStamp();
    // A file that could not be read is tried again at every access: a change of its permissions leaves the stamp
    // as it was.
    const bool retrying = m_loadedOnce && stamp == m_stamp && m_cannotRead;
    if (m_loadedOnce && stamp == m_stamp && !retrying)
        return std::nullopt;
    m_loadedOnce = true;
    m_stamp = stamp;
    m_unreadableEntries = {};
    m_cannotRead = false;
    if (!stamp.exists)
        return QVariantMap();
    QVariantMap values = readFile(retrying);
    // Still unreadable: nothing new to tell, and what this process set meanwhile stays in memory.
    if (retrying && m_cannotRead)
        return std::nullopt;
    return values;
}

std::optional<FileUserDefaults::Contents> FileUserDefaults::decode(const QByteArray& bytes)
{
    if (bytes.size() > maximumFileSize)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    const QJsonObject root = document.object();
    if (error.error != QJsonParseError::NoError || root.value(u"format").toString() != QLatin1String(kFormat)
        || !root.value(u"values").isObject())
        return std::nullopt;
    Contents contents;
    const QJsonObject stored = root.value(u"values").toObject();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        const QVariant value = plist::fromTaggedJson(it.value());
        if (value.isValid())
            contents.values.insert(it.key(), value);
        else
            contents.unreadableEntries.insert(it.key(), it.value());
    }
    return contents;
}

QVariantMap FileUserDefaults::readFile(bool quietWhenUnreadable)
{
    QFile file(m_filePath);
    const auto cannotRead = [&] {
        if (!quietWhenUnreadable)
            qCritical() << "UserDefaults: cannot read" << m_filePath << file.errorString()
                        << "; settings are not saved until it can be read";
        m_cannotRead = true;
        return QVariantMap();
    };
    if (!file.open(QIODevice::ReadOnly))
        return cannotRead();
    // A file this large is no store of ours: refused before it is read into memory, and kept aside like an
    // unreadable one, since the next write replaces it.
    if (file.size() > maximumFileSize) {
        qWarning() << "UserDefaults: refusing" << m_filePath << "of" << file.size() << "bytes, more than"
                   << maximumFileSize;
        keepUnreadableCopy();
        return {};
    }
    const QByteArray bytes = file.readAll();
    // A read that fails part-way says nothing about what the file holds: it is neither damaged nor ours to replace.
    if (file.error() != QFileDevice::NoError)
        return cannotRead();
    const std::optional<Contents> contents = decode(bytes);
    if (!contents) {
        qWarning() << "UserDefaults: unreadable store" << m_filePath;
        keepUnreadableCopy();
        return {};
    }
    for (auto it = contents->unreadableEntries.begin(); it != contents->unreadableEntries.end(); ++it)
        qWarning() << "UserDefaults: keeping unreadable value of" << it.key() << "in" << m_filePath;
    m_unreadableEntries = contents->unreadableEntries;
    return contents->values;
}

void FileUserDefaults::keepUnreadableCopy()
{
    // The next write replaces the file; keep what was there for inspection.
    const QString copy = m_filePath + QStringLiteral(".unreadable");
    QFile::remove(copy);
    QFile::copy(m_filePath, copy);
}

void FileUserDefaults::beginWrite()
{
    if (!m_lock.lock())
        qWarning() << "UserDefaults: cannot lock" << m_filePath << int(m_lock.error());
}

void FileUserDefaults::endWrite(const QVariantMap& values, const QStringList& writtenKeys, bool changed)
{
    // Writing a key replaces (or removes) an entry kept unread under it.
    for (const QString& key : writtenKeys) {
        if (m_unreadableEntries.contains(key)) {
            m_unreadableEntries.remove(key);
            changed = true;
        }
    }
    if (changed && m_cannotRead) {
        // Replacing a file that exists but could not be read would lose every setting in it.
        qCritical() << "UserDefaults: not saving" << writtenKeys << "because" << m_filePath
                    << "exists but cannot be read; it is left as it is";
    } else if (changed) {
        QJsonObject stored = m_unreadableEntries;
        for (auto it = values.begin(); it != values.end(); ++it)
            stored.insert(it.key(), plist::toTaggedJson(it.value()));
        const QJsonObject root{{"format", QLatin1String(kFormat)}, {"version", kVersion}, {"values", stored}};

        makePrivateFolder(QFileInfo(m_filePath).absolutePath());
        QSaveFile file(m_filePath);
        bool ok = file.open(QIODevice::WriteOnly);
        // The temporary file becomes the store: make it private before any byte is in it.
        ok = ok && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        ok = ok && file.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) >= 0;
        ok = ok && file.commit();
        if (!ok)
            qWarning() << "UserDefaults: cannot write" << m_filePath << file.errorString();
        m_stamp = currentStamp();
    }
    if (m_lock.isLocked())
        m_lock.unlock();
}

} // namespace orvix
