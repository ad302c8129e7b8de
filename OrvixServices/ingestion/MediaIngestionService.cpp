/*
 * Turns a link into audio ready for transcription, finished captions or document Markdown.
 * ingestMedia makes a private working folder, classifies the link and hands it to a route: direct
 * audio, document conversion, or captions with the video's audio as the fallback; a podcast feed
 * starts over with its first episode. Both audio routes meet in normalizeDownload. The steps pass
 * files through the working folder, which a result names as its cleanup URL and a failure deletes.
 * The coroutines go on using the service after each suspension, so it must outlive a running
 * ingestion.
 */
#include "MediaIngestionService.h"

#include "HttpRequest.h"
#include "IcuRegex.h"
#include "MediaIngestionError.h"
#include "YouTubeTranscriptService.h"
#include "capture/RecordingStemFiles.h"
#include "common/BackgroundWork.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <chrono>

namespace orvix {

using namespace std::chrono_literals;

namespace {

const QString captionSource = QStringLiteral("captionTracks (yt-dlp)");
const QString converterName = QStringLiteral("markitdown_cli");

// The handler may be empty; testing it here lets the routes report a step without checking first.
void reportProgress(
    const MediaIngestionProgressHandler& handler, MediaIngestionStep step, std::optional<QString> title = std::nullopt)
{
    if (handler)
        handler(MediaIngestionProgress{step, std::move(title)});
}

// The name must be relative: QDir::filePath returns an absolute one unchanged, which would lead
// out of the folder.
QString workingFile(const QString& folder, const QString& name)
{
    return QDir(folder).filePath(name);
}

// The default for m_runCommand. It adapts runCommand to the signature that the constructor
// accepts, so that another runner can be put in its place; the cancellation token travels inside
// the limits.
QCoro::Task<CommandResult> runCommandDirectly(QString executablePath, QStringList arguments,
    std::optional<double> timeout, std::optional<QUrl> logFileURL, CancellationToken cancellation)
{
    return runCommand(std::move(executablePath), std::move(arguments), {}, timeout, std::move(logFileURL),
        CommandLimits{.cancellation = std::move(cancellation)});
}

// The first `limit` user-perceived characters, or none when the text is no longer than that.
std::optional<QString> truncatedToCharacters(const QString& text, int limit)
{
    if (text.size() <= limit)
        return std::nullopt; // fewer code units than the limit: fewer characters too
    // Grapheme boundaries keep a letter together with its combining marks, and a surrogate pair
    // whole. With limit 2, the four code units "e", U+0301, "b", "c" have boundaries at 2 and 3,
    // so the first three units are kept.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int characters = 0;
    qsizetype position = 0;
    while (characters < limit) {
        const qsizetype next = finder.toNextBoundary();
        // The text ran out before the limit: more code units than the limit, but fewer characters,
        // so nothing is cut.
        if (next < 0)
            return std::nullopt;
        position = next;
        ++characters;
    }
    // Exactly as many characters as the limit, so the text is already whole.
    if (position >= text.size())
        return std::nullopt;
    return text.left(position);
}

// Besides line feed and carriage return, this covers vertical tab, form feed, U+0085 and the
// Unicode line and paragraph separators. A CR LF pair counts as two breaks; parseMarkitdownTitle
// drops the empty piece between them.
bool isLineBreakCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == 0x0B || u == 0x0C || u == u'\r' || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Returns nothing, with the reason in failure, when the file can't be opened or isn't UTF-8. An
// empty file is no failure: it gives an empty text, which the caller has to test for.
std::optional<QString> readUtf8Text(const QString& path, QString& failure)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failure = file.errorString();
        return std::nullopt;
    }
    // Stateless makes a sequence that is cut off at the end of the data an error, rather than
    // something held back for a next chunk that never comes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(file.readAll());
    if (utf8.hasError()) {
        failure = QStringLiteral("The converter's output is not valid UTF-8.");
        return std::nullopt;
    }
    return text;
}

// Joins the converter's log to the message, so that the failure can be looked up there. The prefix
// is empty for a document and says that a website was extracted for a web page.
MediaIngestionError extractionFailure(const QString& prefix, const QUrl& logFile, const QString& message)
{
    return MediaIngestionError::documentExtractionFailed(prefix + message, logFile);
}

// Drops only the last extension: "report.v2.pdf" becomes "report.v2". A name without a dot (index
// -1) or with its only dot in front, such as ".notes" (index 0), stays whole, so the title isn't
// emptied.
QString fallbackDocumentName(const QUrl& source)
{
    const QString last = MediaSourceDetector::lastPathComponent(source);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot > 0 ? last.left(dot) : last;
}

