#pragma once

#include "store/PersistentModel.h"

#include <QDateTime>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <QtEndian>

namespace orvix::store {

// Waveform samples are kept as one blob of little-endian 32-bit floats.
template <>
struct StoreTraits<QList<float>> {
    static constexpr SqlValue::Type column = SqlValue::Type::blob;
    static SqlValue toSql(const QList<float>& v)
    {
        QByteArray bytes(v.size() * qsizetype(sizeof(float)), Qt::Uninitialized);
        for (qsizetype i = 0; i < v.size(); ++i)
            qToLittleEndian(v[i], bytes.data() + i * qsizetype(sizeof(float)));
        return SqlValue::fromBlob(bytes);
    }
    static std::optional<QList<float>> fromSql(const SqlValue& v)
    {
        if (v.type != SqlValue::Type::blob || v.bytes.size() % qsizetype(sizeof(float)) != 0)
            return std::nullopt;
        QList<float> samples(v.bytes.size() / qsizetype(sizeof(float)));
        for (qsizetype i = 0; i < samples.size(); ++i)
            samples[i] = qFromLittleEndian<float>(v.bytes.constData() + i * qsizetype(sizeof(float)));
        return samples;
    }
};

} // namespace orvix::store

namespace orvix {

class Transcript;
class Settings;
class TranscriptionMode;

// The persistent record of one audio file the application keeps (a
// recording or an imported file): its location and technical metadata, the
// user's tags, notes and bookmark, cached waveform samples, and the
// transcripts made from it, of which normally one is active.
//
// Records compare by store identity (the same object). No operation saves.
class AudioRecording : public store::Model<AudioRecording> {
    ORVIX_MODEL(AudioRecording)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(QString, filename, setFilename)
    ORVIX_ATTRIBUTE(QString, originalFilename, setOriginalFilename)
    ORVIX_ATTRIBUTE(QString, filePath, setFilePath)
    ORVIX_ATTRIBUTE(double, duration, setDuration)
    ORVIX_ATTRIBUTE(QDateTime, dateCreated, setDateCreated, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(QDateTime, dateModified, setDateModified, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(qint64, fileSize, setFileSize)
    ORVIX_ATTRIBUTE(double, sampleRate, setSampleRate)
    ORVIX_ATTRIBUTE(qint64, bitRate, setBitRate)
    ORVIX_ATTRIBUTE(qint64, numberOfChannels, setNumberOfChannels)
    ORVIX_ATTRIBUTE(QString, audioFormat, setAudioFormat)
    ORVIX_ATTRIBUTE(QStringList, tags, setTags)
    ORVIX_ATTRIBUTE(QString, notes, setNotes)
    ORVIX_ATTRIBUTE(bool, isBookmarked, setIsBookmarked)
    ORVIX_ATTRIBUTE(QList<float>, waveformSamples, setWaveformSamples)
    ORVIX_TO_MANY(
        Transcript, transcripts, setTranscripts, .deleteRule = DeleteRule::cascade, .inverse = "audioRecording")

    struct Arguments {
        QString filename;
        std::optional<QString> originalFilename = {}; // the filename when absent
        QString filePath;
        double duration = 0;
        qint64 fileSize = 0;
        double sampleRate = 0;
        qint64 bitRate = 0;
        qint64 numberOfChannels = 0;
        QString audioFormat;
        QStringList tags = {};
        QString notes = {};
        bool isBookmarked = false;
        QList<float> waveformSamples = {};
    };
    static std::shared_ptr<AudioRecording> make(Arguments arguments);

    // The first transcript whose isActive is set, in the store's order.
    std::shared_ptr<Transcript> activeTranscription() const;
    std::shared_ptr<Transcript> transcription() const { return activeTranscription(); }
    bool isTranscribed() const;
    std::optional<QString> transcriptionText() const;
    // Every version, by version number (stable).
    QList<std::shared_ptr<Transcript>> transcriptionVersions() const;

    QString formattedDuration() const; // "45s", "1:01", "1:02:05"
    QString shortFormattedDuration() const; // "62:05"
    QString formattedFileSize() const; // decimal units up to MB
    QString formattedDateCreated() const; // "Today, 3:45 PM", "Mar 5, 3:45 PM", … (today by the record clock)
    QString audioFormatDisplayName() const;
    QString formattedSampleRate() const;
    QString formattedBitRate() const;
    QString channelDescription() const;
    bool fileExists() const; // asked of the file system on every read
    bool isAvailableOnDevice() const { return fileExists(); }
    QUrl fileURL() const { return QUrl::fromLocalFile(filePath()); }

    // Takes size and modification date from the file; no change when it is gone.
    void updateFileMetadata();
    void addTag(const QString& tag);
    void removeTag(const QString& tag);
    bool hasTag(const QString& tag) const { return tags().contains(tag); }
    bool matchesSearchQuery(const QString& query) const;

    // Versions. Completes the active version with the trimmed text, or
    // creates version 1 when none is active. An active version that is
    // already completed is kept: a new version is opened instead.
    void setTranscription(const QString& text, const std::shared_ptr<TranscriptionMode>& mode, Settings& settings);
    // Supersedes the active version and opens the next one, pending.
    std::shared_ptr<Transcript> retranscribe(
        const std::shared_ptr<TranscriptionMode>& mode, const QString& text, Settings& settings);
    void activateTranscription(const std::shared_ptr<Transcript>& transcript);
    // Detaches every version (they stay in the store without a recording).
    void clearTranscriptions();

private:
    void addVersion(const std::shared_ptr<Transcript>& transcript);
};

} // namespace orvix
