#pragma once

#include "meetings/MeetingTypeDefinition.h"
#include "store/PersistentModel.h"
#include "transcripts/DiarizationResult.h"
#include "transcripts/DiarizedTranscript.h"
#include "transcripts/TranscriptionSourceType.h"
#include "transcripts/TranscriptionStatus.h"
#include "transcripts/WordData.h"

#include <QDateTime>
#include <QJsonObject>
#include <QUuid>

namespace orvix {

class AudioRecording;
class ConversationSession;
class Speaker;
class SpeakerSegment;
class Settings;
class TranscriptionMode;

// The persistent record of one transcription: the recogniser's text and its
// processed form, the models, state, timings and version among the
// recording's transcripts, the context of the dictation, diarization
// (speakers, segments, words) and a small metadata document.
//
// No operation saves the store; the service that owns the road does.
class Transcript : public store::Model<Transcript> {
    ORVIX_MODEL(Transcript)
public:
    using Words = std::optional<QList<TranscriptionWord>>;

    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_TO_ONE(AudioRecording, audioRecording, setAudioRecording)
    ORVIX_TO_ONE(TranscriptionMode, transcriptionMode, setTranscriptionMode)
    ORVIX_TO_MANY(ConversationSession, conversationSessions, setConversationSessions, .deleteRule = DeleteRule::cascade,
        .inverse = "transcript")
    ORVIX_ATTRIBUTE(QString, text, setText)
    ORVIX_ATTRIBUTE(std::optional<QString>, name, setName)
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
    ORVIX_ATTRIBUTE(qint64, transcriptionDurationMs, setTranscriptionDurationMs)
    ORVIX_ATTRIBUTE(qint64, llmDurationMs, setLlmDurationMs)
    ORVIX_ATTRIBUTE(std::optional<DiarizedTranscript>, diarizedTranscript, setDiarizedTranscriptValue)
    ORVIX_ATTRIBUTE(Words, words, setWords)
    ORVIX_ATTRIBUTE(bool, isActive, setIsActive, true)
    ORVIX_ATTRIBUTE(qint64, version, setVersion, 1)
    ORVIX_ATTRIBUTE(std::optional<QUuid>, parentTranscriptionId, setParentTranscriptionId)
    ORVIX_ATTRIBUTE(std::optional<QDateTime>, supersededAt, setSupersededAt)
    ORVIX_ATTRIBUTE(std::optional<QString>, localFilePath, setLocalFilePath)
    ORVIX_ATTRIBUTE(bool, isExportedToFile, setIsExportedToFile)
    ORVIX_ATTRIBUTE(std::optional<QString>, contextSelectedText, setContextSelectedText)
    ORVIX_ATTRIBUTE(std::optional<QString>, contextFocusedInputText, setContextFocusedInputText)
    ORVIX_ATTRIBUTE(std::optional<QDateTime>, contextCapturedAt, setContextCapturedAt)
    ORVIX_ATTRIBUTE(std::optional<QString>, submittedText, setSubmittedText)
    ORVIX_ATTRIBUTE(std::optional<QDateTime>, submittedAt, setSubmittedAt)
    ORVIX_ATTRIBUTE(std::optional<QString>, llmModelId, setLlmModelId)
    ORVIX_ATTRIBUTE(std::optional<QString>, llmProviderId, setLlmProviderId)
    ORVIX_ATTRIBUTE(std::optional<QString>, sourceAppBundleId, setSourceAppBundleId)
    ORVIX_ATTRIBUTE(std::optional<QString>, sourceAppName, setSourceAppName)
    ORVIX_ATTRIBUTE(std::optional<QString>, sourceWindowTitle, setSourceWindowTitle)
    ORVIX_ATTRIBUTE(std::optional<QString>, sourceWebDomain, setSourceWebDomain)
    ORVIX_ATTRIBUTE(std::optional<QString>, sourceURL, setSourceURL)
    ORVIX_ATTRIBUTE(std::optional<QString>, contextClipboardText, setContextClipboardText)
    ORVIX_ATTRIBUTE(std::optional<TranscriptionSourceType>, transcriptionSource, setTranscriptionSource,
        TranscriptionSourceType::dictation)
    ORVIX_ATTRIBUTE(std::optional<QByteArray>, metadataJson, setMetadataJson)
    ORVIX_ATTRIBUTE(std::optional<QString>, embeddingModelId, setEmbeddingModelId)
    ORVIX_ATTRIBUTE(std::optional<QString>, embeddingTextVersion, setEmbeddingTextVersion)
    ORVIX_ATTRIBUTE(std::optional<QString>, embeddingState, setEmbeddingState)
    ORVIX_ATTRIBUTE(std::optional<QString>, embeddingId, setEmbeddingId)