// A private folder for one ingestion's files.
QString makeWorkingDirectory(const QString& temporaryDirectory)
{
    // The random part gives each ingestion its own folder, which is why the files inside can have
    // fixed names such as "normalized.wav" even when several ingestions run at once.
    const QString path = QDir(temporaryDirectory)
                             .filePath(QStringLiteral("MediaIngestion-")
                                 + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (!QDir().mkpath(path))
        throw FileSystemError(path, QStringLiteral("The working folder could not be created."));
    // Limits the new folder to its owner; parent folders that mkpath may have created keep their
    // own permissions.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// This function and the two after it are the bodies of the work passed to runInBackground. They
// are free functions that work on captured copies, so they touch no member of the service from
// there.
QString readCaptions(const QString& path)
{
    return YouTubeTranscriptService::transcriptText(path);
}

PodcastFeed parseFeed(const QByteArray& body)
{
    return PodcastFeedParser::parse(body);
}

double measureDuration(const QString& path)
{
    return AudioNormalizer::audioDuration(path);
}

} // namespace

// An empty runCommand selects runCommandDirectly. In here the parameter hides the free function of
// the same name.
MediaIngestionService::MediaIngestionService(QNetworkAccessManager& session, DependencyManager& dependencyManager,
    Configuration configuration, RunCommand runCommand)
    : m_session(session)
    , m_dependencyManager(dependencyManager)
    , m_configuration(std::move(configuration))
    , m_runCommand(runCommand ? std::move(runCommand) : RunCommand(&runCommandDirectly))
    , m_logger(QStringLiteral("MediaIngestion.Service"))
    , m_downloader(session)
{
}

// The test runs on a lower-case copy, but the extension comes back as given: "MP3" stays "MP3".
// "tar.gz", with its dot, and an empty extension give nothing, and the callers then use "audio" or
// "bin".
std::optional<QString> MediaIngestionService::safeExtension(const QString& extension)
{
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9]{1,10}$"));
    if (!plain.match(extension.toLower()).hasMatch())
        return std::nullopt;
    return extension;
}

// On success the working folder stays, because the files of the result may lie in it; the owner of
// the result removes it by calling cleanup. Every exception thrown after the folder is made
// removes it here.
QCoro::Task<MediaIngestionResult> MediaIngestionService::ingestMedia(
    QUrl url, MediaIngestionProgressHandler progressHandler, CancellationToken cancellation)
{
    // The routes work with the normalized link and store it in the result, while the
    // unsupported-source error below quotes the link as the caller gave it.
    const QUrl source = MediaSourceDetector::normalizedSourceURL(url);
    // Made before the try block: if this throws, there is no path to clean up.
    const QString workingDirectory = makeWorkingDirectory(m_configuration.temporaryDirectory);
    try {
        reportProgress(progressHandler, MediaIngestionStep::preparing);
        QCoro::Task<MediaSourceType> resolving = resolveSourceType(source, cancellation);
        const MediaSourceType type = co_await std::move(resolving);
        if (type == MediaSourceType::podcastFeed) {
            // The episode is ingested by a call of its own, in a folder of its own: this one stays unused.
            QDir(workingDirectory).removeRecursively();
            QCoro::Task<PodcastFeed> fetching = fetchPodcastFeed(source, cancellation);
            const PodcastFeed feed = co_await std::move(fetching);
            // Tested before first() is called, which needs a non-empty list.
            if (feed.episodes.isEmpty())
                throw MediaIngestionError::noPodcastEnclosure();
            // Takes only the first episode, in the order of the feed. Its link is classified
            // afresh, so it may follow any route, and the handler sees the preparing step a second
            // time. If this call fails, the catch below finds the outer folder already gone, which
            // does no harm.
            QCoro::Task<MediaIngestionResult> nested
                = ingestMedia(feed.episodes.first().enclosureURL, progressHandler, cancellation);
            co_return co_await std::move(nested);
        }
        if (type == MediaSourceType::unknown)
            throw MediaIngestionError::unsupportedSource(url.toString(QUrl::FullyEncoded));
        QCoro::Task<MediaIngestionResult> routing
            = ingestIn(source, type, workingDirectory, progressHandler, cancellation);
        // Awaited inside the try block, so that an exception from the route reaches the catch
        // below and the folder is removed.
        co_return co_await std::move(routing);
    } catch (...) {
        // A failed ingestion leaves nothing of its own behind; its tool logs stay for the user.
        QDir(workingDirectory).removeRecursively();
        // Rethrows the same exception, so callers can still tell a cancellation from an ingestion
        // error.
        throw;
    }
}

