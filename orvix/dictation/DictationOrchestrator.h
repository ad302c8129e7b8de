#pragma once

#include "capture/AudioRecordingFrames.h"
#include "dictation/ApplicationContext.h"
#include "dictation/ConsecutivePasteJoiner.h"
#include "dictation/DictationState.h"
#include "dictation/KeyboardSimulatorService.h"
#include "logging/AppLogger.h"
#include "routing/LanguageModelDownloadOffer.h"
#include "shell/DictationCommands.h"
#include "shell/DictationInitiator.h"
#include "shell/TranscriptionModeSelection.h"
#include "speechtotext/DirectTranscription.h"
#include "transcription/TranscriptionContext.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace orvix {

class EarlyOnDeviceRecognition;

class ActiveApplicationMonitor;
class AppState;
class AudioRecorder;
class AudioRecording;
class ClipboardChangeTrackingService;
class ContextGathererService;
class CrashReporter;
class DelayScheduler;
class DesktopAccessibility;
class SnippetExpanderService;
class DictationPreviewWindowManager;
class DictationStreamingRouter;
class DictationStreamingSession;
class NotificationManager;
class Settings;
class SharedDictationStateStore;
class Transcript;
class TranscriptionMode;
class TranscriptionModeContextService;
class UserCriticalWork;
class UserDefaults;
struct DictationStreamingEvent;
struct DictationStreamingFinalizationResult;
struct TranscriptionPasteFallback;
namespace store {
class ModelContext;
}

// Runs one dictation at a time, from the start of the recording to the text in the focused application:
// the start (mode, recorder, context capture, paste preparation, live streaming), pause and resume, the stop
// (streaming result or batch transcription), the delivery (replacements, the rewrite's check, paste with
// verification, shared state, save, files, follow-up work) and the cancel. It also keeps the mode the next dictation
// uses (the one used last, else the Dictation system mode; switched by the application in front; changed by the user).
// It lives on the main thread.
//
// Every dictation has a token of its own, renewed by a start and by a cancel: work that finishes after its
// dictation was cancelled or replaced (a transcription, a context capture) finds another token and leaves
// the newer dictation alone.
class DictationOrchestrator : public DictationCommands {
    Q_OBJECT
public:
    using Mode = std::shared_ptr<TranscriptionMode>;
    using Clock = std::function<QDateTime()>;

    // A manual mode change keeps the application's mapping away this long.
    static constexpr double manualChangeGraceSeconds = 30.0;

    // A mode lent to the next dictation, and the one to give back after it: by automatic meeting detection or
    // by the Meetings screen's Start.
    struct AutomaticMeetingDetectionSession {
        Mode previousMode;
        bool userChangedMode = false;
        bool startedByDetection = false;
    };
    struct AutoPasteVerificationState {
        std::optional<QString> bundleIdentifier;
        FocusedInputSnapshot snapshot;
        bool operator==(const AutoPasteVerificationState&) const = default;
    };

    // What a paste needs, taken while the user still speaks: whether pasting is allowed at all, the focused
    // field before the paste and the user's clipboard.
    struct AutoPastePreparation {
        SyntheticPastePreflight preflight;
        // Whether the desktop's accessibility lets the focused field be read to check that the paste arrived;
        // without it the paste is trusted.
        bool canCheckPaste = true;
        std::optional<AutoPasteVerificationState> baseline;
        std::optional<ClipboardSnapshot> clipboardSnapshot;
    };
    enum class AutoPasteVerificationOutcome { confirmedSuccess, confirmedFailure, inconclusive };
    struct AutoPasteVerdict {
        AutoPasteVerificationOutcome outcome = AutoPasteVerificationOutcome::inconclusive;
        // The focused field belongs to another application than the baseline's: no Return goes there.
        bool applicationChanged = false;
    };

