#include "shortcuts/MiddleClickManager.h"

#include "GlobalInputEvents.h"
#include "dictation/DelayScheduler.h"
#include "permissions/PastePreflight.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "shell/DictationCommands.h"

namespace orvix {

namespace {

// The left and right buttons (0 and 1) are never a shortcut.
std::optional<int> sanitizedButton(std::optional<qint64> value)
{
    if (!value || *value == 0 || *value == 1)
        return std::nullopt;
    return int(*value);
}

} // namespace

MiddleClickManager::MiddleClickManager(
    Settings& settings, GlobalInputEvents& input, DelayScheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_input(input)
    , m_scheduler(scheduler)
{
    m_clock.start();
    applyMouseShortcutFirstRunDefault(m_settings);
    const auto stored = m_settings.value(SettingsKeys::mouseRecordingButtonNumber);
    m_buttonNumber = sanitizedButton(stored);
    if (stored && !m_buttonNumber)
        m_settings.setValue(SettingsKeys::mouseRecordingButtonNumber, std::optional<qint64>());
    connect(&m_input, &GlobalInputEvents::mouseButton, this, &MiddleClickManager::onMouseButton);
    m_settings.observe(
        SettingsKeys::mouseRecordingButtonNumber, this,
        [this](const std::optional<qint64>& value, const auto&) { applyButtonNumber(value); }, true);
    m_log.info(QStringLiteral("🖱️ Mouse shortcut manager initialized"));
}

MiddleClickManager::~MiddleClickManager() = default;

void MiddleClickManager::setDictationCommands(DictationCommands* commands)
{
    m_dictation = commands;
}

QString MiddleClickManager::displayName(int buttonNumber)
{
    if (buttonNumber == 2)
        return QStringLiteral("Scroll Wheel Click");
    return QStringLiteral("Mouse Button %1").arg(buttonNumber + 1);
}

void MiddleClickManager::applyButtonNumber(std::optional<qint64> value)
{
    m_buttonNumber = sanitizedButton(value);
    if (!m_buttonNumber) {
        if (value)
            m_settings.setValue(SettingsKeys::mouseRecordingButtonNumber, std::optional<qint64>());
        m_log.info(QStringLiteral("🖱️ Mouse shortcut cleared"));
    } else {
        m_log.info(QStringLiteral("🖱️ Mouse shortcut button set to %1").arg(displayName(*m_buttonNumber)));
    }
    if (m_buttonNumber)
        registerMonitors();
    else
        unregisterMonitors();
}

void MiddleClickManager::registerMonitors()
{
    if (!m_buttonNumber) {
        m_log.info(QStringLiteral("🌍 Mouse shortcut disabled; no button assigned"));
        return;
    }
    unregisterMonitors();
    m_input.start();
    m_monitoring = true;
    m_log.info(QStringLiteral("🌍 Global mouse shortcut monitors registered for %1").arg(displayName(*m_buttonNumber)));
}

void MiddleClickManager::unregisterMonitors()
{
    // The input layer is shared with the keyboard shortcuts: only this manager's interest ends.
    m_monitoring = false;
    m_holdTask.reset();
    m_didStartHoldRecording = false;
    m_log.info(QStringLiteral("🌍 Global mouse shortcut monitors unregistered"));
}

void MiddleClickManager::setRecordingActive(bool active)
{
    if (active == m_isRecordingActive)
        return;
    m_isRecordingActive = active;
    if (active) {
        m_holdTask.reset();
        m_didStartHoldRecording = false;
    }
}

void MiddleClickManager::onMouseButton(int number, bool down)
{
    if (!m_monitoring || !m_buttonNumber || number != *m_buttonNumber)
        return;
    if (down)
        handleMouseDown();
    else
        handleMouseUp();
}

void MiddleClickManager::handleMouseDown()
{
    if (m_isRecordingActive) {
        m_log.debug(QStringLiteral("🖱️ Mouse shortcut ignored during recorder capture"));
        return;
    }
    m_log.debug(QStringLiteral("🖱️ Mouse down"));
    m_didStartHoldRecording = false;
    m_pressedAt = currentTime();
    m_holdTask = std::make_unique<QObject>();
    m_scheduler.after(holdDelay, m_holdTask.get(), [this] {
        m_holdTask.reset();
        m_didStartHoldRecording = true;
        beginHoldRecording();
    });
}

void MiddleClickManager::handleMouseUp()
{
    if (m_isRecordingActive) {
        m_log.debug(QStringLiteral("🖱️ Mouse shortcut ignored during recorder capture"));
        return;
    }
    m_log.debug(QStringLiteral("🖱️ Mouse up"));
    // A press held for the hold delay whose timer has not run (a release that came while the main thread was busy
    // is handled before a timer that fell due meanwhile) was a hold that never began: taken for a tap it would
    // start a recording that nothing stops.
    const bool holdNeverBegan = m_holdTask && currentTime() - m_pressedAt >= holdDelay;
    m_holdTask.reset();
    const bool wasHolding = m_didStartHoldRecording;
    m_didStartHoldRecording = false;
    if (holdNeverBegan) {
        // What the hold would have done had its timer run on time: a recording under way is ended by the release
        // (the hold could not start another); from rest nothing is recorded.
        if (m_dictation && m_dictation->state() == DictationState::recording) {
            endHoldRecording();
            return;
        }
        m_log.info(QStringLiteral("⚠️ Mouse hold ended before it could begin: nothing recorded"));
        return;
    }
    if (wasHolding)
        endHoldRecording();
    else
        toggleRecording();
}

void MiddleClickManager::beginHoldRecording()
{
    m_log.info(QStringLiteral("🖱️ Mouse hold began -> start recording"));
    const DictationState state = m_dictation ? m_dictation->state() : DictationState(DictationState::idle);
    if (m_dictation && (state == DictationState::idle || state == DictationState::error))
        m_dictation->startDictation(DictationInitiator::app);
    else
        m_log.info(QStringLiteral("⚠️ Cannot start hold-to-record - not idle or error"));
}

std::chrono::milliseconds MiddleClickManager::currentTime() const
{
    return m_now ? m_now() : std::chrono::milliseconds(m_clock.elapsed());
}

QString MiddleClickManager::savedFileName() const
{
    if (m_dictation) {
        if (auto name = m_dictation->currentRecordingFilename())
            return *name;
    }
    return QStringLiteral("File not saved");
}

QCoro::Task<void> MiddleClickManager::endHoldRecording()
{
    m_log.info(QStringLiteral("🖱️ Mouse hold ended -> stop recording"));
    QPointer<MiddleClickManager> self = this;
    QPointer<DictationCommands> dictation = m_dictation;
    if (!dictation || dictation->state() != DictationState::recording) {
        m_log.info(QStringLiteral("⚠️ Cannot end hold-to-record - not recording"));
        co_return;
    }
    QCoro::Task<void> stopping = dictation->stopDictation(DictationInitiator::app);
    co_await std::move(stopping);
    if (self)
        m_log.info(QStringLiteral("💾 Hold-to-record ended: %1").arg(savedFileName()));
}

QCoro::Task<void> MiddleClickManager::toggleRecording()
{
    m_log.info(QStringLiteral("🖱️ Mouse tap -> toggle recording"));
    QPointer<MiddleClickManager> self = this;
    QPointer<DictationCommands> dictation = m_dictation;
    if (!dictation)
        co_return;
    const DictationState state = dictation->state();
    if (state == DictationState::recording) {
        m_log.info(QStringLiteral("⏹️ Stopping recording via mouse tap"));
        QCoro::Task<void> stopping = dictation->stopDictation(DictationInitiator::app);
        co_await std::move(stopping);
        if (self)
            m_log.info(QStringLiteral("💾 Recording stopped: %1").arg(savedFileName()));
    } else if (state == DictationState::idle || state == DictationState::error) {
        m_log.info(QStringLiteral("🔴 Starting recording via mouse tap"));
        dictation->startDictation(DictationInitiator::app);
    } else {
        m_log.info(QStringLiteral("⚠️ Toggle ignored - state: %1").arg(state.rawValue()));
    }
}

} // namespace orvix