// Each route returns its own type, and co_return wraps it in the matching alternative of the
// result variant.
QCoro::Task<MediaIngestionResult> MediaIngestionService::ingestIn(QUrl source, MediaSourceType type,
    QString workingDirectory, MediaIngestionProgressHandler progressHandler, CancellationToken cancellation)
{
    switch (type) {
    case MediaSourceType::directAudio: {
        QCoro::Task<LocalAudioAsset> route
            = ingestDirectAudio(source, type, workingDirectory, progressHandler, cancellation);
        co_return co_await std::move(route);
    }
    case MediaSourceType::document:
    case MediaSourceType::html: {
        QCoro::Task<DocumentTranscript> route
            = extractDocument(source, type, workingDirectory, progressHandler, cancellation);
        co_return co_await std::move(route);
    }
    case MediaSourceType::youtube:
    case MediaSourceType::twitter:
    case MediaSourceType::genericVideo: {
        // Captions come first because they spare the audio download, the conversion and the
        // transcription. An empty answer means that the audio route goes on in the same folder.
        QCoro::Task<std::optional<CaptionTranscript>> captions
            = fetchCaptions(source, type, workingDirectory, progressHandler, cancellation);
        std::optional<CaptionTranscript> transcript = co_await std::move(captions);
        if (transcript)
            co_return *transcript;
        QCoro::Task<LocalAudioAsset> route
            = ingestVideoAudio(source, type, workingDirectory, progressHandler, cancellation);
        co_return co_await std::move(route);
    }
    // ingestMedia deals with these two before it calls; should one arrive anyway, it ends in the
    // error below.
    case MediaSourceType::podcastFeed:
    case MediaSourceType::unknown:
        break;
    }
    throw MediaIngestionError::unsupportedSource(source.toString(QUrl::FullyEncoded));
}

// Judges by the link alone where that is conclusive, and asks the server only for genericVideo and
// unknown, which saves a request for the other types.
QCoro::Task<MediaSourceType> MediaIngestionService::resolveSourceType(QUrl url, CancellationToken cancellation)
{
    const MediaSourceType first = MediaSourceDetector::detectSourceType(url);
    if (first != MediaSourceType::genericVideo && first != MediaSourceType::unknown)
        co_return first;
    QCoro::Task<std::optional<QString>> probing = m_downloader.probeContentType(url, cancellation);
    const std::optional<QString> contentType = co_await std::move(probing);
    if (!contentType)
        co_return first;
    const MediaSourceType second = MediaSourceDetector::detectSourceType(url, contentType);
    // The server's answer may refine the first guess but not erase it: genericVideo followed by
    // document gives document, while genericVideo followed by unknown stays genericVideo.
    co_return second == MediaSourceType::unknown ? first : second;
}

// Accepts a reply only with a status from 200 to 299 and only if the detector still calls it a
// feed once the content type is known; the parser sees nothing else.
QCoro::Task<PodcastFeed> MediaIngestionService::fetchPodcastFeed(QUrl url, CancellationToken cancellation)
{
    QNetworkRequest request(url);
    // Goes past the cache, so that newly published episodes show up.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QCoro::Task<HttpResponse> sending = sendHttpRequest(
        m_session, request, "GET", {}, HttpRequestOptions{.timeout = 30s, .cancellation = cancellation});
    const HttpResponse response = co_await std::move(sending);
    if (response.statusCode < 200 || response.statusCode > 299)
        throw MediaIngestionError::downloadFailed(QStringLiteral("Podcast feed download failed"));
    const QByteArray contentType = response.header("Content-Type");
    // A missing header becomes "no hint" instead of an empty content type, the same form in which
    // resolveSourceType receives it from the probe. Lower case evens out servers that write the
    // type differently.
    const std::optional<QString> hint
        = contentType.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromLatin1(contentType).toLower());
    if (MediaSourceDetector::detectSourceType(url, hint) != MediaSourceType::podcastFeed)
        throw MediaIngestionError::unsupportedSource(url.toString(QUrl::FullyEncoded));
    const QByteArray body = response.body;
    QCoro::Task<PodcastFeed> parsing = runInBackground<PodcastFeed>([body] { return parseFeed(body); });
    co_return co_await std::move(parsing);
}

