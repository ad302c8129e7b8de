#pragma once

#include "Error.h"
#include "logging/AppLogger.h"
#include "transcripts/FileTranscriptionWatchedFolder.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>

class QFileSystemWatcher;

namespace orvix {

class DelayScheduler;
class Settings;
class TranscriptionMode;

class FolderWatcherError : public Error {
public:
    enum class Kind { missingMode };
    static FolderWatcherError missingMode() { return {}; }
    Kind kind() const { return Kind::missingMode; }
    QString errorDescription() const override { return QStringLiteral("Transcription mode not found."); }
};

// Watches the user's enabled folders and transcribes each audio or video file that arrives in one, with the
// folder's mode: a burst of changes settles for a second, the folder is listed (not its subfolders), and
// every media file that arrived since the last scan is handed to the file import. Files are never moved or
// marked; the last scan time per folder and the set of paths being transcribed tell what was handled. Lives on
// the main thread and only logs its failures.
class FileTranscriptionFolderWatcher : public QObject {
    Q_OBJECT
public:
    using FindMode = std::function<std::shared_ptr<TranscriptionMode>(const QUuid&)>;
    using Transcribe = std::function<QCoro::Task<void>(QString, std::shared_ptr<TranscriptionMode>)>;

    struct Dependencies {
        Settings& settings;
        DelayScheduler& scheduler;
        // The stored mode of this id; none when there is none.
        FindMode findMode;
        Transcribe transcribe;
        std::function<QDateTime()> clock = &QDateTime::currentDateTimeUtc;
    };

    static constexpr std::chrono::milliseconds debounceDelay{1000};
    static constexpr std::chrono::milliseconds handOverDelay{2000};

    explicit FileTranscriptionFolderWatcher(Dependencies dependencies, QObject* parent = nullptr);
    ~FileTranscriptionFolderWatcher() override;

    // Replaces every watch by one for each enabled folder; starts no scan.
    void updateWatchedFolders(const QList<FileTranscriptionWatchedFolder>& folders);
    // Restarts the folder's quiet second before a scan.
    void scheduleScan(const QUuid& folderId);
    // Lists the folder and hands over its new media files.
    void scanFolder(const QUuid& folderId);

    bool isMonitoring(const QUuid& folderId) const { return m_monitors.contains(folderId); }
    qsizetype monitorCount() const { return m_monitors.size(); }
    qsizetype pendingScanCount() const { return m_pendingScans.size(); }
    const QSet<QString>& inFlightPaths() const { return m_inFlightPaths; }

    // Audio or video by the extension's MIME type; the contents are never read.
    static bool isSupportedMediaFile(const QString& path);
    // The later of the modification and the status-change time: a file moved in keeps its modification time,
    // but the move changes its status.
    static QDateTime arrivalDate(const QString& path);
    // A visible regular media file that arrived after the cut-off (an equal time does not count).
    static bool shouldTranscribe(const QString& path, const QDateTime& since);

signals:
    // After each scan that listed its folder, with the files handed over.
    void folderScanned(const QUuid& folderId, const QStringList& handedOver);

private:
    struct Monitor {
        QString path;
        std::shared_ptr<QFileSystemWatcher> watcher;
    };

    void stopAllMonitors();
    void startMonitoring(const FileTranscriptionWatchedFolder& folder);
    bool processFile(const QString& path, const FileTranscriptionWatchedFolder& folder);
    void updateLastScanDate(const QUuid& folderId, const QDateTime& date);
    static QCoro::Task<void> transcribeLater(QPointer<FileTranscriptionFolderWatcher> self, QString path, QUuid modeId);

    Dependencies m_dependencies;
    QHash<QUuid, Monitor> m_monitors;
    // The scan each folder waits for: a later event or a new set of folders makes an earlier one stale.
    QHash<QUuid, quint64> m_pendingScans;
    quint64 m_nextScanTicket = 0;
    QSet<QString> m_inFlightPaths;
    Logger m_log{QStringLiteral("FileTranscriptionFolderWatcher")};
};

} // namespace orvix
