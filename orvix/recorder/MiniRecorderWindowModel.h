#pragma once

#include "capture/AudioRecorder.h"
#include "recorder/MiniRecorderWindowManager.h"
#include "recorder/RecorderElapsedTime.h"
#include "recorder/RecorderTimers.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace orvix {

class DictationCommands;
class Settings;
class TranscriptionMode;

// The idle microphone button's look, as opacities of white (black for the shadow) and points. It is lit while
// the pointer is over it and the mode list is closed; its border, shadow and scale follow the pointer alone,
// so an open list still shows that the button is under the pointer.
struct MiniRecorderMicButtonLook {
    double symbolTopOpacity = 0.88;
    double symbolBottomOpacity = 0.72;
    double fillTopOpacity = 0.20;
    double fillBottomOpacity = 0.10;
    double borderTopOpacity = 0.40;
    double borderBottomOpacity = 0.25;
    double borderWidth = 0.8;
    double shadowOpacity = 0.20;
    double shadowRadius = 2;
    double shadowOffsetY = 1;
    double scale = 1.0;

    static MiniRecorderMicButtonLook make(bool isMicHovering, bool showModeSelector);
    QVariantMap toVariantMap() const;
    bool operator==(const MiniRecorderMicButtonLook&) const = default;
};

// What the pill shows and does: the resting and expanded looks, a click that starts a dictation, the
// transport (pause or resume, stop, cancel) and the mode selector with its dropdown, by pointer and by keys.
// The window state itself belongs to the manager; this moves it only between idle and hovering. Everything
// runs on the main thread, its waits through the scheduler.
class MiniRecorderWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application creates it")
    Q_PROPERTY(QString windowState READ windowStateName NOTIFY changed)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY changed)
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY changed)
    Q_PROPERTY(bool isPostProcessing READ isPostProcessing NOTIFY changed)
    Q_PROPERTY(bool showsTranscribingAccessory READ showsTranscribingAccessory NOTIFY changed)
    Q_PROPERTY(bool isActiveLook READ isActiveLook NOTIFY changed)
    Q_PROPERTY(bool showRecordingContent READ showRecordingContent NOTIFY changed)
    Q_PROPERTY(bool showModeSelector READ showModeSelector WRITE setShowModeSelector NOTIFY changed)
    Q_PROPERTY(bool isModeIconHovering READ isModeIconHovering NOTIFY changed)
    Q_PROPERTY(bool isKeyboardTriggered READ isKeyboardTriggered NOTIFY changed)
    Q_PROPERTY(int selectedModeIndex READ selectedModeIndex NOTIFY changed)
    Q_PROPERTY(QString modeIconName READ modeIconName NOTIFY changed)
    Q_PROPERTY(QString modeSymbolSource READ modeSymbolSource NOTIFY changed)
    Q_PROPERTY(QVariantList dropdownModes READ dropdownModes NOTIFY changed)
    Q_PROPERTY(QRectF dropdownContentRect READ dropdownContentRect NOTIFY dropdownContentRectChanged)
    Q_PROPERTY(double dropdownRowHeight READ dropdownRowHeight CONSTANT)
    Q_PROPERTY(double dropdownRowSpacing READ dropdownRowSpacing CONSTANT)
    Q_PROPERTY(double dropdownPadding READ dropdownPadding CONSTANT)
    Q_PROPERTY(QString cancelShortcutDisplayName READ cancelShortcutDisplayName NOTIFY changed)
    Q_PROPERTY(QString toggleShortcutDisplayName READ toggleShortcutDisplayName NOTIFY changed)
    Q_PROPERTY(QList<float> levels READ levels NOTIFY levelsChanged)
    Q_PROPERTY(bool isCancelConfirmationVisible READ isCancelConfirmationVisible NOTIFY changed)
    Q_PROPERTY(bool isMicHovering READ isMicHovering NOTIFY micLookChanged)
    Q_PROPERTY(QVariantMap micButtonLook READ micButtonLookForDisplay NOTIFY micLookChanged)
    Q_PROPERTY(orvix::RecorderElapsedTime* elapsed READ elapsed CONSTANT)