// Lists the episodes without making a folder or downloading audio. An empty list is returned as it
// is, whereas ingestMedia treats it as an error; exceptions from the fetch reach the caller.
QCoro::Task<QList<PodcastEpisode>> MediaIngestionService::fetchPodcastEpisodes(QUrl url)
{
    QCoro::Task<PodcastFeed> fetching = fetchPodcastFeed(url);
    const PodcastFeed feed = co_await std::move(fetching);
    co_return feed.episodes;
}

YtDlpInvocation MediaIngestionService::ytDlpInvocation(const QString& path, const CancellationToken& cancellation) const
{
    YtDlpInvocation invocation{.executablePath = path, .cancellation = cancellation};
    // yt-dlp looks for ffmpeg on PATH to extract mp3; a copy this application installed lies in its own folder.
    const std::optional<DependencyManager::ToolLocation> ffmpeg
        = m_dependencyManager.locateTool(QStringLiteral("ffmpeg"));
    if (ffmpeg && ffmpeg->source == u"app-support") {
        const QString inherited = qEnvironmentVariable("PATH");
        // The application's folder goes in front, so its copy is found before another ffmpeg. With
        // "/a/bin" and an inherited "/usr/bin" the value is "/a/bin:/usr/bin". With nothing
        // inherited the colon is left out, since an empty PATH entry stands for the current
        // directory. The change is made in the invocation, not in this process's own environment.
        invocation.environment.insert(QStringLiteral("PATH"),
            m_dependencyManager.binDirectory() + (inherited.isEmpty() ? QString() : u':' + inherited));
    }
    return invocation;
}

QCoro::Task<LocalAudioAsset> MediaIngestionService::ingestDirectAudio(QUrl source, MediaSourceType type,
    QString workingDirectory, MediaIngestionProgressHandler progressHandler, CancellationToken cancellation)
{
    reportProgress(progressHandler, MediaIngestionStep::downloadingAudio);
    // Keeps the link's extension for the local file where it is plain enough for a file name, and
    // otherwise falls back to "audio".
    const QString extension
        = safeExtension(MediaSourceDetector::pathExtension(source)).value_or(QStringLiteral("audio"));
    QCoro::Task<MediaDownloadResult> downloading = m_downloader.downloadDirectAudio(
        source, workingFile(workingDirectory, QStringLiteral("downloaded.") + extension), cancellation);
    MediaDownloadResult download = co_await std::move(downloading);
    QCoro::Task<LocalAudioAsset> normalizing
        = normalizeDownload(std::move(download), source, type, workingDirectory, progressHandler, cancellation);
    co_return co_await std::move(normalizing);
}

QCoro::Task<LocalAudioAsset> MediaIngestionService::ingestVideoAudio(QUrl source, MediaSourceType type,
    QString workingDirectory, MediaIngestionProgressHandler progressHandler, CancellationToken cancellation)
{
    // locateTool only looks, while ytDlpExecutablePath may install the tool. The step is therefore
    // reported beforehand, and only if the tool is missing, so that a long wait has an
    // explanation.
    if (!m_dependencyManager.locateTool(QStringLiteral("yt-dlp")))
        reportProgress(progressHandler, MediaIngestionStep::downloadingDependencies);
    QCoro::Task<QString> locating = m_dependencyManager.ytDlpExecutablePath();
    const QString ytDlp = co_await std::move(locating);
    const QString logFile = m_dependencyManager.logFilePath(QStringLiteral("yt-dlp"));
    reportProgress(progressHandler, MediaIngestionStep::downloadingVideo);
    QCoro::Task<MediaDownloadResult> downloading = m_downloader.downloadAudio(ytDlpInvocation(ytDlp, cancellation),
        source, workingFile(workingDirectory, QStringLiteral("downloaded.mp3")), QUrl::fromLocalFile(logFile),
        progressHandler, type == MediaSourceType::youtube);
    MediaDownloadResult download = co_await std::move(downloading);
    QCoro::Task<LocalAudioAsset> normalizing
        = normalizeDownload(std::move(download), source, type, workingDirectory, progressHandler, cancellation);
    co_return co_await std::move(normalizing);
}

