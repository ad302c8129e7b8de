#pragma once

#include "GlobalInputEvents.h"
#include "RawEnum.h"
#include "dictation/GlobalShortcut.h"
#include "logging/AppLogger.h"
#include "shortcuts/GlobalKeyEvent.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace orvix {

class DelayScheduler;
class DictationCommands;
class KeyboardSimulatorService;
class NotificationManager;
class Settings;
class Transcript;
class TranscriptionMode;
class TranscriptionModeSelection;
namespace store {
class ModelContext;
}

// The fixed shortcut actions.
class GlobalShortcutActionID {
public:
    enum Value {
        toggleRecording,
        holdToRecord,
        pasteLastTranscription,
        goToLatestTranscript,
        showWritingToolsMenu,
        cancelDictation,
        contextDebug
    };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView displayName;
    };
    static constexpr Row table[] = {
        {toggleRecording, u"toggleRecording", u"Toggle Recording"},
        {holdToRecord, u"holdToRecord", u"Hold to Record"},
        {pasteLastTranscription, u"pasteLastTranscription", u"Paste Last Transcript"},
        {goToLatestTranscript, u"goToLatestTranscript", u"View Last Transcript"},
        {showWritingToolsMenu, u"showWritingToolsMenu", u"Show Writing Tools"},
        {cancelDictation, u"cancelDictation", u"Cancel Dictation"},
        {contextDebug, u"contextDebug", u"Context Debug"},
    };
    ORVIX_RAW_ENUM(GlobalShortcutActionID)

    QString displayName() const { return row().displayName.toString(); }
};

// Who owns a shortcut: a fixed action, a transcription mode or a writing tool.
struct GlobalShortcutOwner {
    struct TranscriptionModeOwner {
        QUuid id;
        bool operator==(const TranscriptionModeOwner&) const = default;
    };
    struct WritingToolOwner {
        QUuid id;
        bool operator==(const WritingToolOwner&) const = default;
    };
    std::variant<GlobalShortcutActionID, TranscriptionModeOwner, WritingToolOwner> value;

    static GlobalShortcutOwner action(GlobalShortcutActionID id) { return {id}; }
    static GlobalShortcutOwner transcriptionMode(QUuid id) { return {TranscriptionModeOwner{id}}; }
    static GlobalShortcutOwner writingTool(QUuid id) { return {WritingToolOwner{id}}; }
    bool operator==(const GlobalShortcutOwner&) const = default;
};

// The writing tools' menu and tools, as the shortcuts start them.
class WritingToolMenuCoordinator {
public:
    virtual ~WritingToolMenuCoordinator() = default;
    virtual QCoro::Task<void> presentMenuFromShortcut() = 0;
    virtual QCoro::Task<void> runTool(QUuid id) = 0;
};

