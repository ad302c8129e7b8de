#pragma once

#include "transcripts/RecordingPlaybackModel.h"
#include "transcripts/SpeakerEditingModel.h"
#include "transcripts/TranscriptDisplayMode.h"
#include "transcripts/TranscriptToolsModel.h"
#include "transcripts/WaveformPlaybackModel.h"

#include <QObject>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace orvix {

struct TranscriptsLibraryDependencies;
class Transcript;

// One transcript's page: the display mode (resolved from the stored preference, kept as the preference when the
// user picks one), the text in the web Markdown editor with its edits saved at once and the files rewritten,
// the speakers' segments, the status placeholders, and the player of its recording.
//
// An edit is accepted only from the editor's current session and with a revision above the last accepted one,
// so late messages of an editor that showed another transcript are dropped. Once a session has accepted an
// edit, its editor stays even when the user empties the text, so that the user can type again; the placeholder
// is for a page opened with nothing to show.
class TranscriptPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the transcripts library makes it")
    Q_PROPERTY(QString transcriptId READ transcriptIdText NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    Q_PROPERTY(QString modeName READ modeName NOTIFY changed)
    Q_PROPERTY(QString modeIcon READ modeIcon NOTIFY changed)
    Q_PROPERTY(QString displayMode READ displayModeRaw NOTIFY changed)
    Q_PROPERTY(QVariantList displayModeOptions READ displayModeOptions NOTIFY changed)
    Q_PROPERTY(QVariant displayModeSelection READ displayModeSelection NOTIFY changed)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY changed)
    Q_PROPERTY(bool showsEditor READ showsEditor NOTIFY changed)
    Q_PROPERTY(QString editorText READ editorText NOTIFY changed)
    Q_PROPERTY(QString editorKind READ editorKind NOTIFY changed)
    Q_PROPERTY(QString editorSessionId READ editorSessionId NOTIFY changed)
    Q_PROPERTY(double editorRevision READ editorRevision NOTIFY changed)
    Q_PROPERTY(QVariantMap placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(QString diarizedContent READ diarizedContent NOTIFY changed)
    Q_PROPERTY(QVariantList segments READ segments NOTIFY changed)
    Q_PROPERTY(QString plainText READ plainText NOTIFY changed)
    Q_PROPERTY(bool hasSpeakerIdentification READ hasSpeakerIdentification NOTIFY changed)
    Q_PROPERTY(bool isAudioAvailable READ isAudioAvailable NOTIFY changed)
    Q_PROPERTY(bool isAudioPlayerShown READ isAudioPlayerShown NOTIFY changed)
    Q_PROPERTY(bool showsAudioToggle READ showsAudioToggle NOTIFY changed)
    Q_PROPERTY(bool showsPlayer READ showsPlayer NOTIFY changed)
    Q_PROPERTY(orvix::WaveformPlaybackModel* player READ player NOTIFY playerChanged)
    Q_PROPERTY(orvix::TranscriptToolsModel* tools READ tools CONSTANT)
    Q_PROPERTY(orvix::SpeakerEditingModel* speakerEditing READ speakerEditing CONSTANT)
    Q_PROPERTY(orvix::RecordingPlaybackModel* recordingDetails READ recordingDetails CONSTANT)
public:
    static QString missingAudioFileMessage();

    // A page that copies and exports in its own words (the meeting page) brings its `document`.
    explicit TranscriptPageModel(TranscriptsLibraryDependencies& dependencies, QObject* parent = nullptr,
        std::shared_ptr<const TranscriptToolsDocument> document = nullptr);
    ~TranscriptPageModel() override;

    std::shared_ptr<Transcript> transcript() const { return m_transcript; }
    // Another transcript in the same page: the mode is resolved again, the editors start new sessions, the
    // player is made afresh and shown.
    void setTranscript(const std::shared_ptr<Transcript>& transcript);
    // The transcript changed elsewhere (saved by another part of the application).
    void refresh();
    // The AI chat setting changed: the mode is resolved again from the preference.
    Q_INVOKABLE void refreshDisplayMode();

    TranscriptDisplayMode displayModeValue() const { return m_displayMode; }
    QList<TranscriptDisplayMode> availableDisplayModes() const;
    // The user's pick: shown at once and stored as the preference.
    Q_INVOKABLE void selectDisplayMode(const QString& rawMode);
    // The body's own switch (the chat): not stored as the preference.
    Q_INVOKABLE void showDisplayMode(const QString& rawMode);

    // The editor's change. True when accepted (whether or not it changed the text).
    Q_INVOKABLE bool acceptEdit(
        const QString& kind, const QString& markdown, double revision, const QString& sessionId);
    QString sessionId(TranscriptDisplayMode kind) const;
    qint64 sessionRevision(TranscriptDisplayMode kind) const;

    Q_INVOKABLE void toggleAudioPlayer();
    // The re-transcription sheet may open only for a recording on this device; else an error toast.
    Q_INVOKABLE bool requestRetranscribe();
    // The placeholder's button where no language model is set up: starts the offered model's download.
    Q_INVOKABLE void downloadLanguageModel();

    QString transcriptIdText() const;
    QString title() const;
    QString dateText() const;
    QString modeName() const;
    QString modeIcon() const;
    QString displayModeRaw() const { return m_displayMode.rawValue(); }
    QVariantList displayModeOptions() const;
    QVariant displayModeSelection() const;
    bool isProcessing() const;
    bool showsEditor() const;
    QString editorText() const;
    QString editorKind() const;
    QString editorSessionId() const;
    double editorRevision() const;
    QVariantMap placeholder() const;
    // "segments", "noSegments" (diarization asked for, none came) or "notEnabled".
    QString diarizedContent() const;
    QVariantList segments() const;
    QString plainText() const;
    bool hasSpeakerIdentification() const;
    bool isAudioAvailable() const;
    bool isAudioPlayerShown() const { return m_isAudioPlayerShown; }
    bool showsAudioToggle() const;
    bool showsPlayer() const;
    WaveformPlaybackModel* player() const { return m_player.get(); }
    // The inspector, copy and export, the debug sheet; the speaker segments' editing. Both follow the page's
    // transcript.
    TranscriptToolsModel* tools() const { return m_tools.get(); }
    SpeakerEditingModel* speakerEditing() const { return m_speakerEditing.get(); }
    // The recording details card, with a player of its own.
    RecordingPlaybackModel* recordingDetails() const { return m_recordingDetails.get(); }
    bool isMeetingTranscript() const;
    std::optional<QString> enhancedText() const;

signals:
    void changed();
    void playerChanged();

private:
    // "No Language Model Set Up", with the offered model's download where there is one.
    QVariantMap noLanguageModelPlaceholder(bool notDownloaded) const;
    struct Session {
        QString id;
        qint64 revision = 0;
        bool hasAcceptedEdit = false;
    };
    void resetSessions();
    void makePlayer();
    Session& session(TranscriptDisplayMode kind);
    const Session& session(TranscriptDisplayMode kind) const;

    TranscriptsLibraryDependencies& m_dependencies;
    std::shared_ptr<Transcript> m_transcript;
    TranscriptDisplayMode m_displayMode = TranscriptDisplayMode::original;
    Session m_original;
    Session m_enhanced;
    bool m_isAudioPlayerShown = true;
    std::unique_ptr<WaveformPlaybackModel> m_player;
    std::unique_ptr<TranscriptToolsModel> m_tools;
    std::unique_ptr<SpeakerEditingModel> m_speakerEditing;
    std::unique_ptr<RecordingPlaybackModel> m_recordingDetails;
};

} // namespace orvix
