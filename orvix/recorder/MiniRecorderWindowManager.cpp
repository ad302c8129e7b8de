/*
 * Keeps a floating pill window in step with the dictation: its size, its place on a display and
 * whether it shows. A dictation change is mapped to a window state, transition() stores that state
 * and starts the resize, and a scheduled completion then lets a queued transition run. Frames come
 * from a position kept in the settings, which a finished drag rewrites and which is bound to
 * another display when its own is gone. Window moves share one generation counter and one
 * programmatic-move flag, so that late completions are ignored and the manager's own moves are not
 * taken for drags. setup() has to run once after construction, since the constructor creates no
 * window.
 */
#include "recorder/MiniRecorderWindowManager.h"

#include "dictation/DelayScheduler.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "shell/LogCategories.h"
#include "windows/MouseTrackingManager.h"

#include <QGuiApplication>
#include <QScreen>

namespace orvix {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Idle and error are the two states left out, so both let the pill shrink to idle and hide under
// the show-while-recording setting.
bool isActiveDictation(DictationState state)
{
    return state == DictationState::recording || state == DictationState::paused
        || state == DictationState::transcribing || state == DictationState::postProcessing;
}

// Folds the dictation states into the window states: a paused dictation keeps the recording size,
// and an error looks like idle. Hovering is never returned, so it is entered only by a direct
// transition() call.
MiniRecorderWindowState windowStateFor(DictationState state)
{
    switch (state) {
    case DictationState::recording:
    case DictationState::paused:
        return MiniRecorderWindowState::recording;
    case DictationState::transcribing:
    case DictationState::postProcessing:
        return MiniRecorderWindowState::transcribing;
    case DictationState::idle:
    case DictationState::error:
        break;
    }
    return MiniRecorderWindowState::idle;
}

// The table row of the state being entered decides the motion, whatever state is being left:
// entering recording takes 0.2 s with ease-out, entering idle 0.25 s along the Bezier curve.
RecorderWindowAnimation resizeAnimation(MiniRecorderWindowState state)
{
    const auto curve = state.row().curve == MiniRecorderWindowState::Curve::easeOut
        ? RecorderWindowAnimation::Curve::easeOut
        : RecorderWindowAnimation::Curve::easeInOutBezier;
    return {state.row().animationDuration, curve};
}

} // namespace

