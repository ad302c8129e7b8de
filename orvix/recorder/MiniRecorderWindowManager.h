#pragma once

#include "RawEnum.h"
#include "ScreenProvider.h"
#include "dictation/DictationState.h"
#include "notifications/PanelNotificationManager.h"
#include "recorder/RecorderTimers.h"
#include "settings/SettingsValueTypes.h"
#include "transcription/TranscriptionService.h"

#include <QEasingCurve>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class DelayScheduler;
class MouseTrackingManager;
class Settings;

// The pill's four window states, in this order, with the size of the pill in each and the resize that
// leads into it.
class MiniRecorderWindowState {
public:
    enum Value { idle, hovering, recording, transcribing };
    enum class Curve { easeInOutBezier, easeOut };
    struct Row {
        Value value;
        QStringView rawValue;
        double width;
        double height;
        double animationDuration;
        Curve curve;
    };
    static constexpr Row table[] = {
        {idle, u"idle", 38, 10, 0.25, Curve::easeInOutBezier},
        {hovering, u"hovering", 150, 36, 0.5, Curve::easeOut},
        {recording, u"recording", 270, 36, 0.2, Curve::easeOut},
        {transcribing, u"transcribing", 100, 32, 0.25, Curve::easeInOutBezier},
    };
    ORVIX_RAW_ENUM(MiniRecorderWindowState)
    QSizeF size() const { return {row().width, row().height}; }
};

// How a window moves or fades: over `duration` seconds along `curve`; a zero duration applies at once.
struct RecorderWindowAnimation {
    enum class Curve { linear, easeIn, easeOut, easeInOut, easeInOutBezier };
    double duration = 0;
    Curve curve = Curve::linear;
    QEasingCurve easingCurve() const;
};

// A floating window of the mini recorder (the pill, its tooltip): frameless, above every application,
// never taking the keyboard focus, on every workspace. Frames are in global desktop coordinates.
class MiniRecorderPanel {
public:
    virtual ~MiniRecorderPanel() = default;
    virtual QRectF frame() const = 0;
    virtual bool isVisible() const = 0;
    virtual void setFrame(const QRectF& frame, const RecorderWindowAnimation& animation) = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual void setAlpha(double alpha, const RecorderWindowAnimation& animation) = 0;
    // The size its content asks for.
    virtual QSizeF fittingSize() const { return {}; }
};

// The floating mini recorder: the pill's window state and its resizes, where it sits (a position relative to
// a display, kept in the settings, restored and repaired, dragged by the user), whether it shows (the
// visibility setting, the dictation, the live preview), the cancel shortcut's confirmation, the tooltip
// and the notice of a speech model still loading. Main thread only; its waits go through the scheduler.
class MiniRecorderWindowManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application creates it")
    Q_PROPERTY(QString currentState READ currentStateName NOTIFY currentStateChanged)
    Q_PROPERTY(bool isPlacementDragging READ isPlacementDragging NOTIFY isPlacementDraggingChanged)
    Q_PROPERTY(bool isCancelConfirmationVisible READ isCancelConfirmationVisible WRITE setCancelConfirmationVisible
            NOTIFY isCancelConfirmationVisibleChanged)
    Q_PROPERTY(bool isSuppressedByDictationPreview READ isSuppressedByDictationPreview NOTIFY
            isSuppressedByDictationPreviewChanged)