public:
    using Mode = std::shared_ptr<TranscriptionMode>;
    using WindowState = MiniRecorderWindowState;

    struct Dependencies {
        MiniRecorderWindowManager& manager;
        DelayScheduler& scheduler;
        Settings& settings;
        DictationCommands* dictation = nullptr;
        std::function<AudioRecorderState()> recorderState;
        // The modes a user may start with (no summarizer), in the store's order.
        std::function<QList<Mode>()> transcriptionModes;
        std::function<Mode()> activeTranscriptionMode;
        // The mode a dictation started now would use, asked without changing or logging anything.
        std::function<Mode()> modeForNextDictation;
        // Makes a mode the active one as the user's own choice.
        std::function<void(const Mode&)> selectTranscriptionMode;
        std::function<bool()> isLeftMouseButtonDown = {};
        // The pointing-hand cursor; without these, the application's override cursor.
        std::function<void()> pushPointingCursor = {};
        std::function<void()> popPointingCursor = {};
        // The visible frame of the display the pill is on (or the main display).
        std::function<std::optional<QRectF>()> panelScreenVisibleFrame = {};
        // The recorder's band levels and the seconds recorded so far (without pauses).
        std::function<QList<float>()> levels = {};
        std::function<double()> currentRecordingDuration = {};
    };

    explicit MiniRecorderWindowModel(Dependencies dependencies, QObject* parent = nullptr);
    ~MiniRecorderWindowModel() override;

    // Derived from the dictation and the window state.
    DictationState dictationState() const;
    WindowState windowState() const { return m_deps.manager.currentState(); }
    QString windowStateName() const { return windowState().rawValue(); }
    bool isRecording() const { return dictationState() == DictationState::recording; }
    bool isPaused() const { return dictationState() == DictationState::paused; }
    bool isTranscribing() const;
    bool isPostProcessing() const { return dictationState() == DictationState::postProcessing; }
    bool isDictationActive() const { return isRecording() || isPaused() || isTranscribing(); }
    bool showsTranscribingAccessory() const;
    bool isActiveLook() const;
    bool isSelectorHost() const;

    bool isPointerInside() const { return m_isPointerInside; }
    bool isStartingDictation() const { return m_isStartingDictation; }
    bool showRecordingContent() const { return m_showRecordingContent; }
    bool showModeSelector() const { return m_showModeSelector; }
    void setShowModeSelector(bool show);
    bool isModeIconHovering() const { return m_isModeIconHovering; }
    bool isKeyboardTriggered() const { return m_isKeyboardTriggered; }
    int selectedModeIndex() const { return m_selectedModeIndex; }
    bool hasGracePeriodTask() const { return m_gracePeriodTask.isPresent(); }
    // How many pointing-hand cursors this pill has pushed and not yet popped.
    int pushedCursorCount() const { return m_pushedCursors; }

    // Modes.
    Mode currentMode() const;
    Mode displayedMode() const;
    QList<Mode> orderedModes() const;
    QString modeIconName() const;
    // The mode's symbol drawn in white ("image://symbol/…"); empty for a name without a drawing (the pill then
    // shows the mode's initial).
    QString modeSymbolSource() const;
    // The dropdown's rows: the current mode first, then the others in their natural order.
    QList<Mode> dropdownRowModes() const;
    QVariantList dropdownModes() const;
    // 200 pt wide and as high as its rows, up to 200 pt (the list scrolls beyond), beside the pill.
    QRectF dropdownContentRect() const;
    // The list's rows as the dropdown draws them; its height follows from them.
    static constexpr double dropdownRowHeight() { return 28; }
    static constexpr double dropdownRowSpacing() { return 2; }
    static constexpr double dropdownPadding() { return 6; }
    static constexpr double dropdownMaximumHeight = 200;
    static double dropdownHeight(qsizetype rows);
    QString cancelShortcutDisplayName() const;
    QString toggleShortcutDisplayName() const;

    // The live readouts.
    QList<float> levels() const { return m_deps.levels ? m_deps.levels() : QList<float>(); }
    Q_INVOKABLE double currentRecordingDuration() const
    {
        return m_deps.currentRecordingDuration ? m_deps.currentRecordingDuration() : 0;
    }
    // Whole minutes and seconds, "%02d:%02d"; the minutes are not wrapped at an hour.
    Q_INVOKABLE static QString formatElapsed(double seconds) { return RecorderElapsedTime::format(seconds); }
    // The recording content's time, ticking while that content is on screen.
    RecorderElapsedTime* elapsed() { return &m_elapsed; }
    bool isCancelConfirmationVisible() const { return m_deps.manager.isCancelConfirmationVisible(); }

    // Pointer and clicks.
    Q_INVOKABLE void pointerHoverChanged(bool inside);
    // The pointer entered or left the idle microphone button.
    Q_INVOKABLE void micHoverChanged(bool inside);
    bool isMicHovering() const { return m_isMicHovering; }
    MiniRecorderMicButtonLook micButtonLook() const
    {
        return MiniRecorderMicButtonLook::make(m_isMicHovering, m_showModeSelector);
    }
    QVariantMap micButtonLookForDisplay() const { return micButtonLook().toVariantMap(); }
    void handleHover(bool inside);
    void completeHoverExit();
    Q_INVOKABLE void tap();
    Q_INVOKABLE void micButtonTapped();
    void handleTap();
    void handleDictationStateChange(DictationState state);
    void updateRecordingContentVisibility(DictationState state);

    // Transport.
    Q_INVOKABLE void handleCancel();
    Q_INVOKABLE void togglePauseResume();
    Q_INVOKABLE void handleStop();

    // The mode selector.
    Q_INVOKABLE void toggleModeSelector();
    Q_INVOKABLE void handleModeIconHover(bool inside);
    Q_INVOKABLE void closeModeSelector();
    Q_INVOKABLE void selectMode(const QString& id);
    void selectMode(const Mode& mode);
    Q_INVOKABLE void handleDropdownHover(bool inside);
    Q_INVOKABLE void showKeyboardModeSelector();
    Q_INVOKABLE bool handleKeyDown(int key);
    Q_INVOKABLE void resetKeyboardState();
    void collapseAfterGracePeriod();
    void collapseAfterKeyboardReset();