QEasingCurve RecorderWindowAnimation::easingCurve() const
{
    switch (curve) {
    case Curve::linear:
        return QEasingCurve::Linear;
    case Curve::easeIn:
        return QEasingCurve::InQuad;
    case Curve::easeOut:
        return QEasingCurve::OutQuad;
    case Curve::easeInOut:
        return QEasingCurve::InOutQuad;
    case Curve::easeInOutBezier: {
        // One segment with two control points. Its end point has to be (1, 1), where Qt expects a
        // spline easing curve to finish.
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        bezier.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return bezier;
    }
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new curve is not handled.
    return QEasingCurve::Linear;
}

MiniRecorderWindowManager::MiniRecorderWindowManager(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // Any change of the stored position or the visibility, made anywhere, reaches the pill's observers.
    m_deps.settings.observe(SettingsKeys::miniRecorderSavedPosition, this,
        [this](const std::optional<MiniRecorderSavedPosition>&, const auto&) { emit savedPositionChanged(); });
    // Done in the constructor so that the first visibility decision, made from setup(), already
    // reads the migrated value.
    migrateLegacyVisibilitySetting();
}

MiniRecorderWindowManager::~MiniRecorderWindowManager() = default;

// Without a callback the dictation counts as idle, so the pill can still hover and shrink with no
// dictation attached.
DictationState MiniRecorderWindowManager::dictationState() const
{
    return m_deps.dictationState ? m_deps.dictationState() : DictationState(DictationState::idle);
}

bool MiniRecorderWindowManager::isLeftMouseButtonDown() const
{
    // A supplied probe takes precedence. Qt's own answer follows the mouse events this application
    // has processed, so it can lag behind the physical button.
    if (m_deps.isLeftMouseButtonDown)
        return m_deps.isLeftMouseButtonDown();
    return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

// MARK: - Window states and transitions

bool MiniRecorderWindowManager::canTransition(WindowState state) const
{
    if (state == m_currentState)
        return false;
    // Only the way back to idle depends on the dictation; growing into another state is allowed at
    // once.
    if (state != WindowState::idle)
        return true;
    // This reads the dictation directly, without the deferred-feedback masking that
    // handleDictationStateChange() applies to its own copy.
    const DictationState dictation = dictationState();
    if (isActiveDictation(dictation)) {
        serviceLog().debug(
            QStringLiteral("🎯 Skipping idle transition while dictation is active (%1)").arg(dictation.rawValue()));
        return false;
    }
    return true;
}

// Takes the raw names of the state table, such as "hovering", so QML can ask for a state by name.
// An unknown name is dropped without a transition.
void MiniRecorderWindowManager::transition(const QString& state)
{
    if (const std::optional<WindowState> parsed = WindowState::fromRawValue(state))
        transition(*parsed);
}

void MiniRecorderWindowManager::transition(WindowState state)
{
    if (!canTransition(state)) {
        serviceLog().debug(QStringLiteral("🚫 Invalid state transition from %1 to %2")
                               .arg(m_currentState.rawValue(), state.rawValue()));
        return;
    }
    // One slot, and the latest request wins: if hovering and then transcribing are asked for while
    // the pill grows into recording, only transcribing follows. The check comes after
    // canTransition(), so a refused request never displaces a queued one.
    if (m_isAnimating) {
        serviceLog().debug(
            QStringLiteral("⏸️ Animation in progress, queueing transition to %1").arg(state.rawValue()));
        m_pendingTransition = state;
        return;
    }
    const WindowState old = m_currentState;
    // The state changes before the window moves. During the motion currentState() already names
    // the destination, and any re-frame made meanwhile uses the new size.
    m_currentState = state;
    emit currentStateChanged();
    serviceLog().debug(QStringLiteral("🔄 State transition: %1 -> %2").arg(old.rawValue(), state.rawValue()));
    animateResize(old, state);
    // The other settings can depend on the dictation, so the decision is made again now instead of
    // waiting for the debounced update.
    if (miniRecorderVisibility() != MiniRecorderVisibility::alwaysShow) {
        serviceLog().debug(QStringLiteral("🎯 Visibility managed by settings - updating after state transition"));
        updateVisibilityImmediately();
    } else {
        serviceLog().debug(QStringLiteral("🎯 Always show enabled - window stays visible"));
    }
}

// The state being left is used only for the log. With no panel or no display nothing is animated,
// yet the state change made by transition() stands.
void MiniRecorderWindowManager::animateResize(WindowState from, WindowState to)
{
    if (!m_panel)
        return;
    const std::optional<DisplayInfo> screen = resolveScreen(true);
    if (!screen)
        return;
    // Set only after the early exits, because the scheduled completion is what clears these flags.
    // Set earlier, they would stay on after an exit and every later transition would be queued.
    m_isAnimating = true;
    m_isProgrammaticMove = true;
    // This can also write the settings, when no position is stored or its display is gone.
    const QRectF destination = targetFrame(to, *screen);
    const RecorderWindowAnimation animation = resizeAnimation(to);
    serviceLog().debug(QStringLiteral("🎬 Animating resize: %1 -> %2, duration: %3s")
                           .arg(from.rawValue(), to.rawValue())
                           .arg(animation.duration));
    setPanelFrame(destination, animation);
    // The window moves by itself; the manager knows when it has arrived from the duration.
    const quint64 generation = ++m_resizeGeneration;
    // The counter is shared with the drag's snap and the animated re-frame, so this completion
    // acts only if none of them, nor a newer resize, has started since.
    m_deps.scheduler.after(recorderSeconds(animation.duration), this, [this, generation, to] {
        if (generation == m_resizeGeneration)
            completeResize(to);
    });
}

// Needs an existing panel. Callers set m_isProgrammaticMove first, because the panel may report
// the move while setFrame() is still running.
void MiniRecorderWindowManager::setPanelFrame(const QRectF& frame, const RecorderWindowAnimation& animation)
{
    m_panel->setFrame(frame, animation);
    // A panel that goes there at once has its new frame now; one that moves tells each step itself.
    emit panelFrameChanged();
}

void MiniRecorderWindowManager::completeResize(WindowState state)
{
    // Cleared before the queued transition runs; otherwise transition() would see an animation in
    // progress and put the request straight back in the queue.
    m_isAnimating = false;
    m_isProgrammaticMove = false;
    serviceLog().debug(QStringLiteral("✅ Animation complete for %1").arg(state.rawValue()));
    // The slot is emptied before the transition starts, so a request that arrives during it can be
    // queued without being lost.
    if (const std::optional<WindowState> pending = std::exchange(m_pendingTransition, std::nullopt)) {
        serviceLog().debug(QStringLiteral("▶️ Processing pending transition to %1").arg(pending->rawValue()));
        // Goes through canTransition() again: a queued return to idle is dropped if a dictation
        // has become active in the meantime.
        transition(*pending);
    }
}

// MARK: - Set-up

void MiniRecorderWindowManager::setup()
{
    // A second call returns here, before the signals could be connected twice.
    if (std::exchange(m_isSetUp, true))
        return;
    if (m_deps.mouseTracker) {
        connect(m_deps.mouseTracker, &MouseTrackingManager::screenDidChange, this, [this] {
            // Re-framing now would pull the pill out of the user's hand and back to the saved
            // position; the end of the drag picks the display itself.
            if (m_isPlacementDragging)
                return;
            serviceLog().debug(QStringLiteral("🖥️ Screen change detected in MiniRecorderWindowManager"));
            // Following the mouse to another display glides over 0.2 s, while a change of the
            // displays themselves is applied at once.
            applyFrameForCurrentState(true);
        });
    }
    auto displaysChanged = [this] {
        if (m_isPlacementDragging)
            return;
        serviceLog().debug(QStringLiteral("🖥️ Display configuration changed in MiniRecorderWindowManager"));
        applyFrameForCurrentState(false);
    };
    // Screen signals exist only on a GUI application, so under a plain QCoreApplication this part
    // is skipped.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // A display that is moved or resized counts as much as one that comes or goes: the pill keeps its place
        // relative to the display it is on.
        auto followGeometry = [this, displaysChanged](QScreen* screen) {
            connect(screen, &QScreen::geometryChanged, this, displaysChanged);
        };
        // Displays already attached send no screenAdded signal, so their geometry is followed from
        // here and that of later ones from the handler below.
        for (QScreen* screen : QGuiApplication::screens())
            followGeometry(screen);
        connect(application, &QGuiApplication::screenAdded, this, [followGeometry, displaysChanged](QScreen* screen) {
            followGeometry(screen);
            displaysChanged();
        });
        connect(application, &QGuiApplication::screenRemoved, this, displaysChanged);
        connect(application, &QGuiApplication::primaryScreenChanged, this, displaysChanged);
    }
    // The panel comes first so that the dictation reaction has a window to resize. The visibility
    // decision comes last and is delayed, so it sees the state that reaction leaves.
    createPanel();
    handleDictationStateChange();
    serviceLog().info(QStringLiteral("🎯 Dictation state observer set up"));
    updateVisibilityBasedOnSettings();
    serviceLog().info(QStringLiteral("🎯 MiniRecorderWindowManager initialized"));
}

void MiniRecorderWindowManager::createPanel()
{
    // Does nothing once a panel exists. The exits below leave m_panel null, and show() tries again
    // later.
    if (m_panel || !m_deps.makePanel)
        return;
    // There is no panel to ask yet, so the display comes from the mouse, the saved position or the
    // main display.
    const std::optional<DisplayInfo> screen = resolveScreen(false);
    if (!screen)
        return;
    // On first use the placement setting becomes a stored position. While one is stored, the
    // frames are computed from it and the placement setting is no longer read.
    if (!miniRecorderSavedPosition()) {
        const MiniRecorderWindowPlacement placement = m_deps.settings.value(SettingsKeys::miniRecorderWindowPlacement);
        persistSavedPosition(savedPosition(defaultFrame(placement, m_currentState, *screen), *screen));
    }
    const QRectF frame = targetFrame(m_currentState, *screen);
    m_panel = m_deps.makePanel();
    if (!m_panel)
        return;
    m_isProgrammaticMove = true;
    // The empty animation has zero duration, so the frame applies at once and the programmatic
    // flag can be cleared on the next line without a timer.
    setPanelFrame(frame, {});
    m_isProgrammaticMove = false;
    serviceLog().info(QStringLiteral("🪟 MiniRecorderPanel created with frame: (%1, %2, %3, %4)")
                          .arg(frame.x())
                          .arg(frame.y())
                          .arg(frame.width())
                          .arg(frame.height()));
}

// MARK: - Placement

std::optional<MiniRecorderSavedPosition> MiniRecorderWindowManager::miniRecorderSavedPosition() const
{
    // Read from the settings on each call and not cached, so a position changed elsewhere counts
    // from the next frame computed.
    return m_deps.settings.value(SettingsKeys::miniRecorderSavedPosition);
}

MiniRecorderVisibility MiniRecorderWindowManager::miniRecorderVisibility() const
{
    return m_deps.settings.value(SettingsKeys::miniRecorderVisibility);
}

void MiniRecorderWindowManager::setMiniRecorderVisibility(MiniRecorderVisibility visibility)
{
    m_deps.settings.setValue(SettingsKeys::miniRecorderVisibility, visibility);
}

std::optional<DisplayInfo> MiniRecorderWindowManager::resolveScreen(bool withPanel) const
{
    const QList<DisplayInfo> screens = m_deps.screens->displays();
    MiniRecorderPanel* panel = withPanel ? m_panel.get() : nullptr;
    // During a drag the display under the pill's centre wins over the one under the mouse, because
    // the two can differ near an edge.
    if (panel && m_isPlacementDragging) {
        if (auto screen = screenContainingCenterOf(screens, panel->frame()))
            return screen;
    }
    // The mouse outranks the saved display: with a position saved on display B and the mouse on
    // display A, the pill is placed on A.
    if (m_deps.mouseTracker) {
        if (auto screen = m_deps.mouseTracker->screenUnderMouse())
            return screen;
    }
    // A saved display counts only while it is attached; otherwise the search goes on.
    if (const auto stored = miniRecorderSavedPosition(); stored && stored->displayIdentifier) {
        if (auto screen = screenWithDisplayIdentifier(screens, *stored->displayIdentifier))
            return screen;
    }
    // Only a hidden panel is asked where it last was. A visible one that got this far falls
    // through to the main display.
    if (panel && !panel->isVisible()) {
        if (auto screen = screenContainingCenterOf(screens, panel->frame()))
            return screen;
    }
    if (auto main = m_deps.screens->mainDisplay())
        return main;
    if (!screens.isEmpty())
        return screens.first();
    // Reached only with no main display and an empty display list; callers then leave the window
    // as it is.
    return std::nullopt;
}

MiniRecorderSavedPosition MiniRecorderWindowManager::resolvedSavedPosition(const DisplayInfo& screen, WindowState state)
{
    // Three outcomes: nothing stored seeds a default and saves it, a stored position whose display
    // is attached is used as it is, and any other is bound to the given display and saved.
    const std::optional<MiniRecorderSavedPosition> stored = miniRecorderSavedPosition();
    if (!stored) {
        const MiniRecorderWindowPlacement placement = m_deps.settings.value(SettingsKeys::miniRecorderWindowPlacement);
        const MiniRecorderSavedPosition seeded = savedPosition(defaultFrame(placement, state, screen), screen);
        persistSavedPosition(seeded);
        return seeded;
    }
    // The attached display need not be the one passed in. The position is then returned unchanged,
    // so a pill that follows the mouse to another display does not rewrite where it was saved.
    if (stored->displayIdentifier
        && screenWithDisplayIdentifier(m_deps.screens->displays(), *stored->displayIdentifier))
        return *stored;
    // Only the display identifier is replaced; the rest of the position stays as the user left it.
    MiniRecorderSavedPosition rebound = *stored;
    rebound.displayIdentifier = screenIdentifier(screen);
    persistSavedPosition(rebound);
    return rebound;
}

// Not a pure calculation: through resolvedSavedPosition() it may save a position and so set off
// savedPositionChanged().
QRectF MiniRecorderWindowManager::targetFrame(WindowState state, const DisplayInfo& screen)
{
    return frameAt(resolvedSavedPosition(screen, state), state, screen);
}

void MiniRecorderWindowManager::persistSavedPosition(const MiniRecorderSavedPosition& position)
{
    // An equal position is not written again, which spares the settings a write and the observers
    // a signal.
    if (miniRecorderSavedPosition() == position)
        return;
    // The settings' own change signal tells the observers.
    m_deps.settings.setValue(SettingsKeys::miniRecorderSavedPosition, std::optional(position));
}

// MARK: - Dragging

void MiniRecorderWindowManager::setPlacementDragging(bool dragging)
{
    if (m_isPlacementDragging == dragging)
        return;
    m_isPlacementDragging = dragging;
    emit isPlacementDraggingChanged();
}

void MiniRecorderWindowManager::handlePanelDidMove()
{
    // Moves made by the manager, or reported while the panel is hidden, say nothing about the user
    // and must not start a drag.
    if (!m_panel || !m_panel->isVisible() || m_isProgrammaticMove)
        return;
    // A move that arrives after the button was released ends a running drag at once, without
    // waiting for the watcher. With no drag running it is ignored.
    if (!isLeftMouseButtonDown()) {
        if (m_isPlacementDragging)
            finishPlacementDrag();
        return;
    }
    schedulePlacementDragCompletion();
    // Only the first move of a drag raises the flag and hides the tooltip; the later ones just
    // restart the watcher above.
    if (!m_isPlacementDragging) {
        setPlacementDragging(true);
        hideTooltip();
    }
}

void MiniRecorderWindowManager::schedulePlacementDragCompletion()
{
    // Each move restarts the watcher, so its first look always counts from the latest move.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [this, poll] {
        // Holding the pill still does not end the drag. With the last move at 0 ms and the release
        // at 150 ms, the look at 120 ms finds the button down and the next one at 200 ms finishes
        // the drag.
        if (isLeftMouseButtonDown()) {
            m_dragCompletionTask.start(m_deps.scheduler, std::chrono::milliseconds(80), this, *poll);
            return;
        }
        // The drag may have ended by another path since the last look; then only the finished task
        // is dropped.
        if (m_isPlacementDragging)
            finishPlacementDrag();
        else
            m_dragCompletionTask.clear();
    };
    m_dragCompletionTask.start(m_deps.scheduler, std::chrono::milliseconds(120), this, *poll);
}

