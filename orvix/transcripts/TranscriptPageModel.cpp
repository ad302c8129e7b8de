/*
 * Holds the state behind a transcript's page: the current transcript, its display mode, its audio
 * player and the editing sessions of the original and enhanced texts. setTranscript is the way in;
 * it picks the mode, renews the sessions, builds the player and hands the transcript to the tools,
 * speaker editing and recording models. The getters work out what to show from that state when
 * asked, and `changed` tells the page to ask again. Edits come back through acceptEdit, which
 * checks session and revision before it writes to the transcript and saves.
 */
#include "transcripts/TranscriptPageModel.h"

#include "library/RecordSaver.h"
#include "logging/AppLogger.h"
#include "modes/TranscriptionMode.h"
#include "notifications/ToastManager.h"
#include "routing/LLMRoutingRecords.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContainer.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptDisplayModePreference.h"
#include "transcripts/TranscriptsLibraryModel.h"
#include "transcripts/WaveformPlaybackModel.h"
#include "ui/Color.h"

namespace orvix {

namespace {
const Logger& transcriptPageLog()
{
    static const Logger logger(QStringLiteral("TranscriptsView"));
    return logger;
}

struct TranscriptPageModeLabel {
    TranscriptDisplayMode::Value mode;
    const char16_t* title;
    const char16_t* icon;
};
// Looked up by mode, so the order here has no effect on the menu. Chat has a label although
// availableDisplayModes doesn't list it, because displayModeSelection can still have to describe
// it.
constexpr TranscriptPageModeLabel transcriptPageModeLabels[] = {
    {TranscriptDisplayMode::original, u"Original", u"waveform"},
    {TranscriptDisplayMode::diarized, u"Speakers", u"person.2.fill"},
    {TranscriptDisplayMode::aiEnhanced, u"Enhanced", u"sparkles"},
    {TranscriptDisplayMode::chat, u"AI Chat", u"bubble.left.and.bubble.right"},
};

// Builds the title, icon and value of one choice. The value is the mode's raw text, the form
// selectDisplayMode and showDisplayMode parse; a mode missing from the table gives an empty map.
QVariantMap transcriptPageModeOption(TranscriptDisplayMode mode)
{
    for (const TranscriptPageModeLabel& label : transcriptPageModeLabels) {
        if (label.mode == mode.value())
            return {{QStringLiteral("title"), QString::fromUtf16(label.title)},
                {QStringLiteral("icon"), QString::fromUtf16(label.icon)}, {QStringLiteral("value"), mode.rawValue()}};
    }
    return {};
}

QVariantMap transcriptPagePlaceholder(const QString& title, const QString& symbol, const QString& message)
{
    return {{QStringLiteral("title"), title}, {QStringLiteral("symbol"), symbol}, {QStringLiteral("message"), message}};
}
} // namespace

QString TranscriptPageModel::missingAudioFileMessage()
{
    return QStringLiteral("Audio file not found\n\nAudio files are stored locally and aren't synced across devices. "
                          "This recording may have been created on a different device.");
}

// Builds the helper models from the shared dependencies and wires up speaker editing. There is no
// player yet: makePlayer creates one once a transcript with available audio is set.
TranscriptPageModel::TranscriptPageModel(TranscriptsLibraryDependencies& dependencies, QObject* parent,
    std::shared_ptr<const TranscriptToolsDocument> document)
    : QObject(parent)
    , m_dependencies(dependencies)
    , m_tools(std::make_unique<TranscriptToolsModel>(TranscriptToolsModel::Dependencies{
          .context = dependencies.container.mainContext(),
          .pasteboard = dependencies.pasteboard,
          .toasts = dependencies.toasts,
          .scheduler = dependencies.scheduler,
          .saveFile = dependencies.saveFile,
          .models = dependencies.models,
          .dateTexts = dependencies.dateTexts,
          .document = std::move(document),
      }))
    , m_speakerEditing(std::make_unique<SpeakerEditingModel>(SpeakerEditingModel::Dependencies{
          .context = dependencies.container.mainContext(),
          .saver = dependencies.saver,
          .toasts = dependencies.toasts,
          .scheduler = dependencies.scheduler,
          .scheduleEditedTranscriptSync = dependencies.scheduleEditedTranscriptSync,
      }))
    , m_recordingDetails(std::make_unique<RecordingPlaybackModel>(dependencies.makeAudioPlayer))
{
    // Gives both editors a session id before any transcript arrives, so the id getters have a
    // value from the start.
    resetSessions();
    // A row's play moves the page's player there (and plays it).
    connect(m_speakerEditing.get(), &SpeakerEditingModel::seekRequested, this, [this](double seconds) {
        // A transcript without audio on this device has no player, and the request is then
        // dropped.
        if (m_player)
            m_player->externalSeek(seconds);
    });
    // The speakers' edits change what the page and its player show.
    connect(m_speakerEditing.get(), &SpeakerEditingModel::edited, this, [this] {
        // The player carries speaker segments only in the speakers' mode; in the others it was
        // given an empty list, which an edit must not fill.
        if (m_player && m_transcript && m_displayMode == TranscriptDisplayMode::diarized)
            m_player->setSpeakerSegments(m_transcript->sortedSpeakerSegments());
        m_tools->refresh();
        emit changed();
    });
}

TranscriptPageModel::~TranscriptPageModel() = default;

// Switches the page to another transcript, or to none. When the id is the same, mode, sessions and
// player are kept, so an open editor isn't interrupted, and only the object and the helper models'
// references are renewed.
void TranscriptPageModel::setTranscript(const std::shared_ptr<Transcript>& transcript)
{
    // Two nulls don't count as the same, so setting none always resets the sessions and drops the
    // player.
    const bool sameTranscript = transcript && m_transcript && transcript->id() == m_transcript->id();
    m_transcript = transcript;
    if (!sameTranscript) {
        // The mode must be settled before makePlayer, which reads it to decide whether the player
        // gets segments. Without a transcript the previous mode stays.
        if (m_transcript)
            m_displayMode = TranscriptDisplayModePreference::resolved(
                *m_transcript, TranscriptDisplayModePreference::stored(m_dependencies.standardDefaults));
        // New session ids make acceptEdit refuse an edit that arrives late from the previous
        // transcript's editor; otherwise it would overwrite the new one's text.
        resetSessions();
        m_isAudioPlayerShown = true;
        makePlayer();
    }
    // Done for the same id too, since the object may be a different one for the same record.
    m_tools->setTranscript(m_transcript);
    m_speakerEditing->setTranscript(m_transcript);
    m_recordingDetails->setRecording(m_transcript ? m_transcript->audioRecording() : nullptr);
    emit changed();
}

void TranscriptPageModel::refresh()
{
    m_tools->refresh();
    m_speakerEditing->refresh();
    emit changed();
}

// Applies the stored preference again to the current transcript, dropping a mode set only by
// showDisplayMode. The player's segments follow the mode, with an empty list clearing them.
void TranscriptPageModel::refreshDisplayMode()
{
    if (!m_transcript)
        return;
    m_displayMode = TranscriptDisplayModePreference::resolved(
        *m_transcript, TranscriptDisplayModePreference::stored(m_dependencies.standardDefaults));
    if (m_player)
        m_player->setSpeakerSegments(m_displayMode == TranscriptDisplayMode::diarized
                ? m_transcript->sortedSpeakerSegments()
                : QList<std::shared_ptr<SpeakerSegment>>());
    emit changed();
}

// Renews both sessions together: a fresh id, revision 0 and no accepted edit. An editor's first
// edit must therefore carry a revision above 0.
void TranscriptPageModel::resetSessions()
{
    m_original = {QUuid::createUuid().toString(QUuid::WithoutBraces), 0, false};
    m_enhanced = {QUuid::createUuid().toString(QUuid::WithoutBraces), 0, false};
}

void TranscriptPageModel::makePlayer()
{
    // The old player is cleaned up before it is destroyed and before its successor exists, so the
    // two never overlap.
    if (m_player)
        m_player->cleanup();
    m_player.reset();
    if (m_transcript && isAudioAvailable()) {
        m_player = std::make_unique<WaveformPlaybackModel>(m_transcript->audioRecording(),
            m_displayMode == TranscriptDisplayMode::diarized ? m_transcript->sortedSpeakerSegments()
                                                             : QList<std::shared_ptr<SpeakerSegment>>(),
            WaveformPlaybackModel::Dependencies{.makeAudioPlayer = m_dependencies.makeAudioPlayer,
                .generateWaveform = m_dependencies.generateWaveform,
                .saver = &m_dependencies.saver});
        m_player->generateWaveformIfNeeded();
    }
    // Sent even when no player was made, so that the page lets go of the old one.
    emit playerChanged();
}

// The speakers' mode is offered only when the transcript has diarization data; original and
// enhanced are always offered, even when their text is empty.
QList<TranscriptDisplayMode> TranscriptPageModel::availableDisplayModes() const
{
    if (m_transcript && m_transcript->hasDiarizationData())
        return {TranscriptDisplayMode::original, TranscriptDisplayMode::diarized, TranscriptDisplayMode::aiEnhanced};
    return {TranscriptDisplayMode::original, TranscriptDisplayMode::aiEnhanced};
}

void TranscriptPageModel::selectDisplayMode(const QString& rawMode)
{
    const std::optional<TranscriptDisplayMode> mode = TranscriptDisplayMode::fromRawValue(rawMode);
    if (!mode)
        return;
    // Shows the mode, then remembers it as the preference. Without a transcript nothing is shown,
    // yet the choice is still stored.
    showDisplayMode(rawMode);
    TranscriptDisplayModePreference::store(m_dependencies.standardDefaults, *mode);
}

// Changes the mode for this page only and leaves the stored preference alone. The mode isn't
// checked against availableDisplayModes, so one that the menu doesn't list, such as chat, can be
// shown too.
void TranscriptPageModel::showDisplayMode(const QString& rawMode)
{
    const std::optional<TranscriptDisplayMode> mode = TranscriptDisplayMode::fromRawValue(rawMode);
    if (!mode || !m_transcript)
        return;
    m_displayMode = *mode;
    if (m_player)
        m_player->setSpeakerSegments(m_displayMode == TranscriptDisplayMode::diarized
                ? m_transcript->sortedSpeakerSegments()
                : QList<std::shared_ptr<SpeakerSegment>>());
    emit changed();
}

// Only the enhanced text has a session of its own; every other mode falls to the original's, so
// the speakers' and chat modes report that one's id and revision.
TranscriptPageModel::Session& TranscriptPageModel::session(TranscriptDisplayMode kind)
{
    return kind == TranscriptDisplayMode::aiEnhanced ? m_enhanced : m_original;
}

const TranscriptPageModel::Session& TranscriptPageModel::session(TranscriptDisplayMode kind) const
{
    return kind == TranscriptDisplayMode::aiEnhanced ? m_enhanced : m_original;
}

QString TranscriptPageModel::sessionId(TranscriptDisplayMode kind) const
{
    return session(kind).id;
}

qint64 TranscriptPageModel::sessionRevision(TranscriptDisplayMode kind) const
{
    return session(kind).revision;
}

// Takes the whole text from an editor. False means it was refused: no transcript, another
// session's id, or a revision that isn't newer. True means it was accepted, not that it was saved,
// as a failed save also ends in true.
bool TranscriptPageModel::acceptEdit(
    const QString& kind, const QString& markdown, double revision, const QString& sessionId)
{
    if (!m_transcript)
        return false;
    // Any kind other than "aiEnhanced" is treated as the original text.
    const TranscriptDisplayMode editorKind
        = kind == QLatin1String("aiEnhanced") ? TranscriptDisplayMode::aiEnhanced : TranscriptDisplayMode::original;
    Session& current = session(editorKind);
    // With revision 3 accepted, 4 passes while 3 and 2 are refused, so repeated or overtaken edits
    // can't bring back older text. The negated comparison also refuses NaN.
    if (sessionId != current.id || !(revision > double(current.revision)))
        return false;
    // Moves on before the save is tried, so after a failed save the same revision is refused and
    // the next edit needs a higher one.
    current.revision = qint64(revision);
    // True until the session's first accepted edit, whether or not the editor held any text.
    const bool wasEmptyEditor = !current.hasAcceptedEdit;
    current.hasAcceptedEdit = true;

    bool changedValue = false;
    if (editorKind == TranscriptDisplayMode::original) {
        // Equal text is accepted without a write, so it causes neither a save nor a sync.
        if (m_transcript->text() != markdown) {
            m_transcript->setText(markdown);
            changedValue = true;
        }
    } else {
        const std::optional<QString> processed = m_transcript->processedText();
        if (!processed || *processed != markdown) {
            // Read before the text is set, so the answer describes the record as it was before
            // this edit.
            const bool meeting = isMeetingTranscript();
            m_transcript->setProcessedText(markdown);
            if (meeting)
                m_transcript->setMeetingNotesEditedAt(m_dependencies.clock());
            changedValue = true;
        }
    }
    if (changedValue) {
        // The sync is scheduled only after the save succeeded, so an edit that was not stored is
        // never passed on.
        if (m_dependencies.saver.save(QList<std::shared_ptr<store::PersistentModel>>{m_transcript},
                QStringLiteral("Couldn't Save Transcript"))) {
            if (m_dependencies.scheduleEditedTranscriptSync)
                m_dependencies.scheduleEditedTranscriptSync(m_transcript);
        } else {
            // The saver put the record back as saved; the editor keeps what the user typed, and the next
            // accepted change saves the whole text again.
            transcriptPageLog().error(QStringLiteral("Failed to save transcript edits"));
            m_dependencies.toasts.show(ToastType::error, QStringLiteral("Couldn't save your changes"), 2.0);
        }
    }
    // The editor's own text is ahead of the binding; only a change of what the page shows needs a redraw.
    if (wasEmptyEditor)
        emit changed();
    return true;
}

void TranscriptPageModel::toggleAudioPlayer()
{
    m_isAudioPlayerShown = !m_isAudioPlayerShown;
    emit changed();
}

// Answers whether retranscribing can go ahead. Availability is checked at the time of the request,
// and when the audio is missing the user is told why by a toast.
bool TranscriptPageModel::requestRetranscribe()
{
    if (isAudioAvailable())
        return true;
    m_dependencies.toasts.show(ToastType::error, missingAudioFileMessage(), 2.0);
    return false;
}

// Text without braces, a form that fetchTranscript can read back; empty when there is no
// transcript.
QString TranscriptPageModel::transcriptIdText() const
{
    return m_transcript ? m_transcript->id().toString(QUuid::WithoutBraces) : QString();
}

QString TranscriptPageModel::title() const
{
    return m_transcript ? m_transcript->name().value_or(QString()) : QString();
}

QString TranscriptPageModel::dateText() const
{
    if (!m_transcript)
        return {};
    // Texts passed in with the dependencies take precedence over the shared ones.
    const TranscriptDateTexts& texts
        = m_dependencies.dateTexts ? *m_dependencies.dateTexts : TranscriptDateTexts::shared();
    return texts.pageDateText(m_transcript->createdAt());
}

QString TranscriptPageModel::modeName() const
{
    const std::shared_ptr<TranscriptionMode> mode = m_transcript ? m_transcript->transcriptionMode() : nullptr;
    return mode ? mode->name() : QString();
}

QString TranscriptPageModel::modeIcon() const
{
    const std::shared_ptr<TranscriptionMode> mode = m_transcript ? m_transcript->transcriptionMode() : nullptr;
    return mode ? mode->icon().value_or(QString()) : QString();
}

QVariantList TranscriptPageModel::displayModeOptions() const
{
    QVariantList options;
    for (const TranscriptDisplayMode mode : availableDisplayModes())
        options.append(transcriptPageModeOption(mode));
    return options;
}

// Describes the current mode even when displayModeOptions doesn't contain it.
QVariant TranscriptPageModel::displayModeSelection() const
{
    return transcriptPageModeOption(m_displayMode);
}

// Waiting counts as processing. While this is true, showsEditor is false and placeholder is empty,
// so neither covers the page's processing state.
bool TranscriptPageModel::isProcessing() const
{
    if (!m_transcript)
        return false;
    const TranscriptionStatus status = m_transcript->status();
    return status == TranscriptionStatus::pending || status == TranscriptionStatus::processing;
}

// One sign is enough: a meeting type, meeting notes or the transcript's own meeting flag.
bool TranscriptPageModel::isMeetingTranscript() const
{
    if (!m_transcript)
        return false;
    return m_transcript->meetingTypeID().has_value() || m_transcript->hasMeetingNotes() || m_transcript->isMeeting();
}

std::optional<QString> TranscriptPageModel::enhancedText() const
{
    if (!m_transcript)
        return std::nullopt;
    if (isMeetingTranscript()) {
        // Tests whether notes are set, not whether they hold text: set but empty notes are
        // returned as they are, and only absent ones fall through to the processed text.
        if (std::optional<QString> notes = m_transcript->meetingNotesText())
            return notes;
    }
    return m_transcript->processedText();
}

// Decides between editor and placeholder, which exclude each other because placeholder() asks here
// first.
bool TranscriptPageModel::showsEditor() const
{
    if (!m_transcript || isProcessing())
        return false;
    switch (m_displayMode) {
    case TranscriptDisplayMode::original:
        // An accepted edit keeps the editor open after the user deletes all the text; without it
        // the placeholder would take the editor's place in the middle of typing.
        return !m_transcript->text().isEmpty() || m_original.hasAcceptedEdit;
    case TranscriptDisplayMode::aiEnhanced: {
        const std::optional<QString> enhanced = enhancedText();
        return (enhanced && !enhanced->isEmpty()) || m_enhanced.hasAcceptedEdit;
    }
    default:
        return false;
    }
}

// The text for the editor of the current mode. Modes without an editor get the original text, in
// line with editorKind and session().
QString TranscriptPageModel::editorText() const
{
    if (!m_transcript)
        return {};
    if (m_displayMode == TranscriptDisplayMode::aiEnhanced)
        return enhancedText().value_or(QString());
    return m_transcript->text();
}

QString TranscriptPageModel::editorKind() const
{
    return m_displayMode == TranscriptDisplayMode::aiEnhanced ? QStringLiteral("aiEnhanced")
                                                              : QStringLiteral("original");
}

QString TranscriptPageModel::editorSessionId() const
{
    return session(m_displayMode).id;
}

// A double, the type in which acceptEdit gets the revision back; whole numbers stay exact up to
// 2^53.
double TranscriptPageModel::editorRevision() const
{
    return double(session(m_displayMode).revision);
}

// Explains an empty page, and is an empty map when there is nothing to explain. Each mode tests
// its specific causes first, and "nothing found" comes last.
QVariantMap TranscriptPageModel::placeholder() const
{
    if (!m_transcript || isProcessing() || showsEditor())
        return {};
    const std::optional<QString> error = m_transcript->errorMessage();
    const QString triangle = QStringLiteral("exclamationmark.triangle.fill");
    switch (m_displayMode) {
    case TranscriptDisplayMode::original:
        if (error)
            return transcriptPagePlaceholder(QStringLiteral("Transcription Error"), triangle, *error);
        return transcriptPagePlaceholder(QStringLiteral("No Voice Found"), QStringLiteral("waveform.slash"),
            QStringLiteral("No voice was detected in this recording"));
    case TranscriptDisplayMode::diarized:
        // Whether there are segments, not their order: QML reads this at every binding, and sorting a long
        // meeting's segments each time held its page's first frame.
        if (!m_transcript->speakerSegments().isEmpty() || m_transcript->enableDiarization())
            return {};
        if (error)
            return transcriptPagePlaceholder(QStringLiteral("Transcription Error"), triangle, *error);
        return {};
    case TranscriptDisplayMode::aiEnhanced:
        // The enhancement's own failure goes before a transcription error, as it is the closer
        // reason for this text being absent.
        if (const std::optional<QString> failure = m_transcript->processingErrorMessage()) {
            // Nothing failed where no language model was ever set up: the page says where one is.
            if (LLMRoutingError::isMissingLanguageModelMessage(failure->trimmed()))
                return noLanguageModelPlaceholder(!LLMRoutingError::isNoLanguageModelMessage(failure->trimmed()));
            return transcriptPagePlaceholder(QStringLiteral("AI Enhancement Failed"), triangle, *failure);
        }
        if (error)
            return transcriptPagePlaceholder(QStringLiteral("Transcription Error"), triangle, *error);
        if (isMeetingTranscript())
            return transcriptPagePlaceholder(QStringLiteral("No meeting notes found"), QStringLiteral("note.text"),
                QStringLiteral("Meeting notes will appear here after generation."));
        return transcriptPagePlaceholder(QStringLiteral("No AI enhancement found"), QStringLiteral("sparkles"),
            QStringLiteral("Retranscribe using an AI-powered mode"));
    case TranscriptDisplayMode::chat:
        return {};
    }
    return {};
}

// Words the advice for a missing language model. "actionTitle" is added only when a download is on
// offer, so its absence means there is no action to show.
QVariantMap TranscriptPageModel::noLanguageModelPlaceholder(bool notDownloaded) const
{
    const std::optional<LanguageModelDownloadOffer> offer
        = m_dependencies.languageModelOffer ? m_dependencies.languageModelOffer() : std::nullopt;
    const QString where = missingLanguageModelRemedy(offer, notDownloaded);
    QVariantMap placeholder
        = transcriptPagePlaceholder(QStringLiteral("No Language Model Set Up"), QStringLiteral("sparkles"),
            (isMeetingTranscript() ? QStringLiteral("For meeting notes, ") : QStringLiteral("For an AI enhancement, "))
                + where);
    if (offer)
        placeholder.insert(QStringLiteral("actionTitle"), offer->actionTitle());
    return placeholder;
}

void TranscriptPageModel::downloadLanguageModel()
{
    // Asked again: the model may have been installed or begun downloading since the page showed the button.
    const std::optional<LanguageModelDownloadOffer> offer
        = m_dependencies.languageModelOffer ? m_dependencies.languageModelOffer() : std::nullopt;
    // The offer may come without a function to call, so both are tested.
    if (offer && offer->startDownload)
        offer->startDownload();
    // Sent whether or not a download began, so the page reads the placeholder and its offer
    // afresh.
    emit changed();
}

// Tells apart three states of the speakers' page: segments to list, diarization requested but
// without segments, and diarization not requested. Existing segments win even if the transcript's
// diarization setting is off.
QString TranscriptPageModel::diarizedContent() const
{
    if (!m_transcript)
        return QStringLiteral("notEnabled");
    if (!m_transcript->speakerSegments().isEmpty())
        return QStringLiteral("segments");
    return m_transcript->enableDiarization() ? QStringLiteral("noSegments") : QStringLiteral("notEnabled");
}

QVariantList TranscriptPageModel::segments() const
{
    QVariantList rows;
    // Outside the speakers' mode the list stays empty, which spares sorting segments that nobody
    // sees.
    if (!m_transcript || m_displayMode != TranscriptDisplayMode::diarized)
        return rows;
    for (const std::shared_ptr<SpeakerSegment>& segment : m_transcript->sortedSpeakerSegments()) {
        // The start is given twice: formatted for reading, and as the segment's own time value for
        // use in calculations.
        rows.append(QVariantMap{
            {QStringLiteral("id"), segment->id().toString(QUuid::WithoutBraces)},
            {QStringLiteral("speaker"), segment->speakerName()},
            {QStringLiteral("color"), segment->speakerColor().toHex()},
            {QStringLiteral("start"), segment->startFormatted()},
            {QStringLiteral("startTime"), segment->startTime()},
            {QStringLiteral("text"), segment->text()},
        });
    }
    return rows;
}

QString TranscriptPageModel::plainText() const
{
    return m_transcript ? m_transcript->text() : QString();
}

bool TranscriptPageModel::hasSpeakerIdentification() const
{
    return m_transcript && m_transcript->hasSpeakerIdentification();
}

// Requires both a recording and its availability on this device. It is asked anew each time, so
// the answer can change while the page is open.
bool TranscriptPageModel::isAudioAvailable() const
{
    const std::shared_ptr<AudioRecording> recording = m_transcript ? m_transcript->audioRecording() : nullptr;
    return recording && recording->isAvailableOnDevice();
}

bool TranscriptPageModel::showsAudioToggle() const
{
    return isAudioAvailable() && m_displayMode != TranscriptDisplayMode::chat;
}

bool TranscriptPageModel::showsPlayer() const
{
    // The player itself is tested as well, because makePlayer built it earlier, while availability
    // is read now.
    return showsAudioToggle() && m_isAudioPlayerShown && m_player;
}

} // namespace orvix
