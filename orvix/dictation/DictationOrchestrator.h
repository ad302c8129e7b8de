#pragma once

#include "AppLogger.h"
#include "dictation/ApplicationContext.h"
#include "dictation/DictationState.h"
#include "shell/DictationInitiator.h"
#include "shell/TranscriptionModeSelection.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace orvix {

class AudioRecorder;
class AudioRecording;
class CrashReporter;
class KeyboardSimulatorService;
class Transcriber;
class Transcript;
class TranscriptionMode;
class TranscriptionModeContextService;
class UserDefaults;
namespace store {
class ModelContext;
}

// Runs one dictation at a time, from the start of the recording to the text in the focused application.
// This is its frame: the fields, the state hook, the mode the next dictation uses (the one used last,
// else the Dictation system mode; switched by the application in front; changed by the user), and the
// failure reports. It lives on the main thread.
class DictationOrchestrator : public QObject {
    Q_OBJECT
public:
    using Mode = std::shared_ptr<TranscriptionMode>;
    using Clock = std::function<QDateTime()>;

    // A manual mode change keeps the application's mapping away this long.
    static constexpr double manualChangeGraceSeconds = 30.0;

    struct AutomaticMeetingDetectionSession {
        Mode previousMode;
        bool userChangedMode = false;
    };
    struct AutoPasteVerificationState {
        std::optional<QString> bundleIdentifier;
        FocusedInputSnapshot snapshot;
        bool operator==(const AutoPasteVerificationState&) const = default;
    };

    // What the orchestrator works with. The recorder and the transcriber may be missing until the
    // application has them; the frame never calls them.
    struct Services {
        AudioRecorder* audioRecordingService = nullptr;
        Transcriber* transcriptionService = nullptr;
        TranscriptionModeContextService& contextService;
        store::ModelContext& modelContext;
        CrashReporter& crashReporter;
        UserDefaults& sharedUserDefaults;
        KeyboardSimulatorService* keyboardSimulator = nullptr;
        // The bundle identifier of the application in front.
        std::function<std::optional<QString>()> frontmostApplicationProvider = {};
        Clock now = {};
    };

    // Ends by choosing the first active mode.
    explicit DictationOrchestrator(Services services, QObject* parent = nullptr);
    ~DictationOrchestrator() override;

    DictationState state() const { return m_state; }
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

signals:
    void stateChanged();
    void activeTranscriptionModeChanged();
    void currentDictationModeChanged();
    void errorMessageChanged();
    void isRecordingTransitionInFlightChanged();
    void suppressContextAutoSwitchForNextStartChanged();
    // Posted by every change of the active mode, after it.
    void transcriptionModeDidChange(const std::shared_ptr<orvix::TranscriptionMode>& mode, bool isUserInitiated);

private:
    void setActiveTranscriptionModeDirectly(Mode mode);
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