void MiniRecorderWindowManager::finishPlacementDrag()
{
    if (!m_isPlacementDragging)
        return;
    if (!m_panel) {
        endPlacementDrag();
        return;
    }
    // Reads where the user left the pill. The display under its centre is preferred, and
    // resolveScreen() is the fallback when the centre lies on none.
    const QRectF frame = m_panel->frame();
    std::optional<DisplayInfo> screen = screenContainingCenterOf(m_deps.screens->displays(), frame);
    if (!screen)
        screen = resolveScreen(true);
    if (!screen) {
        endPlacementDrag();
        return;
    }
    // The clamped frame is what gets saved, so the stored position matches where the pill comes to
    // rest and not a spot partly outside the visible area.
    const QRectF snapped = clamp(frame, screen->visibleFrame());
    persistSavedPosition(savedPosition(snapped, *screen));
    // The drag flag drops at once below while the snap still runs for 0.18 s. This flag keeps the
    // steps of the snap from being read as a new drag.
    m_isProgrammaticMove = true;
    const RecorderWindowAnimation snap{0.18, RecorderWindowAnimation::Curve::easeOut};
    setPanelFrame(snapped, snap);
    const quint64 generation = ++m_resizeGeneration;
    m_deps.scheduler.after(recorderSeconds(snap.duration), this, [this, generation] {
        // If a newer animated move has started, the flag belongs to it and must stay set until
        // that move ends.
        if (generation == m_resizeGeneration)
            m_isProgrammaticMove = false;
    });
    endPlacementDrag();
}

