/*
 * Runs one mouse-button recording from start to the release of the captured button. Starting
 * suspends the mouse-shortcut manager and subscribes to global button events; a captured press
 * ends the recording but leaves both in place until that same button comes up, and endSuspension
 * then undoes them. So m_isRecording and the suspension are separate states, and the second can
 * outlast the first while m_releasePending is set.
 */
#include "settings/MouseShortcutRecorder.h"

#include "GlobalInputEvents.h"
#include "notifications/ToastManager.h"

namespace orvix {

namespace {

bool isDisallowedMouseShortcutButton(int number)
{
    // The left and right buttons in the recorder's numbering; the session never reports them as extra
    // buttons, but a number of either is never stored.
    return number == 0 || number == 1;
}

} // namespace

MouseShortcutRecorder::MouseShortcutRecorder(QObject* parent) : QObject(parent) { }

MouseShortcutRecorder::~MouseShortcutRecorder()
{
    endSuspension();
}

void MouseShortcutRecorder::setRecording(ShortcutRecording* recording)
{
    if (recording == m_recording)
        return;
    // A running recording is stopped while m_recording still names the old object, so the manager
    // that gets resumed is the one that was suspended.
    setIsRecording(false);
    m_recording = recording;
    emit recordingChanged();
}

QVariant MouseShortcutRecorder::buttonNumberValue() const
{
    return m_buttonNumber ? QVariant(*m_buttonNumber) : QVariant::fromValue(nullptr);
}

void MouseShortcutRecorder::setButtonNumberValue(const QVariant& value)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    // Null and values that toInt cannot convert both mean no button.
    const std::optional<int> next = value.isNull() || !ok ? std::nullopt : std::optional(number);
    if (next == m_buttonNumber)
        return;
    m_buttonNumber = next;
    emit buttonNumberChanged();
    emit labelTextChanged();
}

void MouseShortcutRecorder::setIsEnabled(bool enabled)
{
    if (enabled == m_isEnabled)
        return;
    m_isEnabled = enabled;
    if (!enabled) {
        setIsRecording(false);
        // setIsRecording(false) returns early if the recording is already over, so this also ends
        // a suspension that still waits for a release.
        endSuspension();
    }
    emit isEnabledChanged();
}

void MouseShortcutRecorder::setIsRecording(bool recording)
{
    // Only a start needs an enabled control and a recording object; a stop goes through without
    // them.
    if (recording == m_isRecording || (recording && (!m_isEnabled || !m_recording)))
        return;
    if (recording && !m_recording->input().isAvailable()) {
        m_recording->toasts().show(ToastType::error, tr("Shortcut recording is not available in this session."), 2.0);
        return;
    }
    m_isRecording = recording;
    if (recording)
        startRecording();
    else
        stopRecording();
    emit isRecordingChanged();
    emit labelTextChanged();
}

void MouseShortcutRecorder::clear()
{
    if (!m_isRecording)
        emit cleared();
}

QString MouseShortcutRecorder::labelText() const
{
    if (m_isRecording)
        return tr("Click a mouse button");
    if (!m_buttonNumber)
        return tr("Record");
    return MiddleClickManager::displayName(*m_buttonNumber);
}

void MouseShortcutRecorder::startRecording()
{
    m_log.info(QStringLiteral("🖱️ Start recording mouse shortcut"));
    if (MiddleClickManager* manager = m_recording->mouseShortcutManager())
        manager->setRecordingActive(true);
    GlobalInputEvents& input = m_recording->input();
    // The previous recording may still be waiting for its release; dropping that connection keeps
    // a press from being handled twice.
    disconnect(m_buttons);
    m_releasePending.reset();
    m_buttons = connect(&input, &GlobalInputEvents::mouseButton, this, [this](int number, bool down) {
        if (down)
            handleMouseButton(number);
        else if (m_releasePending == number)
            endSuspension();
    });
    input.start();
}

void MouseShortcutRecorder::stopRecording()
{
    m_log.info(QStringLiteral("🖱️ Stop recording mouse shortcut"));
    // The trigger stays quiet until the recorded button comes up: its release would otherwise toggle a dictation.
    if (!m_releasePending)
        endSuspension();
}

void MouseShortcutRecorder::endSuspension()
{
    m_releasePending.reset();
    disconnect(m_buttons);
    if (!m_recording)
        return;
    if (MiddleClickManager* manager = m_recording->mouseShortcutManager(); manager && manager->isRecordingActive())
        manager->setRecordingActive(false);
}

void MouseShortcutRecorder::handleMouseButton(int number)
{
    if (!m_isRecording)
        return;
    if (isDisallowedMouseShortcutButton(number)) {
        m_log.info(QStringLiteral("🖱️ Ignoring left/right click for mouse shortcut assignment"));
        return;
    }
    m_log.debug(QStringLiteral("🖱️ Recorder captured buttonNumber=%1").arg(number));
    // Must be set before setIsRecording(false), because stopRecording lifts the suspension at once
    // when no release is pending. For button 3, the press sets 3 here and the later release of 3
    // calls endSuspension.
    m_releasePending = number;
    setIsRecording(false);
    emit recorded(number);
}

} // namespace orvix