    // Where a dictation's outcome reaches the user and the rest of the application. Every member may be
    // left out; what is missing is skipped.
    struct Delivery {
        NotificationManager* notifications = nullptr;
        AppState* appState = nullptr;
        std::function<void(const TranscriptionPasteFallback&)> showPasteFallback = {};
        // Name-only notifications for companion processes.
        std::function<void(const QString&)> postNotification = {};
        std::function<void(qint64 wordCount, double duration)> updateTranscriptionStats = {};
        // Writes the transcript's files; the path of the file written, if any.
        std::function<QCoro::Task<std::optional<QString>>(std::shared_ptr<Transcript>)> saveTranscriptionFiles = {};
        std::function<void(const std::shared_ptr<Transcript>&, const std::shared_ptr<TranscriptionMode>&)>
            runCompletionCommand = {};
        // Says why a dictation did not start and offers the model that would hear its language; without it the
        // error panel says why.
        std::function<void(const UnrecognisedLanguage&)> offerModelForLanguage = {};
        // The on-device language model to offer when the mode's steps found no language model; without it (or
        // while it offers none) the notice says where a key is added.
        LanguageModelDownloadOfferSource languageModelOffer = {};
        // Shows that notice with a button that takes the offer; without it the notice's text alone names the
        // download.
        std::function<void(const QString& title, const QString& message, const LanguageModelDownloadOffer& offer)>
            showLanguageModelOffer = {};
    };

    // What the orchestrator works with. The recorder and the transcriber may be missing until the
    // application has them: a start then fails and a stop reports the transcription as unavailable.
    struct Services {
        AudioRecorder* audioRecordingService = nullptr;
        Transcriber* transcriptionService = nullptr;
        TranscriptionModeContextService& contextService;
        store::ModelContext& modelContext;
        CrashReporter& crashReporter;
        UserDefaults& sharedUserDefaults;
        Settings& settings;
        KeyboardSimulatorService* keyboardSimulator = nullptr;
        ContextGathererService* contextGatherer = nullptr;
        ClipboardChangeTrackingService* clipboardTracking = nullptr;
        DesktopAccessibility* accessibility = nullptr;
        ActiveApplicationMonitor* applications = nullptr;
        DelayScheduler* scheduler = nullptr;
        UserCriticalWork* userCriticalWork = nullptr;
        DictationPreviewWindowManager* previewDisplay = nullptr;
        DictationStreamingRouter* streamingRouter = nullptr;
        // The user's text replacements; without it the text stays as transcribed.
        SnippetExpanderService* snippetExpander = nullptr;
        // The recorder's live frames of one source, until its next stop; none when the recorder offers none.
        std::function<AudioRecordingFrameStream(AudioRecordingFrameSource)> frameStreams = {};
        Delivery delivery = {};
        // The transcription service's finalisation of a streaming result as the dictation's transcript;
        // without it a streaming result cannot be used.
        std::function<Transcriber::Result(std::shared_ptr<AudioRecording>, Mode, DirectTranscriptionResult,
            std::optional<TranscriptionContext>, qint64 transcriptionDurationMs, Transcriber::ProgressHandler)>
            finalizeAuthoritativeStreamingTranscript = {};
        // The bundle identifier of the application in front.
        std::function<std::optional<QString>()> frontmostApplicationProvider = {};
        Clock now = {};
    };

    static constexpr double minimumRecordingDuration = 1.0;
    static constexpr double clipboardContextMaxAge = 10.0;
    static constexpr std::chrono::milliseconds verificationDelay{180};
    static constexpr int smartInsertionLongTextThreshold = 200;

    // Ends by choosing the first active mode.
    explicit DictationOrchestrator(Services services, QObject* parent = nullptr);
    ~DictationOrchestrator() override;

    DictationState state() const override { return m_state; }
    // Runs the state hook on every assignment, also of the current value.
    void setState(DictationState state);
    bool isRecordingOrPaused() const
    {
        return m_state == DictationState::recording || m_state == DictationState::paused;
    }

