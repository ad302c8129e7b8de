#include "dictation/DictationOrchestrator.h"

#include "audio/WaveformGenerator.h"
#include "capture/AudioRecorder.h"
#include "common/UserCriticalWork.h"
#include "dictation/DictationConstants.h"
#include "dictation/DictationDeliveryStages.h"
#include "dictation/DictationFailures.h"
#include "dictation/DictationOrchestratorRuns.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "dictation/DictationStreamingRouter.h"
#include "dictation/SharedDictationState.h"
#include "files/SnippetExpanderService.h"
#include "local/EarlyOnDeviceRecognition.h"
#include "logging/CrashReporter.h"
#include "modes/TranscriptionMode.h"
#include "notifications/NotificationManager.h"
#include "providers/LocalTranscriptionModelId.h"
#include "providers/ModelConfig.h"
#include "realtime/DictationStreaming.h"
#include "routing/LLMRoutingRecords.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContext.h"
#include "transcription/TranscriptionError.h"
#include "transcription/TranscriptionModeContextService.h"
#include "transcription/TranscriptionService.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

#include <QCoroSignal>
#include <QLocale>
#include <QTimer>

#include <stdexcept>

namespace orvix {

namespace {

QString nameOrNone(const DictationOrchestrator::Mode& mode)
{
    return mode ? mode->name() : QStringLiteral("None");
}

bool sameMode(const DictationOrchestrator::Mode& a, const DictationOrchestrator::Mode& b)
{
    if (!a || !b)
        return !a && !b;
    return a->id() == b->id();
}

// The shell's TranscriptionModeSelection is a QObject of its own; this one forwards to the orchestrator.
class OrchestratorModeSelection final : public TranscriptionModeSelection {
public:
    explicit OrchestratorModeSelection(DictationOrchestrator& orchestrator) : m_orchestrator(orchestrator)
    {
        connect(&orchestrator, &DictationOrchestrator::activeTranscriptionModeChanged, this,
            &TranscriptionModeSelection::activeTranscriptionModeChanged);
    }
    std::shared_ptr<TranscriptionMode> activeTranscriptionMode() const override
    {
        return m_orchestrator.activeTranscriptionMode();
    }
    void setActiveTranscriptionMode(const std::shared_ptr<TranscriptionMode>& mode, bool isUserInitiated) override
    {
        m_orchestrator.setActiveTranscriptionMode(mode, isUserInitiated);
    }

private:
    DictationOrchestrator& m_orchestrator;
};

} // namespace

DictationOrchestrator::DictationOrchestrator(Services services, QObject* parent)
    : DictationCommands(parent)
    , m_services(std::move(services))
{
    Q_ASSERT(m_services.frontmostApplicationProvider);
    m_modeSelection = std::make_unique<OrchestratorModeSelection>(*this);
    setInitialTranscriptionMode();
}

DictationOrchestrator::~DictationOrchestrator()
{
    dropEarlyRecognition(QStringLiteral("the application is quitting"));
}

QDateTime DictationOrchestrator::now() const
{
    return m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc();
}

void DictationOrchestrator::setState(DictationState state)
{
    const DictationState old = std::exchange(m_state, state);
    if (old != state)
        emit stateChanged();
    if (state != DictationState::idle && state != DictationState::error)
        return;
    if (old != state)
        restoreModeAfterAutomaticMeetingDetection();
    m_currentRecordingStartedAt.reset();
    if (m_currentDictationMode)
        setCurrentDictationMode(nullptr);
}

void DictationOrchestrator::setCurrentDictationMode(Mode mode)
{
    const bool differs = m_currentDictationMode != mode;
    m_currentDictationMode = std::move(mode);
    if (differs)
        emit currentDictationModeChanged();
}

void DictationOrchestrator::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

void DictationOrchestrator::setIsRecordingTransitionInFlight(bool value)
{
    if (std::exchange(m_isRecordingTransitionInFlight, value) != value)
        emit isRecordingTransitionInFlightChanged();
}

void DictationOrchestrator::setSuppressContextAutoSwitchForNextStart(bool value)
{
    if (std::exchange(m_suppressContextAutoSwitchForNextStart, value) != value)
        emit suppressContextAutoSwitchForNextStartChanged();
}

void DictationOrchestrator::setActiveTranscriptionModeDirectly(Mode mode)
{
    // Records compare by identity: the same object stored again does not notify.
    const bool differs = m_activeTranscriptionMode != mode;
    m_activeTranscriptionMode = std::move(mode);
    if (differs)
        emit activeTranscriptionModeChanged();
}

void DictationOrchestrator::setInitialTranscriptionMode()
{
    QList<Mode> used;
    try {
        used = m_services.modelContext.fetch(store::FetchDescriptor<TranscriptionMode>{
            TranscriptionMode::lastUsedKey != nullptr, {{TranscriptionMode::lastUsedKey, store::SortOrder::reverse}}});
    } catch (const std::exception&) {
        // Treated as if no mode had been used yet.
        used.clear();
    }
    // A meeting's recording lends the meeting mode for that recording alone, yet its transcription marks the
    // mode used: that use says nothing of the mode the user dictates in.
    used.removeIf([](const Mode& mode) {
        return TranscriptionMode::systemModeDescriptor(mode->name()) == SystemModeDescriptor::meeting;
    });
    if (!used.isEmpty()) {
        setActiveTranscriptionModeDirectly(used.first());
        m_log.info(QStringLiteral("Set initial transcription mode to last used: %1").arg(used.first()->name()));
        return;
    }
    setActiveTranscriptionModeDirectly(resolveDefaultDictationMode());
    m_log.info(QStringLiteral("Set initial transcription mode to default Dictation mode"));
}

DictationOrchestrator::Mode DictationOrchestrator::resolveDefaultDictationMode()
{
    try {
        Mode mode = TranscriptionMode::findOrCreateSystemMode(SystemModeDescriptor::dictation, m_services.modelContext);
        if (!mode)
            throw std::runtime_error("no Dictation system mode");
        m_log.info(QStringLiteral("Resolved canonical Dictation mode"));
        return mode;
    } catch (const std::exception&) {
        m_log.error(QStringLiteral("Failed to resolve default mode: %1").arg(describeError(std::current_exception())));
        return TranscriptionMode::voiceMode();
    }
}

std::optional<QString> DictationOrchestrator::frontmostBundleIdentifier(
    const std::optional<QString>& preferred, bool logDecisions)
{
    if (preferred && !preferred->isEmpty())
        return preferred;
    std::optional<QString> identifier = m_services.frontmostApplicationProvider();
    if (!identifier) {
        if (logDecisions)
            m_log.error(QStringLiteral("Could not get frontmost application"));
        return std::nullopt;
    }
    if (logDecisions)
        m_log.debug(QStringLiteral("Current application bundle ID: %1").arg(*identifier));
    return identifier;
}

DictationOrchestrator::Mode DictationOrchestrator::contextMappedMode(
    const std::optional<QString>& bundleIdentifier, bool logDecisions)
{
    const std::optional<QString> identifier = frontmostBundleIdentifier(bundleIdentifier, logDecisions);
    if (!identifier) {
        if (logDecisions)
            m_log.debug(QStringLiteral("No current application bundle ID"));
        return nullptr;
    }
    // Without `logDecisions` this answers what a view shows, asked at each redraw: it logs nothing then.
    const auto noMapping = [&] {
        if (logDecisions)
            m_log.debug(QStringLiteral("No context mapping found for: %1").arg(*identifier));
    };
    const std::optional<QUuid> modeId = logDecisions ? m_services.contextService.getLastUsedMode(*identifier)
                                                     : m_services.contextService.lastUsedModeQuietly(*identifier);
    if (!modeId) {
        noMapping();
        return nullptr;
    }
    QList<Mode> found;
    try {
        found = m_services.modelContext.fetch(
            store::FetchDescriptor<TranscriptionMode>{TranscriptionMode::idKey == *modeId});
    } catch (const std::exception&) {
        // The mapping stays: the mode may well exist once the store answers again.
        if (logDecisions)
            m_log.error(
                QStringLiteral("Failed to fetch mode by context ID: %1").arg(describeError(std::current_exception())));
        noMapping();
        return nullptr;
    }
    if (found.isEmpty()) {
        if (logDecisions)
            m_log.error(QStringLiteral("Context mode ID %1 not found, cleaning up mapping")
                            .arg(modeId->toString(QUuid::WithoutBraces).toUpper()));
        m_services.contextService.clearLastUsedMode(*identifier);
        noMapping();
        return nullptr;
    }
    if (logDecisions)
        m_log.info(QStringLiteral("Found context mapping: %1 -> %2").arg(*identifier, found.first()->name()));
    return found.first();
}

DictationOrchestrator::ModeDecision DictationOrchestrator::switchModeForFrontmostApplication(
    const std::optional<QString>& bundleIdentifier, bool consumeSuppression, bool logDecisions)
{
    if (m_onboardingVoiceModeOverride) {
        if (sameMode(m_activeTranscriptionMode, m_onboardingVoiceModeOverride) && m_activeTranscriptionMode)
            return {m_onboardingVoiceModeOverride, nullptr};
        return {m_onboardingVoiceModeOverride, m_onboardingVoiceModeOverride};
    }
    Mode current = m_activeTranscriptionMode ? m_activeTranscriptionMode : resolveDefaultDictationMode();
    bool switchAllowed = true;
    if (m_suppressContextAutoSwitchForNextStart) {
        switchAllowed = false;
        if (consumeSuppression)
            setSuppressContextAutoSwitchForNextStart(false);
    }
    if (m_lastUserInitiatedChangeTime) {
        // A clock moved back gives a negative time, which is inside the grace period too.
        const double elapsed = double(m_lastUserInitiatedChangeTime->msecsTo(now())) / 1000.0;
        if (elapsed < manualChangeGraceSeconds) {
            if (logDecisions)
                m_log.info(QStringLiteral("Skipping auto-mode switch - manual change occurred %1s ago")
                               .arg(elapsed, 0, 'f', 1));
            return {current, nullptr};
        }
    }
    if (!switchAllowed)
        return {current, nullptr};
    Mode mapped = contextMappedMode(bundleIdentifier, logDecisions);
    if (!mapped) {
        if (logDecisions)
            m_log.debug(QStringLiteral("No context-specific mode found, keeping current mode"));
        return {current, nullptr};
    }
    if (m_activeTranscriptionMode && sameMode(mapped, m_activeTranscriptionMode)) {
        if (logDecisions)
            m_log.debug(QStringLiteral("Context mode matches current mode, no switch needed"));
        return {mapped, nullptr};
    }
    return {mapped, mapped};
}

void DictationOrchestrator::setActiveTranscriptionMode(Mode mode, bool isUserInitiated)
{
    const QString oldName = nameOrNone(m_activeTranscriptionMode);
    const QString newName = nameOrNone(mode);
    if (isUserInitiated) {
        if (m_automaticMeetingDetectionSession)
            m_automaticMeetingDetectionSession->userChangedMode = true;
        m_lastUserInitiatedChangeTime = now();
        m_log.info(QStringLiteral("User manually changed mode: %1 → %2").arg(oldName, newName));
        if (mode) {
            mode->setLastUsed(now());
            mode->markAsModified();
            m_log.debug(QStringLiteral("Updated lastUsed timestamp for mode '%1'").arg(mode->name()));
            if (const auto frontmost = frontmostBundleIdentifier(std::nullopt, true)) {
                m_services.contextService.saveLastUsedMode(mode->id(), *frontmost);
                m_log.info(QStringLiteral("Saved context mapping: %1 -> %2").arg(*frontmost, mode->name()));
            }
        }
    } else {
        m_log.info(QStringLiteral("Transcription mode automatically changed: %1 → %2").arg(oldName, newName));
    }
    setActiveTranscriptionModeDirectly(mode);
    updateInFlightDictationMode(mode, isUserInitiated);
    if (isRecordingOrPaused())
        prewarmTranscription(mode, QStringLiteral("transcription-mode-selection"));
    emit transcriptionModeDidChange(mode, isUserInitiated);
}

void DictationOrchestrator::updateInFlightDictationMode(const Mode& mode, bool isUserInitiated)
{
    if (!isRecordingOrPaused())
        return;
    if (sameMode(m_currentDictationMode, mode))
        return;
    if (m_currentDictationMode) {
        m_log.info(QStringLiteral(
            "Deferring in-flight dictation mode update until next recording because recording is active"));
        return;
    }
    m_log.info(QStringLiteral("Updating in-flight dictation mode (%1): %2 → %3")
                   .arg(isUserInitiated ? QStringLiteral("user") : QStringLiteral("automatic"),
                       nameOrNone(m_currentDictationMode), nameOrNone(mode)));
    setCurrentDictationMode(mode);
}

void DictationOrchestrator::restoreModeAfterAutomaticMeetingDetection()
{
    if (!m_automaticMeetingDetectionSession)
        return;
    const AutomaticMeetingDetectionSession session = *std::exchange(m_automaticMeetingDetectionSession, std::nullopt);
    if (session.userChangedMode)
        return;
    if (sameMode(m_activeTranscriptionMode, session.previousMode))
        return;
    // The log says which of the two lent the mode: a meeting started by hand is no detection's.
    if (session.startedByDetection)
        m_log.info(QStringLiteral("Restoring transcription mode after automatic meeting detection to %1")
                       .arg(nameOrNone(session.previousMode)));
    else
        m_log.info(QStringLiteral("Giving back the transcription mode lent to one recording: %1")
                       .arg(nameOrNone(session.previousMode)));
    setActiveTranscriptionModeDirectly(session.previousMode);
}

void DictationOrchestrator::prewarmTranscription(const Mode& mode, const QString& reason)
{
    // Only the on-device engines warm up; the transcriber knows whether the mode uses one.
    if (!m_services.transcriptionService) {
        m_log.debug(QStringLiteral("No transcription engine to prewarm (%1)").arg(reason));
        return;
    }
    m_services.transcriptionService->prewarmLocalModelIfNeeded(mode, reason);
}

// MARK: - The dictation's lifecycle

namespace {

QString stateName(DictationState state)
{
    return state.rawValue();
}

// An error or warning for the crash reporter with one named context of properties.
CrashReportEvent failureEvent(
    const QString& description, const QString& contextName, QHash<QString, QString> properties, bool errorLevel)
{
    CrashReportEvent event;
    event.message = description;
    event.errorDescription = description;
    event.level = errorLevel ? CrashReportEvent::Level::error : CrashReportEvent::Level::warning;
    event.contexts.insert(contextName, std::move(properties));
    return event;
}

} // namespace

SharedDictationStateStore& DictationOrchestrator::sharedState()
{
    if (!m_sharedState)
        m_sharedState
            = std::make_unique<SharedDictationStateStore>(m_services.sharedUserDefaults, [this] { return now(); });
    return *m_sharedState;
}

void DictationOrchestrator::beginUserCriticalWork()
{
    if (m_services.userCriticalWork)
        m_services.userCriticalWork->begin();
}

void DictationOrchestrator::endUserCriticalWork()
{
    if (m_services.userCriticalWork)
        m_services.userCriticalWork->end();
}

void DictationOrchestrator::endPreviewSession()
{
    m_deferredPreviewLayout.reset();
    if (m_services.previewDisplay)
        m_services.previewDisplay->endSession();
}

void DictationOrchestrator::showErrorPanel(const QString& title, const QString& message)
{
    if (m_services.delivery.notifications)
        m_services.delivery.notifications->showError(title, message);
}

void DictationOrchestrator::reportDictationError(const QString& stage, const QString& title, const QString& message,
    std::exception_ptr error, QHash<QString, QString> properties)
{
    reportDictationFailure(m_services.crashReporter, stage, title, message, error, std::move(properties));
}

void DictationOrchestrator::setCurrentRecording(std::shared_ptr<AudioRecording> recording)
{
    m_currentRecording = std::move(recording);
}

void DictationOrchestrator::setCurrentTranscription(std::shared_ptr<Transcript> transcript)
{
    m_currentTranscription = std::move(transcript);
}

void DictationOrchestrator::setDeferModelSavesUntilAfterAutoPaste(bool value)
{
    m_deferModelSavesUntilAfterAutoPaste = value;
}

void DictationOrchestrator::clearCapturedContext()
{
    m_currentContext.reset();
    m_currentFocusedInputText.reset();
    m_currentFocusedInputTextBeforeCursor.reset();
    m_currentFocusedInputTextAfterCursor.reset();
    m_clipboardContextText.reset();
}

DictationOrchestrator::Mode DictationOrchestrator::dictationMode()
{
    if (m_currentDictationMode)
        return m_currentDictationMode;
    if (m_activeTranscriptionMode)
        return m_activeTranscriptionMode;
    return resolveDefaultDictationMode();
}

std::optional<QString> DictationOrchestrator::currentRecordingFilename() const
{
    if (!m_currentRecording)
        return std::nullopt;
    return m_currentRecording->filename();
}

void DictationOrchestrator::startDictation(DictationInitiator initiator)
{
    beginDictation(initiator, false);
}

void DictationOrchestrator::startDictationWithDeferredFeedback(DictationInitiator initiator)
{
    beginDictation(initiator, true);
}

void DictationOrchestrator::showDeferredFeedback()
{
    if (!m_feedbackDeferred)
        return;
    m_feedbackDeferred = false;
    if (m_services.audioRecordingService)
        m_services.audioRecordingService->playDeferredStartFeedback();
    if (const std::optional<bool> layout = std::exchange(m_deferredPreviewLayout, std::nullopt);
        layout && m_activeStreamingSession && m_services.previewDisplay)
        m_services.previewDisplay->beginSession(*layout);
    emit deferredFeedbackDue();
}

void DictationOrchestrator::beginDictation(DictationInitiator initiator, bool deferFeedback)
{
    m_log.info(QStringLiteral("Starting dictation (initiatedBy: %1)").arg(logName(initiator)));
    if (m_state != DictationState::idle && m_state != DictationState::error) {
        m_log.error(QStringLiteral("Start dictation ignored - current state: %1").arg(stateName(m_state)));
        return;
    }
    if (m_isRecordingTransitionInFlight) {
        m_log.error(QStringLiteral("Start dictation ignored - transition already in flight"));
        return;
    }
    if (m_services.keyboardSimulator)
        m_services.keyboardSimulator->restorePendingClipboardIfNeeded();
    beginUserCriticalWork();
    setIsRecordingTransitionInFlight(true);
    m_currentInitiator = initiator;
    if (m_state == DictationState::error) {
        m_log.info(QStringLiteral("Resetting from error state to idle before starting dictation"));
        setState(DictationState::idle);
    }
    setErrorMessage(std::nullopt);
    setCurrentRecording(nullptr);
    setCurrentTranscription(nullptr);
    setCurrentDictationMode(nullptr);
    m_clipboardContextText.reset();
    resetAutoPasteState();
    clearCapturedContext();
    m_dictationToken = QUuid::createUuid();
    m_feedbackDeferred = deferFeedback;

    const ModeDecision decision = switchModeForFrontmostApplication(std::nullopt, true, true);
    if (decision.modeToSwitchTo && !sameMode(decision.modeToSwitchTo, m_activeTranscriptionMode)) {
        if (m_onboardingVoiceModeOverride && sameMode(decision.modeToSwitchTo, m_onboardingVoiceModeOverride)) {
            setActiveTranscriptionModeDirectly(decision.modeToSwitchTo);
        } else {
            m_log.info(QStringLiteral("Auto-switching to context mode: %1 → %2")
                           .arg(nameOrNone(m_activeTranscriptionMode), decision.modeToSwitchTo->name()));
            setActiveTranscriptionMode(decision.modeToSwitchTo, false);
        }
    }
    setCurrentDictationMode(decision.modeToUse);
    if (refuseUnrecognisedLanguage(dictationMode()))
        return;
    prewarmTranscription(m_currentDictationMode, QStringLiteral("dictation-start"));

    const Mode recordingMode = dictationMode();
    const bool onboardingDemo = bool(m_onboardingVoiceModeOverride);
    const bool captureSystemAudio = !onboardingDemo && recordingMode && recordingMode->recordDeviceOutput();
    m_log.info(QStringLiteral("Starting recording with mode=%1, onboardingDemo=%2, recordDeviceOutput=%3")
                   .arg(nameOrNone(recordingMode), onboardingDemo ? QStringLiteral("true") : QStringLiteral("false"),
                       captureSystemAudio ? QStringLiteral("true") : QStringLiteral("false")));
    m_currentRecordingStartedAt = now();
    // The state changes before the recorder answers, so that the user sees the recording at once; a stop
    // waits for the recorder, a cancel does not.
    setState(DictationState::recording);
    if (!m_services.audioRecordingService) {
        handleRecordingStartError(
            std::make_exception_ptr(std::runtime_error("No microphone recorder is available.")), initiator);
        return;
    }
    // Its frames are asked for before the recorder starts, so that it hears the file from its first sample.
    startEarlyRecognition(recordingMode);
    runRecordingStart(captureSystemAudio, initiator, m_dictationToken);
}

bool DictationOrchestrator::refuseUnrecognisedLanguage(const Mode& mode)
{
    if (!m_services.transcriptionService || !mode)
        return false;
    const std::optional<UnrecognisedLanguage> refusal = m_services.transcriptionService->unrecognisedLanguage(mode);
    if (!refusal)
        return false;
    // Nothing is recorded: the model would write wrong words in another language for all of it.
    m_log.info(QStringLiteral("Dictation not started: %1 does not recognise the language \"%2\"")
                   .arg(refusal->model.rawValue(), refusal->language));
    if (m_services.delivery.offerModelForLanguage)
        m_services.delivery.offerModelForLanguage(*refusal);
    else
        showErrorPanel(refusal->title, refusal->message);
    m_feedbackDeferred = false;
    setIsRecordingTransitionInFlight(false);
    endUserCriticalWork();
    return true;
}

void DictationOrchestrator::startEarlyRecognition(const Mode& mode)
{
    dropEarlyRecognition(QStringLiteral("another dictation started"));
    auto* service = dynamic_cast<TranscriptionService*>(m_services.transcriptionService);
    if (!service || !m_services.frameStreams || !mode)
        return;
    // A dictation streamed on the device is recognised by its streaming session.
    const ModelConfig config = mode->effectiveSTTModelConfig(m_services.settings);
    if (mode->enableStreaming() && m_services.streamingRouter && m_services.streamingRouter->anyAdapterSupports(config))
        return;
    std::shared_ptr<EarlyOnDeviceRecognition> recognition = service->beginEarlyLocalRecognition(mode);
    if (!recognition)
        return;
    m_log.info(QStringLiteral("Early on-device recognition started"));
    m_earlyRecognition = recognition;
    m_earlyFrames
        = std::make_shared<AudioRecordingFrameStream>(m_services.frameStreams(AudioRecordingFrameSource::microphone));
    EarlyOnDeviceRecognition::feed(m_earlyFrames, recognition);
}

void DictationOrchestrator::dropEarlyRecognition(const QString& reason)
{
    if (const std::shared_ptr<AudioRecordingFrameStream> frames = std::exchange(m_earlyFrames, nullptr))
        frames->cancel();
    if (const std::shared_ptr<EarlyOnDeviceRecognition> recognition = std::exchange(m_earlyRecognition, nullptr)) {
        m_log.info(QStringLiteral("Early on-device recognition cancelled: ") + reason);
        recognition->cancel(reason);
    }
}

QCoro::Task<void> DictationOrchestrator::runRecordingStart(
    bool captureSystemAudio, DictationInitiator initiator, QUuid token)
{
    QPointer<DictationOrchestrator> alive(this);
    std::exception_ptr failure;
    try {
        m_services.audioRecordingService->setStartFeedbackDeferred(m_feedbackDeferred);
        QCoro::Task<void> starting = m_services.audioRecordingService->startRecording(captureSystemAudio, std::nullopt);
        co_await std::move(starting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (!isCurrent(token)) {
        // A cancel moved on; the state tells the handlers so.
        m_log.debug(QStringLiteral("Recording start answered after its dictation ended"));
    }
    if (failure)
        handleRecordingStartError(failure, initiator);
    else
        handleRecordingStartCompletion();
}

void DictationOrchestrator::handleRecordingStartCompletion()
{
    if (m_state != DictationState::recording) {
        m_log.info(QStringLiteral("Ignoring stale recording start completion in state %1").arg(stateName(m_state)));
        setIsRecordingTransitionInFlight(false);
        return;
    }
    setIsRecordingTransitionInFlight(false);
    startAutoPasteVerificationBaselineCapture();
    if (m_currentDictationMode && m_currentDictationMode->autoPasteTranscribedText())
        startAutoPastePreparation();
    captureSessionContext();
    startLiveStreaming();
    if (m_activeStreamingSession)
        dropEarlyRecognition(QStringLiteral("the dictation streams"));
}

void DictationOrchestrator::handleRecordingStartError(std::exception_ptr error, DictationInitiator initiator)
{
    if (m_state != DictationState::recording) {
        m_log.info(QStringLiteral("Ignoring stale recording start error in state %1: %2")
                       .arg(stateName(m_state), describeError(error)));
        setIsRecordingTransitionInFlight(false);
        return;
    }
    setIsRecordingTransitionInFlight(false);
    handleRecordingStartFailure(error, initiator);
}

void DictationOrchestrator::handleRecordingStartFailure(std::exception_ptr error, DictationInitiator initiator)
{
    stopLiveStreaming();
    dropEarlyRecognition(QStringLiteral("the recording did not start"));
    m_log.error(QStringLiteral("Failed to start recording: %1").arg(describeError(error)));
    const QString message = recordingFailureMessage(error);
    showErrorPanel(QStringLiteral("Recording Failed"), message);
    reportDictationError(QStringLiteral("recording_start"), QStringLiteral("Recording Failed"), message, error,
        {{QStringLiteral("initiatedBy"), logName(initiator)},
            {QStringLiteral("transcriptionMode"),
                m_activeTranscriptionMode ? m_activeTranscriptionMode->name() : QStringLiteral("default")}});
    setErrorMessage(message);
    m_feedbackDeferred = false;
    setState(DictationState::error);
    endUserCriticalWork();
}

void DictationOrchestrator::cancelDictation(DictationInitiator initiator)
{
    cancelDictation(initiator, false);
}

void DictationOrchestrator::cancelDictationSilently(DictationInitiator initiator)
{
    cancelDictation(initiator, true);
}

void DictationOrchestrator::cancelDictation(DictationInitiator initiator, bool silently)
{
    m_log.info(QStringLiteral("Cancelling current dictation (initiatedBy: %1)%2")
                   .arg(logName(initiator), silently ? QStringLiteral(" silently") : QString()));
    stopLiveStreaming();
    dropEarlyRecognition(QStringLiteral("the dictation was cancelled"));
    if (m_state == DictationState::transcribing || m_state == DictationState::postProcessing)
        m_log.info(QStringLiteral("Cancelling transcription in progress"));
    else if (isRecordingOrPaused() && m_services.audioRecordingService && silently)
        m_services.audioRecordingService->cancelRecordingSilently();
    else if (isRecordingOrPaused() && m_services.audioRecordingService)
        m_services.audioRecordingService->cancelRecording();
    // Whatever of this dictation is still running finds another token from here on.
    m_dictationToken = QUuid::createUuid();
    m_feedbackDeferred = false;
    setState(DictationState::idle);
    setCurrentRecording(nullptr);
    setCurrentTranscription(nullptr);
    setErrorMessage(std::nullopt);
    sharedState().clearMeetingDraft();
    resetAutoPasteState();
    clearCapturedContext();
    endUserCriticalWork();
}

void DictationOrchestrator::restartRecordedTimeClock()
{
    // The time since the start then counts only what was recorded, pauses left out.
    const double recorded = m_services.audioRecordingService
        ? std::max(0.0, m_services.audioRecordingService->currentRecordingDuration())
        : 0;
    m_currentRecordingStartedAt = now().addMSecs(-qint64(recorded * 1000));
}

void DictationOrchestrator::pauseDictation()
{
    m_log.info(QStringLiteral("Pausing dictation"));
    if (m_state != DictationState::recording) {
        m_log.error(QStringLiteral("Pause called but not recording, state: %1").arg(stateName(m_state)));
        return;
    }
    // The recorder ignores a pause before it records: the dictation would show as paused while the
    // microphone runs on.
    if (m_isRecordingTransitionInFlight) {
        m_log.error(QStringLiteral("Pause called while the recording is still starting"));
        return;
    }
    if (m_services.audioRecordingService)
        m_services.audioRecordingService->pauseRecording();
    if (m_activeStreamingSession)
        m_activeStreamingSession->pause();
    restartRecordedTimeClock();
    setState(DictationState::paused);
}

void DictationOrchestrator::resumeDictation()
{
    m_log.info(QStringLiteral("Resuming dictation"));
    if (m_state != DictationState::paused) {
        m_log.error(QStringLiteral("Resume called but not paused, state: %1").arg(stateName(m_state)));
        return;
    }
    try {
        if (m_services.audioRecordingService)
            m_services.audioRecordingService->resumeRecording();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        m_log.error(QStringLiteral("Failed to resume recording: %1").arg(describeError(error)));
        m_services.crashReporter.capture(failureEvent(describeError(error), QStringLiteral("recording_resume"),
            {{QStringLiteral("previousState"), QStringLiteral("paused")},
                {QStringLiteral("errorType"), QStringLiteral("AudioRecordingServiceError")}},
            true));
        handleResumeFailure(error);
        return;
    }
    if (m_activeStreamingSession)
        m_activeStreamingSession->resume();
    restartRecordedTimeClock();
    setState(DictationState::recording);
}

void DictationOrchestrator::handleResumeFailure(std::exception_ptr error)
{
    const QString message = recordingFailureMessage(error);
    showErrorPanel(QStringLiteral("Recording Failed"), message);
    reportDictationError(QStringLiteral("recording_resume"), QStringLiteral("Recording Failed"), message, error,
        {{QStringLiteral("previousState"), QStringLiteral("paused")}});
    setErrorMessage(message);
    setState(DictationState::error);
    endUserCriticalWork();
    // The recorder would otherwise stay paused with its file open: what was recorded is kept, as after a
    // failed transcription, and nothing streams for a dictation that has ended.
    stopLiveStreaming();
    dropEarlyRecognition(QStringLiteral("the recording could not resume"));
    m_dictationToken = QUuid::createUuid();
    m_feedbackDeferred = false;
    if (!m_services.audioRecordingService)
        return;
    if (auto recording = m_services.audioRecordingService->stopRecording()) {
        m_services.modelContext.insert(recording);
        setCurrentRecording(recording);
        savePendingModelChanges(QStringLiteral("save_failed_dictation"),
            {{QStringLiteral("recordingId"), recording->id().toString(QUuid::WithoutBraces)}}, true);
    }
}

void DictationOrchestrator::handleTranscriberStateChange(const TranscriberState& state)
{
    if (m_state != DictationState::transcribing && m_state != DictationState::postProcessing)
        return;
    if (std::holds_alternative<TranscriberState::Transcribing>(state.value))
        setState(DictationState::transcribing);
    else if (std::holds_alternative<TranscriberState::PostProcessing>(state.value))
        setState(DictationState::postProcessing);
}

void DictationOrchestrator::savePendingModelChanges(
    const QString& operation, QHash<QString, QString> properties, bool errorLevel)
{
    if (!m_services.modelContext.hasChanges())
        return;
    try {
        m_services.modelContext.save();
        m_log.info(QStringLiteral("Saved pending model changes for %1").arg(operation));
    } catch (...) {
        const QString description = describeError(std::current_exception());
        m_log.error(QStringLiteral("Failed to save pending model changes for %1: %2").arg(operation, description));
        properties.insert(QStringLiteral("operation"), operation);
        m_services.crashReporter.capture(
            failureEvent(description, QStringLiteral("database_save"), std::move(properties), errorLevel));
    }
}

void DictationOrchestrator::scheduleAudioSessionDeactivation()
{
    const double seconds = m_services.settings.value(SettingsKeys::disableMicAfterDuration);
    if (seconds <= 0) {
        m_log.info(QStringLiteral("Audio session timeout disabled, deactivating immediately"));
        return;
    }
    m_log.info(QStringLiteral("Audio session kept active, timeout: %1s").arg(seconds, 0, 'f', 6));
    if (!m_audioSessionTimer) {
        m_audioSessionTimer = new QTimer(this);
        m_audioSessionTimer->setSingleShot(true);
        // Nothing holds a device open between dictations here; the timer only marks the end of the wait.
        connect(m_audioSessionTimer, &QTimer::timeout, this,
            [this] { m_log.debug(QStringLiteral("Audio session timeout elapsed")); });
    }
    m_audioSessionTimer->start(std::chrono::milliseconds(qint64(seconds * 1000)));
}

void DictationOrchestrator::setOnboardingVoiceModeOverride(bool enabled)
{
    if (!enabled) {
        m_onboardingVoiceModeOverride = nullptr;
        if (m_onboardingPreviousMode)
            setActiveTranscriptionModeDirectly(m_onboardingPreviousMode);
        m_onboardingPreviousMode = nullptr;
        return;
    }
    if (!m_onboardingVoiceModeOverride)
        m_onboardingPreviousMode = m_activeTranscriptionMode;
    m_onboardingVoiceModeOverride = resolveDefaultDictationMode();
    if (!m_activeTranscriptionMode || !sameMode(m_activeTranscriptionMode, m_onboardingVoiceModeOverride))
        setActiveTranscriptionModeDirectly(m_onboardingVoiceModeOverride);
}

void DictationOrchestrator::startAutomaticMeetingDetectionSession()
{
    if (m_state != DictationState::idle && m_state != DictationState::error) {
        m_log.error(QStringLiteral("Automatic meeting detection start ignored in state %1").arg(stateName(m_state)));
        return;
    }
    Mode meeting = TranscriptionMode::findOrCreateSystemMode(SystemModeDescriptor::meeting, m_services.modelContext);
    if (!meeting)
        throw std::runtime_error("no Meeting system mode");
    if (!lendTranscriptionModeForNextDictation(meeting))
        return;
    m_automaticMeetingDetectionSession->startedByDetection = true;
    startDictation(DictationInitiator::app);
}

bool DictationOrchestrator::lendTranscriptionModeForNextDictation(Mode mode)
{
    // A start now would be ignored, and the lent mode would then stay for whichever dictation came next.
    if ((m_state != DictationState::idle && m_state != DictationState::error) || m_isRecordingTransitionInFlight) {
        m_log.error(QStringLiteral("Mode for one dictation ignored in state %1").arg(stateName(m_state)));
        return false;
    }
    // Leaving the error state would end a session recorded before it (the state hook restores the mode on
    // a change into idle), so the state goes to idle before the session is recorded.
    if (m_state == DictationState::error) {
        m_log.info(QStringLiteral("Resetting from error state to idle before a dictation in another mode"));
        setState(DictationState::idle);
    }
    // A second loan before the dictation keeps the mode the user had, not the one lent first.
    const Mode previous = m_automaticMeetingDetectionSession ? m_automaticMeetingDetectionSession->previousMode
                                                             : m_activeTranscriptionMode;
    m_automaticMeetingDetectionSession = AutomaticMeetingDetectionSession{previous, false};
    setSuppressContextAutoSwitchForNextStart(true);
    setActiveTranscriptionMode(std::move(mode), false);
    return true;
}

// MARK: - Stop, transcription and delivery

Transcriber::ProgressHandler DictationOrchestrator::makeProgressHandler()
{
    // The service may report from another thread; the state is the main thread's.
    QPointer<DictationOrchestrator> self(this);
    return [self](const TranscriberState& state) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, state] {
                if (self)
                    self->handleTranscriberStateChange(state);
            },
            Qt::AutoConnection);
    };
}