// Ends the drag without saving. When the pill is hidden or suppressed in mid-drag, its last saved
// position stands and the next re-frame returns it there.
void MiniRecorderWindowManager::endPlacementDrag()
{
    m_dragCompletionTask.cancelAndClear();
    setPlacementDragging(false);
}

// MARK: - The dictation

void MiniRecorderWindowManager::handleDictationStateChange()
{
    DictationState state = dictationState();
    // A start whose feedback is held back shows nothing of itself until the orchestrator says it is due.
    if (m_deps.isFeedbackDeferred && m_deps.isFeedbackDeferred())
        state = DictationState::idle;
    const LocalModelRuntimeState runtime
        = m_deps.localModelRuntimeState ? m_deps.localModelRuntimeState() : LocalModelRuntimeState();
    serviceLog().debug(
        QStringLiteral("🎯 Dictation state changed to %1, checking if window transition needed").arg(state.rawValue()));
    const WindowState target = windowStateFor(state);
    // Taken from the masked state, so a start whose feedback is held back also counts as idle
    // here.
    const bool goesIdle = state == DictationState::idle || state == DictationState::error;
    if (m_currentState != target) {
        // The dictation can end while the pill is in its hover size; shrinking it then would take
        // it away from under the mouse, so leaving hover is left to a direct transition.
        if (m_currentState == WindowState::hovering && goesIdle) {
            serviceLog().debug(QStringLiteral("🎯 Preserving hover state (not transitioning to idle)"));
        } else {
            serviceLog().info(QStringLiteral("🎯 Auto-transitioning window: %1 -> %2")
                                  .arg(m_currentState.rawValue(), target.rawValue()));
            transition(target);
        }
    }
    // The confirmation makes sense only while there is a recording to cancel, so any other state
    // takes it down together with its timer.
    if (state != DictationState::recording && state != DictationState::paused)
        hideCancelConfirmation();
    updateLocalModelPreparationNotification(state, runtime);
}

