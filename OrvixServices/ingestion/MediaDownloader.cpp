/*
 * Turns web links and local documents into files on disk, and gathers what the source says about
 * them. The yt-dlp paths first run lookUp, which fetches video metadata and, if wanted, the page's
 * own description side by side, and then run the download or caption attempts, repeating a refused
 * run once with the Android client arguments. The plain HTTP paths open a stream, check its status
 * and pass the body to writeBodyToFile, which puts the file in place only when complete. Missing
 * metadata, descriptions or captions come back as empty optionals, while failed downloads and
 * stalled yt-dlp runs are thrown. The coroutines share just the network session and the logger, so
 * what a call learns travels in its return values.
 */
#include "MediaDownloader.h"

#include "CommandRunner.h"
#include "HttpRequest.h"
#include "HttpStreamRequest.h"
#include "IcuRegex.h"
#include "MediaIngestionError.h"
#include "capture/RecordingStemFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QSaveFile>

#include <chrono>

namespace orvix {

using namespace std::chrono_literals;

namespace {

// How far a download may run ahead of the file it is written to.
constexpr qint64 downloadReadAhead = 256 * 1024;

// Splits at every white space or line break, drops the empty pieces and joins with single spaces.
QString collapseDownloaderWhitespace(const QString& text)
{
    return text.simplified();
}

// Text made only of white space counts as absent, which lets callers move on to their next source.
// For example "  a \n b " gives "a b", and " \n " gives none.
std::optional<QString> nonEmptyCollapsed(const QString& text)
{
    QString collapsed = collapseDownloaderWhitespace(text);
    if (collapsed.isEmpty())
        return std::nullopt;
    return collapsed;
}

// With `ignoreCache` the answer must come from the network and not from a cached copy; downloads
// and the page description ask for this, the content-type probe does not.
QNetworkRequest downloaderRequest(const QUrl& url, bool ignoreCache)
{
    QNetworkRequest request(url);
    if (ignoreCache)
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return request;
}

// Lower case lets callers compare with plain `contains`. Parameters stay in the text, so
// "Text/HTML; charset=UTF-8" becomes "text/html; charset=utf-8", and an equality test against
// "text/html" would miss it.
QString lowerContentType(const QByteArray& header)
{
    return QString::fromLatin1(header).toLower();
}

// The body of a streamed answer written to a file beside the destination, which replaces the destination only
// once the whole body is there. Stops with documentTooLarge once `maxBytes` (when given) is passed.
QCoro::Task<void> writeBodyToFile(
    AsyncStream<QByteArray>& body, const QString& destinationPath, std::optional<qint64> maxBytes)
{
    // QSaveFile writes to a temporary file, and its destructor discards that file unless commit()
    // ran. Each throw below therefore leaves an existing destination as it was.
    QSaveFile file(destinationPath);
    if (!file.open(QIODevice::WriteOnly))
        throw FileSystemError(destinationPath, file.errorString());
    qint64 received = 0;
    while (true) {
        QCoro::Task<std::optional<QByteArray>> next = body.next();
        std::optional<QByteArray> chunk = co_await std::move(next);
        if (!chunk)
            break;
        // The chunk is counted before it is written, so the one that crosses the limit never
        // reaches the disk. With a limit of 1000, chunks of 600 and 400 pass, while 600 and 401
        // stop with 1001 received.
        received += chunk->size();
        if (maxBytes && received > *maxBytes) {
            file.cancelWriting();
            body.cancel();
            throw MediaIngestionError::documentTooLarge(received, *maxBytes);
        }
        // A short write, as on a full disk, is a failure too; going on would leave a gap in the
        // file.
        if (file.write(*chunk) != chunk->size())
            throw FileSystemError(destinationPath, file.errorString());
    }
    if (!file.commit())
        throw FileSystemError(destinationPath, file.errorString());
}

// One yt-dlp run with the ingestion's limits. A run that stalls has no answer worth waiting for: it ends the
// operation with the log that shows where it stopped.
QCoro::Task<CommandResult> runYtDlp(const YtDlpInvocation& ytDlp, QStringList arguments, std::optional<QUrl> logFileURL)
{
    // `ytDlp` is held by reference across the wait, so the caller must keep it alive until this
    // task has finished. The silence limit counts time without output, not total running time, so
    // a long download that keeps reporting is not ended by it.
    QCoro::Task<CommandResult> running
        = runCommand(ytDlp.executablePath, std::move(arguments), ytDlp.environment, std::nullopt, logFileURL,
            CommandLimits{
                .silenceTimeout = MediaDownloader::ytDlpSilenceTimeoutSeconds, .cancellation = ytDlp.cancellation});
    CommandResult result = co_await std::move(running);
    // This comes before any look at the exit code, so a stalled run is thrown past the callers'
    // Android client retry instead of starting a second long wait.
    if (result.silenceTimedOut) {
        throw MediaIngestionError::downloadFailed(QStringLiteral("yt-dlp stopped responding for %1 seconds")
                                                      .arg(qint64(MediaDownloader::ytDlpSilenceTimeoutSeconds)),
            logFileURL);
    }
    co_return result;
}

// The line break keeps the end of one stream and the start of the other from joining into a phrase
// that shouldRetryWithAndroidClient would match.
QString combinedOutput(const CommandResult& result)
{
    return result.standardOutput + u'\n' + result.standardError;
}

} // namespace

// Appended behind the complete argument list, URL included, for the second run; yt-dlp accepts
// options after the address.
const QStringList MediaDownloader::androidClientArguments
    = {QStringLiteral("--extractor-args"), QStringLiteral("youtube:player_client=android")};

// What lookUp gathered. Either part may be missing without the other, and a missing part means
// "unknown", not that the download must stop.
struct MediaDownloader::YtDlpLookups {
    std::optional<YtDlpMetadata> metadata;
    std::optional<QString> description;
};

MediaDownloader::MediaDownloader(QNetworkAccessManager& session, Logger logger)
    : m_session(session)
    , m_logger(std::move(logger))
{
}

// Runs the page fetch beside the metadata run and waits for both. The parameters are references,
// so the caller has to await the task while its own copies still live, as downloadAudio and
// downloadCaptions do.
QCoro::Task<MediaDownloader::YtDlpLookups> MediaDownloader::lookUp(const YtDlpInvocation& ytDlp, const QUrl& sourceURL,
    const std::optional<QUrl>& logFileURL, bool includePageDescription)
{
    // The page fetch gets a token of its own, linked one way: cancelling the ingestion also
    // cancels the page, but cancelling the page after a metadata failure leaves the ingestion's
    // token untouched.
    CancellationToken pageCancellation;
    ytDlp.cancellation.onCancel([pageCancellation] { pageCancellation.cancel(); });
    // Both start at once: QCoro's tasks run until their first wait when they are created.
    std::optional<QCoro::Task<std::optional<QString>>> page;
    if (includePageDescription)
        page.emplace(fetchPageDescription(sourceURL, pageCancellation));
    QCoro::Task<std::optional<YtDlpMetadata>> metadataLookup = fetchMetadata(ytDlp, sourceURL, logFileURL);
    YtDlpLookups lookups;
    std::exception_ptr failure;
    // The exception is kept instead of being passed on at once, because the page task still has to
    // be awaited and C++ does not allow co_await inside a catch handler.
    try {
        lookups.metadata = co_await std::move(metadataLookup);
    } catch (...) {
        failure = std::current_exception();
        // Without this, the wait below could hold back the failure for up to the page request's 20
        // seconds.
        pageCancellation.cancel();
    }
    // Awaited after a failure as well, so the page fetch, which uses this object, has ended before
    // lookUp does.
    if (page)
        lookups.description = co_await std::move(*page);
    if (failure)
        std::rethrow_exception(failure);
    co_return lookups;
}

namespace {

// The description comes from the web page and the other details from yt-dlp. Without metadata
// those stay empty and the result is still valid.
MediaDownloadResult downloadResultFrom(
    const QUrl& fileURL, const std::optional<YtDlpMetadata>& metadata, const std::optional<QString>& description)
{
    MediaDownloadResult result{.fileURL = fileURL, .description = description};
    if (metadata) {
        result.title = metadata->title;
        result.author = metadata->uploader;
        result.publishDate = MediaDownloader::parseUploadDate(*metadata);
        result.duration = metadata->duration;
    }
    return result;
}

} // namespace

// The parameters are taken by value because the coroutine outlives the call expression: they must
// survive each suspension. lookUp and runYtDlp then borrow these copies by reference.
QCoro::Task<MediaDownloadResult> MediaDownloader::downloadAudio(YtDlpInvocation ytDlp, QUrl sourceURL,
    QString outputPath, std::optional<QUrl> logFileURL, MediaIngestionProgressHandler progressHandler,
    bool includePageDescription)
{
    QCoro::Task<YtDlpLookups> lookingUp = lookUp(ytDlp, sourceURL, logFileURL, includePageDescription);
    const YtDlpLookups lookups = co_await std::move(lookingUp);
    // Progress is reported here only when a title is known, since the title is all this message
    // adds.
    if (progressHandler && lookups.metadata && lookups.metadata->title)
        progressHandler(MediaIngestionProgress{MediaIngestionStep::downloadingVideo, lookups.metadata->title});

    // "-x" with "--audio-format mp3" makes yt-dlp extract the sound and convert it to MP3,
    // whatever format was fetched. "--no-playlist" keeps a link that names both a video and a
    // playlist to the one video.
    const QStringList arguments = {QStringLiteral("-f"), QStringLiteral("bestaudio/vorbis/best"), QStringLiteral("-x"),
        QStringLiteral("--audio-format"), QStringLiteral("mp3"), QStringLiteral("--no-playlist"),
        QStringLiteral("--retries"), QStringLiteral("3"), QStringLiteral("-o"), outputPath,
        sourceURL.toString(QUrl::FullyEncoded)};
    QCoro::Task<CommandResult> first = runYtDlp(ytDlp, arguments, logFileURL);
    CommandResult result = co_await std::move(first);
    // At most one retry, and only for output that looks like a refusal. "HTTP Error 403" leads to
    // a second run with the Android arguments; exit code 1 with "Video unavailable" throws at
    // once.
    if (result.exitCode != 0) {
        if (!shouldRetryWithAndroidClient(combinedOutput(result)))
            throw MediaIngestionError::downloadFailed(
                QStringLiteral("yt-dlp exited with code %1").arg(result.exitCode), logFileURL);
        QCoro::Task<CommandResult> retry = runYtDlp(ytDlp, arguments + androidClientArguments, logFileURL);
        result = co_await std::move(retry);
        if (result.exitCode != 0)
            throw MediaIngestionError::downloadFailed(
                QStringLiteral("yt-dlp exited with code %1").arg(result.exitCode), logFileURL);
    }
    co_return downloadResultFrom(QUrl::fromLocalFile(outputPath), lookups.metadata, lookups.description);
}

// Tries up to three kinds of captions and returns the first file found. Ordinary yt-dlp failures
// only lead to the next attempt, but a stalled run still throws, whether it happens in the lookup
// or in an attempt.
QCoro::Task<std::optional<MediaDownloadResult>> MediaDownloader::downloadCaptions(YtDlpInvocation ytDlp, QUrl sourceURL,
    QString outputDirectory, std::optional<QUrl> logFileURL, MediaIngestionProgressHandler progressHandler,
    bool includePageDescription)
{
    QCoro::Task<YtDlpLookups> lookingUp = lookUp(ytDlp, sourceURL, logFileURL, includePageDescription);
    const YtDlpLookups lookups = co_await std::move(lookingUp);
    if (progressHandler && lookups.metadata && lookups.metadata->title)
        progressHandler(MediaIngestionProgress{MediaIngestionStep::fetchingCaptions, lookups.metadata->title});

    QDir().mkpath(outputDirectory);
    // yt-dlp fills in "%(ext)s" and puts the language before it, giving names such as
    // "captions.en.vtt". isEnglishCaptionFile relies on that language part.
    const QStringList common = {QStringLiteral("--skip-download"), QStringLiteral("--sub-format"),
        QStringLiteral("vtt"), QStringLiteral("--no-playlist"), QStringLiteral("-o"),
        QDir(outputDirectory).filePath(QStringLiteral("captions.%(ext)s")), sourceURL.toString(QUrl::FullyEncoded)};
    // Ordered by preference: English subtitles supplied with the video, then automatically
    // generated English ones, then either kind without a language filter. "en.*" is a pattern that
    // also covers variants such as "en-US".
    const QList<QStringList> attempts = {
        {QStringLiteral("--write-subs"), QStringLiteral("--sub-langs"), QStringLiteral("en.*")},
        {QStringLiteral("--write-auto-subs"), QStringLiteral("--sub-langs"), QStringLiteral("en.*")},
        {QStringLiteral("--write-subs"), QStringLiteral("--write-auto-subs")},
    };
    for (const QStringList& attempt : attempts) {
        // Whatever an earlier attempt (or an earlier run) left must never pass for this attempt's file.
        removeCaptionFiles(outputDirectory);
        QCoro::Task<bool> running = runCaptionAttempt(ytDlp, common + attempt, logFileURL);
        const bool succeeded = co_await std::move(running);
        if (!succeeded)
            continue;
        // Exit code zero is not enough, because yt-dlp also succeeds when a video has no matching
        // subtitles. Only a file on disk ends the search; otherwise the next attempt runs.
        if (const std::optional<QString> file = findCaptionFile(outputDirectory))
            co_return downloadResultFrom(QUrl::fromLocalFile(*file), lookups.metadata, lookups.description);
    }
    co_return std::nullopt;
}

// Reports whether yt-dlp ended with code zero, after one Android client retry if the output calls
// for it. Failure is a plain false so that the loop in downloadCaptions can go on; it says nothing
// about whether a file was written.
QCoro::Task<bool> MediaDownloader::runCaptionAttempt(
    const YtDlpInvocation& ytDlp, QStringList arguments, std::optional<QUrl> logFileURL)
{
    QCoro::Task<CommandResult> first = runYtDlp(ytDlp, arguments, logFileURL);
    const CommandResult result = co_await std::move(first);
    if (result.exitCode == 0)
        co_return true;
    if (!shouldRetryWithAndroidClient(combinedOutput(result)))
        co_return false;
    QCoro::Task<CommandResult> retry = runYtDlp(ytDlp, arguments + androidClientArguments, logFileURL);
    const CommandResult retried = co_await std::move(retry);
    co_return retried.exitCode == 0;
}

QCoro::Task<std::optional<YtDlpMetadata>> MediaDownloader::fetchMetadata(
    YtDlpInvocation ytDlp, QUrl sourceURL, std::optional<QUrl> logFileURL)
{
    // "--dump-json" prints the description as one line of JSON on standard output, which is the
    // form metadataFromOutput looks for.
    const QStringList arguments = {QStringLiteral("--skip-download"), QStringLiteral("--dump-json"),
        QStringLiteral("--no-playlist"), QStringLiteral("--no-warnings"), sourceURL.toString(QUrl::FullyEncoded)};
    QCoro::Task<CommandResult> running = runYtDlp(ytDlp, arguments, logFileURL);
    const CommandResult result = co_await std::move(running);
    // Logged but not thrown: the metadata only enriches the result, and the download may still
    // work without it.
    if (result.exitCode != 0) {
        m_logger.error(QStringLiteral("yt-dlp metadata fetch failed with code %1").arg(result.exitCode));
        co_return std::nullopt;
    }
    co_return metadataFromOutput(result.standardOutput);
}

// Skips lines that do not start with a brace, then lets the first one that does decide. Given
// "[info] x" followed by {"title":"A"}, the title is "A"; if that JSON line is broken, later lines
// are not tried.
std::optional<YtDlpMetadata> MediaDownloader::metadataFromOutput(const QString& standardOutput)
{
    for (const QString& piece : standardOutput.split(u'\n', Qt::SkipEmptyParts)) {
        const QString line = piece.trimmed();
        if (!line.startsWith(u'{'))
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return std::nullopt;
        // A field of the wrong type means the output is not what we think it is: none of it is trusted.
        try {
            return fromJson<YtDlpMetadata>(document.object());
        } catch (const DecodingError&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Looks for signs that the site refused the default client. Comparing in lower case makes "HTTP
// Error 403: Forbidden" and "Sign in to confirm" both match. The phrases must stay lower case
// here, or they would never be found.
bool MediaDownloader::shouldRetryWithAndroidClient(const QString& output)
{
    const QString lower = output.toLower();
    return lower.contains(u"http error 403") || lower.contains(u"sabr") || lower.contains(u"sign in")
        || lower.contains(u"forbidden");
}

std::optional<QDateTime> MediaDownloader::parseUploadDate(const YtDlpMetadata& metadata)
{
    // The length is checked first, so only the compact eight-digit form goes on to the parser.
    // "20240131" gives 31 January 2024, while "20240231" has the right length but is rejected as
    // an invalid day.
    if (!metadata.upload_date || metadata.upload_date->size() != 8)
        return std::nullopt;
    const QDate day = QDate::fromString(*metadata.upload_date, QStringLiteral("yyyyMMdd"));
    if (!day.isValid())
        return std::nullopt;
    // yt-dlp names a day, read as local midnight as the platform's day formatter does.
    return QDateTime(day, QTime(0, 0), Qt::LocalTime);
}

namespace {

// Lists only the folder's own files, not those in subfolders, and sorts them by name. That order
// settles ties in findCaptionFile.
QFileInfoList captionFilesIn(const QString& folder)
{
    QFileInfoList files;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        const QString extension = entry.suffix().toLower();
        if (extension == u"vtt" || extension == u"srt")
            files.append(entry);
    }
    return files;
}

} // namespace

// Deletes just the files that findCaptionFile could pick up, so anything else in the folder stays.
void MediaDownloader::removeCaptionFiles(const QString& folder)
{
    for (const QFileInfo& file : captionFilesIn(folder))
        QFile::remove(file.filePath());
}

// Prefers English files, falls back to all caption files when there are none, and takes the
// largest. With "captions.de.vtt" at 40 KB, "captions.en.vtt" at 10 KB and "captions.en-US.vtt" at
// 12 KB, the last one wins.
std::optional<QString> MediaDownloader::findCaptionFile(const QString& folder)
{
    const QFileInfoList all = captionFilesIn(folder);
    QFileInfoList candidates;
    for (const QFileInfo& file : all) {
        if (isEnglishCaptionFile(file.filePath()))
            candidates.append(file);
    }
    if (candidates.isEmpty())
        candidates = all;
    std::optional<QFileInfo> best;
    for (const QFileInfo& file : candidates) {
        // The strict comparison keeps the earlier name when two files are equally large, so the
        // choice is repeatable.
        if (!best || file.size() > best->size())
            best = file;
    }
    if (!best)
        return std::nullopt;
    return best->filePath();
}

// Drops the extension and looks for a language tag among the dot-separated parts:
// "captions.en-US.vtt" yields "captions" and "en-us", which matches. The separator after "en" is
// required, so a part such as "eng" or "enhanced" does not count.
bool MediaDownloader::isEnglishCaptionFile(const QString& path)
{
    const QFileInfo info(path);
    QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    for (const QString& part : name.toLower().split(u'.', Qt::SkipEmptyParts)) {
        if (part == u"en" || part.startsWith(u"en-") || part.startsWith(u"en_"))
            return true;
    }
    return false;
}

// Reads the description from the page itself. A failed request, a status outside 200 to 299 or an
// unreadable body gives none instead of an error, so a page that cannot be read does not stop a
// download that works.
QCoro::Task<std::optional<QString>> MediaDownloader::fetchPageDescription(QUrl url, CancellationToken cancellation)
{
    HttpResponse response;
    try {
        QCoro::Task<HttpResponse> sending = sendHttpRequest(m_session, downloaderRequest(url, true), "GET", {},
            HttpRequestOptions{.timeout = 20s, .cancellation = cancellation});
        response = co_await std::move(sending);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    if (response.statusCode < 200 || response.statusCode > 299)
        co_return std::nullopt;
    const std::optional<QString> text = response.utf8Body();
    if (!text)
        co_return std::nullopt;
    // The player data is tried first; the meta tags are read only when it yields no text.
    if (std::optional<QString> description = descriptionFromPlayerResponse(*text))
        co_return description;
    co_return descriptionFromMetaTags(*text);
}

std::optional<QString> MediaDownloader::descriptionFromPlayerResponse(const QString& html)
{
    const QString marker = QStringLiteral("ytInitialPlayerResponse");
    const qsizetype at = html.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    // The object is searched from just behind the first equals sign after the marker, as in:
    // ytInitialPlayerResponse = {"videoDetails":{...}};
    const qsizetype equals = html.indexOf(u'=', at + marker.size());
    if (equals < 0)
        return std::nullopt;
    const std::optional<QString> object = extractJSONObject(html, equals + 1);
    if (!object)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(object->toUtf8());
    // Missing keys need no checks along the way: Qt turns them into undefined values and empty
    // objects, and the isString test below catches each of these cases.
    const QJsonValue description
        = document.object().value(QLatin1String("videoDetails")).toObject().value(QLatin1String("shortDescription"));
    if (!document.isObject() || !description.isString())
        return std::nullopt;
    return nonEmptyCollapsed(description.toString());
}

std::optional<QString> MediaDownloader::descriptionFromMetaTags(const QString& html)
{
    // The order is the priority. All three tags are first tried with the name before the content,
    // then with the content first, because a pattern matches only one order of attributes.
    static const QStringList patterns = {
        QStringLiteral("<meta[^>]+property=[\"']og:description[\"'][^>]+content=[\"']([^\"']+)[\"']"),
        QStringLiteral("<meta[^>]+name=[\"']description[\"'][^>]+content=[\"']([^\"']+)[\"']"),
        QStringLiteral("<meta[^>]+name=[\"']twitter:description[\"'][^>]+content=[\"']([^\"']+)[\"']"),
        QStringLiteral("<meta[^>]+content=[\"']([^\"']+)[\"'][^>]+property=[\"']og:description[\"']"),
        QStringLiteral("<meta[^>]+content=[\"']([^\"']+)[\"'][^>]+name=[\"']description[\"']"),
        QStringLiteral("<meta[^>]+content=[\"']([^\"']+)[\"'][^>]+name=[\"']twitter:description[\"']"),
    };
    for (const QString& pattern : patterns) {
        const std::optional<IcuRegex> regex = IcuRegex::compile(pattern, true);
        if (!regex)
            continue;
        const std::optional<IcuRegex::Match> match = regex->firstMatch(html);
        if (!match || match->groups.isEmpty() || !match->groups.first())
            continue;
        // The pair is a start and an exclusive end, so 10 and 25 select 15 characters. A blank
        // description does not end the search; the next pattern is tried.
        const auto [start, end] = *match->groups.first();
        if (std::optional<QString> description = nonEmptyCollapsed(html.mid(start, end - start)))
            return description;
    }
    return std::nullopt;
}

// Finds the end of an object embedded in script text by counting braces, since the JSON parser
// would reject the code that follows it. It does not validate the object; the caller's parse does
// that.
std::optional<QString> MediaDownloader::extractJSONObject(const QString& text, qsizetype after)
{
    const qsizetype start = text.indexOf(u'{', after);
    if (start < 0)
        return std::nullopt;
    int depth = 0;
    QChar quote; // the null character outside strings
    bool escaped = false;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text[i];
        // Inside a string braces do not count, so {"a":"}"}; is cut after the second closing
        // brace. A backslash shields the next character, which keeps \" from ending the string,
        // and only the quote that opened the string closes it.
        if (!quote.isNull()) {
            if (escaped)
                escaped = false;
            else if (c == u'\\')
                escaped = true;
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            // The scan starts on an opening brace, so the depth is at least 1 here and the brace
            // that closes level 1 ends the object. Text that runs out earlier gives none.
            if (depth == 1)
                return text.mid(start, i - start + 1);
            --depth;
        }
    }
    return std::nullopt;
}

// ---- plain HTTP

bool MediaDownloader::looksLikeHTML(QByteArrayView data)
{
    if (data.isEmpty())
        return false;
    // The length is capped at the data's size because first() must not be asked for more than
    // there is. Trimming lets a page that starts with blank lines still be recognised.
    const QString head = QString::fromUtf8(data.first(std::min<qsizetype>(data.size(), 256))).trimmed().toLower();
    return head.startsWith(u"<!doctype html") || head.startsWith(u"<html") || head.startsWith(u"<head");
}

// Asks with HEAD first and falls back to a small GET when HEAD throws or answers outside 200 to
// 399, for example with 405. Cancellation is the exception that passes through to the caller.
QCoro::Task<std::optional<QString>> MediaDownloader::probeContentType(QUrl url, CancellationToken cancellation)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        co_return std::nullopt;

    try {
        QCoro::Task<HttpResponse> heading = sendHttpRequest(m_session, downloaderRequest(url, false), "HEAD", {},
            HttpRequestOptions{.timeout = 20s, .cancellation = cancellation});
        const HttpResponse head = co_await std::move(heading);
        if (head.statusCode >= 200 && head.statusCode <= 399) {
            const QByteArray type = head.header("Content-Type");
            // A successful HEAD without a type is taken as the final answer; no GET follows.
            if (type.isEmpty())
                co_return std::nullopt;
            co_return lowerContentType(type);
        }
    } catch (const CancellationError&) {
        // This handler must stand before the general one, which would log the cancellation as a
        // failed probe and go on to send the GET.
        throw;
    } catch (const std::exception&) {
        m_logger.debug(
            QStringLiteral("HEAD content-type probe failed: %1").arg(describeError(std::current_exception())));
    }

    // One byte is asked for; a server that sends the whole body anyway is read no further than the sniff needs.
    QNetworkRequest request = downloaderRequest(url, false);
    request.setRawHeader("Range", "bytes=0-0");
    try {
        QCoro::Task<HttpStreamingResponse> opening = openHttpStream(
            m_session, request, "GET", {}, HttpRequestOptions{.timeout = 20s, .cancellation = cancellation});
        HttpStreamingResponse response = co_await std::move(opening);
        QByteArray head;
        // 256 bytes is as much as looksLikeHTML examines. The loop also ends when the body does,
        // which is the normal case for a server that honours the one-byte range.
        while (head.size() < 256) {
            QCoro::Task<std::optional<QByteArray>> next = response.body.next();
            const std::optional<QByteArray> chunk = co_await std::move(next);
            if (!chunk)
                break;
            head += *chunk;
        }
        // Stops the transfer before the headers are judged, so a server that ignored the range
        // does not go on sending.
        response.body.cancel();
        const QByteArray type = response.header("Content-Type");
        if (!type.isEmpty()) {
            const QString lower = lowerContentType(type);
            // "application/octet-stream" says only that the data is binary, so here the sniff may
            // overrule it. Any more specific type from the server is returned as it stands.
            if (lower.contains(u"application/octet-stream") && looksLikeHTML(head))
                co_return QStringLiteral("text/html");
            co_return lower;
        }
        if (looksLikeHTML(head))
            co_return QStringLiteral("text/html");
        co_return std::nullopt;
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        m_logger.debug(
            QStringLiteral("GET content-type probe failed: %1").arg(describeError(std::current_exception())));
        co_return std::nullopt;
    }
}

QCoro::Task<MediaDownloadResult> MediaDownloader::downloadDirectAudio(
    QUrl url, QString destinationPath, CancellationToken cancellation)
{
    // The read buffer limit holds the network back when the disk is slower, so a large file does
    // not pile up in memory.
    QCoro::Task<HttpStreamingResponse> opening = openHttpStream(m_session, downloaderRequest(url, true), "GET", {},
        HttpRequestOptions{.timeout = 60s, .cancellation = cancellation, .readBufferSize = downloadReadAhead});
    HttpStreamingResponse response = co_await std::move(opening);
    if (response.statusCode < 200 || response.statusCode > 299) {
        response.body.cancel();
        throw MediaIngestionError::downloadFailed(QStringLiteral("HTTP download failed"));
    }
    const QString type = lowerContentType(response.header("Content-Type"));
    // An unexpected type is logged and the body is saved anyway. No size limit applies on this
    // path either.
    if (!type.contains(u"audio/") && !type.contains(u"application/octet-stream"))
        m_logger.error(QStringLiteral("Unexpected content type: %1").arg(type));
    QCoro::Task<void> writing = writeBodyToFile(response.body, destinationPath, std::nullopt);
    co_await std::move(writing);
    co_return MediaDownloadResult{
        .fileURL = QUrl::fromLocalFile(destinationPath), .title = QFileInfo(destinationPath).fileName()};
}

// Local files are copied and web documents streamed, both under `maxBytes`. A size equal to the
// limit is accepted. The content type is known only for the web case.
QCoro::Task<MediaDownloader::DocumentDownload> MediaDownloader::downloadDocument(
    QUrl source, QString destinationPath, qint64 maxBytes, CancellationToken cancellation)
{
    if (source.isLocalFile()) {
        const QString path = source.toLocalFile();
        const QFileInfo info(path);
        if (!info.exists())
            throw FileSystemError(path, QStringLiteral("The file \"%1\" does not exist.").arg(info.fileName()));
        // Checked before the old copy is removed, so a file that is too large leaves the
        // destination untouched.
        if (info.size() > maxBytes)
            throw MediaIngestionError::documentTooLarge(info.size(), maxBytes);
        // QFile::copy refuses to overwrite, so an existing destination has to go first.
        if (QFileInfo::exists(destinationPath) && !QFile::remove(destinationPath))
            throw FileSystemError(destinationPath, QStringLiteral("The old copy could not be removed."));
        QFile file(path);
        if (!file.copy(destinationPath))
            throw FileSystemError(path, file.errorString());
        co_return DocumentDownload{destinationPath, std::nullopt};
    }

    // The response is needed after the try block, which covers only the opening; errors while
    // writing the body therefore pass through unchanged.
    std::optional<HttpStreamingResponse> opened;
    try {
        QCoro::Task<HttpStreamingResponse> opening = openHttpStream(m_session, downloaderRequest(source, true), "GET",
            {}, HttpRequestOptions{.timeout = 60s, .cancellation = cancellation, .readBufferSize = downloadReadAhead});
        opened.emplace(co_await std::move(opening));
    } catch (const NotHttpResponseError&) {
        throw MediaIngestionError::downloadFailed(QStringLiteral("Document download failed (invalid HTTP response)"));
    }
    HttpStreamingResponse& response = *opened;
    if (response.statusCode < 200 || response.statusCode > 299) {
        response.body.cancel();
        throw MediaIngestionError::downloadFailed(
            QStringLiteral("Document download failed (status %1)").arg(response.statusCode));
    }
    bool lengthKnown = false;
    const qint64 length = response.header("Content-Length").toLongLong(&lengthKnown);
    // A declared length over the limit stops the download before anything is written. If the
    // header is missing or is not a number, `lengthKnown` is false and the limit takes effect in
    // writeBodyToFile, which counts the bytes that really arrive.
    if (lengthKnown && length > 0 && length > maxBytes) {
        response.body.cancel();
        throw MediaIngestionError::documentTooLarge(length, maxBytes);
    }
    QCoro::Task<void> writing = writeBodyToFile(response.body, destinationPath, maxBytes);
    co_await std::move(writing);
    const QByteArray type = response.header("Content-Type");
    co_return DocumentDownload{
        destinationPath, type.isEmpty() ? std::nullopt : std::optional<QString>(lowerContentType(type))};
}

} // namespace orvix