    // The arguments of a new transcript. Absent provider, model and flags are
    // taken from the mode (its effective speech-to-text model; both flags
    // from identifySpeakers) or, without a mode, from the default
    // transcription model with both flags off.
    struct Arguments {
        std::shared_ptr<AudioRecording> audioRecording;
        std::shared_ptr<TranscriptionMode> transcriptionMode;
        QString text;
        std::optional<QString> processedText = {};
        std::optional<QString> prompt = {};
        QString language = QStringLiteral("en");
        std::optional<QString> sttProviderId = {};
        std::optional<QString> sttModelId = {};
        std::optional<bool> enableDiarization = {};
        std::optional<bool> includeTimestamps = {};
        std::optional<qint64> numberOfSpeakers = {};
        TranscriptionStatus status = TranscriptionStatus::pending;
        std::optional<QString> jobId = {};
        bool isActive = true;
        qint64 version = 1;
        std::optional<QUuid> parentTranscriptionId = {};
        QDateTime createdAt = QDateTime::currentDateTimeUtc();
    };
    // A new transcript in no store context; linking the recording adds it to
    // the recording's transcripts. `settings` give the user's default model
    // for a mode without its own.
    static std::shared_ptr<Transcript> make(Arguments arguments, Settings& settings);

    // Aliases.
    QString sttProviderId() const { return provider(); }
    void setSttProviderId(const QString& value) { setProvider(value); }
    QString sttModelId() const { return model(); }
    void setSttModelId(const QString& value) { setModel(value); }
    qint64 sttDurationMs() const { return transcriptionDurationMs(); }
    void setSttDurationMs(qint64 value) { setTranscriptionDurationMs(value); }

    // Text and status.
    QString finalText() const { return processedText().value_or(text()); }
    bool isCompleted() const { return status() == TranscriptionStatus::completed; }
    bool isFailed() const { return status() == TranscriptionStatus::failed; }
    bool isProcessing() const { return status() == TranscriptionStatus::processing; }
    // A completed transcript with speaker segments.
    bool isMeeting() const;
    // Pieces of finalText between U+0020 spaces (only those), empty ones dropped.
    int wordCount() const;
    QString embedDoc() const;
    std::optional<int> wordCountFromWords() const;
    // Case-insensitive substring of text or processedText; an empty query matches nothing.
    bool matchesSearchQuery(const QString& query) const;

    // Status, completion and timings.
    void updateStatus(TranscriptionStatus status);
    void complete(const QString& text);
    void markAsFailed(const QString& error);
    void setProcessedText(const QString& text, const std::optional<QString>& prompt);
    void markAsSuperseded();
    double transcriptionDuration() const { return double(transcriptionDurationMs()) / 1000; }
    QString formattedTranscriptionDuration() const;

