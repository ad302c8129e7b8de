/*
 * Declares the stored shape of a version-2 transcript and the operations on it. The attributes
 * hold the text, the job's state, the version links and the diarization result, and the to-many
 * relations own the speakers and segments, which are deleted with the transcript. Small questions
 * are answered inline from those attributes, while the operations that change several of them are
 * defined in the source file. Identity rests on the id alone, and equality and hashing both depend
 * on that.
 */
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

namespace orvix::AppSchema2 {

// Forward declarations are enough here because the records refer to one another; a source file
// that works with the related records includes their headers.
class AudioRecording;
class Speaker;
class SpeakerSegment;
class TranscriptionMode;

// One version of a recording's text as version 2 stores it.
class Transcript : public store::Model<Transcript> {
    ORVIX_MODEL(Transcript)
public:
    using Words = std::optional<QList<TranscriptionWord>>;

    // Each new transcript starts with a fresh id, so two newly made ones differ even when their
    // contents match. Changing the id of a transcript held in a hash container would make it
    // impossible to find there.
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
    ORVIX_ATTRIBUTE(std::optional<QString>, contextSelectedText, setContextSelectedText)

    Transcript() = default;

    // Its provider and model are the arguments' sttProviderId and sttModelId.
    using Arguments = records::TranscriptArguments<AudioRecording, TranscriptionMode>;
    // Takes the arguments by value and the settings by reference, so a caller can build the
    // arguments in place but needs a live Settings object.
    static std::shared_ptr<Transcript> make(Arguments arguments, Settings& settings);

    // Text, status and versions.
    QString finalText() const { return processedText().value_or(text()); }
    // This and the two checks below read the status alone: a completedAt date or an errorMessage
    // does not affect them. A pending transcript answers false to all three.
    bool isCompleted() const { return status() == TranscriptionStatus::completed; }
    bool isFailed() const { return status() == TranscriptionStatus::failed; }
    bool isProcessing() const { return status() == TranscriptionStatus::processing; }
    int wordCount() const; // pieces of finalText between U+0020 spaces
    QString formattedTranscriptionDuration() const; // of the seconds

    // Unlike wordCount(), this can come back without a value, so check it before use. The two need
    // not agree, since wordCount() goes by finalText and its processed text.
    std::optional<int> wordCountFromWords() const;
    // Writes the duration in seconds on every call.
    void complete(const QString& text);
    // Shares its name with the processedText attribute's setter; the second argument selects this
    // operation, which also receives the prompt.
    void setProcessedText(const QString& text, const std::optional<QString>& prompt);
    void markAsFailed(const QString& error);
    void updateStatus(TranscriptionStatus status);
    bool matchesSearchQuery(const QString& query) const;
    void markAsSuperseded();

    // Speakers and diarization.
    bool hasSpeakerIdentification() const { return !speakers().isEmpty(); }
    // The list's size is wider than int, hence the explicit narrowing.
    int speakerCount() const { return int(speakers().size()); }
    QStringList uniqueSpeakerIds() const;
    // Either list is enough. With no speakers and 3 segments this is true, while
    // hasSpeakerIdentification() is false and speakerCount() is 0.
    bool hasDiarizationData() const { return !speakers().isEmpty() || !speakerSegments().isEmpty(); }
    std::shared_ptr<Speaker> primarySpeaker() const;
    QList<std::shared_ptr<Speaker>> sortedSpeakers() const;
    // By orderIndex alone, stable.
    QList<std::shared_ptr<SpeakerSegment>> sortedSpeakerSegments() const;
    // One stretch of text with its speaker and time span. The speaker is optional, so text without
    // a known speaker can still be carried. Equality compares all four fields, the times as exact
    // doubles, so 1.0 and 1.0001 make two entries unequal.
    struct SpeakerText {
        std::optional<QString> speaker;
        QString text;
        double startTime = 0;
        double endTime = 0;
        bool operator==(const SpeakerText&) const = default;
    };
    QList<SpeakerText> getTextGroupedBySpeaker() const;
    // Finds whom to rename from a label; the overload below takes the speaker directly and skips
    // that search.
    void updateSpeakerName(const QString& label, const QString& name);
    void updateSpeakerName(const std::shared_ptr<Speaker>& speaker, const QString& name);
    std::shared_ptr<Speaker> findOrCreateSpeaker(qint64 speakerId);
    void createSegmentFromWords(
        const QList<WordData>& words, const std::shared_ptr<Speaker>& speaker, qint64 orderIndex);
    // Rebuilds speakers and segments; the earlier ones are deleted from the store.
    void createSegmentsFromWords(const QList<WordData>& words);
    // Named apart from the attribute's own setter, setDiarizedTranscriptValue, so that storing the
    // bare value and applying a whole result stay two distinct calls.
    void setDiarizedTranscript(const DiarizedTranscript& result);

    // Compares ids and nothing else: two objects with the same id are equal even if one has text
    // "a" and the other "b". To detect edits, compare the attributes instead.
    bool operator==(const Transcript& other) const { return id() == other.id(); }
};

// Must hash exactly what operator== compares. If the text were mixed in, two equal transcripts
// could hash differently and a QSet could hold both.
inline size_t qHash(const Transcript& transcript, size_t seed = 0)
{
    // The argument is a QUuid, so argument-dependent lookup picks Qt's overload and this does not
    // call itself.
    return qHash(transcript.id(), seed);
}

} // namespace orvix::AppSchema2
