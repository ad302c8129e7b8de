#include "transcripts/AudioRecording.h"

#include "UnicodeText.h"
#include "modes/TranscriptionMode.h"
#include "transcripts/Transcript.h"

#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace orvix {

std::shared_ptr<AudioRecording> AudioRecording::make(Arguments a)
{
    auto r = std::make_shared<AudioRecording>();
    r->setId(QUuid::createUuid());
    r->setFilename(a.filename);
    r->setOriginalFilename(a.originalFilename.value_or(a.filename));
    r->setFilePath(a.filePath);
    r->setDuration(a.duration);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    r->setDateCreated(now);
    r->setDateModified(now);
    r->setFileSize(a.fileSize);
    r->setSampleRate(a.sampleRate);
    r->setBitRate(a.bitRate);
    r->setNumberOfChannels(a.numberOfChannels);
    r->setAudioFormat(a.audioFormat);
    r->setTags(a.tags);
    r->setNotes(a.notes);
    r->setIsBookmarked(a.isBookmarked);
    r->setWaveformSamples(a.waveformSamples);
    r->setTranscripts({});
    return r;
}

std::shared_ptr<Transcript> AudioRecording::activeTranscription() const
{
    for (const auto& t : transcripts()) {
        if (t->isActive())
            return t;
    }
    return nullptr;
}

bool AudioRecording::isTranscribed() const
{
    const auto t = activeTranscription();
    return t && t->isCompleted();
}

std::optional<QString> AudioRecording::transcriptionText() const
{
    const auto t = activeTranscription();
    return t ? std::optional<QString>(t->finalText()) : std::nullopt;
}

QList<std::shared_ptr<Transcript>> AudioRecording::transcriptionVersions() const
{
    auto list = transcripts();
    std::stable_sort(
        list.begin(), list.end(), [](const auto& a, const auto& b) { return a->version() < b->version(); });
    return list;
}

namespace {
// Whole seconds of a duration, cut toward zero; what no 64-bit count holds reads as zero.
qint64 wholeSeconds(double seconds)
{
    return std::isfinite(seconds) && std::abs(seconds) < 9.2e18 ? qint64(seconds) : 0;
}
} // namespace

QString AudioRecording::formattedDuration() const
{
    const qint64 t = wholeSeconds(duration());
    if (t >= 3600)
        return QString::asprintf("%lld:%02lld:%02lld", t / 3600, (t % 3600) / 60, t % 60);
    if (t % 3600 >= 60)
        return QString::asprintf("%lld:%02lld", (t % 3600) / 60, t % 60);
    return QString::number(t % 60) + u's';
}

QString AudioRecording::shortFormattedDuration() const
{
    const qint64 t = wholeSeconds(duration());
    return QString::asprintf("%lld:%02lld", t / 60, t % 60);
}

