#pragma once

#include "logging/AppLogger.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QHash>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace orvix {

class SharedOutcome;

// Finds yt-dlp, ffmpeg and the document converter, installs a missing one on demand, says where a found one
// came from, and removes the copies it installed. Nothing is cached: the file system is its only memory.
//
// Nothing is ever installed that is not pinned: each download must match the SHA-256 in the configuration
// (a checksums file or a manifest may move an address, never the digest), and without a pinned digest the
// download is refused.
class DependencyManager {
public:
    struct ToolLocation {
        QString path;
        // "bundled", "app-support", "downloaded" or "system".
        QString source;
        bool operator==(const ToolLocation&) const = default;
    };

    struct Configuration {
        // Holds "bin", "Tools/markitdown_cli" and "MediaIngestionLogs".
        QString rootDirectory;
        // The application's own folder, where the converter is installed with it; none skips those places.
        std::optional<QString> resourcesDirectory = std::nullopt;
        // Package-manager folders, searched after "bin": a newer yt-dlp in /usr/local/bin wins over Debian's.
        QStringList systemDirectories = {QStringLiteral("/usr/local/bin/"), QStringLiteral("/usr/bin/")};

        // The pinned downloads. An empty digest means "not pinned": that tool is never downloaded.
        QUrl ytDlpURL;
        QString ytDlpSHA256;
        QUrl ffmpegArchiveURL;
        QString ffmpegSHA256;
        // Where the executable lies inside the ffmpeg archive.
        QString ffmpegArchiveExecutablePath = QStringLiteral("ffmpeg");
        QUrl defaultMarkitdownManifestURL;
        QString markitdownArchiveSHA256;
        // The application's own setting for the manifest (read after the environment variables).
        std::optional<QString> markitdownManifestSetting = std::nullopt;

        // Development builds and tests: the manifest variables are read, and file and loopback sources are
        // accepted besides https.
        bool developmentBuild = false;
        QHash<QString, QString> environment = {};

        // The application's configuration: the data folder, the packaged converter, the pinned addresses.
        static Configuration standard();
    };

    DependencyManager(QNetworkAccessManager& session, Configuration configuration);
    ~DependencyManager();

    QString binDirectory() const;
    QString markitdownToolsDirectory() const;
    QString logsDirectory() const;
    // "<prefix>-<ISO 8601 time with '-' for ':'>-<6 characters>.log" in the log folder.
    QString logFilePath(const QString& prefix) const;

    std::optional<ToolLocation> locateTool(const QString& name) const;
    // The same search without a manager, for the other users of these tools (the recording export's ffmpeg).
    static std::optional<ToolLocation> locateTool(const QString& name, const Configuration& configuration);
    std::optional<ToolLocation> locateMarkitdown() const;
    QList<ToolLocation> markitdownCandidates() const;
    static bool isUsableExecutable(const QString& path);

    // Installed first when missing; concurrent requests for one missing tool share one installation.
    QCoro::Task<QString> ytDlpExecutablePath();
    QCoro::Task<QString> ffmpegExecutablePath();
    QCoro::Task<ToolLocation> markitdownExecutable();

    // Removes the tools this manager installed; never fails and never touches bundled or system tools.
    void removeDownloadedTools() const;

    std::optional<QUrl> resolveMarkitdownManifestURL() const;
    // The "sha256sum"-style entry for `fileName`: the first field of the first line whose last field is it.
    static std::optional<QString> expectedChecksum(const QByteArray& checksums, const QString& fileName);
    // Makes a verified download, lying beside the destination, executable and renames it over the destination,
    // so a working tool is never removed before its replacement is in place.
    static void installBinary(const QString& downloadedPath, const QString& destinationPath);

private:
    struct Installation;
    QCoro::Task<QString> sharedInstall(QString key, std::function<QCoro::Task<QString>()> install);
    QCoro::Task<QString> installYtDlp();
    QCoro::Task<QString> installFFmpeg();
    QCoro::Task<QString> installMarkitdown();
    // Streams the payload into `destinationPath` and returns its SHA-256 as lower-case hexadecimal.
    QCoro::Task<QString> fetchToFile(QUrl url, QString destinationPath);
    QCoro::Task<QByteArray> fetchData(QUrl url);
    void checkSource(const QUrl& url) const;
    void ensureDirectories() const;

    QNetworkAccessManager& m_session;
    Configuration m_configuration;
    Logger m_logger;
    QHash<QString, std::shared_ptr<Installation>> m_installations;
};

} // namespace orvix