signals:
    void changed();
    void levelsChanged();
    // The microphone's look only: the pointer over it tells nothing else that the pill shows.
    void micLookChanged();
    // Where the mode list goes: with every change, and while the list is up whenever the pill's frame changes.
    void dropdownContentRectChanged();

private:
    // Tells QML, and closes the selector once the pill stops hosting it.
    void notify();
    bool collapseCheckPasses() const;
    bool leftMouseButtonDown() const;
    void pushCursor();
    void popCursor();
    void popAllCursors();

    Dependencies m_deps;
    RecorderDelayedTask m_hoverDelayTask;
    RecorderDelayedTask m_modeHoverDelayTask;
    RecorderDelayedTask m_gracePeriodTask;
    RecorderDelayedTask m_keyboardTimeoutTask;
    RecorderDelayedTask m_dictationStartGuardTask;
    RecorderDelayedTask m_recordingContentTask;
    DictationState m_lastDictationState = DictationState::idle;
    bool m_isPointerInside = false;
    bool m_showModeSelector = false;
    // Clicks on the mode button so far: a hover action that waited since the pointer came or went leaves the list
    // as a later click set it.
    quint64 m_modeSelectorClicks = 0;
    bool m_isModeIconHovering = false;
    bool m_isKeyboardTriggered = false;
    int m_selectedModeIndex = 0;
    bool m_isStartingDictation = false;
    bool m_showRecordingContent = false;
    bool m_shouldDelayRecordingContent = false;
    int m_pushedCursors = 0;
    bool m_wasSelectorHost = false;
    bool m_isMicHovering = false;
    RecorderElapsedTime m_elapsed;
};

} // namespace orvix
