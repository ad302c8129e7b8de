/*
 * Declares a persistent recording made of stored attributes, a to-many link to its transcripts,
 * and methods that read or change them. Transcripts are owned through a cascade rule, so deleting
 * a recording deletes them too. The inline methods are small wrappers over the stored values or
 * over other methods, and the remaining ones are defined in the source file.
 */
#pragma once

#include "store/PersistentModel.h"
#include "transcripts/AudioRecording.h" // the stored form of waveform samples

#include <QDateTime>
#include <QStringList>
#include <QUrl>
#include <QUuid>

namespace orvix {
class Settings;
}

namespace orvix::AppSchema1 {

// Declarations are enough for the method signatures, which use these types only through
// shared_ptr; the source file includes the full definitions.
class Transcript;
class TranscriptionMode;

// One audio file the application keeps, as version 1 stores it. Records
// compare by store identity.
class AudioRecording : public store::Model<AudioRecording> {
    ORVIX_MODEL(AudioRecording)
public:
    // Where a fourth argument is present it supplies the initial value: a fresh UUID here, the
    // current UTC time for the two dates.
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

    AudioRecording() = default;

    using Arguments = orvix::AudioRecording::Arguments;
    // Arguments is shared with orvix::AudioRecording, so changing its fields there also changes
    // what this factory accepts.
    static std::shared_ptr<AudioRecording> make(Arguments arguments);

    std::shared_ptr<Transcript> activeTranscription() const;
    std::shared_ptr<Transcript> transcription() const { return activeTranscription(); }
    bool isTranscribed() const;
    // The optional lets a caller tell having no text, nullopt, from having an empty string.
    std::optional<QString> transcriptionText() const;
    QList<std::shared_ptr<Transcript>> transcriptionVersions() const;

    QString formattedDuration() const;
    QString formattedFileSize() const;
    QString formattedDateCreated() const;
    QString shortFormattedDuration() const;
    QString audioFormatDisplayName() const;
    QString formattedSampleRate() const;
    QString formattedBitRate() const;
    QString channelDescription() const;

    bool fileExists() const;
    bool isAvailableOnDevice() const { return fileExists(); }
    // fromLocalFile treats the whole string as a path, so a '#' in a file name stays part of the
    // name rather than starting a fragment. An empty path gives an empty URL.
    QUrl fileURL() const { return QUrl::fromLocalFile(filePath()); }
    void updateFileMetadata();

    void setTranscription(const QString& text, const std::shared_ptr<TranscriptionMode>& mode, Settings& settings);
    std::shared_ptr<Transcript> retranscribe(
        const std::shared_ptr<TranscriptionMode>& mode, const QString& text, Settings& settings);
    void activateTranscription(const std::shared_ptr<Transcript>& transcript);
    void clearTranscriptions();
    void addTag(const QString& tag);
    void removeTag(const QString& tag);
    // Matches a whole tag, case-sensitively: with "Work" stored, both "work" and "Wor" return
    // false.
    bool hasTag(const QString& tag) const { return tags().contains(tag); }
    bool matchesSearchQuery(const QString& query) const;
};

} // namespace orvix::AppSchema1