void MiniRecorderWindowManager::updateLocalModelPreparationNotification(
    DictationState state, const LocalModelRuntimeState& runtimeState)
{
    // The notice is for a recording that runs while the model is still starting. Any other
    // combination also cancels a notice that is only waiting for its delay.
    if (state != DictationState::recording || !runtimeState
        || runtimeState->phase != LocalModelRuntimePhase::streamingStartup) {
        dismissLocalModelPreparationNotification();
        return;
    }
    const LocalModelRuntimePreparation preparation = *runtimeState;
    // Repeated state changes during one preparation neither restart the delay nor show the notice
    // twice.
    if (m_localModelPreparationNotificationPreparationID == preparation.id)
        return;
    dismissLocalModelPreparationNotification();
    m_localModelPreparationNotificationPreparationID = preparation.id;
    // A quick load shows nothing: if the model leaves its start-up phase after 0.6 s, the check at
    // 1 s finds this and clears the waiting notice.
    m_localModelPreparationNotificationDelayTask.start(
        m_deps.scheduler, recorderSeconds(localModelPreparationNotificationDelay), this, [this, preparation] {
            if (m_localModelPreparationNotificationPreparationID != preparation.id)
                return;
            const LocalModelRuntimeState now
                = m_deps.localModelRuntimeState ? m_deps.localModelRuntimeState() : LocalModelRuntimeState();
            // The state is read afresh because the values captured at the start are a second old
            // by now; recording, phase and preparation all have to match still.
            if (dictationState() != DictationState::recording || !now || now->id != preparation.id
                || now->phase != LocalModelRuntimePhase::streamingStartup) {
                dismissLocalModelPreparationNotification();
                return;
            }
            PanelNotificationData notice;
            notice.type = PanelNotificationType::info;
            notice.title = QStringLiteral("Loading speech model on this computer");
            notice.message = QStringLiteral("Keep speaking. Orvix is saving your recording and will start "
                                            "transcribing as soon as it is ready.");
            notice.icon = QStringLiteral("mic.fill");
            notice.duration = 0;
            notice.staysVisibleOnDeactivate = true;
            notice.progressBarStyle = PanelNotificationProgressBarStyle::summarizer;
            // Kept so that dismissal can name the notice by its id.
            m_localModelPreparationNotification = notice;
            if (m_deps.panelNotifications)
                m_deps.panelNotifications->show(notice);
        });
}