QString AudioRecording::formattedFileSize() const
{
    // Decimal units, at most megabytes, as the desktop's file sizes read.
    const qint64 bytes = fileSize();
    const QLocale locale;
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (std::abs(bytes) < 1000)
        return locale.toString(bytes) + (std::abs(bytes) == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    if (std::abs(bytes) < 1000 * 1000)
        return locale.toString(std::round(double(bytes) / 1000), 'f', 0) + QStringLiteral(" KB");
    return locale.toString(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

QString AudioRecording::formattedDateCreated(QDate today) const
{
    const QLocale locale;
    const QDateTime created = dateCreated().toLocalTime();
    const QString time = locale.toString(created.time(), QLocale::ShortFormat);
    if (created.date() == today)
        return QStringLiteral("Today, ") + time;
    if (created.date() == today.addDays(-1))
        return QStringLiteral("Yesterday, ") + time;
    if (created.date().year() == today.year())
        return locale.toString(created, QStringLiteral("MMM d, h:mm AP"));
    return locale.toString(created, QStringLiteral("MMM d, yyyy, h:mm AP"));
}

QString AudioRecording::audioFormatDisplayName() const
{
    static const QHash<QString, QString> names = {{QStringLiteral("m4a"), QStringLiteral("AAC Audio")},
        {QStringLiteral("wav"), QStringLiteral("WAV Audio")}, {QStringLiteral("mp3"), QStringLiteral("MP3 Audio")},
        {QStringLiteral("aiff"), QStringLiteral("AIFF Audio")},
        {QStringLiteral("caf"), QStringLiteral("Core Audio Format")}};
    const QString format = audioFormat();
    return names.value(unicode::lowercased(format), unicode::uppercased(format));
}

QString AudioRecording::formattedSampleRate() const
{
    const double rate = sampleRate();
    if (rate >= 1000)
        return QString::asprintf("%.1f kHz", rate / 1000);
    return QString::asprintf("%.0f Hz", rate);
}

QString AudioRecording::formattedBitRate() const
{
    const qint64 rate = bitRate();
    if (rate > 999)
        return QString::number(rate / 1000) + QStringLiteral(" kbps");
    return QString::number(rate) + QStringLiteral(" bps");
}

QString AudioRecording::channelDescription() const
{
    switch (numberOfChannels()) {
    case 1:
        return QStringLiteral("Mono");
    case 2:
        return QStringLiteral("Stereo");
    default:
        return QString::number(numberOfChannels()) + QStringLiteral(" channels");
    }
}

bool AudioRecording::fileExists() const
{
    const QString path = filePath();
    return !path.isEmpty() && QFileInfo::exists(path);
}

void AudioRecording::updateFileMetadata()
{
    if (!fileExists())
        return;
    QFileInfo info(filePath());
    info.setCaching(false);
    if (!info.exists()) {
        qCritical("Failed to update file metadata: %s", qPrintable(QStringLiteral("The file could not be read.")));
        return;
    }
    setFileSize(info.size());
    const QDateTime modified = info.lastModified();
    if (modified.isValid())
        setDateModified(modified.toUTC());
}

void AudioRecording::addTag(const QString& tag)
{
    const QString trimmed = unicode::trimmed(tag);
    if (trimmed.isEmpty() || tags().contains(trimmed))
        return;
    modify(tagsKey, [&](QStringList& list) { list.append(trimmed); });
    setDateModified(QDateTime::currentDateTimeUtc());
}

void AudioRecording::removeTag(const QString& tag)
{
    QStringList list = tags();
    const qsizetype index = list.indexOf(tag);
    if (index < 0)
        return;
    list.removeAt(index);
    setTags(list);
    setDateModified(QDateTime::currentDateTimeUtc());
}

bool AudioRecording::matchesSearchQuery(const QString& query) const
{
    const QString q = unicode::lowercased(query);
    if (!q.isEmpty()) {
        QStringList fields = {filename(), originalFilename(), notes()};
        fields += tags();
        for (const auto& field : fields) {
            if (unicode::lowercased(field).contains(q))
                return true;
        }
    }
    const auto active = activeTranscription();
    return active && active->matchesSearchQuery(query);
}

// Versions

void AudioRecording::addVersion(const std::shared_ptr<Transcript>& transcript)
{
    // Linking the recording in the transcript may already have listed it.
    modify(transcriptsKey, [&](auto& list) {
        if (!list.contains(transcript))
            list.append(transcript);
    });
}

void AudioRecording::setTranscription(
    const QString& text, const std::shared_ptr<TranscriptionMode>& mode, Settings& settings)
{
    const QString trimmed = unicode::trimmed(text);
    const auto active = activeTranscription();
    if (active && !active->isCompleted()) {
        active->complete(trimmed);
    } else if (active) {
        // A completed version is never overwritten: the text becomes a new version.
        auto next = retranscribe(mode, trimmed, settings);
        next->complete(trimmed);
    } else {
        auto t = Transcript::make({.audioRecording = std::static_pointer_cast<AudioRecording>(shared_from_this()),
                                      .transcriptionMode = mode,
                                      .text = trimmed,
                                      .status = TranscriptionStatus::completed,
                                      .isActive = true,
                                      .version = 1,
                                      .createdAt = QDateTime::currentDateTimeUtc()},
            settings);
        t->setCompletedAt(QDateTime::currentDateTimeUtc());
        addVersion(t);
    }
    setDateModified(QDateTime::currentDateTimeUtc());
}

std::shared_ptr<Transcript> AudioRecording::retranscribe(
    const std::shared_ptr<TranscriptionMode>& mode, const QString& text, Settings& settings)
{
    const auto previous = activeTranscription();
    if (previous) {
        previous->markAsSuperseded();
        qInfo("Marking transcription v%lld as superseded", previous->version());
    }
    QList<qint64> versions;
    for (const auto& t : transcripts())
        versions.append(t->version());
    const qint64 next = versions.isEmpty() ? 1 : *std::max_element(versions.begin(), versions.end()) + 1;
    qInfo("Creating new transcription version %lld with mode: %s", next, qPrintable(mode ? mode->name() : QString()));
    std::sort(versions.begin(), versions.end());
    QStringList listed;
    for (qint64 v : versions)
        listed.append(QString::number(v));
    qInfo("Current transcriptions count: %lld, versions: [%s]", qint64(versions.size()),
        qPrintable(listed.join(QStringLiteral(", "))));

    auto t
        = Transcript::make({.audioRecording = std::static_pointer_cast<AudioRecording>(shared_from_this()),
                               .transcriptionMode = mode,
                               .text = text,
                               .enableDiarization = mode ? std::optional<bool>(mode->identifySpeakers()) : std::nullopt,
                               .status = TranscriptionStatus::pending,
                               .isActive = true,
                               .version = next,
                               .parentTranscriptionId = previous ? std::optional<QUuid>(previous->id()) : std::nullopt,
                               .createdAt = QDateTime::currentDateTimeUtc()},
            settings);
    addVersion(t);
    setDateModified(QDateTime::currentDateTimeUtc());
    return t;
}

void AudioRecording::activateTranscription(const std::shared_ptr<Transcript>& transcript)
{
    const auto list = transcripts();
    if (!transcript
        || std::none_of(list.begin(), list.end(), [&](const auto& t) { return t->id() == transcript->id(); }))
        return;
    for (const auto& t : list)
        t->setIsActive(false);
    transcript->setIsActive(true);
    transcript->setSupersededAt(std::nullopt);
    setDateModified(QDateTime::currentDateTimeUtc());
}

void AudioRecording::clearTranscriptions()
{
    setTranscripts({});
    setDateModified(QDateTime::currentDateTimeUtc());
}

ORVIX_DEFINE_MODEL(AudioRecording)

} // namespace orvix