// Takes the download by value and reads its title, description, author and date into the asset, so
// what the downloader learned survives the conversion.
QCoro::Task<LocalAudioAsset> MediaIngestionService::normalizeDownload(MediaDownloadResult download, QUrl source,
    MediaSourceType type, QString workingDirectory, MediaIngestionProgressHandler progressHandler,
    CancellationToken cancellation)
{
    if (!m_dependencyManager.locateTool(QStringLiteral("ffmpeg")))
        reportProgress(progressHandler, MediaIngestionStep::downloadingDependencies);
    QCoro::Task<QString> locating = m_dependencyManager.ffmpegExecutablePath();
    const QString ffmpeg = co_await std::move(locating);
    const QString logFile = m_dependencyManager.logFilePath(QStringLiteral("ffmpeg"));
    const QString output = workingFile(workingDirectory, QStringLiteral("normalized.wav"));
    reportProgress(progressHandler, MediaIngestionStep::extractingAudio, download.title);
    QCoro::Task<void> converting = m_normalizer.normalize(
        ffmpeg, download.fileURL.toLocalFile(), output, QUrl::fromLocalFile(logFile), cancellation);
    co_await std::move(converting);
    // Measured only after the conversion has finished, from the WAV itself, so the duration
    // belongs to the file that the asset names.
    QCoro::Task<double> measuring = runInBackground<double>([output] { return measureDuration(output); });
    const double duration = co_await std::move(measuring);
    // The cleanup URL is the whole folder, so cleanup removes the original download as well as the
    // WAV. The asset's file must not be needed any more by then.
    co_return LocalAudioAsset{QUrl::fromLocalFile(output), duration, download.title, download.description,
        download.author, download.publishDate, source, type, QUrl::fromLocalFile(workingDirectory)};
}

// An empty result means "use the audio instead": the download failed, found no captions, or gave
// only blank text. Cancellation, a failure to obtain yt-dlp and a failure to read the caption file
// are passed on as exceptions.
QCoro::Task<std::optional<CaptionTranscript>> MediaIngestionService::fetchCaptions(QUrl source, MediaSourceType type,
    QString workingDirectory, MediaIngestionProgressHandler progressHandler, CancellationToken cancellation)
{
    // Stands outside the try block below, since the audio fallback needs yt-dlp too and could not
    // help if it is unavailable.
    QCoro::Task<QString> locating = m_dependencyManager.ytDlpExecutablePath();
    const QString ytDlp = co_await std::move(locating);
    // A log name of its own keeps this run apart from the audio run, which logs under "yt-dlp".
    const QString logFile = m_dependencyManager.logFilePath(QStringLiteral("yt-dlp-captions"));
    const QString captionsFolder = workingFile(workingDirectory, QStringLiteral("captions"));
    reportProgress(progressHandler, MediaIngestionStep::fetchingCaptions);
    const QStringList attempted{captionSource};

    std::optional<MediaDownloadResult> download;
    try {
        QCoro::Task<std::optional<MediaDownloadResult>> downloading
            = m_downloader.downloadCaptions(ytDlpInvocation(ytDlp, cancellation), source, captionsFolder,
                QUrl::fromLocalFile(logFile), progressHandler, type == MediaSourceType::youtube);
        download = co_await std::move(downloading);
    } catch (const CancellationError&) {
        // Has to come before the catch-all; otherwise a cancelled ingestion would carry on with
        // the audio download.
        throw;
    } catch (...) {
        m_logger.error(QStringLiteral("Caption download failed; falling back to audio: %1")
                           .arg(describeError(std::current_exception())));
        co_return std::nullopt;
    }
    if (!download)
        co_return std::nullopt;
    const QString captionFile = download->fileURL.toLocalFile();
    QCoro::Task<QString> reading = runInBackground<QString>([captionFile] { return readCaptions(captionFile); });
    // Trimming first makes captions of nothing but white space count as none.
    const QString text = (co_await std::move(reading)).trimmed();
    if (text.isEmpty())
        co_return std::nullopt;
    const QString attempts = attempted.join(QStringLiteral(" \u2192 "));
    co_return CaptionTranscript{text, download->duration, download->title, download->description, download->author,
        download->publishDate, source, type, QUrl::fromLocalFile(workingDirectory),
        QHash<QString, QString>{
            {QStringLiteral("Transcript Attempts"), attempts}, {QStringLiteral("Transcript Success"), captionSource}}};
}

// Only looks the tools up and installs nothing. The three values are given by position: converter,
// yt-dlp, ffmpeg.
MediaIngestionService::SummarizerToolsStatus MediaIngestionService::summarizerToolsStatus() const
{
    auto status = [](const std::optional<DependencyManager::ToolLocation>& location) {
        if (!location)
            return SummarizerToolStatus::missing();
        // Both labels count as the application's own download; any other label is handed on, so
        // that the status can say where the tool was found.
        if (location->source == u"app-support" || location->source == u"downloaded")
            return SummarizerToolStatus::downloaded();
        return SummarizerToolStatus::availableNotDownloaded(location->source);
    };
    return SummarizerToolsStatus{status(m_dependencyManager.locateMarkitdown()),
        status(m_dependencyManager.locateTool(QStringLiteral("yt-dlp"))),
        status(m_dependencyManager.locateTool(QStringLiteral("ffmpeg")))};
}