QCoro::Task<void> DictationOrchestrator::stopDictation(DictationInitiator initiator)
{
    m_log.info(QStringLiteral("Stopping dictation"));
    if (!isRecordingOrPaused()) {
        m_log.error(QStringLiteral("Stop called but not recording or paused, state: %1").arg(stateName(m_state)));
        co_return;
    }
    if (m_isRecordingTransitionInFlight) {
        m_log.error(QStringLiteral("Stop called while another transition is already in flight"));
        co_return;
    }
    setIsRecordingTransitionInFlight(true);
    AudioRecorder* recorder = m_services.audioRecordingService;
    const double durationBeforeFinalize = recorder ? recorder->currentRecordingDuration() : 0;
    if (durationBeforeFinalize < minimumRecordingDuration) {
        stopLiveStreaming();
        m_log.info(QStringLiteral("Recording too short (%1s < %2s); cancelling dictation.")
                       .arg(durationBeforeFinalize, 0, 'f', 6)
                       .arg(minimumRecordingDuration, 0, 'f', 6));
        if (m_services.delivery.notifications && m_services.delivery.notifications->notificationConfig().enabled)
            m_services.delivery.notifications->showError(QStringLiteral("Recording Too Short"),
                QStringLiteral("Recording is too short for transcription. Please record for at least 1 second."));
        cancelDictation(initiator);
        endUserCriticalWork();
        endPreviewSession();
        setIsRecordingTransitionInFlight(false);
        co_return;
    }
    const QDateTime recordingEndedAt = now();
    std::shared_ptr<AudioRecording> recording = recorder ? recorder->stopRecording() : nullptr;
    if (!recording) {
        stopLiveStreaming();
        dropEarlyRecognition(QStringLiteral("the recording was not saved"));
        m_log.error(QStringLiteral("Failed to finalize recording after stop"));
        const QString message = QStringLiteral("That recording appears to be empty or too short to transcribe. "
                                               "Please try recording again and speak for a little longer.");
        showErrorPanel(QStringLiteral("Recording Failed"), message);
        QHash<QString, QString> properties{{QStringLiteral("initiatedBy"), logName(initiator)},
            {QStringLiteral("durationBeforeFinalize"), QString::number(durationBeforeFinalize)},
            {QStringLiteral("transcriptionMode"),
                m_activeTranscriptionMode ? m_activeTranscriptionMode->name() : QStringLiteral("default")}};
        if (recorder) {
            const QVariantMap diagnostics = recorder->recordingDiagnosticsSnapshot();
            for (auto it = diagnostics.begin(); it != diagnostics.end(); ++it)
                properties.insert(it.key(), it.value().toString());
        }
        reportDictationError(QStringLiteral("recording_finalize"), QStringLiteral("Recording Failed"), message, nullptr,
            std::move(properties));
        setErrorMessage(message);
        setState(DictationState::error);
        if (m_currentInitiator == DictationInitiator::iOSKeyboard)
            scheduleAudioSessionDeactivation();
        m_dictationToken = QUuid::createUuid();
        resetAutoPasteState();
        endUserCriticalWork();
        endPreviewSession();
        setIsRecordingTransitionInFlight(false);
        co_return;
    }

    // The recorder has ended its frames: the transcription of the saved file decides whether it heard them all. The
    // last of them reach the recognition now, so that its finish begins before the rest of the stop's work here.
    if (m_earlyFrames && m_earlyRecognition)
        m_earlyRecognition->takeEndedFrames(*m_earlyFrames);
    m_earlyFrames.reset();
    if (std::shared_ptr<EarlyOnDeviceRecognition> early = std::exchange(m_earlyRecognition, nullptr)) {
        if (auto* service = dynamic_cast<TranscriptionService*>(m_services.transcriptionService))
            service->attachEarlyLocalRecognition(recording->filePath(), std::move(early));
    }

    auto run = std::make_shared<StopRun>();
    run->token = m_dictationToken;
    run->initiator = initiator;
    run->recording = recording;
    run->recordingEndedAt = recordingEndedAt;
    run->startedByMeetingDetection
        = m_automaticMeetingDetectionSession && m_automaticMeetingDetectionSession->startedByDetection;
    m_log.info(QStringLiteral("Recording saved: %1, duration: %2s")
                   .arg(recording->filename())
                   .arg(recording->duration(), 0, 'f', 6));
    m_services.modelContext.insert(recording);
    if (m_state != DictationState::transcribing)
        setState(DictationState::transcribing);
    setCurrentRecording(recording);
    run->mode = dictationMode();
    setDeferModelSavesUntilAfterAutoPaste(run->mode && run->mode->autoPasteTranscribedText());
    if (run->mode && run->mode->autoPasteTranscribedText()) {
        if (!m_preparation)
            startAutoPastePreparation();
        run->preparation = m_preparation;
    }
    m_preparation.reset();
    startWaveformJob(recording);
    QCoro::Task<void> work = transcribeAndDeliver(run);
    co_await std::move(work);
}