void MiniRecorderWindowManager::dismissLocalModelPreparationNotification()
{
    m_localModelPreparationNotificationDelayTask.cancelAndClear();
    // Forgetting the preparation lets the same one be announced again, for instance when the
    // recording is paused and resumed during a long load.
    m_localModelPreparationNotificationPreparationID.reset();
    // The member is emptied before the dismissal goes out, so a nested call finds nothing left to
    // dismiss.
    if (const std::optional<PanelNotificationData> shown = std::exchange(m_localModelPreparationNotification, {})) {
        if (m_deps.panelNotifications)
            m_deps.panelNotifications->dismissNotification(shown->id);
    }
}

// MARK: - Cancel confirmation

void MiniRecorderWindowManager::handleCancelShortcut()
{
    const DictationState state = dictationState();
    if (state != DictationState::recording && state != DictationState::paused)
        return;
    // Without a duration callback the recording counts as 0 s long, so the shortcut cancels at
    // once.
    const double duration = m_deps.currentRecordingDuration ? m_deps.currentRecordingDuration() : 0;
    auto cancel = [this] {
        if (m_deps.cancelDictation)
            m_deps.cancelDictation();
    };
    // A short recording costs little to lose: at 59.9 s the first press cancels, at exactly 60 s
    // it asks first. A second press while the question shows, for up to 4 s, confirms it.
    if (duration < cancelConfirmationDurationThreshold) {
        hideCancelConfirmation();
        cancel();
        serviceLog().info(QStringLiteral("⏹️ Cancelled dictation via shortcut (quick cancel)"));
    } else if (m_isCancelConfirmationVisible) {
        // The question is taken down before the cancel callback runs, so a state change set off by
        // that callback no longer finds it showing.
        hideCancelConfirmation();
        cancel();
        serviceLog().info(QStringLiteral("⏹️ Cancelled dictation via shortcut (confirmed)"));
    } else {
        showCancelConfirmation();
        serviceLog().info(QStringLiteral("⚠️ Cancel shortcut pressed - awaiting confirmation"));
    }
}

// Also the write side of the QML property. It changes only the flag; the dismiss timer belongs to
// the show and hide functions.
void MiniRecorderWindowManager::setCancelConfirmationVisible(bool visible)
{
    if (m_isCancelConfirmationVisible == visible)
        return;
    m_isCancelConfirmationVisible = visible;
    emit isCancelConfirmationVisibleChanged();
}

void MiniRecorderWindowManager::showCancelConfirmation()
{
    setCancelConfirmationVisible(true);
    m_cancelConfirmationDismissTask.start(m_deps.scheduler, recorderSeconds(cancelConfirmationTimeout), this,
        [this] { setCancelConfirmationVisible(false); });
}

void MiniRecorderWindowManager::hideCancelConfirmation()
{
    setCancelConfirmationVisible(false);
    m_cancelConfirmationDismissTask.cancelAndClear();
}

// MARK: - Showing and hiding

void MiniRecorderWindowManager::applyFrameForCurrentState(bool animated)
{
    if (!m_panel)
        return;
    const std::optional<DisplayInfo> screen = resolveScreen(true);
    if (!screen)
        return;
    const std::optional<MiniRecorderSavedPosition> stored = miniRecorderSavedPosition();
    // Has to be worked out before targetFrame(), which binds the saved position to the new
    // display; afterwards the old one would no longer look missing.
    const bool savedDisplayMissing = stored && stored->displayIdentifier
        && !screenWithDisplayIdentifier(m_deps.screens->displays(), *stored->displayIdentifier);
    const QRectF frame = targetFrame(m_currentState, *screen);
    const bool wasVisible = m_panel->isVisible();
    m_isProgrammaticMove = true;
    const RecorderWindowAnimation animation = animated
        ? RecorderWindowAnimation{0.2, RecorderWindowAnimation::Curve::easeInOut}
        : RecorderWindowAnimation{};
    setPanelFrame(frame, animation);
    // Raises a pill that already shows but never reveals a hidden one; that is left to show().
    if (wasVisible)
        m_panel->orderFront();
    // The frame and the display are captured by value because the animated path runs this after
    // the function has returned.
    auto finish = [this, savedDisplayMissing, frame, screen = *screen] {
        if (savedDisplayMissing)
            persistSavedPosition(savedPosition(frame, screen));
        m_isProgrammaticMove = false;
    };
    // An immediate frame takes no generation number, so the completion of a resize already under
    // way still runs and releases the queue.
    if (!animated) {
        finish();
        return;
    }
    const quint64 generation = ++m_resizeGeneration;
    m_deps.scheduler.after(recorderSeconds(animation.duration), this, [this, generation, finish] {
        finish();
        // A resize that this re-frame overtook has still ended by now.
        if (generation == m_resizeGeneration && m_isAnimating)
            completeResize(m_currentState);
    });
}

