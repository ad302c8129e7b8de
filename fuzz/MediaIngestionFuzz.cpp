// What media ingestion reads from the web and from the tools it runs. The first byte picks the reader:
// a caption file (WebVTT or SubRip, any bytes), a podcast feed and its item dates, yt-dlp's JSON description
// and the page texts searched for a description, a link to classify (with a content type), an HTML page's
// text and title, a checksum list, and a downloaded archive, which must unpack inside its folder or not at all.

#include "FuzzSupport.h"
#include "audio/AudioProbeOutput.h"
#include "ingestion/ArchiveExtraction.h"
#include "ingestion/DependencyManager.h"
#include "ingestion/MediaDownloader.h"
#include "ingestion/MediaIngestionError.h"
#include "ingestion/MediaSourceDetector.h"
#include "ingestion/PodcastFeedParser.h"
#include "ingestion/YouTubeTranscriptService.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>

using namespace orvix;

namespace {

QTemporaryDir& scratch()
{
    static QTemporaryDir folder;
    return folder;
}

QString writtenFile(const QString& name, const QByteArray& bytes)
{
    const QString path = scratch().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    return path;
}

void checkCaptions(const QByteArray& bytes)
{
    const QString text = YouTubeTranscriptService::transcriptText(writtenFile(QStringLiteral("captions.vtt"), bytes));
    if (text.contains(u'\n') || text != text.trimmed())
        std::abort(); // one paragraph, as the transcript takes it
}

void checkFeed(const QByteArray& bytes)
{
    try {
        const PodcastFeed feed = PodcastFeedParser::parse(bytes);
        for (const PodcastEpisode& episode : feed.episodes) {
            if (episode.publishDate && !episode.publishDate->isValid())
                std::abort();
        }
    } catch (const MediaIngestionError&) {
    }
    const std::optional<QDateTime> date = PodcastFeedParser::parseDate(QString::fromUtf8(bytes.left(256)));
    if (date && !date->isValid())
        std::abort();
}

void checkToolOutput(const QByteArray& bytes, quint8 offset)
{
    const QString text = QString::fromUtf8(bytes);
    if (const std::optional<YtDlpMetadata> metadata = MediaDownloader::metadataFromOutput(text)) {
        const std::optional<QDateTime> date = MediaDownloader::parseUploadDate(*metadata);
        if (date && !date->isValid())
            std::abort();
    }
    if (const std::optional<QString> object = MediaDownloader::extractJSONObject(text, offset)) {
        if (!object->startsWith(u'{') || !object->endsWith(u'}') || !text.contains(*object))
            std::abort();
    }
    (void)MediaDownloader::descriptionFromPlayerResponse(text);
    (void)MediaDownloader::descriptionFromMetaTags(text);
    (void)MediaDownloader::looksLikeHTML(bytes);
    (void)MediaDownloader::shouldRetryWithAndroidClient(text);
}

void checkLink(fuzz::FuzzInput& input)
{
    const QString contentType = QString::fromUtf8(input.piece('\0'));
    const QUrl url(QString::fromUtf8(input.rest()));
    (void)MediaSourceDetector::detectSourceType(url, contentType.isEmpty() ? std::nullopt : std::optional(contentType));
    (void)MediaSourceDetector::normalizedSourceURL(url);
    if (const std::optional<QString> identifier = MediaSourceDetector::arxivIdentifier(url)) {
        const std::optional<QUrl> abstract = MediaSourceDetector::arxivAbstractURL(*identifier);
        if (abstract && !abstract->isValid())
            std::abort();
    }
    if (const std::optional<QUrl> pdf = MediaSourceDetector::arxivPDFURL(url); pdf && !pdf->isValid())
        std::abort();
    const QString extension = MediaSourceDetector::pathExtension(url);
    (void)MediaSourceDetector::documentFormat(
        extension.isEmpty() ? std::nullopt : std::optional(extension), std::optional(contentType));
    (void)MediaSourceDetector::lastPathComponent(url);
}

void checkPage(const QByteArray& bytes)
{
    const QString html = QString::fromUtf8(bytes);
    (void)MediaSourceDetector::decodeHTMLEntities(html);
    if (const std::optional<QString> text = MediaSourceDetector::plainTextFromHTML(html); text && text->isEmpty())
        std::abort(); // "no text" is absent, never empty
    (void)MediaSourceDetector::citationTitle(html);
}

void checkChecksums(fuzz::FuzzInput& input)
{
    const QString fileName = QString::fromUtf8(input.piece('\0'));
    const std::optional<QString> checksum = DependencyManager::expectedChecksum(input.rest(), fileName);
    if (checksum && (checksum->isEmpty() || checksum->contains(u' ') || checksum->contains(u'\n')))
        std::abort();
}

// Every path under `folder`, links not followed.
QStringList entriesUnder(const QString& folder)
{
    QStringList entries;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(it.next());
    return entries;
}

void checkArchive(const QByteArray& bytes)
{
    const QString archive = writtenFile(QStringLiteral("download.archive"), bytes);
    const QString destination = scratch().filePath(QStringLiteral("unpacked"));
    const QStringList before = entriesUnder(scratch().path());
    try {
        extractArchiveSafely(archive, destination);
    } catch (const MediaIngestionError&) {
        // refused; what it may have begun to write stays in its folder, which the caller removes
    }
    const QString inside = QDir(destination).absolutePath() + u'/';
    for (const QString& entry : entriesUnder(scratch().path())) {
        if (before.contains(entry))
            continue;
        if (!(entry + u'/').startsWith(inside))
            std::abort(); // written outside the folder it was unpacked into
        const QFileInfo info(entry);
        if (info.isSymLink() && !(QDir::cleanPath(info.symLinkTarget()) + u'/').startsWith(inside))
            std::abort(); // a link that leads out of the folder
    }
    QDir(destination).removeRecursively();
}

void checkProbeOutput(fuzz::FuzzInput& input)
{
    const qint64 fileSize = qint64(input.word()) << input.byte() % 48;
    const QByteArray json = input.rest();
    const std::optional<ProbedAudioStream> stream = AudioProbeOutput::firstAudioStream(json);
    if (stream.has_value() != AudioProbeOutput::hasAudioStream(json))
        std::abort();
    if (!stream)
        return;
    const bool known = std::isfinite(stream->sampleRate) && std::isfinite(stream->duration);
    if (!known || stream->sampleRate < 0 || stream->duration < 0 || (stream->sampleRate == 0 && stream->duration != 0))
        std::abort();
    if (AudioProbeOutput::bitRate(fileSize, stream->duration, stream->channelCount, stream->sampleRate) < 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialiseOnce();
    fuzz::FuzzInput input(data, size);
    const quint8 selector = input.byte();
    switch (selector % 8) {
    case 0:
        checkCaptions(input.rest());
        break;
    case 1:
        checkFeed(input.rest());
        break;
    case 2:
        checkToolOutput(input.rest(), selector / 8);
        break;
    case 3:
        checkLink(input);
        break;
    case 4:
        checkPage(input.rest());
        break;
    case 5:
        checkChecksums(input);
        break;
    case 6:
        checkArchive(input.rest());
        break;
    default:
        checkProbeOutput(input);
        break;
    }
    return 0;
}