// Obtains missing tools ahead of time, one after another, so that a later ingestion need not wait.
// An exception is logged and goes no further, but it ends the sequence: if the converter fails,
// yt-dlp and ffmpeg are not tried here. The routes ask for their tools themselves, so an ingestion
// doesn't depend on this call.
QCoro::Task<void> MediaIngestionService::prewarmSummarizationDependencies()
{
    try {
        if (!m_dependencyManager.locateMarkitdown()) {
            QCoro::Task<DependencyManager::ToolLocation> installing = m_dependencyManager.markitdownExecutable();
            co_await std::move(installing);
        }
        if (!m_dependencyManager.locateTool(QStringLiteral("yt-dlp"))) {
            QCoro::Task<QString> installing = m_dependencyManager.ytDlpExecutablePath();
            co_await std::move(installing);
        }
        if (!m_dependencyManager.locateTool(QStringLiteral("ffmpeg"))) {
            QCoro::Task<QString> installing = m_dependencyManager.ffmpegExecutablePath();
            co_await std::move(installing);
        }
    } catch (...) {
        m_logger.error(QStringLiteral("Failed to prewarm summarization dependencies: %1")
                           .arg(describeError(std::current_exception())));
    }
}

void MediaIngestionService::removeDownloadedSummarizerTools()
{
    m_dependencyManager.removeDownloadedTools();
}

// ---- documents and web pages

std::optional<QString> MediaIngestionService::parseMarkitdownTitle(const QString& output) const
{
    // The title is looked for in the converter's printed output, among its other messages. The
    // output is first cut into lines without the empty ones.
    QStringList lines;
    qsizetype start = 0;
    // Runs one step past the last character, so that a final line without a line break is added as
    // well. The size is tested first, which keeps output[i] within range.
    for (qsizetype i = 0; i <= output.size(); ++i) {
        if (i == output.size() || isLineBreakCharacter(output[i])) {
            if (i > start)
                lines.append(output.mid(start, i - start));
            start = i + 1;
        }
    }
    // Searches from the end, so the last usable title line wins; an unusable one is passed over in
    // favour of an earlier one.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = it->trimmed();
        if (!line.startsWith(m_configuration.markitdownTitlePrefix))
            continue;
        const QByteArray json = line.mid(m_configuration.markitdownTitlePrefix.size()).toUtf8();
        // A JSON string value alone: wrapped in an array, which every JSON reader accepts as a document.
        const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]");
        // With "Deep Nets" in quotes after the prefix, the array holds one string and is accepted.
        // Two quoted strings with a comma between them make two elements, and null is no string,
        // so both lines are skipped.
        if (!document.isArray() || document.array().size() != 1 || !document.array().first().isString())
            continue;
        if (std::optional<QString> title = MediaSourceDetector::trimmedNonEmpty(document.array().first().toString()))
            return title;
    }
    return std::nullopt;
}

