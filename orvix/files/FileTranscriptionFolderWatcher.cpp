/*
 * Turns directory change signals into transcriptions, with a delay at each end. A signal reaches
 * scheduleScan, which debounces it; scanFolder then lists the folder, filters with
 * shouldTranscribe and passes each new file to processFile, which starts transcribeLater without
 * waiting for it. Folder records are read from the settings at each scan, and the scan's start
 * time is written back there as the next cut-off. m_inFlightPaths keeps a file from being taken
 * twice while its transcription runs.
 */
#include "files/FileTranscriptionFolderWatcher.h"

#include "dictation/DelayScheduler.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMimeDatabase>

namespace orvix {

FileTranscriptionFolderWatcher::FileTranscriptionFolderWatcher(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
}

FileTranscriptionFolderWatcher::~FileTranscriptionFolderWatcher() = default;

void FileTranscriptionFolderWatcher::updateWatchedFolders(const QList<FileTranscriptionWatchedFolder>& folders)
{
    stopAllMonitors();
    for (const FileTranscriptionWatchedFolder& folder : folders)
        if (folder.isEnabled)
            startMonitoring(folder);
}

void FileTranscriptionFolderWatcher::stopAllMonitors()
{
    // Dropping a monitor releases its shared watcher, which ends the folder's signals. Timers
    // already running are not recalled; they find no ticket of theirs and return.
    m_monitors.clear();
    // Paths being transcribed stay: those transcriptions run on and remove their own paths.
    m_pendingScans.clear();
}

void FileTranscriptionFolderWatcher::startMonitoring(const FileTranscriptionWatchedFolder& folder)
{
    // The folder's path is kept in place of a bookmark; a folder that is gone cannot be watched.
    const QString path = folder.bookmarkData.isEmpty() ? folder.path : QString::fromUtf8(folder.bookmarkData);
    const QFileInfo info(path);
    if (!info.isDir() || !info.isReadable()) {
        m_log.error(QStringLiteral("Bookmark is stale for folder: %1").arg(folder.path));
        m_log.error(QStringLiteral("Failed to open watched folder: %1").arg(path));
        return;
    }
    auto watcher = std::make_shared<QFileSystemWatcher>();
    if (!watcher->addPath(info.absoluteFilePath())) {
        m_log.error(QStringLiteral("Failed to open watched folder: %1").arg(path));
        return;
    }
    const QUuid id = folder.id;
    connect(watcher.get(), &QFileSystemWatcher::directoryChanged, this, [this, id] { scheduleScan(id); });
    m_monitors.insert(id, Monitor{info.absoluteFilePath(), std::move(watcher)});
}

void FileTranscriptionFolderWatcher::scheduleScan(const QUuid& folderId)
{
    // Tickets only grow and are not reset, so an old timer cannot match a newer entry. Changes at
    // 0 and 400 ms take tickets 1 and 2: the timer at 1000 ms finds 2 and returns, the one at 1400
    // ms scans.
    const quint64 ticket = ++m_nextScanTicket;
    m_pendingScans.insert(folderId, ticket);
    m_dependencies.scheduler.after(debounceDelay, this, [this, folderId, ticket] {
        const auto pending = m_pendingScans.constFind(folderId);
        if (pending == m_pendingScans.cend() || *pending != ticket)
            return;
        m_pendingScans.erase(pending);
        scanFolder(folderId);
    });
}

void FileTranscriptionFolderWatcher::scanFolder(const QUuid& folderId)
{
    const auto monitor = m_monitors.constFind(folderId);
    if (monitor == m_monitors.cend())
        return;
    const QList<FileTranscriptionWatchedFolder> folders
        = m_dependencies.settings.value(SettingsKeys::fileTranscriptionWatchedFolders);
    const auto record = std::find_if(folders.cbegin(), folders.cend(),
        [&folderId](const FileTranscriptionWatchedFolder& folder) { return folder.id == folderId; });
    if (record == folders.cend())
        return;
    // A folder never scanned gives an invalid date, which shouldTranscribe takes as no cut-off, so
    // files already there are handed over too.
    const QDateTime cutOff = record->lastScanDate.value_or(QDateTime());
    // Taken before the listing: a file that arrives while the folder is listed or its files handed over
    // arrives after it, and the next scan takes it.
    const QDateTime scanStarted = m_dependencies.clock();
    const QDir folder(monitor->path);
    if (!folder.exists()) {
        m_log.error(QStringLiteral("Failed to scan watched folder: %1").arg(QStringLiteral("The folder is gone")));
        return;
    }
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    QStringList handedOver;
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (shouldTranscribe(path, cutOff) && processFile(path, *record))
            handedOver.append(path);
    }
    updateLastScanDate(folderId, scanStarted);
    emit folderScanned(folderId, handedOver);
}