    Mode activeTranscriptionMode() const { return m_activeTranscriptionMode; }
    Mode currentDictationMode() const { return m_currentDictationMode; }
    void setCurrentDictationMode(Mode mode);
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> message);
    bool isRecordingTransitionInFlight() const { return m_isRecordingTransitionInFlight; }
    void setIsRecordingTransitionInFlight(bool value);
    std::shared_ptr<AudioRecording> currentRecording() const { return m_currentRecording; }
    std::shared_ptr<Transcript> currentTranscription() const { return m_currentTranscription; }
    DictationInitiator currentInitiator() const { return m_currentInitiator; }
    std::optional<QDateTime> currentRecordingStartedAt() const { return m_currentRecordingStartedAt; }
    void setCurrentRecordingStartedAt(std::optional<QDateTime> at) { m_currentRecordingStartedAt = std::move(at); }
    std::optional<QDateTime> lastUserInitiatedChangeTime() const { return m_lastUserInitiatedChangeTime; }
    void setLastUserInitiatedChangeTime(std::optional<QDateTime> at) { m_lastUserInitiatedChangeTime = std::move(at); }
    Mode onboardingVoiceModeOverride() const { return m_onboardingVoiceModeOverride; }
    void setOnboardingVoiceModeOverride(Mode mode) { m_onboardingVoiceModeOverride = std::move(mode); }
    bool suppressContextAutoSwitchForNextStart() const { return m_suppressContextAutoSwitchForNextStart; }
    void setSuppressContextAutoSwitchForNextStart(bool value);
    std::optional<AutomaticMeetingDetectionSession>& automaticMeetingDetectionSession()
    {
        return m_automaticMeetingDetectionSession;
    }
    std::optional<ApplicationContext> currentContext() const { return m_currentContext; }
    std::optional<QString> clipboardContextText() const { return m_clipboardContextText; }
    std::optional<AutoPasteVerificationState> autoPasteVerificationBaseline() const
    {
        return m_autoPasteVerificationBaseline;
    }
    QUuid autoPasteVerificationCaptureToken() const { return m_autoPasteVerificationCaptureToken; }
    bool deferModelSavesUntilAfterAutoPaste() const { return m_deferModelSavesUntilAfterAutoPaste; }
    // Never set: nothing samples audio on a timer any more.
    QTimer* audioSamplesTimer() const { return nullptr; }
    QTimer* audioSessionTimer() const { return m_audioSessionTimer; }

    AudioRecorder* audioRecordingService() const { return m_services.audioRecordingService; }
    Transcriber* transcriptionService() const { return m_services.transcriptionService; }
    // The transcription's assembly is built after the dictation's; it installs its service here.
    void setTranscriptionService(Transcriber* service) { m_services.transcriptionService = service; }
    // The router joins once the services its adapters stream through exist.
    void setStreamingRouter(DictationStreamingRouter* router) { m_services.streamingRouter = router; }
    KeyboardSimulatorService* keyboardSimulator() const { return m_services.keyboardSimulator; }
    UserDefaults& sharedUserDefaults() const { return m_services.sharedUserDefaults; }
    store::ModelContext& modelContext() const { return m_services.modelContext; }
    CrashReporter& crashReporter() const { return m_services.crashReporter; }

    // The mode used last, else the Dictation system mode.
    void setInitialTranscriptionMode();
    // The stored Dictation system mode (seeded when missing); an unsaved one when the store refuses.
    Mode resolveDefaultDictationMode();

    struct ModeDecision {
        Mode modeToUse;
        // The same mode when the active one should change to it.
        Mode modeToSwitchTo;
    };
    // Which mode the next dictation uses: the onboarding mode, else the mode mapped to the application in
    // front unless suppressed (a real start consumes the suppression) or chosen by hand under 30 s ago.
    ModeDecision switchModeForFrontmostApplication(
        const std::optional<QString>& bundleIdentifier, bool consumeSuppression, bool logDecisions);
    std::optional<QString> frontmostBundleIdentifier(const std::optional<QString>& preferred, bool logDecisions);
    Mode contextMappedMode(const std::optional<QString>& bundleIdentifier, bool logDecisions);

    // Every change of the active mode. A user's change also records the time, the mode's last use and the
    // mapping to the application in front.
    void setActiveTranscriptionMode(Mode mode, bool isUserInitiated);

    // The shell's view of the modes (the tray's mode submenu); owned by the orchestrator.
    TranscriptionModeSelection* modeSelection() const { return m_modeSelection.get(); }

    // The dictation's commands.
    void startDictation(DictationInitiator initiator) override;
    QCoro::Task<void> stopDictation(DictationInitiator initiator) override;
    QCoro::Task<void> stopDictationWhenStarted(DictationInitiator initiator) override;
    void pauseDictation() override;
    void resumeDictation() override;
    void cancelDictation(DictationInitiator initiator) override;
    std::optional<QString> currentRecordingFilename() const override;
    void startDictationWithDeferredFeedback(DictationInitiator initiator) override;
    void showDeferredFeedback() override;
    void cancelDictationSilently(DictationInitiator initiator) override;
    // Whether the running dictation still holds back its pill and start sound.
    bool isFeedbackDeferred() const { return m_feedbackDeferred; }

    // Keeps the state in step with the transcription's phases while it runs.
    void handleTranscriberStateChange(const TranscriberState& state);
    // Saves the store's pending changes; a failure is logged and reported at the given level, not passed on.
    void savePendingModelChanges(const QString& operation, QHash<QString, QString> properties, bool errorLevel);

    // The onboarding's practice dictation runs in the Dictation mode whatever the user chose.
    void setOnboardingVoiceModeOverride(bool enabled);
    // Records a meeting the detector found: the meeting mode for one dictation, then the mode before it.
    void startAutomaticMeetingDetectionSession();
    // Makes `mode` the active mode for the next dictation alone: once that dictation has ended (idle or
    // error) the mode before it is the active one again, unless the user chose a mode meanwhile. Neither
    // the mode's last use nor the application's mapping is written. Only from idle or error with no
    // transition in flight; false else.
    bool lendTranscriptionModeForNextDictation(Mode mode);

    // Context capture at the start.
    void captureSessionContext();
    bool shouldCaptureSelectedText();
    bool shouldCaptureFocusedInput();
    bool shouldSkipAppContextCapture();
    void applyCapturedContext(const ApplicationContext& context, bool captureSelectedText, bool captureFocusedInput);
    void applyClipboardContext(const std::optional<QString>& text);
    std::optional<QString> currentFocusedInputText() const { return m_currentFocusedInputText; }
    std::optional<QString> currentFocusedInputTextBeforeCursor() const { return m_currentFocusedInputTextBeforeCursor; }
    std::optional<QString> currentFocusedInputTextAfterCursor() const { return m_currentFocusedInputTextAfterCursor; }
    // The texts before and after a selection (the caret at the end without one), in UTF-16 units.
    static std::pair<QString, QString> splitTextAroundSelection(
        const QString& text, const std::optional<TextRange>& selection);

    // Paste and its verification.
    void startAutoPasteVerificationBaselineCapture();
    // Whether the desktop's accessibility can be read: only then is the paste checked.
    bool canReadFocusedField() const;
    std::optional<AutoPasteVerificationState> currentAutoPasteVerificationBaseline() const;
    void resetAutoPasteState();
    AutoPastePreparation prepareAutoPaste();
    QString formatTextForAutoPaste(const QString& text);
    QCoro::Task<void> performAutoPaste(
        QString text, std::optional<AutoPastePreparation> preparation, bool submitAfterPaste);
    QCoro::Task<AutoPasteVerdict> verifyAutoPaste(
        QString insertedText, std::optional<AutoPasteVerificationState> baseline);
    // The verdict of the field after the paste against the baseline (both may be missing).
    AutoPasteVerdict judgeAutoPaste(const QString& insertedText, const std::optional<AutoPasteVerificationState>& after,
        const std::optional<AutoPasteVerificationState>& baseline) const;
    AutoPasteVerdict evaluateFocusedTextTargetProbe(
        const FocusedTextTargetProbe& probe, const std::optional<AutoPasteVerificationState>& baseline) const;
    bool hasPendingAutoPastePreparation() const { return bool(m_preparation); }

    // Live streaming.
    std::shared_ptr<DictationStreamingSession> activeStreamingSession() const { return m_activeStreamingSession; }
    int activeStreamingAudioTaskCount() const { return int(m_streamingForwarders.size()); }
    static QList<AudioRecordingFrameSource> streamingSources(const Mode& mode, Settings& settings);
    bool usesLocalStreamingFileBatch(const Mode& mode) const;
    void startLiveStreaming();
    void cancelStreamingAudioTasks();
    void startEarlyRecognition(const Mode& mode);
    // Ends a start before anything is recorded when the mode's model cannot recognise its language, and says so.
    bool refuseUnrecognisedLanguage(const Mode& mode);
    // Cancels it; its decoder goes back once its thread has stopped.
    void dropEarlyRecognition(const QString& reason);
    QCoro::Task<void> drainStreamingAudioTasks();
    void stopLiveStreaming();
    QCoro::Task<std::optional<DictationStreamingFinalizationResult>> finishLiveStreaming(
        std::shared_ptr<AudioRecording> recording, Mode mode, QDateTime recordingEndedAt);

    // The context handed to the transcription: none when nothing was captured.
    std::optional<TranscriptionContext> makeTranscriptionContext(
        std::optional<QString> meetingTypeId, std::optional<QString> meetingScratchNotes) const;
    // After a dictation ends: keeps the audio session for the set time (no-op with the setting at 0).
    void scheduleAudioSessionDeactivation();
    void handleResumeFailure(std::exception_ptr error);