// The application's global keyboard shortcuts: the fixed actions, one per transcription mode and one per
// writing tool, kept in step with the settings; the matching of every key event of the session against
// them; and what each one does. Main thread only.
class GlobalShortcutManager : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds holdDelay{500};
    // How long a dictation started by a press of a lone modifier keeps quiet, in case the press turns
    // out to begin another key combination.
    static constexpr std::chrono::milliseconds deferredFeedbackDelay{200};

    struct Services {
        Settings& settings;
        GlobalInputEvents& input;
        DelayScheduler& scheduler;
        store::ModelContext& modelContext;
        NotificationManager* notifications = nullptr;
        KeyboardSimulatorService* keyboard = nullptr;
        WritingToolMenuCoordinator* writingTools = nullptr;
        // Opens the newest transcript in the main window.
        std::function<void()> goToLatestTranscript = {};
        std::function<QDateTime()> now = {};
        // A clock that only runs forward, for how long a key is held (the steady clock where unset).
        std::function<std::chrono::milliseconds()> pressClock = {};
    };

    // Seeds the first-run shortcuts once, clears the legacy mode-selector shortcut and follows the
    // settings from then on.
    explicit GlobalShortcutManager(Services services, QObject* parent = nullptr);
    ~GlobalShortcutManager() override;

    // Where the shortcuts start, stop and cancel dictations; nothing fires before it is set.
    void setDictationCommands(DictationCommands* commands);
    void setModeSelection(TranscriptionModeSelection* selection);
    // What the cancel shortcut runs.
    void setCancelHandler(std::function<void()> handler) { m_cancelHandler = std::move(handler); }

    // Listens to the session's keys; safe to repeat.
    void start();
    void stop();
    bool isStarted() const { return m_started; }

    // A shortcut recorder captures keys: nothing is matched meanwhile, and with true every half-finished
    // press is dropped without its end action.
    bool isRecording() const { return m_isRecording; }
    void setRecording(bool recording);
    void setIsRecording(bool recording) { m_isRecording = recording; }
    // The key-up that follows a capture is swallowed until `expiresAt`.
    void suppressRecordedKeyUp(quint16 keyCode, QDateTime expiresAt);

    std::optional<GlobalShortcut> shortcut(GlobalShortcutActionID action) const;
    const QHash<QUuid, GlobalShortcut>& transcriptionModeShortcuts() const { return m_modeShortcuts; }
    const QHash<QUuid, GlobalShortcut>& writingToolShortcuts() const { return m_toolShortcuts; }
    std::optional<GlobalShortcut> transcriptionModeShortcut(const QUuid& modeId) const;
    void setTranscriptionModeShortcut(const std::optional<GlobalShortcut>& shortcut, const QUuid& modeId);

    // Handles one event; true when the event is the application's alone (grabbed on X11).
    bool handleKeyEvent(const GlobalKeyEvent& event);
    // The combinations claimed now: the paste-last shortcut, and the cancel shortcut while a dictation is
    // active. Modifier-only shortcuts and keys X11 cannot grab are never among them.
    QList<GrabbedKey> claimedKeys() const;

    // Why a combination cannot be recorded for `owner`, or nothing when it can.
    std::optional<QString> validationMessage(quint16 keyCode, quint64 modifiers, const GlobalShortcutOwner& owner);
    std::optional<QString> conflictingShortcutOwnerName(
        quint16 keyCode, quint64 modifiers, const GlobalShortcutOwner& excluding);
    QString transcriptionModeDisplayName(const QUuid& id);
    QString writingToolDisplayName(const QUuid& id);

    // The newest of the ten newest active transcripts whose text is not blank.
    std::shared_ptr<Transcript> latestTranscriptForPaste();
    QCoro::Task<void> pasteLastTranscription();

    // The press bookkeeping, for tests and the recorder windows.
    bool isHoldPending() const { return bool(m_holdToRecordTask); }
    bool sharedToggleKeyDown() const { return m_sharedToggleKeyDown; }
    bool sharedToggleHoldActive() const { return m_sharedToggleHoldActive; }
    std::optional<QUuid> transcriptionModePressedModeId() const { return m_modePressedId; }
    bool isHandlingWritingToolTrigger() const { return m_isHandlingWritingToolTrigger; }

signals:
    // The grabbed combinations changed; `refused` names those another application holds.
    void grabsChanged(const QList<orvix::GrabbedKey>& refused);