QCoro::Task<void> DictationOrchestrator::stopDictationWhenStarted(DictationInitiator initiator)
{
    QPointer<DictationOrchestrator> alive(this);
    // Recording with a transition in flight is a start still waiting for the recorder: a stop leaves the
    // recording state before it first waits.
    if (m_state == DictationState::recording && m_isRecordingTransitionInFlight) {
        m_log.info(QStringLiteral("Stop requested while the recording starts; stopping once it has started"));
        const QUuid token = m_dictationToken;
        while (alive && isCurrent(token) && m_state == DictationState::recording && m_isRecordingTransitionInFlight) {
            auto settled = qCoro(this, &DictationOrchestrator::isRecordingTransitionInFlightChanged);
            co_await std::move(settled);
        }
        // A cancel or a failed start has ended this dictation meanwhile: nothing is left to stop.
        if (!alive || !isCurrent(token) || !isRecordingOrPaused())
            co_return;
    }
    QCoro::Task<void> stopping = stopDictation(initiator);
    co_await std::move(stopping);
}

QCoro::Task<void> DictationOrchestrator::transcribeAndDeliver(std::shared_ptr<StopRun> run)
{
    QPointer<DictationOrchestrator> alive(this);
    QCoro::Task<std::optional<DictationStreamingFinalizationResult>> finishing
        = finishLiveStreaming(run->recording, run->mode, run->recordingEndedAt);
    run->streamingResult = co_await std::move(finishing);
    if (!alive)
        co_return;

    std::optional<QString> meetingTypeId;
    std::optional<QString> meetingScratchNotes;
    if (run->mode) {
        if (const auto details = meetingDetailsForMode(*run->mode, sharedState(), m_services.settings)) {
            meetingTypeId = details->meetingTypeId;
            meetingScratchNotes = details->scratchNotes;
        }
    }
    run->context = makeTranscriptionContext(meetingTypeId, meetingScratchNotes);
    if (isCurrent(run->token))
        m_clipboardContextText.reset();

    std::optional<DirectTranscriptionResult> authoritative;
    if (run->streamingResult) {
        if (run->streamingResult->authoritativeResult)
            authoritative = run->streamingResult->authoritativeResult;
        else if (run->streamingResult->authoritativeTranscript)
            authoritative = DirectTranscriptionResult::make(*run->streamingResult->authoritativeTranscript,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    }
    std::shared_ptr<Transcript> transcript;
    std::exception_ptr failure;
    bool heardNothing = false;
    const Transcriber::ProgressHandler progress = makeProgressHandler();
    try {
        if (authoritative && authoritative->text.trimmed().isEmpty()) {
            // Silence streamed: nothing was heard, which is no failure, and nothing is made of it.
            heardNothing = true;
        } else if (authoritative) {
            auto finalize = m_services.finalizeAuthoritativeStreamingTranscript;
            // The application's transcription service finalises it itself.
            if (auto* service = dynamic_cast<TranscriptionService*>(m_services.transcriptionService);
                !finalize && service)
                finalize = [service](std::shared_ptr<AudioRecording> recording, Mode mode,
                               DirectTranscriptionResult result, std::optional<TranscriptionContext> context,
                               qint64 durationMs, Transcriber::ProgressHandler handler) {
                    return service->finalizeAuthoritativeStreamingTranscript(std::move(recording), std::move(mode),
                        std::move(result), std::move(context), durationMs, std::move(handler));
                };
            if (!finalize)
                throw TranscriptionError::invalidConfiguration(
                    QStringLiteral("Authoritative streaming transcript requires TranscriptionService"));
            run->fromStreamingResult = true;
            run->streamingResultMetadata = authoritative->metadata;
            QCoro::Task<std::shared_ptr<Transcript>> finalizing = finalize(run->recording, run->mode, *authoritative,
                run->context, run->streamingResult->transcriptionDurationMs.value_or(1), progress);
            transcript = co_await std::move(finalizing);
        } else {
            if (!m_services.transcriptionService)
                throw TranscriptionError::invalidConfiguration(QStringLiteral("Transcription is not available"));
            QCoro::Task<std::shared_ptr<Transcript>> transcribing
                = m_services.transcriptionService->transcribeDictationAudio(
                    run->recording, run->mode, run->context, progress);
            transcript = co_await std::move(transcribing);
        }
        if (!transcript && !heardNothing)
            throw TranscriptionError::noTranscriptInResponse();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        handleTranscriptionFailure(run, failure);
        co_return;
    }
    if (heardNothing) {
        finishWithoutSpeech(run, nullptr);
        co_return;
    }
    QCoro::Task<void> delivering = deliver(run, transcript);
    co_await std::move(delivering);
}

QString DictationOrchestrator::applyTextReplacements(const QString& text)
{
    if (!m_services.snippetExpander)
        return text;
    return m_services.snippetExpander->applyReplacements(text, m_services.modelContext);
}

QCoro::Task<void> DictationOrchestrator::deliver(std::shared_ptr<StopRun> run, std::shared_ptr<Transcript> transcript)
{
    QPointer<DictationOrchestrator> alive(this);
    const bool storageEnabled = m_services.settings.value(SettingsKeys::transcriptionStorageEnabled);
    if (!isCurrent(run->token)) {
        // Cancelled while transcribing: the transcript the service saved stays, nothing reaches the user.
        m_log.info(QStringLiteral("Keeping the transcript of a cancelled dictation without delivering it"));
        run->preparation.reset();
        setDeferModelSavesUntilAfterAutoPaste(false);
        savePendingModelChanges(QStringLiteral("save_completed_dictation"),
            {{QStringLiteral("transcriptionId"), transcript->id().toString(QUuid::WithoutBraces)},
                {QStringLiteral("recordingId"), run->recording->id().toString(QUuid::WithoutBraces)}},
            true);
        if (storageEnabled)
            startTranscriptionFileSave(transcript);
        finishStop(run, false);
        co_return;
    }

    // A blank text has nothing to insert (its paste would cost the user the clipboard: no restore follows a
    // paste of nothing), to keep or to export.
    if (transcript->finalText().trimmed().isEmpty() && transcript->version() <= 1) {
        finishWithoutSpeech(run, transcript);
        co_return;
    }
    startSilentLocalDiarizedReplacement(*run, transcript);
    // The delivery's stages, in order. The replacements, the mode's rewrite and its check decide the text: a rewrite
    // that does not stand for what was said gives way to the words as heard.
    const DeliveredDictationText delivered = DictationDeliveryStages(
        [this](const QString& text) { return applyTextReplacements(text); }, m_services.settings)
                                                 .run(*transcript, run->mode.get(), run->context);
    DictationDeliveryStages::keep(delivered, *transcript);
    if (run->streamingResult && run->streamingResult->transcriptionDurationMs)
        transcript->setTranscriptionDurationMs(*run->streamingResult->transcriptionDurationMs);
    const QString finalText = delivered.text();
    // Lengths and figures only: the text is the user's.
    m_log.info(QStringLiteral("Transcription completed (%1 chars)").arg(finalText.size()));
    if (delivered.setAside)
        m_log.info(QStringLiteral("The rewrite was set aside: %1 (%2)")
                       .arg(description(delivered.setAside->reason))
                       .arg(delivered.setAside->figure));

    const bool isNewDictation = transcript->version() <= 1;
    const bool paste
        = run->mode && run->mode->autoPasteTranscribedText() && isNewDictation && !finalText.trimmed().isEmpty();
    const QHash<QString, QString> saveProperties{
        {QStringLiteral("transcriptionId"), transcript->id().toString(QUuid::WithoutBraces)},
        {QStringLiteral("recordingId"), run->recording->id().toString(QUuid::WithoutBraces)}};
    // Stored before it is pasted: a crash or a kill during the paste must not cost the user the dictation. What shows
    // the stored transcript (the home's recent list rebuilds itself at every save, some 5 to 20 ms) hears of it once
    // the paste has gone, rather than holding up the paste and the field's fetch of the text, which waits for this
    // thread.
    setDeferModelSavesUntilAfterAutoPaste(false);
    store::ModelContext::NotificationHold toldAfterPaste;
    if (paste)
        toldAfterPaste = m_services.modelContext.holdNotifications();
    savePendingModelChanges(QStringLiteral("save_completed_dictation"), saveProperties, true);
    // The paste.
    if (paste) {
        const QString text = formatTextForAutoPaste(finalText);
        std::optional<AutoPastePreparation> preparation;
        if (run->preparation)
            preparation = takePreparation(std::exchange(run->preparation, nullptr));
        QCoro::Task<void> pasting = performAutoPaste(text, preparation, run->mode->autoSubmitAfterPaste());
        co_await std::move(pasting);
        toldAfterPaste.release();
        if (!alive)
            co_return;
        endUserCriticalWork();
    } else {
        run->preparation.reset();
    }
    if (!isCurrent(run->token)) {
        // Cancelled during the paste: what was pasted stays, nothing more is published.
        savePendingModelChanges(QStringLiteral("save_completed_dictation"), saveProperties, true);
        if (storageEnabled)
            startTranscriptionFileSave(transcript);
        finishStop(run, false);
        co_return;
    }

    // The save and the publication: the files, the shared state, the notices, the mode's follow-up.
    const bool meeting
        = run->mode && TranscriptionMode::systemModeDescriptor(run->mode->name()) == SystemModeDescriptor::meeting;
    if (meeting)
        sharedState().clearMeetingDraft();
    setCurrentTranscription(transcript);
    sharedState().updateLatestCompletedTranscription(transcript->id().toString(QUuid::WithoutBraces), finalText, now());
    if (m_services.delivery.postNotification)
        m_services.delivery.postNotification(QString(DictationConstants::Notifications::sharedStateChanged));
    setState(DictationState::idle);
    savePendingModelChanges(QStringLiteral("save_completed_dictation"), saveProperties, true);
    if (storageEnabled)
        startTranscriptionFileSave(transcript);
    // A mode that does not paste still hands its text over: the fallback panel offers it for copying. A meeting,
    // from the Meetings screen or started by detection, was asked for by no field: it waits among the meetings,
    // not in a Copy panel.
    if (!paste && isNewDictation && !meeting && !run->startedByMeetingDetection && !finalText.trimmed().isEmpty())
        showPasteFallback(finalText);
    const QString processingError = transcript->processingErrorMessage().value_or(QString()).trimmed();
    if (delivered.setAside && m_services.delivery.notifications) {
        m_services.delivery.notifications->showWarning(
            QStringLiteral("Rewrite Set Aside"), DictationDeliveryStages::setAsideNotice(paste, *delivered.setAside));
    } else if (!processingError.isEmpty() && m_services.delivery.notifications) {
        const bool rewritten = transcript->processedText().has_value();
        // A language model the user never set up has not failed: the transcript is as spoken, and they are
        // told where one is set up, once and calmly.
        if (LLMRoutingError::isMissingLanguageModelMessage(processingError)) {
            const Delivery& delivery = m_services.delivery;
            const std::optional<LanguageModelDownloadOffer> offer
                = delivery.languageModelOffer ? delivery.languageModelOffer() : std::nullopt;
            const QString title = QStringLiteral("No Language Model Set Up");
            const QString message = noLanguageModelNotice(
                paste, rewritten, meeting, offer, !LLMRoutingError::isNoLanguageModelMessage(processingError));
            if (offer && delivery.showLanguageModelOffer)
                delivery.showLanguageModelOffer(title, message, *offer);
            else
                delivery.notifications->showInfo(title, message);
        } else
            m_services.delivery.notifications->showWarning(QStringLiteral("AI Post-Processing Failed"),
                unrewrittenTranscriptNotice(paste, rewritten, processingError));
    }
    // Told only of a text written in a language outside the user's, once a language: a text in one of theirs is
    // what they expect, and a notice repeated on every dictation in the same language would be ignored.
    if (const std::optional<QString> outside = transcript->unsureOutsideLanguage(); outside && !outside->isEmpty()
        && *outside == transcript->language() && isNewDictation && !finalText.trimmed().isEmpty()
        && m_services.delivery.notifications && !m_outsideLanguagesNoticed.contains(*outside)) {
        m_outsideLanguagesNoticed.insert(*outside);
        m_services.delivery.notifications->showInfo(
            QStringLiteral("Language Not Among Yours"), outsideLanguageNotice(*outside));
    }
    if (m_services.delivery.runCompletionCommand && run->mode)
        m_services.delivery.runCompletionCommand(transcript, run->mode);
    if (m_services.delivery.updateTranscriptionStats) {
        const qint64 words = transcript->text().split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
        const double duration = run->recording->duration();
        if (words > 0 && duration > 0)
            m_services.delivery.updateTranscriptionStats(words, duration);
    }
    finishStop(run, !paste);
}

void DictationOrchestrator::finishWithoutSpeech(
    const std::shared_ptr<StopRun>& run, const std::shared_ptr<Transcript>& transcript)
{
    m_log.info(QStringLiteral("No speech recognised; the dictation leaves no transcript"));
    run->preparation.reset();
    setDeferModelSavesUntilAfterAutoPaste(false);
    // The recording stays, as every recording does; only the empty transcript goes, so that neither the
    // library nor the export folder fills with rows and files of nothing.
    if (transcript)
        m_services.modelContext.remove(transcript);
    if (!isCurrent(run->token)) {
        savePendingModelChanges(QStringLiteral("save_silent_dictation"),
            {{QStringLiteral("recordingId"), run->recording->id().toString(QUuid::WithoutBraces)}}, true);
        finishStop(run, false);
        return;
    }
    if (run->mode && TranscriptionMode::systemModeDescriptor(run->mode->name()) == SystemModeDescriptor::meeting)
        sharedState().clearMeetingDraft();
    // The user is told why nothing arrived, rather than left waiting.
    if (m_services.delivery.notifications)
        m_services.delivery.notifications->showInfo(
            QStringLiteral("No speech detected"), QStringLiteral("The recording held no words."));
    setState(DictationState::idle);
    savePendingModelChanges(QStringLiteral("save_silent_dictation"),
        {{QStringLiteral("recordingId"), run->recording->id().toString(QUuid::WithoutBraces)}}, true);
    finishStop(run, true);
}

QString DictationOrchestrator::unrewrittenTranscriptNotice(bool pasted, bool rewritten, const QString& reason)
{
    // A rewrite that failed leaves the transcript as spoken: the notice says what the user got, then why.
    if (rewritten)
        return reason;
    const QString outcome = pasted ? QStringLiteral("The transcript was pasted as spoken, without the rewrite.")
                                   : QStringLiteral("The transcript was kept as spoken, without the rewrite.");
    return outcome + QLatin1Char(' ') + reason;
}

QString DictationOrchestrator::outsideLanguageNotice(const QString& language)
{
    const QLocale locale(language);
    const QString named = locale.language() == QLocale::C ? language : QLocale::languageToString(locale.language());
    return QStringLiteral("This dictation was heard and written in %1, which is not among the languages you speak. If "
                          "you speak %1, add it to “Languages you speak” in Settings › General, so that detection "
                          "expects it.")
        .arg(named);
}

QString DictationOrchestrator::noLanguageModelNotice(bool pasted, bool rewritten, bool meeting,
    const std::optional<LanguageModelDownloadOffer>& offer, bool notDownloaded)
{
    const QString where = missingLanguageModelRemedy(offer, notDownloaded);
    if (rewritten)
        return QStringLiteral("Some of this mode's AI steps need a language model: ") + where;
    if (meeting)
        return QStringLiteral("The meeting was saved as spoken. For its notes, ") + where;
    return (pasted ? QStringLiteral("The transcript was pasted as spoken. ")
                   : QStringLiteral("The transcript was kept as spoken. "))
        + QStringLiteral("For its rewrite, ") + where;
}

void DictationOrchestrator::startSilentLocalDiarizedReplacement(
    const StopRun& run, const std::shared_ptr<Transcript>& transcript)
{
    // Only a transcript saved from what the on-device engine streamed, whose file the batch engine has not
    // already recognised, and only where the mode wants its speakers told apart.
    Transcriber* service = m_services.transcriptionService;
    if (!service || !run.mode || !run.fromStreamingResult)
        return;
    if (run.streamingResultMetadata
        && localStreamingFinalizationUsedFileBatch(run.streamingResultMetadata->toVariantMap()))
        return;
    if (!service->usesOnDeviceDiarization(run.mode))
        return;
    const ModelConfig speechModel = run.mode->effectiveSTTModelConfig(m_services.settings);
    if (ModelAccessType::fromRawValue(speechModel.accessTypeRaw) != ModelAccessType(ModelAccessType::local))
        return;
    const std::optional<LocalTranscriptionModelId> model = LocalTranscriptionModelId::fromRawValue(speechModel.modelId);
    if (!model)
        return;
    // It runs once this stop has gone on (the replacements applied, the paste under way), never in its way; a
    // service gone by then has nothing to run it.
    auto* context = dynamic_cast<QObject*>(service);
    QMetaObject::invokeMethod(
        context ? context : this,
        [service, transcript, recording = run.recording, mode = run.mode, modelId = *model,
            transcriptionContext = service->contextResolvingApplicationName(run.context)] {
            service->performSilentLocalBatchDiarizedReplacement(
                transcript, recording, mode, modelId, transcriptionContext);
        },
        Qt::QueuedConnection);
}

void DictationOrchestrator::finishStop(const std::shared_ptr<StopRun>& run, bool endCriticalWork)
{
    if (isCurrent(run->token)) {
        resetAutoPasteState();
        clearCapturedContext();
        if (m_currentInitiator == DictationInitiator::iOSKeyboard)
            scheduleAudioSessionDeactivation();
        if (endCriticalWork)
            endUserCriticalWork();
    }
    endPreviewSession();
    setIsRecordingTransitionInFlight(false);
}

void DictationOrchestrator::handleTranscriptionFailure(const std::shared_ptr<StopRun>& run, std::exception_ptr error)
{
    run->preparation.reset();
    setDeferModelSavesUntilAfterAutoPaste(false);
    const QHash<QString, QString> recordingProperties{
        {QStringLiteral("recordingId"), run->recording->id().toString(QUuid::WithoutBraces)}};
    if (!isCurrent(run->token)) {
        // Cancelled meanwhile: the user asked for nothing more, so nothing is shown or reported.
        m_log.info(QStringLiteral("Transcription of a cancelled dictation failed: %1").arg(describeError(error)));
        savePendingModelChanges(QStringLiteral("save_failed_dictation"), recordingProperties, true);
        finishStop(run, false);
        return;
    }
    sharedState().clearMeetingDraft();
    m_log.error(QStringLiteral("Transcription failed: %1").arg(describeError(error)));
    const QString message = transcriptionFailureMessage(error);
    showErrorPanel(QStringLiteral("Transcription Failed"), message);
    setErrorMessage(QStringLiteral("Transcription failed: ") + message);
    setState(DictationState::error);

    QHash<QString, QString> properties = recordingProperties;
    properties.insert(QStringLiteral("duration"), QString::number(run->recording->duration()));
    properties.insert(QStringLiteral("transcriptionMode"), run->mode ? run->mode->name() : QStringLiteral("default"));
    const std::optional<ModelConfig> own = run->mode ? run->mode->sttModelConfig() : std::nullopt;
    properties.insert(QStringLiteral("provider"), own ? own->providerId : QStringLiteral("unknown"));
    properties.insert(QStringLiteral("model"), own ? own->modelId : QStringLiteral("unknown"));
    if (m_services.audioRecordingService) {
        const QVariantMap diagnostics = m_services.audioRecordingService->recordingDiagnosticsSnapshot();
        for (auto it = diagnostics.begin(); it != diagnostics.end(); ++it)
            properties.insert(it.key(), it.value().toString());
    }
    if (m_services.transcriptionService) {
        const QMap<QString, QString> direct
            = m_services.transcriptionService->takeDirectFailureDiagnostics(run->recording->id());
        for (auto it = direct.begin(); it != direct.end(); ++it)
            properties.insert(it.key(), it.value());
    }
    reportDictationError(
        QStringLiteral("transcription"), QStringLiteral("Transcription Failed"), message, error, properties);
    savePendingModelChanges(QStringLiteral("save_failed_dictation"), properties, true);
    finishStop(run, true);
}

std::optional<TranscriptionContext> DictationOrchestrator::makeTranscriptionContext(
    std::optional<QString> meetingTypeId, std::optional<QString> meetingScratchNotes) const
{
    if (m_currentContext) {
        TranscriptionContext context;
        context.selectedText = m_currentContext->selectedText;
        context.focusedInputAreaText
            = m_currentContext->focusedInputText ? m_currentContext->focusedInputText : m_currentFocusedInputText;
        context.bundleIdentifier = m_currentContext->bundleIdentifier;
        context.applicationName = m_currentContext->applicationName;
        context.clipboardText = m_clipboardContextText;
        context.meetingTypeId = std::move(meetingTypeId);
        context.meetingScratchNotes = std::move(meetingScratchNotes);
        return context;
    }
    if (!m_clipboardContextText && !meetingTypeId && !meetingScratchNotes)
        return std::nullopt;
    TranscriptionContext context;
    context.focusedInputAreaText = m_currentFocusedInputText;
    context.clipboardText = m_clipboardContextText;
    context.meetingTypeId = std::move(meetingTypeId);
    context.meetingScratchNotes = std::move(meetingScratchNotes);
    return context;
}

void DictationOrchestrator::startWaveformJob(const std::shared_ptr<AudioRecording>& recording)
{
    runWaveformJob(QPointer<DictationOrchestrator>(this), recording);
}

void DictationOrchestrator::startTranscriptionFileSave(const std::shared_ptr<Transcript>& transcript)
{
    if (!m_services.delivery.saveTranscriptionFiles)
        return;
    runTranscriptionFileSave(QPointer<DictationOrchestrator>(this), transcript);
}

QCoro::Task<void> DictationOrchestrator::runWaveformJob(
    QPointer<DictationOrchestrator> self, std::shared_ptr<AudioRecording> recording)
{
    const QUrl url = recording->fileURL();
    QList<float> samples;
    std::exception_ptr failure;
    try {
        QCoro::Task<QList<float>> generating = WaveformGenerator::generateWaveform(url);
        samples = co_await std::move(generating);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    const QString recordingId = recording->id().toString(QUuid::WithoutBraces);
    if (failure) {
        self->m_log.error(QStringLiteral("❌ Waveform generation failed: %1").arg(describeError(failure)));
        self->m_services.crashReporter.capture(
            failureEvent(describeError(failure), QStringLiteral("waveform_generation"),
                {{QStringLiteral("operation"), QStringLiteral("generate_waveform")},
                    {QStringLiteral("recordingId"), recordingId}, {QStringLiteral("fileURL"), url.toLocalFile()}},
                false));
        co_return;
    }
    recording->setWaveformSamples(samples);
    if (self->m_deferModelSavesUntilAfterAutoPaste) {
        self->m_log.debug(QStringLiteral("Deferring waveform save until after auto-paste critical path"));
        co_return;
    }
    try {
        self->m_services.modelContext.save();
        self->m_log.info(QStringLiteral("✅ Waveform generated and saved for %1").arg(recording->filename()));
    } catch (...) {
        const QString description = describeError(std::current_exception());
        self->m_log.error(QStringLiteral("❌ Failed to save waveform: %1").arg(description));
        self->m_services.crashReporter.capture(failureEvent(description, QStringLiteral("waveform_save"),
            {{QStringLiteral("operation"), QStringLiteral("save_waveform")},
                {QStringLiteral("recordingId"), recordingId}, {QStringLiteral("filename"), recording->filename()}},
            false));
    }
}

QCoro::Task<void> DictationOrchestrator::runTranscriptionFileSave(
    QPointer<DictationOrchestrator> self, std::shared_ptr<Transcript> transcript)
{
    QCoro::Task<std::optional<QString>> saving = self->m_services.delivery.saveTranscriptionFiles(transcript);
    const std::optional<QString> path = co_await std::move(saving);
    if (!self || !path)
        co_return;
    self->m_log.info(QStringLiteral("Transcription saved to file: %1").arg(*path));
    self->savePendingModelChanges(QStringLiteral("save_transcription_file_path"),
        {{QStringLiteral("transcriptionId"), transcript->id().toString(QUuid::WithoutBraces)},
            {QStringLiteral("filePath"), *path}},
        false);
}

} // namespace orvix
