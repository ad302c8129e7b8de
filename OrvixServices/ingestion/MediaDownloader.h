#pragma once

#include "Cancellation.h"
#include "Coding.h"
#include "MediaIngestionResult.h"
#include "logging/AppLogger.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <tuple>

namespace orvix {

using MediaIngestionProgressHandler = std::function<void(const MediaIngestionProgress&)>;

// A downloaded file and what its source said about it.
struct MediaDownloadResult {
    QUrl fileURL;
    std::optional<QString> title = std::nullopt;
    std::optional<QString> description = std::nullopt;
    std::optional<QString> author = std::nullopt;
    std::optional<QDateTime> publishDate = std::nullopt;
    std::optional<double> duration = std::nullopt;

    bool operator==(const MediaDownloadResult&) const = default;
};

// The part of yt-dlp's description of a video that is read.
struct YtDlpMetadata {
    std::optional<QString> title = std::nullopt;
    std::optional<QString> uploader = std::nullopt;
    std::optional<QString> upload_date = std::nullopt;
    std::optional<double> duration = std::nullopt;

    bool operator==(const YtDlpMetadata&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("title", &YtDlpMetadata::title), field("uploader", &YtDlpMetadata::uploader),
            field("upload_date", &YtDlpMetadata::upload_date), field("duration", &YtDlpMetadata::duration)};
    }
};

// How yt-dlp is run: the executable, the variables set for it (the tool manager's own ffmpeg on PATH), and
// the token that ends the run when the ingestion is cancelled.
struct YtDlpInvocation {
    QString executablePath;
    QHash<QString, QString> environment = {};
    CancellationToken cancellation = CancellationToken::none();
};

// Fetches web media: audio and captions through yt-dlp, direct audio and documents over HTTP, and the
// content type of a link that is not yet classified. Holds no state between calls.
class MediaDownloader {
public:
    // yt-dlp has no time-out of its own: a run silent for this long is ended.
    static constexpr double ytDlpSilenceTimeoutSeconds = 600;

    explicit MediaDownloader(
        QNetworkAccessManager& session, Logger logger = Logger(QStringLiteral("MediaIngestion.MediaDownloader")));

    QCoro::Task<MediaDownloadResult> downloadAudio(YtDlpInvocation ytDlp, QUrl sourceURL, QString outputPath,
        std::optional<QUrl> logFileURL, MediaIngestionProgressHandler progressHandler, bool includePageDescription);
    // None when no attempt produced a caption file; a failing yt-dlp is not a failure here.
    QCoro::Task<std::optional<MediaDownloadResult>> downloadCaptions(YtDlpInvocation ytDlp, QUrl sourceURL,
        QString outputDirectory, std::optional<QUrl> logFileURL, MediaIngestionProgressHandler progressHandler,
        bool includePageDescription);

    // The server's content type, lower-cased, or "text/html" found by sniffing; never fails.
    QCoro::Task<std::optional<QString>> probeContentType(QUrl url, CancellationToken cancellation = {});
    QCoro::Task<MediaDownloadResult> downloadDirectAudio(
        QUrl url, QString destinationPath, CancellationToken cancellation = {});
    struct DocumentDownload {
        QString filePath;
        std::optional<QString> contentType;
    };
    // A web document streamed to the destination, or a local file copied there; either stops with
    // documentTooLarge once it passes `maxBytes`.
    QCoro::Task<DocumentDownload> downloadDocument(
        QUrl source, QString destinationPath, qint64 maxBytes, CancellationToken cancellation = {});

    QCoro::Task<std::optional<YtDlpMetadata>> fetchMetadata(
        YtDlpInvocation ytDlp, QUrl sourceURL, std::optional<QUrl> logFileURL);
    QCoro::Task<std::optional<QString>> fetchPageDescription(QUrl url, CancellationToken cancellation);

    static bool looksLikeHTML(QByteArrayView data);
    static bool shouldRetryWithAndroidClient(const QString& output);
    static std::optional<QDateTime> parseUploadDate(const YtDlpMetadata& metadata);
    static std::optional<YtDlpMetadata> metadataFromOutput(const QString& standardOutput);
    static void removeCaptionFiles(const QString& folder);
    static std::optional<QString> findCaptionFile(const QString& folder);
    static bool isEnglishCaptionFile(const QString& path);
    static std::optional<QString> descriptionFromPlayerResponse(const QString& html);
    static std::optional<QString> descriptionFromMetaTags(const QString& html);
    static std::optional<QString> extractJSONObject(const QString& text, qsizetype after);

    static const QStringList androidClientArguments;

private:
    struct YtDlpLookups;
    QCoro::Task<YtDlpLookups> lookUp(const YtDlpInvocation& ytDlp, const QUrl& sourceURL,
        const std::optional<QUrl>& logFileURL, bool includePageDescription);
    QCoro::Task<bool> runCaptionAttempt(
        const YtDlpInvocation& ytDlp, QStringList arguments, std::optional<QUrl> logFileURL);

    QNetworkAccessManager& m_session;
    Logger m_logger;
};

} // namespace orvix
