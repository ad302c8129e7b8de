#include "dictation/DictationOrchestrator.h"

#include "TranscriptionModeContextService.h"
#include "modes/TranscriptionMode.h"
#include "store/ModelContext.h"

#include <QTimer>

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
    : QObject(parent)
    , m_services(std::move(services))
{
    Q_ASSERT(m_services.frontmostApplicationProvider);
    m_modeSelection = std::make_unique<OrchestratorModeSelection>(*this);
    setInitialTranscriptionMode();
}

DictationOrchestrator::~DictationOrchestrator() = default;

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
    const QString noMapping = QStringLiteral("No context mapping found for: %1").arg(*identifier);
    const std::optional<QUuid> modeId = m_services.contextService.getLastUsedMode(*identifier);
    if (!modeId) {
        m_log.debug(noMapping);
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
        m_log.debug(noMapping);
        return nullptr;
    }
    if (found.isEmpty()) {
        if (logDecisions)
            m_log.error(QStringLiteral("Context mode ID %1 not found, cleaning up mapping")
                            .arg(modeId->toString(QUuid::WithoutBraces).toUpper()));
        m_services.contextService.clearLastUsedMode(*identifier);
        m_log.debug(noMapping);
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
    // The automatic meeting session comes with the rest of the dictation; without one there is nothing to
    // restore.
}

void DictationOrchestrator::prewarmTranscription(const Mode&, const QString&)
{
    // Warming up comes with live transcription; nothing to warm yet.
}

} // namespace orvix