// Downloads the source, corrects its extension, runs the converter, reads the Markdown it wrote,
// shortens it if needed and finally settles the title. The title comes last, so network requests
// for it are made only after the text has been obtained.
QCoro::Task<DocumentTranscript> MediaIngestionService::extractDocument(QUrl source, MediaSourceType type,
    QString workingDirectory, MediaIngestionProgressHandler progressHandler, CancellationToken cancellation)
{
    const bool webPage = type == MediaSourceType::html;
    reportProgress(progressHandler, MediaIngestionStep::extractingDocumentText);
    const QUrl logFile = QUrl::fromLocalFile(m_dependencyManager.logFilePath(QStringLiteral("markitdown")));
    if (!m_dependencyManager.locateMarkitdown())
        reportProgress(progressHandler, MediaIngestionStep::downloadingDependencies);
    QCoro::Task<DependencyManager::ToolLocation> locating = m_dependencyManager.markitdownExecutable();
    const DependencyManager::ToolLocation converter = co_await std::move(locating);

    const QString extension
        = safeExtension(MediaSourceDetector::pathExtension(source).trimmed().toLower()).value_or(QStringLiteral("bin"));
    // Not const, because the file may be renamed below once the content type is known.
    QString input = workingFile(workingDirectory, QStringLiteral("document.") + extension);
    std::optional<MediaDownloader::DocumentDownload> download;
    try {
        QCoro::Task<MediaDownloader::DocumentDownload> downloading
            = m_downloader.downloadDocument(source, input, m_configuration.maxDocumentBytes, cancellation);
        download = co_await std::move(downloading);
    } catch (const MediaIngestionError& error) {
        // Only a failed download is reworded for a web page, and its log is kept; other kinds,
        // such as documentTooLarge, pass through unchanged.
        if (error.kind == MediaIngestionError::Kind::downloadFailed && webPage)
            throw MediaIngestionError::downloadFailed(
                QStringLiteral("website download failed: ") + error.message, error.logFileURL);
        throw;
    }

    // The content type may correct what the link suggested. A link without an extension is saved
    // as "document.bin"; if the detector then answers "pdf", the converter gets "document.pdf" and
    // the result reports "pdf".
    QString inputExtension = extension;
    if (const std::optional<QString> format = MediaSourceDetector::documentFormat(extension, download->contentType);
        format && *format != extension) {
        const QString moved = workingFile(workingDirectory, QStringLiteral("document.") + *format);
        // QFile::rename doesn't overwrite, so a file already bearing the new name would make it
        // fail.
        QFile::remove(moved);
        if (!QFile::rename(input, moved))
            throw FileSystemError(input, QStringLiteral("The document could not be renamed."));
        input = moved;
        inputExtension = *format;
    }

    const QString prefix = webPage ? QStringLiteral("website extraction failed: ") : QString();
    const QString output = workingFile(workingDirectory, QStringLiteral("document.md"));
    CommandResult run;
    // Ingestion errors and cancellation keep their type. Anything else the runner throws is
    // wrapped as an extraction failure that points to the log.
    try {
        QCoro::Task<CommandResult> running
            = m_runCommand(converter.path, {QStringLiteral("--input"), input, QStringLiteral("--output"), output},
                m_configuration.markitdownTimeout, logFile, cancellation);
        run = co_await std::move(running);
    } catch (const MediaIngestionError&) {
        throw;
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        throw extractionFailure(prefix, logFile, describeError(std::current_exception()));
    }
    const std::optional<QString> converterTitle = parseMarkitdownTitle(run.standardOutput);
    // Tested before the exit code, so that a run stopped for taking too long is reported as a
    // timeout and not as some exit code.
    if (run.timedOut)
        throw extractionFailure(prefix, logFile,
            QStringLiteral("markitdown_cli timed out after %1 seconds").arg(qint64(m_configuration.markitdownTimeout)));
    if (run.exitCode != 0)
        throw extractionFailure(
            prefix, logFile, QStringLiteral("markitdown_cli exited with code %1").arg(run.exitCode));
    // An exit code of 0 alone isn't enough: the text is read from the file, not from the printed
    // output.
    if (!QFileInfo::exists(output))
        throw extractionFailure(prefix, logFile, QStringLiteral("markitdown_cli did not produce an output file"));
    QString failure;
    const std::optional<QString> markdown = readUtf8Text(output, failure);
    if (!markdown)
        throw extractionFailure(prefix, logFile, failure);
    // Trimmed before the length is checked, so surrounding white space neither hides an empty
    // result nor uses up the character limit.
    QString text = markdown->trimmed();
    if (text.isEmpty())
        throw extractionFailure(prefix, logFile, QStringLiteral("markitdown_cli returned empty output"));

    QHash<QString, QString> debugInfo{{QStringLiteral("Transcript Attempts"), converterName},
        {QStringLiteral("Transcript Success"), converterName}, {QStringLiteral("Extractor"), converterName},
        {QStringLiteral("Extractor Source"), converter.source}};
    if (download->contentType)
        debugInfo.insert(QStringLiteral("Document Content-Type"), *download->contentType);
    // The limit counts user-perceived characters, not code units. A shortened text is still a
    // success, and the debug info notes the cut.
    if (const std::optional<QString> shortened
        = truncatedToCharacters(text, m_configuration.maxDocumentMarkdownCharacters)) {
        text = *shortened;
        debugInfo.insert(QStringLiteral("Extractor Note"),
            QStringLiteral("Markdown truncated to %1 characters").arg(m_configuration.maxDocumentMarkdownCharacters));
    }

    // Sources for the title, in order: the converter, the arXiv abstract page, the arXiv export
    // API, the file name in the link. The two requests are made only if the converter gave no
    // title and the link holds an arXiv identifier.
    std::optional<QString> title = MediaSourceDetector::trimmedNonEmpty(converterTitle);
    if (title) {
        debugInfo.insert(QStringLiteral("Extracted Title Source"), converterName);
    } else if (const std::optional<QString> identifier = MediaSourceDetector::arxivIdentifier(source)) {
        QCoro::Task<std::optional<QString>> fromPage = fetchArxivTitleFromAbstractPage(*identifier);
        std::optional<QString> arxivTitle = co_await std::move(fromPage);
        if (!arxivTitle) {
            QCoro::Task<std::optional<QString>> fromAPI = fetchArxivTitleFromExportAPI(*identifier);
            arxivTitle = co_await std::move(fromAPI);
        }
        title = MediaSourceDetector::trimmedNonEmpty(arxivTitle);
        if (title)
            debugInfo.insert(QStringLiteral("Extracted Title Source"), QStringLiteral("arxiv_metadata"));
        else
            title = MediaSourceDetector::trimmedNonEmpty(fallbackDocumentName(source));
    } else {
        // For a link ending in "paper.final.pdf" the title becomes "paper.final"; it stays unset
        // if the link has no usable name.
        title = MediaSourceDetector::trimmedNonEmpty(fallbackDocumentName(source));
    }

    co_return DocumentTranscript{text, title, source, type, inputExtension.trimmed().toLower(),
        QUrl::fromLocalFile(workingDirectory), debugInfo};
}