    // Speakers and diarization.
    bool hasSpeakerIdentification() const;
    int speakerCount() const;
    QStringList uniqueSpeakerIds() const;
    std::shared_ptr<Speaker> primarySpeaker() const;
    QList<std::shared_ptr<Speaker>> sortedSpeakers() const;
    // By orderIndex, then start time, each segment once. Read and sorted once and kept, shared by every reader,
    // until the list of segments or a segment's id, order or start time is written (an edit, a merge, a
    // rebuild, a save read back, an undo): a long meeting's screens ask for it many times per change.
    QList<std::shared_ptr<SpeakerSegment>> sortedSpeakerSegments() const;
    bool hasDiarizationData() const;
    struct SpeakerText {
        std::optional<QString> speaker;
        QString text;
        double startTime = 0;
        double endTime = 0;
        bool operator==(const SpeakerText&) const = default;
    };
    QList<SpeakerText> getTextGroupedBySpeaker() const;
    // Renames the speaker a label names ("speaker_2", or "2").
    void updateSpeakerName(const QString& label, const QString& name);
    void updateSpeakerName(const std::shared_ptr<Speaker>& speaker, const QString& name);
    std::shared_ptr<Speaker> findOrCreateSpeaker(qint64 speakerId);
    void createSegmentFromWords(
        const QList<WordData>& words, const std::shared_ptr<Speaker>& speaker, qint64 orderIndex);
    // Rebuilds speakers and segments from word timings; the earlier ones are
    // deleted from the store.
    void createSegmentsFromWords(const QList<WordData>& words);
    // Rebuilds speakers and segments from a diarization result (which it
    // does not store); the earlier ones are deleted from the store.
    void setDiarizedTranscript(const DiarizedTranscript& result);

    // The metadata document and media duration.
    std::optional<double> mediaDurationSeconds() const;
    std::optional<QString> formattedMediaDuration() const;
    void setMediaDurationSeconds(double seconds);
    std::optional<QString> meetingNotesText() const;
    std::optional<QString> meetingScratchNotes() const;
    void setMeetingScratchNotes(const std::optional<QString>& value);
    std::optional<QDateTime> meetingNotesGeneratedAt() const;
    void setMeetingNotesGeneratedAt(const std::optional<QDateTime>& value);
    std::optional<QDateTime> meetingNotesEditedAt() const;
    void setMeetingNotesEditedAt(const std::optional<QDateTime>& value);
    std::optional<QString> meetingTypeNameSnapshot() const;
    void setMeetingTypeNameSnapshot(const std::optional<QString>& value);
    std::optional<QString> meetingTypePromptSnapshot() const;
    void setMeetingTypePromptSnapshot(const std::optional<QString>& value);
    std::optional<QString> meetingTypeID() const;
    void setMeetingTypeID(const std::optional<QString>& value);
    bool hasAssignedMeetingType() const { return meetingTypeID().has_value(); }
    bool hasMeetingNotes() const;
    void assignMeetingType(const MeetingTypeDefinition* definition);
    void captureMeetingTypeSnapshot(const MeetingTypeDefinition& definition);
    void clearMeetingType();
    std::optional<MeetingTypeDefinition> resolvedMeetingType(const QList<MeetingTypeDefinition>& definitions) const;

    // When a dictation that a crash or a kill cut off was transcribed at the next launch; none for one that
    // ended as usual. Kept in the metadata document, so that older stores and older releases read it unchanged.
    std::optional<QDateTime> recoveredAt() const;
    void setRecoveredAt(const std::optional<QDateTime>& value);
    bool isRecovered() const { return recoveredAt().has_value(); }

    // A language outside the user's that the on-device recogniser wrote the text in (a code, "es"; older
    // transcripts may hold one heard unsurely while `language()` is the user's). Kept in the metadata document.
    std::optional<QString> unsureOutsideLanguage() const;
    void setUnsureOutsideLanguage(const std::optional<QString>& value);

    bool operator==(const Transcript& other) const { return id() == other.id(); }

private:
    QJsonObject metadataDocument() const;
    void writeMetadataDocument(const QJsonObject& document);
    std::optional<QString> metadataText(QStringView key) const;
    void setMetadataText(QStringView key, const std::optional<QString>& value);
    std::optional<QDateTime> metadataDate(QStringView key) const;
    void setMetadataDate(QStringView key, const std::optional<QDateTime>& value);
    void removeSpeakersAndSegments();

    struct SortedSegments;
    mutable std::shared_ptr<SortedSegments> m_sortedSegments;
};

inline size_t qHash(const Transcript& transcript, size_t seed = 0)
{
    return qHash(transcript.id(), seed);
}

} // namespace orvix