signals:
    void activeTranscriptionModeChanged();
    void currentDictationModeChanged();
    void errorMessageChanged();
    void isRecordingTransitionInFlightChanged();
    void suppressContextAutoSwitchForNextStartChanged();
    // Posted by every change of the active mode, after it.
    void transcriptionModeDidChange(const std::shared_ptr<orvix::TranscriptionMode>& mode, bool isUserInitiated);

private:
    struct StopRun;
    struct PendingPreparation;
    struct StreamingForwarder;

    void setActiveTranscriptionModeDirectly(Mode mode);
    void beginDictation(DictationInitiator initiator, bool deferFeedback);
    void restartRecordedTimeClock();
    bool shouldCaptureAppSource(bool wanted, const QString& skippedLine);
    QCoro::Task<void> runRecordingStart(bool captureSystemAudio, DictationInitiator initiator, QUuid token);
    void handleRecordingStartCompletion();
    void handleRecordingStartError(std::exception_ptr error, DictationInitiator initiator);
    void handleRecordingStartFailure(std::exception_ptr error, DictationInitiator initiator);
    void cancelDictation(DictationInitiator initiator, bool silently);
    Mode dictationMode();
    QCoro::Task<void> transcribeAndDeliver(std::shared_ptr<StopRun> run);
    QCoro::Task<void> deliver(std::shared_ptr<StopRun> run, std::shared_ptr<Transcript> transcript);
    void handleTranscriptionFailure(const std::shared_ptr<StopRun>& run, std::exception_ptr error);
    // Ends a dictation that recognised no words: no paste, no transcript kept, no files; the user is told.
    void finishWithoutSpeech(const std::shared_ptr<StopRun>& run, const std::shared_ptr<Transcript>& transcript);
    static QString unrewrittenTranscriptNotice(bool pasted, bool rewritten, const QString& reason);
    // What a user without a language model reads when the mode wanted one: no failure, where to add one. With
    // an offer, the on-device model to download comes first; `notDownloaded` when the mode chose that model.
    static QString noLanguageModelNotice(bool pasted, bool rewritten, bool meeting,
        const std::optional<LanguageModelDownloadOffer>& offer = std::nullopt, bool notDownloaded = false);
    // The notice of a dictation written in `language`, a language outside the user's: what it was written in and
    // where to add it.
    static QString outsideLanguageNotice(const QString& language);
    void finishStop(const std::shared_ptr<StopRun>& run, bool endCriticalWork);
    // Hands a labelled dictation streamed on the device to the service's silent re-run with speakers.
    void startSilentLocalDiarizedReplacement(const StopRun& run, const std::shared_ptr<Transcript>& transcript);
    bool isCurrent(const QUuid& token) const { return token == m_dictationToken; }
    Transcriber::ProgressHandler makeProgressHandler();
    void startWaveformJob(const std::shared_ptr<AudioRecording>& recording);
    static QCoro::Task<void> runWaveformJob(
        QPointer<DictationOrchestrator> self, std::shared_ptr<AudioRecording> recording);
    static QCoro::Task<void> runTranscriptionFileSave(
        QPointer<DictationOrchestrator> self, std::shared_ptr<Transcript> transcript);
    static QCoro::Task<void> runBackgroundVerification(QPointer<DictationOrchestrator> self, QString text,
        std::optional<AutoPasteVerificationState> baseline, FocusedTextTargetProbe probe);
    // The reads of the application in front, awaited off the main thread; each result counts only for its
    // own dictation (`token`) or baseline capture.
    static QCoro::Task<void> runAppContextCapture(
        QPointer<DictationOrchestrator> self, QUuid token, bool selectedText, bool focusedInput);
    static QCoro::Task<void> runBaselineCapture(QPointer<DictationOrchestrator> self, QUuid token);
    void startTranscriptionFileSave(const std::shared_ptr<Transcript>& transcript);
    void startAutoPastePreparation();
    AutoPastePreparation takePreparation(std::shared_ptr<PendingPreparation> pending);
    void showPasteFallback(const QString& text);
    // The text for a paste whose field's surroundings are not read: joined to the previous paste into the same
    // window. Notes the window the paste goes to.
    QString joinedToPreviousPaste(const QString& text);
    std::optional<quint64> frontmostWindow() const;
    void handleStreamingEvent(const DictationStreamingEvent& event);
    void startForwarding(const std::shared_ptr<DictationStreamingSession>& session, AudioRecordingFrameSource source);
    QString applyTextReplacements(const QString& text);
    void reportDictationError(const QString& stage, const QString& title, const QString& message,
        std::exception_ptr error, QHash<QString, QString> properties);
    void showErrorPanel(const QString& title, const QString& message);
    void beginUserCriticalWork();
    void endUserCriticalWork();
    void endPreviewSession();
    void clearCapturedContext();
    void setAutoPasteVerificationBaseline(std::optional<AutoPasteVerificationState> baseline);
    void setDeferModelSavesUntilAfterAutoPaste(bool value);
    void setCurrentRecording(std::shared_ptr<AudioRecording> recording);
    void setCurrentTranscription(std::shared_ptr<Transcript> transcript);
    SharedDictationStateStore& sharedState();
    void updateInFlightDictationMode(const Mode& mode, bool isUserInitiated);
    void restoreModeAfterAutomaticMeetingDetection();
    void prewarmTranscription(const Mode& mode, const QString& reason);
    QDateTime now() const;

    Services m_services;
    Logger m_log{QStringLiteral("DictationOrchestrator")};
    DictationState m_state = DictationState::idle;
    Mode m_activeTranscriptionMode;
    std::shared_ptr<AudioRecording> m_currentRecording;
    std::shared_ptr<Transcript> m_currentTranscription;
    std::optional<QString> m_errorMessage;
    bool m_isRecordingTransitionInFlight = false;
    Mode m_currentDictationMode;
    Mode m_onboardingVoiceModeOverride;
    Mode m_onboardingPreviousMode;
    std::optional<AutomaticMeetingDetectionSession> m_automaticMeetingDetectionSession;
    bool m_suppressContextAutoSwitchForNextStart = false;
    DictationInitiator m_currentInitiator = DictationInitiator::app;
    std::optional<QDateTime> m_currentRecordingStartedAt;
    std::optional<QDateTime> m_lastUserInitiatedChangeTime;
    QTimer* m_audioSessionTimer = nullptr;
    QUuid m_dictationToken = QUuid::createUuid();
    bool m_feedbackDeferred = false;
    // The preview's layout, kept until a deferred start's feedback is due: the preview shows only then, as the
    // pill does.
    std::optional<bool> m_deferredPreviewLayout;
    std::shared_ptr<PendingPreparation> m_preparation;
    // The baseline capture waiting for its turn; its result counts only under the token it was made with.
    bool m_baselineCapturePending = false;
    // The paste goes unchecked while accessibility is off: said once, not on every dictation.
    bool m_reportedUncheckedPaste = false;
    // The languages outside the user's that a dictation was written in and the user was told of: each is said
    // once while the application runs, not on every dictation in it.
    QSet<QString> m_outsideLanguagesNoticed;
    // The previous paste, and the window the paste being made goes to.
    ConsecutivePasteJoiner m_pasteJoiner;
    std::optional<quint64> m_pasteWindow;
    std::shared_ptr<DictationStreamingSession> m_activeStreamingSession;
    QList<std::shared_ptr<StreamingForwarder>> m_streamingForwarders;
    // The on-device recognition fed while the dictation is recorded, and the frames that feed it.
    std::shared_ptr<EarlyOnDeviceRecognition> m_earlyRecognition;
    std::shared_ptr<AudioRecordingFrameStream> m_earlyFrames;
    std::unique_ptr<SharedDictationStateStore> m_sharedState;
    std::optional<ApplicationContext> m_currentContext;
    std::optional<QString> m_currentFocusedInputText;
    std::optional<QString> m_currentFocusedInputTextBeforeCursor;
    std::optional<QString> m_currentFocusedInputTextAfterCursor;
    std::optional<AutoPasteVerificationState> m_autoPasteVerificationBaseline;
    QUuid m_autoPasteVerificationCaptureToken = QUuid::createUuid();
    bool m_deferModelSavesUntilAfterAutoPaste = false;
    std::optional<QString> m_clipboardContextText;
    std::unique_ptr<TranscriptionModeSelection> m_modeSelection;
};

} // namespace orvix
