#pragma once

#include "schema/RecordArguments.h"
#include "store/PersistentModel.h"
#include "transcripts/DiarizedTranscript.h"
#include "transcripts/TranscriptionStatus.h"
#include "transcripts/WordData.h"

#include <QDateTime>
#include <QUuid>

namespace orvix {
class Settings;
}

namespace orvix::AppSchema1 {

class AudioRecording;
class Speaker;
class SpeakerSegment;
class TranscriptionMode;

// One version of a recording's text as version 1 stores it.
class Transcript : public store::Model<Transcript> {
    ORVIX_MODEL(Transcript)
public:
    using Words = std::optional<QList<TranscriptionWord>>;

    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_TO_ONE(AudioRecording, audioRecording, setAudioRecording)
    ORVIX_TO_ONE(TranscriptionMode, transcriptionMode, setTranscriptionMode)
    ORVIX_ATTRIBUTE(QString, text, setText)
    ORVIX_ATTRIBUTE(std::optional<QString>, processedText, setProcessedText)
    ORVIX_ATTRIBUTE(std::optional<QString>, prompt, setPrompt)
    ORVIX_TO_MANY(
        SpeakerSegment, speakerSegments, setSpeakerSegments, .deleteRule = DeleteRule::cascade, .inverse = "transcript")
    ORVIX_TO_MANY(Speaker, speakers, setSpeakers, .deleteRule = DeleteRule::cascade, .inverse = "transcript")
    ORVIX_ATTRIBUTE(QString, language, setLanguage, QStringLiteral("en"))
    ORVIX_ATTRIBUTE(QString, provider, setProvider)
    ORVIX_ATTRIBUTE(QString, model, setModel)
    ORVIX_ATTRIBUTE(bool, enableDiarization, setEnableDiarization)
    ORVIX_ATTRIBUTE(bool, includeTimestamps, setIncludeTimestamps)
    ORVIX_ATTRIBUTE(std::optional<qint64>, numberOfSpeakers, setNumberOfSpeakers)
    ORVIX_ATTRIBUTE(QDateTime, createdAt, setCreatedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(std::optional<QDateTime>, completedAt, setCompletedAt)
    ORVIX_ATTRIBUTE(std::optional<QDateTime>, processedAt, setProcessedAt)
    ORVIX_ATTRIBUTE(TranscriptionStatus, status, setStatus, TranscriptionStatus::pending)
    ORVIX_ATTRIBUTE(std::optional<QString>, jobId, setJobId)
    ORVIX_ATTRIBUTE(std::optional<QString>, errorMessage, setErrorMessage)
    ORVIX_ATTRIBUTE(std::optional<QString>, processingErrorMessage, setProcessingErrorMessage)
    // Seconds, the only duration this version keeps; version 3 adds the
    // milliseconds beside them, at 0.
    ORVIX_ATTRIBUTE(double, transcriptionDuration, setTranscriptionDuration)
    ORVIX_ATTRIBUTE(std::optional<DiarizedTranscript>, diarizedTranscript, setDiarizedTranscriptValue)
    ORVIX_ATTRIBUTE(Words, words, setWords)
    ORVIX_ATTRIBUTE(bool, isActive, setIsActive, true)
    ORVIX_ATTRIBUTE(qint64, version, setVersion, 1)
    ORVIX_ATTRIBUTE(std::optional<QUuid>, parentTranscriptionId, setParentTranscriptionId)
    ORVIX_ATTRIBUTE(std::optional<QDateTime>, supersededAt, setSupersededAt)
    ORVIX_ATTRIBUTE(std::optional<QString>, localFilePath, setLocalFilePath)
    ORVIX_ATTRIBUTE(bool, isExportedToFile, setIsExportedToFile)

    Transcript() = default;

    // Takes no provider, model or flags: they come from the mode's effective
    // speech-to-text model and identifySpeakers, else from the defaults.
    using Arguments = records::ModeDerivedTranscriptArguments<AudioRecording, TranscriptionMode>;
    static std::shared_ptr<Transcript> make(Arguments arguments, Settings& settings);

    // The recording's reads and writes; this version has no other operations.
    QString finalText() const { return processedText().value_or(text()); }
    bool isCompleted() const { return status() == TranscriptionStatus::completed; }
    // Writes the duration in seconds on every call.
    void complete(const QString& text);
    void markAsSuperseded();
    bool matchesSearchQuery(const QString& query) const;

    // Two objects are equal when they stand for one store record; the id
    // plays no part.
    bool operator==(const Transcript& other) const { return persistentModelID() == other.persistentModelID(); }
};

inline size_t qHash(const Transcript& transcript, size_t seed = 0)
{
    return store::qHash(transcript.persistentModelID(), seed);
}

} // namespace orvix::AppSchema1