void MiniRecorderWindowManager::show()
{
    // Setup may have found no display, so creation is tried again each time the pill should
    // appear.
    if (!m_panel) {
        createPanel();
        if (!m_panel)
            return;
    }
    const bool wasVisible = m_panel->isVisible();
    // The frame is set while the window is still hidden, so the pill appears in its current place
    // instead of jumping there from an old one.
    applyFrameForCurrentState(false);
    if (!wasVisible) {
        m_panel->orderFront();
        if (m_deps.mouseTracker)
            m_deps.mouseTracker->startTracking();
        serviceLog().info(QStringLiteral("🎯 MiniRecorderPanel shown"));
    }
}

void MiniRecorderWindowManager::hide()
{
    if (m_panel && m_panel->isVisible()) {
        // The drag ends before the window goes, so its watcher does not keep polling for a hidden
        // pill.
        endPlacementDrag();
        m_panel->orderOut();
        if (m_deps.mouseTracker)
            m_deps.mouseTracker->stopTracking();
        serviceLog().info(QStringLiteral("🎯 MiniRecorderPanel hidden"));
        return;
    }
    // Tracking is stopped even when no window was showing, so it cannot outlive a hide request.
    if (m_deps.mouseTracker)
        m_deps.mouseTracker->stopTracking();
}

// MARK: - Tooltip

void MiniRecorderWindowManager::showTooltip()
{
    if (!m_panel)
        return;
    // The tooltip window is made on first use and then kept; hiding it only orders it out.
    if (!m_tooltipWindow) {
        if (!m_deps.makeTooltipWindow)
            return;
        m_tooltipWindow = m_deps.makeTooltipWindow();
        if (!m_tooltipWindow)
            return;
        serviceLog().debug(QStringLiteral("💬 Tooltip window created"));
    }
    // The size comes first because the positioning reads m_tooltipSize. The positioning also
    // raises the tooltip generation, which stops an earlier fade-out from ordering the window out
    // again.
    updateTooltipSize();
    positionTooltipWindow();
    // Starts fully transparent before it comes to the front, so the window does not flash before
    // the fade-in.
    m_tooltipWindow->setAlpha(0, {});
    m_tooltipWindow->orderFront();
    m_tooltipWindow->setAlpha(1, {0.15, RecorderWindowAnimation::Curve::easeIn});
    serviceLog().debug(QStringLiteral("💬 Tooltip shown"));
}

void MiniRecorderWindowManager::hideTooltip()
{
    if (!m_tooltipWindow)
        return;
    const RecorderWindowAnimation fade{0.1, RecorderWindowAnimation::Curve::easeOut};
    m_tooltipWindow->setAlpha(0, fade);
    // Ordered out once faded, unless it was shown again meanwhile.
    const quint64 generation = ++m_tooltipGeneration;
    m_deps.scheduler.after(recorderSeconds(fade.duration), this, [this, generation] {
        if (generation == m_tooltipGeneration && m_tooltipWindow)
            m_tooltipWindow->orderOut();
    });
    serviceLog().debug(QStringLiteral("💬 Tooltip hidden"));
}

void MiniRecorderWindowManager::updateTooltipSize()
{
    if (!m_tooltipWindow)
        return;
    // The minimum applies before the 20 added on each axis: content of 120 by 50 gives 160 + 20 by
    // 50 + 20, a window of 180 by 70.
    const QSizeF fitting = m_tooltipWindow->fittingSize();
    m_tooltipSize = QSizeF(std::max(fitting.width(), minimumTooltipSize.width()) + 20,
        std::max(fitting.height(), minimumTooltipSize.height()) + 20);
}

void MiniRecorderWindowManager::positionTooltipWindow()
{
    if (!m_panel || !m_tooltipWindow)
        return;
    // Raised before the display lookup, so a pending fade-out is overtaken even when no display is
    // found.
    ++m_tooltipGeneration;
    const QRectF pill = m_panel->frame();
    const std::optional<DisplayInfo> screen = screenContainingCenterOf(m_deps.screens->displays(), pill);
    if (!screen)
        return;
    const double w = m_tooltipSize.width();
    const double h = m_tooltipSize.height();
    // The whole display is the limit here, unlike the visible area that bounds the pill after a
    // drag.
    const QRectF full = screen->frame;
    double x = pill.center().x() - w / 2;
    // Under the pill: the window's top edge meets the pill's bottom edge.
    double y = pill.bottom();
    // With a right edge of 1920, a window 180 wide and the pill centred at 1900, x starts at 1810,
    // would end at 1990 and is moved to 1730, leaving a gap of 10.
    if (x + w > full.right())
        x = full.right() - w - 10;
    // Checked last, so on a display narrower than the tooltip the left edge wins and the right
    // side is the one cut off.
    if (x < full.left())
        x = full.left() + 10;
    // No room below: above the pill, the bubble's bottom inset 4 pt over its top edge.
    if (y + h > full.bottom())
        y = pill.top() - h + 4;
    // For a pill from y 1040 to 1076, a height of 54 and a display ending at 1080, the space below
    // is too small, so y becomes 1040 - 54 + 4 = 990.
    m_tooltipWindow->setFrame(QRectF(x, y, w, h), {});
}