bool FileTranscriptionFolderWatcher::isSupportedMediaFile(const QString& path)
{
    if (QFileInfo(path).suffix().isEmpty())
        return false;
    // An extension the database does not know gives the default type, application/octet-stream,
    // which is refused.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return false;
    return type.name().startsWith(QLatin1String("audio/")) || type.name().startsWith(QLatin1String("video/"));
}

// A file last modified on Monday and moved in on Friday arrives on Friday. Where one time is
// invalid the other stands alone; if both are, shouldTranscribe refuses the file.
QDateTime FileTranscriptionFolderWatcher::arrivalDate(const QString& path)
{
    const QFileInfo info(path);
    const QDateTime modified = info.lastModified().toUTC();
    const QDateTime changed = info.metadataChangeTime().toUTC();
    if (!modified.isValid())
        return changed;
    if (!changed.isValid())
        return modified;
    return std::max(modified, changed);
}

bool FileTranscriptionFolderWatcher::shouldTranscribe(const QString& path, const QDateTime& since)
{
    const QFileInfo info(path);
    // isFile follows symbolic links, so a link to a media file needs its own test to be refused.
    if (!info.exists() || !info.isFile() || info.isSymLink() || info.isHidden())
        return false;
    if (!isSupportedMediaFile(path))
        return false;
    const QDateTime arrived = arrivalDate(path);
    if (!arrived.isValid())
        return false;
    return !since.isValid() || arrived > since;
}

bool FileTranscriptionFolderWatcher::processFile(const QString& path, const FileTranscriptionWatchedFolder& folder)
{
    if (m_inFlightPaths.contains(path))
        return false;
    // The folder's own mode wins over the default. Text that is no UUID parses to a null id and
    // ends as if no mode were set.
    const std::optional<QString> modeText
        = folder.modeId ? folder.modeId : m_dependencies.settings.value(SettingsKeys::fileTranscriptionDefaultModeId);
    const QUuid modeId = modeText ? QUuid::fromString(*modeText) : QUuid();
    if (modeId.isNull()) {
        m_log.error(QStringLiteral("No transcription mode configured for folder: %1").arg(folder.path));
        return false;
    }
    m_inFlightPaths.insert(path);
    transcribeLater(QPointer<FileTranscriptionFolderWatcher>(this), path, modeId);
    return true;
}

// Static and given a QPointer, since the watcher may be destroyed during either wait; self is
// tested after each one before it is used. Nobody awaits the task, so failures are caught and
// logged here.
QCoro::Task<void> FileTranscriptionFolderWatcher::transcribeLater(
    QPointer<FileTranscriptionFolderWatcher> self, QString path, QUuid modeId)
{
    QCoro::Task<> waiting = self->m_dependencies.scheduler.sleep(handOverDelay);
    co_await std::move(waiting);
    if (!self)
        co_return;
    std::exception_ptr failure;
    try {
        // Looked up after the delay, so a mode deleted in those two seconds is reported as
        // missing.
        std::shared_ptr<TranscriptionMode> mode = self->m_dependencies.findMode(modeId);
        if (!mode)
            throw FolderWatcherError::missingMode();
        QCoro::Task<void> transcribing = self->m_dependencies.transcribe(path, std::move(mode));
        co_await std::move(transcribing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        self->m_log.error(QStringLiteral("Folder transcription failed: %1").arg(describeError(failure)));
    // Reached on success and failure alike; a path left in the set would be skipped by every later
    // scan.
    self->m_inFlightPaths.remove(path);
}

void FileTranscriptionFolderWatcher::updateLastScanDate(const QUuid& folderId, const QDateTime& date)
{
    // Read afresh and written back whole, so the other folders' records keep what is stored now. A
    // folder removed meanwhile matches nothing, and nothing is written.
    QList<FileTranscriptionWatchedFolder> folders
        = m_dependencies.settings.value(SettingsKeys::fileTranscriptionWatchedFolders);
    for (FileTranscriptionWatchedFolder& folder : folders)
        if (folder.id == folderId) {
            folder.lastScanDate = date;
            m_dependencies.settings.setValue(SettingsKeys::fileTranscriptionWatchedFolders, folders);
            return;
        }
}

} // namespace orvix
