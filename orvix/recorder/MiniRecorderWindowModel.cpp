/*
 * Keeps the view state of a small recorder pill and turns pointer, click and key input into window
 * transitions and dictation calls. The input handlers set flags and start delayed tasks, and those
 * tasks test the flags again when they run, because the pointer or the dictation may have moved on
 * in between. Dictation changes come back through a signal that clears the start guard or resets
 * the hover and keyboard state. State changes generally end in notify(), which closes the mode
 * list once the pill can no longer host it and then emits changed(). The window itself is moved
 * between idle and hovering through the manager.
 */
#include "recorder/MiniRecorderWindowModel.h"

#include "dictation/DelayScheduler.h"
#include "modes/TranscriptionMode.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "shell/DictationCommands.h"
#include "shell/LogCategories.h"
#include "symbols/SymbolIcons.h"
#include "symbols/SymbolImageProvider.h"
#include "tray/KeySymbols.h"

#include <QCursor>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace orvix {

using namespace std::chrono_literals;

namespace {

// A null mode, a mode without an icon and an icon made of blanks all give "app.dashed", so callers
// always get a non-empty name.
QString trimmedIcon(const std::shared_ptr<TranscriptionMode>& mode)
{
    const QString icon = mode && mode->icon() ? mode->icon()->trimmed() : QString();
    return icon.isEmpty() ? QStringLiteral("app.dashed") : icon;
}

QString boolWord(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// The elapsed-time helper is built from m_deps and not from the parameter, which has been moved
// from by then. It also holds the address of the scheduler, so m_deps has to be initialised before
// m_elapsed.
MiniRecorderWindowModel::MiniRecorderWindowModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_elapsed(RecorderElapsedTime::Dependencies{.scheduler = &m_deps.scheduler,
          .currentRecordingDuration = m_deps.currentRecordingDuration,
          .recorderState = m_deps.recorderState})
{
    // The look follows the mode list too.
    connect(this, &MiniRecorderWindowModel::changed, this, &MiniRecorderWindowModel::micLookChanged);
    // The rectangle depends on the number of modes and on whether the recording content shows, and
    // both can alter with changed().
    connect(this, &MiniRecorderWindowModel::changed, this, &MiniRecorderWindowModel::dropdownContentRectChanged);
    // An open list stays beside the pill wherever the pill goes (another screen, a display's new geometry, a
    // resize); a closed one is placed when it opens.
    connect(&m_deps.manager, &MiniRecorderWindowManager::panelFrameChanged, this, [this] {
        if (m_showModeSelector)
            emit dropdownContentRectChanged();
    });
    if (m_deps.dictation) {
        // Taking the present state as the starting point keeps a signal that merely repeats it
        // from being handled as a change.
        m_lastDictationState = m_deps.dictation->state();
        connect(m_deps.dictation, &DictationCommands::stateChanged, this, [this] {
            const DictationState state = dictationState();
            if (state == m_lastDictationState)
                return;
            // Stored before the handler runs: the handler calls notify(), and a listener that
            // leads back here with the same state must find it already recorded.
            m_lastDictationState = state;
            handleDictationStateChange(state);
            notify();
        });
    }
    // Seeded without a notification, so the first notify() compares against the real starting
    // state.
    m_wasSelectorHost = isSelectorHost();
    connect(&m_deps.manager, &MiniRecorderWindowManager::currentStateChanged, this, [this] { notify(); });
    connect(&m_deps.manager, &MiniRecorderWindowManager::isPlacementDraggingChanged, this, [this] { notify(); });
    connect(
        &m_deps.manager, &MiniRecorderWindowManager::isCancelConfirmationVisibleChanged, this, [this] { notify(); });
}

MiniRecorderWindowModel::~MiniRecorderWindowModel()
{
    // Override cursors belong to the whole application, so hands left pushed here would outlive
    // the pill.
    popAllCursors();
}

void MiniRecorderWindowModel::notify()
{
    // The selector lives only while the pill can host it.
    const bool host = isSelectorHost();
    // The new value is stored before closeModeSelector() is called, because that method calls
    // notify() again. The nested call then sees false before and false now, skips the close and
    // just emits, so the recursion ends after one level.
    if (std::exchange(m_wasSelectorHost, host) && !host)
        closeModeSelector();
    emit changed();
}

DictationState MiniRecorderWindowModel::dictationState() const
{
    // Without a dictation object the model behaves as if the dictation were idle.
    return m_deps.dictation ? m_deps.dictation->state() : DictationState(DictationState::idle);
}

bool MiniRecorderWindowModel::isTranscribing() const
{
    const DictationState state = dictationState();
    // Post-processing counts as transcribing here, whereas showsTranscribingAccessory() is limited
    // to the transcribing stage proper.
    return state == DictationState::transcribing || state == DictationState::postProcessing;
}

bool MiniRecorderWindowModel::showsTranscribingAccessory() const
{
    if (dictationState() != DictationState::transcribing)
        return false;
    const Mode mode = currentMode();
    // A mode is required as well, since currentMode() returns null when there are no modes.
    return mode && mode->supportsDistinctPostProcessingStage(m_deps.settings);
}

bool MiniRecorderWindowModel::isActiveLook() const
{
    return windowState() == WindowState::hovering || isRecording() || isTranscribing();
}

bool MiniRecorderWindowModel::isSelectorHost() const
{
    // While recording, the pill hosts the list only after its recording content has appeared,
    // which can be 120 ms after the state change. Transcribing rules it out even if the window is
    // still hovering.
    return (windowState() == WindowState::hovering || m_showRecordingContent) && !isTranscribing();
}

void MiniRecorderWindowModel::setShowModeSelector(bool show)
{
    if (m_showModeSelector == show)
        return;
    m_showModeSelector = show;
    notify();
}

bool MiniRecorderWindowModel::leftMouseButtonDown() const
{
    if (m_deps.isLeftMouseButtonDown)
        return m_deps.isLeftMouseButtonDown();
    return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

// The pointing hand is pushed on entering the pill or its mode button and popped on leaving; whatever is
// still pushed when the pointer has left the pill, or the dictation has ended, goes then, so the
// application's cursor stack never keeps a hand of the pill.
void MiniRecorderWindowModel::pushCursor()
{
    // Counted whichever branch below runs, so that popCursor() can undo exactly as many pushes as
    // were made here.
    ++m_pushedCursors;
    if (m_deps.pushPointingCursor)
        m_deps.pushPointingCursor();
    else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(QCursor(Qt::PointingHandCursor));
}

void MiniRecorderWindowModel::popCursor()
{
    // A pop without a push is ignored. Leaving the dropdown relies on this, since it goes through
    // the mode button's leave path without necessarily having entered the button.
    if (m_pushedCursors == 0)
        return;
    --m_pushedCursors;
    if (m_deps.popPointingCursor)
        m_deps.popPointingCursor();
    else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

void MiniRecorderWindowModel::popAllCursors()
{
    while (m_pushedCursors > 0)
        popCursor();
}

// MARK: - Modes

MiniRecorderWindowModel::Mode MiniRecorderWindowModel::currentMode() const
{
    // Picks the active mode unless it is a summarizer, then the first mode named "Dictate", then
    // the first mode in the unsorted list. The result is null when the list is empty, so callers
    // have to test it.
    const Mode active = m_deps.activeTranscriptionMode ? m_deps.activeTranscriptionMode() : nullptr;
    if (active && active->kind() != TranscriptionModeKind::summarizer)
        return active;
    const QList<Mode> modes = m_deps.transcriptionModes ? m_deps.transcriptionModes() : QList<Mode>();
    for (const Mode& mode : modes) {
        if (mode && mode->name() == QStringLiteral("Dictate"))
            return mode;
    }
    return modes.isEmpty() ? nullptr : modes.first();
}

MiniRecorderWindowModel::Mode MiniRecorderWindowModel::displayedMode() const
{
    // A running dictation shows the mode it uses; otherwise the mode meant for the next dictation
    // is shown. A summarizer is passed over here too, which leads back to currentMode().
    if (isDictationActive())
        return currentMode();
    const Mode next = m_deps.modeForNextDictation ? m_deps.modeForNextDictation() : nullptr;
    if (!next || next->kind() == TranscriptionModeKind::summarizer)
        return currentMode();
    return next;
}

QList<MiniRecorderWindowModel::Mode> MiniRecorderWindowModel::orderedModes() const
{
    QList<Mode> modes = m_deps.transcriptionModes ? m_deps.transcriptionModes() : QList<Mode>();
    // The comparison dereferences both entries, so the supplied list must hold no null modes.
    // Being stable, the sort keeps modes that compare equal in the order they were supplied.
    std::stable_sort(modes.begin(), modes.end(), [](const Mode& a, const Mode& b) { return *a < *b; });
    return modes;
}

QString MiniRecorderWindowModel::modeIconName() const
{
    return trimmedIcon(displayedMode());
}

QString MiniRecorderWindowModel::modeSymbolSource() const
{
    const QString name = modeIconName();
    // An icon name that does not resolve gives an empty source, which a view can test for.
    return SymbolIcons::resolves(name) ? SymbolImageProvider::source(name, Qt::white) : QString();
}

// Moves the displayed mode to the top and leaves the others in sorted order: A, B, C with B
// displayed becomes B, A, C. If the displayed mode is not in the list, the order stays as sorted.
QList<MiniRecorderWindowModel::Mode> MiniRecorderWindowModel::dropdownRowModes() const
{
    const QList<Mode> sorted = orderedModes();
    const Mode current = displayedMode();
    if (!current)
        return sorted;
    QList<Mode> first;
    QList<Mode> rest;
    // Compared by id and not by pointer, since two objects may stand for the same mode.
    for (const Mode& mode : sorted)
        (mode->id() == current->id() ? first : rest).append(mode);
    return first + rest;
}

QVariantList MiniRecorderWindowModel::dropdownModes() const
{
    const Mode current = displayedMode();
    QVariantList rows;
    for (const Mode& mode : dropdownRowModes()) {
        // The id is written without braces; selectMode(const QString&) parses it back, as QUuid
        // accepts both forms.
        rows.append(QVariantMap{{QStringLiteral("id"), mode->id().toString(QUuid::WithoutBraces)},
            {QStringLiteral("name"), mode->name()}, {QStringLiteral("icon"), trimmedIcon(mode)},
            {QStringLiteral("isSelected"), current && current->id() == mode->id()}});
    }
    return rows;
}

double MiniRecorderWindowModel::dropdownHeight(qsizetype rows)
{
    // Spacing lies between rows, so three rows take three heights and two gaps. Without the test
    // for zero, an empty list would subtract one gap; as it is, only the padding at top and bottom
    // remains.
    const double rowsHeight
        = rows > 0 ? double(rows) * dropdownRowHeight() + double(rows - 1) * dropdownRowSpacing() : 0;
    return std::min(dropdownMaximumHeight, rowsHeight + 2 * dropdownPadding());
}

QRectF MiniRecorderWindowModel::dropdownContentRect() const
{
    const double width = 200;
    const double height = dropdownHeight(dropdownRowModes().size());
    MiniRecorderPanel* panel = m_deps.manager.panel();
    const std::optional<QRectF> visible
        = m_deps.panelScreenVisibleFrame ? m_deps.panelScreenVisibleFrame() : std::nullopt;
    // Stands in when no screen frame is known, so that the arithmetic below always has bounds to
    // work with.
    const QRectF v = visible.value_or(QRectF(0, 0, 1440, 900));
    // With no placed panel there is nothing to sit beside, so the list is centred; in the fallback
    // frame its left edge is at 720 - 100 = 620.
    if (!panel || panel->frame().isNull())
        return {v.center().x() - width / 2, v.center().y() - height / 2, width, height};
    const QRectF p = panel->frame();
    // With the recording content showing, the list lines up near the pill's left edge, otherwise
    // near its right edge.
    const double x0 = m_showRecordingContent ? p.left() + 6 : p.right() - width - 8;
    // Keeps 8 units from both sides of the visible frame. In a frame from 0 to 1440, a pill whose
    // left edge is at 1300 asks for 1306 while recording and gets 1440 - 200 - 8 = 1232. The right
    // limit is applied last, so it wins if the frame is too narrow for both.
    const double x = std::min(v.right() - width - 8, std::max(x0, v.left() + 8));
    // Under the pill when there is room, else above it; the desktop's y grows downwards.
    const double below = p.bottom() + 5;
    const double above = p.top() - 5 - height;
    // For example, with a frame ending at 900, a pill from 830 to 860 and a list 150 high, below
    // would end at 865 + 150 = 1015, past 892. Above starts at 830 - 5 - 150 = 675, which fits, so
    // the list goes there.
    const bool roomBelow = below + height <= v.bottom() - 8;
    const bool roomAbove = above >= v.top() + 8;
    double y = 0;
    // When neither side has room, the side with more space is taken, above on a tie, and the
    // position is clamped to the margin. The list may then overlap the pill.
    if (roomBelow || roomAbove)
        y = roomBelow ? below : above;
    else if (v.bottom() - p.bottom() <= p.top() - v.top())
        y = std::max(v.top() + 8, above);
    else
        y = std::min(below, v.bottom() - 8 - height);
    return {x, y, width, height};
}

QString MiniRecorderWindowModel::cancelShortcutDisplayName() const
{
    const std::optional<GlobalShortcut> shortcut = m_deps.settings.value(SettingsKeys::cancelDictationShortcut);
    // No shortcut set gives an empty string.
    return shortcut ? displayString(*shortcut) : QString();
}

QString MiniRecorderWindowModel::toggleShortcutDisplayName() const
{
    const std::optional<GlobalShortcut> shortcut = m_deps.settings.value(SettingsKeys::toggleRecordingShortcut);
    return shortcut ? displayString(*shortcut) : QString();
}

// MARK: - Pointer and clicks

MiniRecorderMicButtonLook MiniRecorderMicButtonLook::make(bool isMicHovering, bool showModeSelector)
{
    MiniRecorderMicButtonLook look;
    // The brighter symbol and fill need the list closed, while the border, shadow and scale in the
    // next block follow the hover alone. An open list therefore drops the first group and keeps
    // the second; without a hover the type's default values stand.
    if (isMicHovering && !showModeSelector) {
        look.symbolTopOpacity = 1.0;
        look.symbolBottomOpacity = 0.92;
        look.fillTopOpacity = 0.28;
        look.fillBottomOpacity = 0.16;
    }
    if (isMicHovering) {
        look.borderTopOpacity = 0.75;
        look.borderBottomOpacity = 0.45;
        look.borderWidth = 1.3;
        look.shadowOpacity = 0.30;
        look.shadowRadius = 4;
        look.shadowOffsetY = 2;
        look.scale = 1.02;
    }
    return look;
}

QVariantMap MiniRecorderMicButtonLook::toVariantMap() const
{
    return {{QStringLiteral("symbolTopOpacity"), symbolTopOpacity},
        {QStringLiteral("symbolBottomOpacity"), symbolBottomOpacity},
        {QStringLiteral("fillTopOpacity"), fillTopOpacity}, {QStringLiteral("fillBottomOpacity"), fillBottomOpacity},
        {QStringLiteral("borderTopOpacity"), borderTopOpacity},
        {QStringLiteral("borderBottomOpacity"), borderBottomOpacity}, {QStringLiteral("borderWidth"), borderWidth},
        {QStringLiteral("shadowOpacity"), shadowOpacity}, {QStringLiteral("shadowRadius"), shadowRadius},
        {QStringLiteral("shadowOffsetY"), shadowOffsetY}, {QStringLiteral("scale"), scale}};
}

void MiniRecorderWindowModel::micHoverChanged(bool inside)
{
    // Repeated reports of the same hover value emit nothing.
    if (m_isMicHovering == inside)
        return;
    m_isMicHovering = inside;
    emit micLookChanged();
}

void MiniRecorderWindowModel::pointerHoverChanged(bool inside)
{
    // Recorded in every window state, since the collapse checks and the cursor cleanup read it
    // later.
    m_isPointerInside = inside;
    // Only idle and hovering windows react to the pointer with a transition. In other states
    // leaving just returns the cursor, as no hover exit is going to run.
    if (windowState() == WindowState::idle || windowState() == WindowState::hovering)
        handleHover(inside);
    else if (!inside)
        popAllCursors();
    notify();
}

void MiniRecorderWindowModel::handleHover(bool inside)
{
    // Placing the pill by dragging moves it under the pointer, so enter and leave events during a
    // drag must not change its state.
    if (m_deps.manager.isPlacementDragging())
        return;
    m_hoverDelayTask.cancel();
    // Set again here because handleDropdownHover() calls this method directly, without passing
    // through pointerHoverChanged().
    m_isPointerInside = inside;
    if (inside) {
        if (windowState() == WindowState::recording || windowState() == WindowState::transcribing) {
            serviceLog().debug(QStringLiteral("🎯 Hover ignored - not allowed in current state"));
            return;
        }
        // The pointer is back, so the collapse planned after a mode selection no longer applies.
        m_gracePeriodTask.cancelAndClear();
        m_deps.manager.transition(WindowState::hovering);
        pushCursor();
        m_hoverDelayTask.start(m_deps.scheduler, 300ms, this, [this] {
            // Tested when the 300 ms are over and not at entry: by then the pointer may have left,
            // a recording begun or the mode list opened, and the tooltip would be in the way.
            if (m_isPointerInside && !isRecording() && !m_isModeIconHovering && !m_showModeSelector)
                m_deps.manager.showTooltip();
        });
        return;
    }
    m_deps.manager.hideTooltip();
    popAllCursors();
    // A press that began on the pill may still be going on, so no exit is scheduled while the left
    // button is held.
    if (leftMouseButtonDown())
        return;
    // The exit waits 500 ms, and a return within that time cancels it at the top of this method,
    // which avoids flicker at the pill's edge.
    m_hoverDelayTask.start(m_deps.scheduler, 500ms, this, [this] { completeHoverExit(); });
}

void MiniRecorderWindowModel::completeHoverExit()
{
    // Each condition that keeps the pill open is paired with its log text, and the first that
    // holds stops the exit. After a mode selection, for instance, a pointer leaving at 1000 ms is
    // checked at 1500 ms and held by the grace period; the collapse then comes from
    // collapseAfterGracePeriod() at 2500 ms.
    const struct {
        bool holds;
        const char* trace;
    } checks[] = {
        {m_deps.manager.isPlacementDragging(), "🎯 Hover off ignored - placement dragging active"},
        {leftMouseButtonDown(), "🎯 Hover off ignored - mouse button still pressed"},
        {m_gracePeriodTask.isPresent(), "🎯 Hover off ignored - grace period active"},
        {m_isStartingDictation, "🎯 Hover off ignored - dictation start in progress"},
        {m_showModeSelector, "🎯 Hover off ignored - dropdown is open"},
        {m_isKeyboardTriggered, "🎯 Hover off ignored - keyboard triggered"},
        {isDictationActive(), "🎯 Hover off ignored - dictation active"},
    };
    for (const auto& check : checks) {
        if (check.holds) {
            serviceLog().debug(QString::fromUtf8(check.trace));
            return;
        }
    }
    if (windowState() == WindowState::hovering) {
        serviceLog().debug(QStringLiteral("🎯 Mini recorder hover: false (after delay)"));
        m_deps.manager.transition(WindowState::idle);
        return;
    }
    serviceLog().debug(QStringLiteral("🎯 Hover off ignored - window already left hover state"));
}

void MiniRecorderWindowModel::tap()
{
    // A click on the pill's body must also not count while it is being dragged; the mic button
    // goes straight to handleTap() without that test.
    if (windowState() == WindowState::recording || windowState() == WindowState::transcribing
        || m_deps.manager.isPlacementDragging())
        return;
    handleTap();
}

void MiniRecorderWindowModel::micButtonTapped()
{
    handleTap();
}

void MiniRecorderWindowModel::handleTap()
{
    if (windowState() == WindowState::recording || windowState() == WindowState::transcribing) {
        serviceLog().debug(QStringLiteral("🎯 Tap ignored - not allowed in current state"));
        return;
    }
    const AudioRecorderState recorder = m_deps.recorderState ? m_deps.recorderState() : AudioRecorderState::idle;
    // The recorder is asked in addition to the window state, so that a tap cannot start a second
    // dictation over a recording or paused one.
    if (recorder == AudioRecorderState::recording || recorder == AudioRecorderState::paused)
        return;
    // Holds off the hover exit until the dictation reports a state, because the pill would
    // otherwise collapse while the start is still under way.
    m_isStartingDictation = true;
    // Read before the start call, since the window may leave the hovering state as a result of it.
    // updateRecordingContentVisibility() uses the flag up later.
    m_shouldDelayRecordingContent = windowState() == WindowState::hovering;
    // A cancelled guard does not wait on: it checks at once.
    auto giveUp = [this] {
        if (dictationState() == DictationState::idle) {
            m_isStartingDictation = false;
            notify();
        }
    };
    // Started before startDictation(), so that a state change raised within that call finds the
    // guard and clears it. If the dictation is still idle after 900 ms, the start is taken as
    // failed and the hover exit is released.
    m_dictationStartGuardTask.start(m_deps.scheduler, 900ms, this, giveUp, giveUp);
    // Looked up for the log line below; the start call does not take the mode.
    const Mode active = m_deps.activeTranscriptionMode ? m_deps.activeTranscriptionMode() : nullptr;
    const bool withDeviceOutput = active && active->recordDeviceOutput();
    if (m_deps.dictation)
        m_deps.dictation->startDictation(DictationInitiator::app);
    audioLog().info(
        QStringLiteral("Started recording from mini recorder (withDeviceOutput: %1)").arg(boolWord(withDeviceOutput)));
    m_deps.manager.hideTooltip();
    notify();
}

void MiniRecorderWindowModel::updateRecordingContentVisibility(DictationState state)
{
    if (state == DictationState::recording || state == DictationState::paused) {
        // Switching between recording and paused leaves content that is already visible alone.
        if (m_showRecordingContent)
            return;
        m_recordingContentTask.cancel();
        // Reading the flag also resets it, so one tap delays the content once. A dictation started
        // from a hovering pill shows its content after 120 ms, and one started otherwise shows it
        // at once.
        if (std::exchange(m_shouldDelayRecordingContent, false)) {
            auto showIfStillRecording = [this] {
                const DictationState now = dictationState();
                if (now == DictationState::recording || now == DictationState::paused) {
                    m_showRecordingContent = true;
                    notify();
                }
            };
            m_recordingContentTask.start(m_deps.scheduler, 120ms, this, showIfStillRecording, showIfStillRecording);
        } else {
            // No notification is needed here, because handleDictationStateChange() sends one after
            // this method returns; the delayed path above has to send its own.
            m_showRecordingContent = true;
        }
        return;
    }
    m_recordingContentTask.cancelAndClear();
    m_showRecordingContent = false;
    m_shouldDelayRecordingContent = false;
}

void MiniRecorderWindowModel::handleDictationStateChange(DictationState state)
{
    // Runs first, so that the content flag, on which hosting the mode list depends, is settled
    // before anything is notified.
    updateRecordingContentVisibility(state);
    switch (state) {
    case DictationState::recording:
    case DictationState::paused:
    case DictationState::transcribing:
    case DictationState::postProcessing:
        m_isStartingDictation = false;
        // Cleared, so a cancel's immediate check has nothing to do.
        m_dictationStartGuardTask.clear();
        break;
    case DictationState::idle:
    case DictationState::error:
        // The end of a dictation, by success or error, drops every pending hover, grace and
        // keyboard task, since one firing later would act on a session that is over.
        m_hoverDelayTask.cancelAndClear();
        m_modeHoverDelayTask.cancelAndClear();
        m_gracePeriodTask.cancelAndClear();
        m_keyboardTimeoutTask.cancelAndClear();
        m_deps.manager.hideTooltip();
        m_isKeyboardTriggered = false;
        m_selectedModeIndex = 0;
        m_showModeSelector = false;
        m_isModeIconHovering = false;
        // With the pointer still on the pill its hand stays, and goes when the pointer leaves.
        if (!m_isPointerInside)
            popAllCursors();
        break;
    }
    notify();
}

// MARK: - Transport

void MiniRecorderWindowModel::handleCancel()
{
    // The question is answered by now, so it is taken down before the dictation is told to cancel.
    m_deps.manager.hideCancelConfirmation();
    if (m_deps.dictation)
        m_deps.dictation->cancelDictation(DictationInitiator::app);
    audioLog().info(QStringLiteral("Cancelled recording from mini recorder"));
}

void MiniRecorderWindowModel::togglePauseResume()
{
    // Through the orchestrator, never the recorder: a pause there also holds the live streaming.
    const AudioRecorderState recorder = m_deps.recorderState ? m_deps.recorderState() : AudioRecorderState::idle;
    if (!m_deps.dictation)
        return;
    // In any other recorder state, such as idle, the call does nothing.
    if (recorder == AudioRecorderState::recording) {
        m_deps.dictation->pauseDictation();
        audioLog().info(QStringLiteral("Paused recording from mini recorder"));
    } else if (recorder == AudioRecorderState::paused) {
        m_deps.dictation->resumeDictation();
        audioLog().info(QStringLiteral("Resumed recording from mini recorder"));
    }
}

void MiniRecorderWindowModel::handleStop()
{
    if (!m_deps.dictation)
        return;
    const AudioRecorderState recorder = m_deps.recorderState ? m_deps.recorderState() : AudioRecorderState::idle;
    if (recorder == AudioRecorderState::recording || recorder == AudioRecorderState::paused) {
        QCoro::Task<void> stopping = m_deps.dictation->stopDictation(DictationInitiator::app);
        // Logged when the asynchronous stop has finished; this method returns without waiting for
        // it.
        stopping.then([] { audioLog().info(QStringLiteral("Stopped recording from mini recorder")); });
        return;
    }
    // Nothing records: a start still under way ends as a cancel, through the orchestrator.
    m_deps.dictation->cancelDictation(DictationInitiator::app);
    audioLog().info(QStringLiteral("Stopped recording from mini recorder (no recording to save)"));
}

// MARK: - The mode selector

void MiniRecorderWindowModel::toggleModeSelector()
{
    // The same hosting condition as in isSelectorHost(): a pill that cannot carry the list closes
    // it instead of toggling.
    if ((windowState() != WindowState::hovering && !m_showRecordingContent) || isTranscribing()) {
        closeModeSelector();
        return;
    }
    serviceLog().info(QStringLiteral("🎯 Mode selector button clicked from hover, current state: %1")
                          .arg(boolWord(m_showModeSelector)));
    m_deps.manager.hideTooltip();
    // Outdates the hover tasks already waiting, which remember the count they were started with.
    // If the pointer enters at count 0 and clicks after 100 ms, the list opens and the count
    // becomes 1; the task at 350 ms then sets the highlight but leaves the list as the click left
    // it.
    ++m_modeSelectorClicks;
    m_showModeSelector = !m_showModeSelector;
    serviceLog().info(QStringLiteral("🎯 Mode selector toggled to: %1").arg(boolWord(m_showModeSelector)));
    notify();
}

void MiniRecorderWindowModel::handleModeIconHover(bool inside)
{
    if ((windowState() != WindowState::hovering && !m_showRecordingContent) || isTranscribing()) {
        closeModeSelector();
        return;
    }
    // Entering and leaving replace each other's pending task, so crossing the button quickly
    // neither opens nor closes the list.
    m_modeHoverDelayTask.cancel();
    if (inside) {
        pushCursor();
        m_deps.manager.hideTooltip();
        if (m_isKeyboardTriggered) {
            serviceLog().debug(
                QStringLiteral("🎯 Mouse hover detected while keyboard active - transitioning to mouse mode"));
            // The mouse takes over, so the ten-second keyboard timeout must not close a list the
            // pointer is using.
            m_keyboardTimeoutTask.cancelAndClear();
            m_isKeyboardTriggered = false;
        }
        // The highlight comes either way; the list opens unless a click on the button has since said otherwise
        // (the pointer came back to close the list it had opened).
        m_modeHoverDelayTask.start(m_deps.scheduler, 350ms, this, [this, clicks = m_modeSelectorClicks] {
            m_isModeIconHovering = true;
            if (clicks == m_modeSelectorClicks)
                m_showModeSelector = true;
            notify();
        });
    } else {
        popCursor();
        // The 400 ms give the pointer time to travel from the button to the list, where
        // handleDropdownHover() cancels this task.
        m_modeHoverDelayTask.start(m_deps.scheduler, 400ms, this, [this, clicks = m_modeSelectorClicks] {
            m_isModeIconHovering = false;
            if (clicks == m_modeSelectorClicks)
                m_showModeSelector = false;
            notify();
        });
    }
    notify();
}

void MiniRecorderWindowModel::closeModeSelector()
{
    // Cancelled first, as a pending hover task could otherwise open the list again after it was
    // closed.
    m_modeHoverDelayTask.cancel();
    m_keyboardTimeoutTask.cancelAndClear();
    m_isKeyboardTriggered = false;
    m_showModeSelector = false;
    m_isModeIconHovering = false;
    notify();
}

void MiniRecorderWindowModel::selectMode(const QString& id)
{
    // Text that is not a valid UUID parses to the null id, and an id that matches no mode is
    // ignored without a message.
    const QUuid uuid(id);
    for (const Mode& mode : orderedModes()) {
        if (mode->id() == uuid) {
            selectMode(mode);
            return;
        }
    }
}

void MiniRecorderWindowModel::selectMode(const Mode& mode)
{
    if (!mode)
        return;
    serviceLog().info(QStringLiteral("🎯 Mode selector: User selected mode '%1'").arg(mode->name()));
    if (m_deps.selectTranscriptionMode)
        m_deps.selectTranscriptionMode(mode);
    // The flags are reset before the pending hover task is cancelled, and that task must not
    // survive, or it could reopen the list just used.
    m_showModeSelector = false;
    m_isModeIconHovering = false;
    m_modeHoverDelayTask.cancel();
    if (m_isKeyboardTriggered) {
        m_keyboardTimeoutTask.cancelAndClear();
        m_isKeyboardTriggered = false;
        serviceLog().debug(QStringLiteral("🎯 Reset keyboard state after mode selection"));
    }
    // Keeps the pill open for 2.5 seconds after a choice, so that the new mode can be seen.
    // Starting another dictation or returning the pointer makes the final check fail or cancels
    // the wait.
    m_gracePeriodTask.start(
        m_deps.scheduler, 2500ms, this, [this] { collapseAfterGracePeriod(); },
        [] { serviceLog().debug(QStringLiteral("🎯 Grace period cancelled - user still interacting")); });
    serviceLog().info(QStringLiteral("🎯 Transcription mode changed to: %1").arg(mode->name()));
    notify();
}

bool MiniRecorderWindowModel::collapseCheckPasses() const
{
    // Shared by both delayed collapses and evaluated when they come due, so anything that happened
    // during the wait counts.
    if (!m_showModeSelector && !isRecording() && !isTranscribing() && !m_isPointerInside)
        return true;
    serviceLog().debug(QStringLiteral("🎯 Not collapsing - pointerInside: %1, showModeSelector: %2, isRecording: %3, "
                                      "isTranscribing: %4")
                           .arg(boolWord(m_isPointerInside), boolWord(m_showModeSelector), boolWord(isRecording()),
                               boolWord(isTranscribing())));
    return false;
}

void MiniRecorderWindowModel::collapseAfterGracePeriod()
{
    serviceLog().debug(QStringLiteral("🎯 Grace period expired after mode selection"));
    if (collapseCheckPasses()) {
        serviceLog().debug(QStringLiteral("🎯 Collapsing window to idle after grace period"));
        m_deps.manager.transition(WindowState::idle);
    }
}

void MiniRecorderWindowModel::collapseAfterKeyboardReset()
{
    if (collapseCheckPasses()) {
        serviceLog().debug(QStringLiteral("🎯 Collapsing window after keyboard reset"));
        m_deps.manager.transition(WindowState::idle);
    }
}

void MiniRecorderWindowModel::handleDropdownHover(bool inside)
{
    if (inside) {
        // The pointer reached the list, so the three tasks that would close the list or collapse
        // the pill are stopped.
        m_modeHoverDelayTask.cancel();
        m_hoverDelayTask.cancel();
        m_gracePeriodTask.cancel();
        serviceLog().debug(
            QStringLiteral("🎯 Dropdown hover: keeping window in hover state and cancelling grace period"));
        return;
    }
    serviceLog().debug(QStringLiteral("🎯 Dropdown hover ended: triggering mode hover false"));
    // Both leave paths are started together, and their delays matter: the list closes after 400 ms
    // and the pill's exit check runs after 500 ms. In the opposite order the check would find the
    // list open and leave the pill hovering.
    handleModeIconHover(false);
    handleHover(false);
}

void MiniRecorderWindowModel::showKeyboardModeSelector()
{
    serviceLog().info(QStringLiteral("🎯 Keyboard mode selector triggered"));
    if (windowState() == WindowState::recording || windowState() == WindowState::transcribing) {
        serviceLog().info(QStringLiteral("🎯 Ignoring keyboard mode selector - window in recording/transcribing state"));
        return;
    }
    m_hoverDelayTask.cancel();
    m_modeHoverDelayTask.cancel();
    m_gracePeriodTask.cancel();
    // Set before the transition, because the pointer is usually elsewhere and this flag is what
    // keeps completeHoverExit() from collapsing the pill.
    m_isKeyboardTriggered = true;
    if (windowState() == WindowState::idle) {
        serviceLog().info(QStringLiteral("🎯 Transitioning from idle to hovering for keyboard mode selector"));
        m_deps.manager.transition(WindowState::hovering);
    }
    m_deps.manager.hideTooltip();
    const Mode shown = displayedMode();
    const QList<Mode> modes = orderedModes();
    // The selection starts on the displayed mode, counted in orderedModes(), the same list
    // handleKeyDown() indexes. It stays 0 if there is no displayed mode or it is not in the list.
    m_selectedModeIndex = 0;
    for (int index = 0; shown && index < modes.size(); ++index) {
        if (modes[index]->id() == shown->id()) {
            m_selectedModeIndex = index;
            break;
        }
    }
    m_showModeSelector = true;
    m_isModeIconHovering = true;
    // Nothing else ends a list opened by keyboard and then left alone, so it closes itself after
    // ten seconds.
    m_keyboardTimeoutTask.start(m_deps.scheduler, 10s, this, [this] {
        serviceLog().debug(QStringLiteral("🎯 Keyboard mode selector timeout - resetting state"));
        resetKeyboardState();
    });
    serviceLog().info(QStringLiteral("🎯 Keyboard mode selector shown"));
    notify();
}

bool MiniRecorderWindowModel::handleKeyDown(int key)
{
    const QList<Mode> modes = orderedModes();
    // False hands the key on to others. The test for an empty list also keeps the upper limit for
    // the down key from becoming -1.
    if (!m_isKeyboardTriggered || !m_showModeSelector || modes.isEmpty())
        return false;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The list is read afresh for each key and may have shrunk since the index was set; Return
        // is then consumed without selecting anything.
        if (m_selectedModeIndex < modes.size()) {
            serviceLog().info(QStringLiteral("🎯 Keyboard selection: %1").arg(modes[m_selectedModeIndex]->name()));
            selectMode(modes[m_selectedModeIndex]);
            // selectMode() has already closed the list and started the grace period. This call
            // adds the collapse check after 250 ms, so with the pointer outside the pill collapses
            // then and does not wait for the full 2.5 seconds.
            resetKeyboardState();
        }
        return true;
    case Qt::Key_Up:
        m_selectedModeIndex = std::max(m_selectedModeIndex - 1, 0);
        notify();
        return true;
    case Qt::Key_Down:
        // Movement stops at the ends and does not wrap: with three modes, down from index 2 stays
        // at 2.
        m_selectedModeIndex = std::min(m_selectedModeIndex + 1, int(modes.size()) - 1);
        notify();
        return true;
    case Qt::Key_Escape:
        serviceLog().debug(QStringLiteral("🎯 Escape key pressed in dropdown"));
        resetKeyboardState();
        return true;
    default:
        return false;
    }
}

void MiniRecorderWindowModel::resetKeyboardState()
{
    serviceLog().debug(QStringLiteral("🎯 Resetting keyboard state"));
    m_isKeyboardTriggered = false;
    m_selectedModeIndex = 0;
    m_keyboardTimeoutTask.cancelAndClear();
    if (m_showModeSelector) {
        m_showModeSelector = false;
        m_isModeIconHovering = false;
    }
    // No handle is kept, so this check cannot be cancelled from here; collapseCheckPasses()
    // decides when it runs whether the pill is still in use.
    m_deps.scheduler.after(250ms, this, [this] { collapseAfterKeyboardReset(); });
    notify();
}

} // namespace orvix
