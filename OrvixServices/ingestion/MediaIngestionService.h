#pragma once

#include "AudioNormalizer.h"
#include "Cancellation.h"
#include "CommandRunner.h"
#include "DependencyManager.h"
#include "MediaDownloader.h"
#include "MediaIngestionResult.h"
#include "PodcastFeedParser.h"
#include "logging/AppLogger.h"

#include <qcoro/qcorotask.h>

#include <QDir>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace orvix {

struct MediaIngestionConfiguration {
    qint64 maxDocumentBytes = 52'428'800;
    int maxDocumentMarkdownCharacters = 400'000;
    double markitdownTimeout = 120;
    QString markitdownTitlePrefix = QStringLiteral("ORVIX_MARKITDOWN_TITLE_JSON=");
    // Named in the User-Agent of the arXiv title look-ups.
    QString productWebsite = QStringLiteral("https://orvix.brentavox.com");
    QUrl arxivSite = QUrl(QStringLiteral("https://arxiv.org"));
    QUrl arxivExportAPI = QUrl(QStringLiteral("https://export.arxiv.org"));
    QString temporaryDirectory = QDir::tempPath();
};

// Turns a link or a file into audio to transcribe, captions that make transcription unnecessary, or the
// Markdown of a document or web page. Every ingestion works in a private folder of its own, which the result
// names as its clean-up location; a failed ingestion removes it. Holds no mutable state, so ingestions run
// side by side.
class MediaIngestionService {
public:
    using Configuration = MediaIngestionConfiguration;

    // How the converter is started; tests put their own runner here.
    using RunCommand = std::function<QCoro::Task<CommandResult>(QString executablePath, QStringList arguments,
        std::optional<double> timeout, std::optional<QUrl> logFileURL, CancellationToken cancellation)>;

    class SummarizerToolStatus {
    public:
        enum class Kind { availableNotDownloaded, downloaded, missing };
        static SummarizerToolStatus availableNotDownloaded(QString source)
        {
            return {Kind::availableNotDownloaded, source};
        }
        static SummarizerToolStatus downloaded() { return {Kind::downloaded, {}}; }
        static SummarizerToolStatus missing() { return {Kind::missing, {}}; }
        Kind kind;
        QString source;
        bool operator==(const SummarizerToolStatus&) const = default;
    };
    struct SummarizerToolsStatus {
        SummarizerToolStatus markitdown;
        SummarizerToolStatus ytDlp;
        SummarizerToolStatus ffmpeg;
        bool operator==(const SummarizerToolsStatus&) const = default;
    };

    MediaIngestionService(QNetworkAccessManager& session, DependencyManager& dependencyManager,
        Configuration configuration = {}, RunCommand runCommand = {});

    QCoro::Task<MediaIngestionResult> ingestMedia(QUrl url, MediaIngestionProgressHandler progressHandler = {},
        CancellationToken cancellation = CancellationToken::none());
    // Installs the missing tools ahead of time; the first failure is logged and ends it.
    QCoro::Task<void> prewarmSummarizationDependencies();
    SummarizerToolsStatus summarizerToolsStatus() const;
    void removeDownloadedSummarizerTools();
    QCoro::Task<QList<PodcastEpisode>> fetchPodcastEpisodes(QUrl url);
    QCoro::Task<PodcastFeed> fetchPodcastFeed(QUrl url, CancellationToken cancellation = CancellationToken::none());

    QCoro::Task<MediaSourceType> resolveSourceType(QUrl url, CancellationToken cancellation);
    // The last valid title line of the converter's output.
    std::optional<QString> parseMarkitdownTitle(const QString& output) const;
    // A link's extension when it is a plain one ([a-z0-9], at most ten), so that nothing decoded from a link
    // ("/", "..") chooses where a file goes.
    static std::optional<QString> safeExtension(const QString& extension);

    const Configuration& configuration() const { return m_configuration; }
    DependencyManager& dependencyManager() { return m_dependencyManager; }

private:
    QCoro::Task<MediaIngestionResult> ingestIn(QUrl url, MediaSourceType type, QString workingDirectory,
        MediaIngestionProgressHandler progressHandler, CancellationToken cancellation);
    QCoro::Task<LocalAudioAsset> ingestDirectAudio(
        QUrl source, MediaSourceType type, QString workingDirectory, MediaIngestionProgressHandler, CancellationToken);
    QCoro::Task<LocalAudioAsset> ingestVideoAudio(
        QUrl source, MediaSourceType type, QString workingDirectory, MediaIngestionProgressHandler, CancellationToken);
    QCoro::Task<LocalAudioAsset> normalizeDownload(MediaDownloadResult download, QUrl source, MediaSourceType type,
        QString workingDirectory, MediaIngestionProgressHandler, CancellationToken);
    QCoro::Task<std::optional<CaptionTranscript>> fetchCaptions(
        QUrl source, MediaSourceType type, QString workingDirectory, MediaIngestionProgressHandler, CancellationToken);
    QCoro::Task<DocumentTranscript> extractDocument(
        QUrl source, MediaSourceType type, QString workingDirectory, MediaIngestionProgressHandler, CancellationToken);
    QCoro::Task<std::optional<QString>> fetchArxivTitleFromAbstractPage(QString identifier);
    QCoro::Task<std::optional<QString>> fetchArxivTitleFromExportAPI(QString identifier);
    QCoro::Task<std::optional<QString>> fetchText(QUrl url);
    YtDlpInvocation ytDlpInvocation(const QString& path, const CancellationToken& cancellation) const;

    QNetworkAccessManager& m_session;
    DependencyManager& m_dependencyManager;
    Configuration m_configuration;
    RunCommand m_runCommand;
    Logger m_logger;
    MediaDownloader m_downloader;
    AudioNormalizer m_normalizer;
};

} // namespace orvix