private:
    struct SuppressedKeyUp {
        quint16 keyCode;
        QDateTime expiresAt;
    };

    void load();
    void updateGrabs();
    void onKeyChanged(quint32 keysym, bool down, const QString& text);
    void onMouseButton(int number, bool down);
    // The shortcut a desktop's own (the global shortcuts portal's) stands for: the hold shortcut, else the
    // toggle's.
    // The hold and toggle shortcuts told to a desktop that runs them for us.
    void offerDictationShortcut();
    // A desktop's shortcut went down or up: the press or release of the user's shortcut it stands for.
    void onDictationShortcutChanged(DictationShortcutRole role, bool down);
    bool dictationActive() const;
    bool sharedToggleHold() const;
    bool hasHoldInProgress() const;
    bool claims(const GlobalKeyEvent& event) const;
    bool swallowsTrailingKeyUp(const GlobalKeyEvent& event);
    void cancelStep(const GlobalKeyEvent& event);
    bool matchesCancel(const GlobalKeyEvent& event, const GlobalShortcut& cancel) const;
    void holdStep(const GlobalKeyEvent& event);
    void modeStep(const GlobalKeyEvent& event);
    void modifierStep(const GlobalKeyEvent& event);
    void keyStep(const GlobalKeyEvent& event);
    // Starts the first of toggle, paste last, go to latest, writing tools menu and the writing tools that
    // `matches`.
    void fireFirstMatchingAction(const std::function<bool(const GlobalShortcut&)>& matches);
    // A press of anything else while the lone modifier that started a dictation is still down.
    void checkInterruptedSharedPress();
    // The same for the lone modifier of a hold shortcut of its own.
    void checkInterruptedHoldPress();

    QCoro::Task<void> handleToggleRecording(bool deferFeedback = false);
    void startHoldToRecord();
    void startLoneModifierHold();
    // Says that a dictation a lone modifier's press started is on, once the press stayed alone a moment.
    void deferFeedbackOfLonePress();
    QCoro::Task<void> endHoldToRecord();
    void handleSharedToggleKeyDown();
    void handleSharedToggleKeyUp();
    void handleTranscriptionModeShortcutDown(const QUuid& modeId);
    void handleTranscriptionModeShortcutUp(const QUuid& modeId);
    QCoro::Task<void> handleTranscriptionModeShortcut(QUuid modeId);
    QCoro::Task<void> endTranscriptionModeHold(QUuid modeId);
    std::shared_ptr<TranscriptionMode> transcriptionModeForShortcut(const QUuid& modeId);
    void startRecording(const std::shared_ptr<TranscriptionMode>& mode, const QString& source);
    void goToLatestTranscript();
    QCoro::Task<void> showWritingToolsMenu();
    QCoro::Task<void> runWritingToolShortcut(QUuid toolId);
    // A delay that runs `work` unless the returned handle is dropped first.
    std::unique_ptr<QObject> after(std::chrono::milliseconds delay, std::function<void()> work);
    QDateTime currentTime() const;
    // When a key went down, on a clock that only runs forward: a step of the wall clock between a press and its
    // release would turn a tap into a hold or a hold into a tap.
    std::chrono::milliseconds pressClock() const;
    // Whether a press made at `pressedAt` (by pressClock) has been held for the hold delay by now.
    bool heldForHoldDelay(std::optional<std::chrono::milliseconds> pressedAt) const;
    QString savedFileName() const;

    Services m_services;
    Logger m_log{QStringLiteral("GlobalShortcut")};
    QPointer<DictationCommands> m_dictation;
    QPointer<TranscriptionModeSelection> m_modeSelection;
    std::function<void()> m_cancelHandler;
    GlobalKeyEventBuilder m_builder;
    bool m_started = false;
    bool m_isRecording = false;
    std::optional<quint16> m_pendingModifierCandidateKeyCode;
    std::unique_ptr<QObject> m_holdToRecordTask;
    bool m_didStartHoldToRecord = false;
    // The current press of the hold shortcut's lone modifier started a dictation whose feedback is held back.
    bool m_holdPressStartedDictation = false;
    std::unique_ptr<QObject> m_sharedToggleHoldTask;
    bool m_sharedToggleKeyDown = false;
    bool m_sharedToggleHoldActive = false;
    bool m_sharedToggleHoldEligible = false;
    std::optional<std::chrono::milliseconds> m_sharedToggleKeyDownAt;
    // The current press of a lone shared modifier started a dictation whose feedback is held back.
    bool m_sharedPressStartedDictation = false;
    std::unique_ptr<QObject> m_deferredFeedbackTask;
    std::optional<SuppressedKeyUp> m_suppressedRecordedKeyUp;
    QHash<GlobalShortcutActionID, std::optional<GlobalShortcut>> m_shortcuts;
    QHash<QUuid, GlobalShortcut> m_modeShortcuts;
    QHash<QUuid, GlobalShortcut> m_toolShortcuts;
    std::unique_ptr<QObject> m_modeHoldTask;
    std::optional<QUuid> m_modePressedId;
    bool m_modeHoldActive = false;
    bool m_modeHoldEligible = false;
    std::optional<std::chrono::milliseconds> m_modePressedAt;
    bool m_isHandlingWritingToolTrigger = false;
    QList<GrabbedKey> m_grabbed;
};

} // namespace orvix