public:
    using WindowState = MiniRecorderWindowState;

    static constexpr double cancelConfirmationDurationThreshold = 60;
    static constexpr double cancelConfirmationTimeout = 4;
    static constexpr double localModelPreparationNotificationDelay = 1.0;
    static constexpr double visibilityUpdateDelay = 0.1;
    static constexpr double miniRecorderHorizontalInset = 24;
    static constexpr QSizeF minimumTooltipSize{160, 34};

    struct Dependencies {
        Settings& settings;
        std::shared_ptr<ScreenProvider> screens;
        DelayScheduler& scheduler;
        MouseTrackingManager* mouseTracker = nullptr;
        PanelNotificationManager* panelNotifications = nullptr;
        std::function<DictationState()> dictationState;
        // Whether the running dictation still holds back what the user sees of it.
        std::function<bool()> isFeedbackDeferred = {};
        std::function<double()> currentRecordingDuration = {};
        // Cancels the dictation as the user's own cancel.
        std::function<void()> cancelDictation = {};
        std::function<LocalModelRuntimeState()> localModelRuntimeState = {};
        std::function<std::unique_ptr<MiniRecorderPanel>()> makePanel = {};
        std::function<std::unique_ptr<MiniRecorderPanel>()> makeTooltipWindow = {};
        // Whether the left mouse button is held now.
        std::function<bool()> isLeftMouseButtonDown = {};
    };

    explicit MiniRecorderWindowManager(Dependencies dependencies, QObject* parent = nullptr);
    ~MiniRecorderWindowManager() override;

    // Window states and transitions.
    WindowState currentState() const { return m_currentState; }
    QString currentStateName() const { return m_currentState.rawValue(); }
    bool isAnimating() const { return m_isAnimating; }
    std::optional<WindowState> pendingTransition() const { return m_pendingTransition; }
    bool canTransition(WindowState state) const;
    void transition(WindowState state);
    Q_INVOKABLE void transition(const QString& state);
    void animateResize(WindowState from, WindowState to);

    // Set-up: the screen observers, the panel, the dictation reaction and the first visibility decision.
    void setup();
    void createPanel();
    MiniRecorderPanel* panel() const { return m_panel.get(); }
    MiniRecorderPanel* tooltipWindow() const { return m_tooltipWindow.get(); }

    // Placement (geometry: MiniRecorderGeometry.cpp).
    static std::optional<DisplayInfo> screenContainingCenterOf(const QList<DisplayInfo>& screens, const QRectF& rect);
    static std::optional<DisplayInfo> screenWithDisplayIdentifier(
        const QList<DisplayInfo>& screens, const QString& identifier);
    static QRectF defaultFrame(MiniRecorderWindowPlacement placement, WindowState state, const DisplayInfo& screen);
    static QRectF clamp(const QRectF& rect, const QRectF& container);
    static MiniRecorderSavedPosition savedPosition(const QRectF& frame, const DisplayInfo& screen);
    static std::optional<QString> screenIdentifier(const DisplayInfo& screen) { return screen.stableIdentifier(); }
    // The frame of a state at a saved position, the inverse of savedPosition().
    static QRectF frameAt(const MiniRecorderSavedPosition& position, WindowState state, const DisplayInfo& screen);

    std::optional<DisplayInfo> resolveScreen(bool withPanel) const;
    QRectF targetFrame(WindowState state, const DisplayInfo& screen);
    MiniRecorderSavedPosition resolvedSavedPosition(const DisplayInfo& screen, WindowState state);
    std::optional<MiniRecorderSavedPosition> miniRecorderSavedPosition() const;
    void persistSavedPosition(const MiniRecorderSavedPosition& position);
    MiniRecorderVisibility miniRecorderVisibility() const;
    void setMiniRecorderVisibility(MiniRecorderVisibility visibility);

    // Dragging.
    bool isPlacementDragging() const { return m_isPlacementDragging; }
    bool isProgrammaticMove() const { return m_isProgrammaticMove; }
    // The panel's window reports each move here.
    void handlePanelDidMove();
    // The panel reports here whatever changes its frame (a move, a resize, a step of its content's motion), for
    // what is placed beside it.
    void handlePanelFrameChange() { emit panelFrameChanged(); }
    void schedulePlacementDragCompletion();
    void finishPlacementDrag();
    Q_INVOKABLE void endPlacementDrag();

    // The dictation.
    Q_INVOKABLE void handleDictationStateChange();
    void updateLocalModelPreparationNotification(DictationState state, const LocalModelRuntimeState& runtimeState);
    void dismissLocalModelPreparationNotification();
    const std::optional<PanelNotificationData>& localModelPreparationNotification() const
    {
        return m_localModelPreparationNotification;
    }

    // The cancel shortcut and its confirmation.
    void handleCancelShortcut();
    bool isCancelConfirmationVisible() const { return m_isCancelConfirmationVisible; }
    void setCancelConfirmationVisible(bool visible);
    void showCancelConfirmation();
    Q_INVOKABLE void hideCancelConfirmation();

    // Showing, hiding and re-framing the panel.
    void applyFrameForCurrentState(bool animated);
    void show();
    void hide();

    // The tooltip.
    Q_INVOKABLE void showTooltip();
    Q_INVOKABLE void hideTooltip();
    QSizeF tooltipSize() const { return m_tooltipSize; }
    void updateTooltipSize();
    void positionTooltipWindow();

    // Visibility.
    bool isSuppressedByDictationPreview() const { return m_isSuppressedByDictationPreview; }
    // The live preview opened (true) or closed (false).
    void setSuppressedByDictationPreview(bool suppressed);
    bool shouldShowMiniRecorder() const;
    void updateVisibilityImmediately();
    void updateVisibilityBasedOnSettings();
    void migrateLegacyVisibilitySetting();

signals:
    void currentStateChanged();
    void isPlacementDraggingChanged();
    void isCancelConfirmationVisibleChanged();
    void isSuppressedByDictationPreviewChanged();
    void savedPositionChanged();
    // The panel's frame may be another now: told at once for a frame the manager sets, and for each change the
    // panel reports (a drag, each step of a motion).
    void panelFrameChanged();

private:
    enum class VisibilityEntry { debounced, immediate };
    void applyVisibility(VisibilityEntry entry);
    void setPlacementDragging(bool dragging);
    void completeResize(WindowState state);
    void setPanelFrame(const QRectF& frame, const RecorderWindowAnimation& animation);
    bool isLeftMouseButtonDown() const;
    DictationState dictationState() const;

    Dependencies m_deps;
    std::unique_ptr<MiniRecorderPanel> m_panel;
    std::unique_ptr<MiniRecorderPanel> m_tooltipWindow;
    QSizeF m_tooltipSize = minimumTooltipSize;
    RecorderDelayedTask m_dragCompletionTask;
    RecorderDelayedTask m_cancelConfirmationDismissTask;
    RecorderDelayedTask m_localModelPreparationNotificationDelayTask;
    RecorderDelayedTask m_visibilityUpdateTask;
    std::optional<PanelNotificationData> m_localModelPreparationNotification;
    std::optional<QUuid> m_localModelPreparationNotificationPreparationID;
    WindowState m_currentState = WindowState::idle;
    std::optional<WindowState> m_pendingTransition;
    // Each resize's own number: a completion of an older resize changes nothing.
    quint64 m_resizeGeneration = 0;
    // The same for the tooltip: a fade-out that a newer show overtook leaves the window up.
    quint64 m_tooltipGeneration = 0;
    bool m_isAnimating = false;
    bool m_isProgrammaticMove = false;
    bool m_isPlacementDragging = false;
    bool m_isCancelConfirmationVisible = false;
    bool m_isSuppressedByDictationPreview = false;
    bool m_isSetUp = false;
};

} // namespace orvix