// Serves the title lookups, where a failure must not spoil a document already converted. A status
// outside 200 to 299 or a standard exception therefore gives nothing, and the 20-second timeout
// limits the wait.
QCoro::Task<std::optional<QString>> MediaIngestionService::fetchText(QUrl url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("User-Agent", QStringLiteral("Orvix/1.0 (+%1)").arg(m_configuration.productWebsite).toUtf8());
    try {
        QCoro::Task<HttpResponse> sending
            = sendHttpRequest(m_session, request, "GET", {}, HttpRequestOptions{.timeout = 20s});
        const HttpResponse response = co_await std::move(sending);
        if (response.statusCode < 200 || response.statusCode > 299)
            co_return std::nullopt;
        co_return response.utf8Body();
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// Returns nothing when no address can be built, the page can't be fetched or it holds no citation
// title, which lets extractDocument turn to the export API.
QCoro::Task<std::optional<QString>> MediaIngestionService::fetchArxivTitleFromAbstractPage(QString identifier)
{
    const std::optional<QUrl> url = MediaSourceDetector::arxivAbstractURL(identifier, m_configuration.arxivSite);
    if (!url)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> fetching = fetchText(*url);
    const std::optional<QString> page = co_await std::move(fetching);
    if (!page)
        co_return std::nullopt;
    co_return MediaSourceDetector::citationTitle(*page);
}

QCoro::Task<std::optional<QString>> MediaIngestionService::fetchArxivTitleFromExportAPI(QString identifier)
{
    // A copy of the configured address: its scheme and host stay, while path and query are
    // replaced.
    QUrl url = m_configuration.arxivExportAPI;
    url.setPath(QStringLiteral("/api/query"));
    // The slash is left unescaped because older arXiv identifiers contain one: "hep-th/9901001"
    // gives "id_list=hep-th/9901001". The query is already encoded, and strict mode makes a
    // malformed one invalid, which the next test catches.
    url.setQuery(
        QStringLiteral("id_list=") + QString::fromLatin1(QUrl::toPercentEncoding(identifier, "/")), QUrl::StrictMode);
    if (!url.isValid())
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> fetching = fetchText(url);
    const std::optional<QString> feed = co_await std::move(fetching);
    if (!feed)
        co_return std::nullopt;
    // Compiled once, on first use. The pattern goes past an entry tag first because an Atom feed
    // has a title of its own: with "Query" as the feed's title and "Deep Nets" as the entry's, it
    // captures "Deep Nets". The lazy parts stop at the nearest tag, and [\s\S] lets a title run
    // over several lines.
    static const std::optional<IcuRegex> entryTitle
        = IcuRegex::compile(QStringLiteral("<entry\\b[^>]*>[\\s\\S]*?<title[^>]*>([\\s\\S]*?)</title>"), true);
    if (!entryTitle)
        co_return std::nullopt;
    const std::optional<IcuRegex::Match> match = entryTitle->firstMatch(*feed);
    // A group can be unset even when the pattern matches, so it is tested before it is
    // dereferenced.
    if (!match || match->groups.isEmpty() || !match->groups.first())
        co_return std::nullopt;
    // The pair holds start and end positions, while mid wants a length: 40 and 49 become mid(40,
    // 9).
    const auto [start, end] = *match->groups.first();
    co_return MediaSourceDetector::plainTextFromHTML(feed->mid(start, end - start));
}

} // namespace orvix