// MARK: - Visibility

void MiniRecorderWindowManager::setSuppressedByDictationPreview(bool suppressed)
{
    if (suppressed) {
        if (m_isSuppressedByDictationPreview)
            return;
        // The flag is set before the visibility update, which reads it through
        // shouldShowMiniRecorder() and so hides the pill.
        m_isSuppressedByDictationPreview = true;
        emit isSuppressedByDictationPreviewChanged();
        hideTooltip();
        endPlacementDrag();
        updateVisibilityImmediately();
        return;
    }
    if (!m_isSuppressedByDictationPreview)
        return;
    m_isSuppressedByDictationPreview = false;
    emit isSuppressedByDictationPreviewChanged();
    // Lifting the suppression does not force the pill back; the setting and the dictation decide
    // again.
    updateVisibilityImmediately();
}

bool MiniRecorderWindowManager::shouldShowMiniRecorder() const
{
    // Comes before the setting, so the preview hides even a pill set to always show.
    if (m_isSuppressedByDictationPreview) {
        serviceLog().debug(QStringLiteral("🎯 Visibility suppressed while dictation preview is shown"));
        return false;
    }
    DictationState state = dictationState();
    // The same masking as in handleDictationStateChange(), so a start whose feedback is held back
    // does not reveal the pill early.
    if (m_deps.isFeedbackDeferred && m_deps.isFeedbackDeferred())
        state = DictationState::idle;
    const bool active = isActiveDictation(state);
    switch (miniRecorderVisibility()) {
    case MiniRecorderVisibility::alwaysShow:
        serviceLog().debug(QStringLiteral("🎯 Visibility set to always show"));
        return true;
    case MiniRecorderVisibility::showWhileRecording:
        serviceLog().debug(QStringLiteral("🎯 Visibility set to show while recording: %1").arg(boolText(active)));
        return active;
    case MiniRecorderVisibility::alwaysHide:
        serviceLog().debug(QStringLiteral("🎯 Visibility set to always hide"));
        return false;
    }
    return false;
}

void MiniRecorderWindowManager::applyVisibility(VisibilityEntry entry)
{
    const bool debounced = entry == VisibilityEntry::debounced;
    const bool shouldShow = shouldShowMiniRecorder();
    const bool visible = m_panel && m_panel->isVisible();
    serviceLog().debug(QStringLiteral("🎯 %1: shouldShow=%2, currentlyVisible=%3")
                           .arg(debounced ? QStringLiteral("UpdateVisibilityBasedOnSettings")
                                          : QStringLiteral("UpdateVisibilityImmediately"),
                               boolText(shouldShow), boolText(visible)));
    // Without a panel there is nothing to hide, but a wish to show has to pass, because show() is
    // what creates the missing panel.
    if ((m_panel && visible == shouldShow) || (!m_panel && !shouldShow)) {
        serviceLog().debug(debounced ? QStringLiteral("🎯 Visibility unchanged; skipping window toggle")
                                     : QStringLiteral("🎯 Visibility unchanged; skipping immediate toggle"));
        return;
    }
    if (shouldShow)
        show();
    else
        hide();
    serviceLog().debug(QStringLiteral("🎯 Updated mini recorder visibility%1: %2")
                           .arg(debounced ? QString() : QStringLiteral(" immediately"),
                               shouldShow ? QStringLiteral("shown") : QStringLiteral("hidden")));
}

void MiniRecorderWindowManager::updateVisibilityImmediately()
{
    // The delayed update would only repeat this decision, so it is dropped.
    m_visibilityUpdateTask.cancel();
    applyVisibility(VisibilityEntry::immediate);
}

void MiniRecorderWindowManager::updateVisibilityBasedOnSettings()
{
    // The decision is made when the 0.1 s are over and not when it is asked for, so it uses the
    // setting and the dictation as they are then.
    m_visibilityUpdateTask.start(m_deps.scheduler, recorderSeconds(visibilityUpdateDelay), this,
        [this] { applyVisibility(VisibilityEntry::debounced); });
}

void MiniRecorderWindowManager::migrateLegacyVisibilitySetting()
{
    UserDefaults& defaults = m_deps.settings.userDefaults();
    // A value under the newer key always wins. The migration writes that key itself, so a migrated
    // choice is not overwritten on a later start.
    if (defaults.hasObject(SettingsKeys::miniRecorderVisibility.key()))
        return;
    const QVariant legacy = defaults.object(SettingsKeys::hideMiniRecorder.key());
    // A missing value arrives as an invalid variant and fails this check as well, so nothing is
    // written and the setting keeps its default.
    if (legacy.typeId() != QMetaType::Bool)
        return;
    // The old hide option maps to showing while recording, not to always hiding, so the pill still
    // appears during a dictation.
    setMiniRecorderVisibility(
        legacy.toBool() ? MiniRecorderVisibility::showWhileRecording : MiniRecorderVisibility::alwaysShow);
}

} // namespace orvix
