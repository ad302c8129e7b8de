#pragma once

#include "logging/AppLogger.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class DelayScheduler;
class DictationCommands;
class GlobalInputEvents;
class Settings;

// One extra mouse button as a dictation trigger from any application: a tap toggles, a press held for
// half a second records until the release. The button is the setting "mouseRecordingButtonNumber" in the
// numbering 2 (middle), 3, 4 … (side buttons); the left and right buttons can never be it. Main thread.
class MiddleClickManager : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds holdDelay{500};

    MiddleClickManager(
        Settings& settings, GlobalInputEvents& input, DelayScheduler& scheduler, QObject* parent = nullptr);
    ~MiddleClickManager() override;

    // "Scroll Wheel Click" for 2, else "Mouse Button n+1".
    static QString displayName(int buttonNumber);

    void setDictationCommands(DictationCommands* commands);
    std::optional<int> mouseButtonNumber() const { return m_buttonNumber; }
    bool isMonitoring() const { return m_monitoring; }
    void registerMonitors();
    void unregisterMonitors();
    // A settings recorder captures a mouse button: presses are ignored meanwhile.
    void setRecordingActive(bool active);
    bool isRecordingActive() const { return m_isRecordingActive; }
    // A press is waiting to become a hold.
    bool isHoldPending() const { return m_holdTask != nullptr; }
    // Where a press's length is read from (a monotonic clock unless a test gives its own).
    void setClock(std::function<std::chrono::milliseconds()> now) { m_now = std::move(now); }

private:
    void applyButtonNumber(std::optional<qint64> value);
    void onMouseButton(int number, bool down);
    void handleMouseDown();
    void handleMouseUp();
    void beginHoldRecording();
    QCoro::Task<void> endHoldRecording();
    QCoro::Task<void> toggleRecording();
    QString savedFileName() const;
    std::chrono::milliseconds currentTime() const;

    Settings& m_settings;
    GlobalInputEvents& m_input;
    DelayScheduler& m_scheduler;
    Logger m_log{QStringLiteral("MiddleClick")};
    QPointer<DictationCommands> m_dictation;
    std::unique_ptr<QObject> m_holdTask;
    bool m_didStartHoldRecording = false;
    std::chrono::milliseconds m_pressedAt{0};
    QElapsedTimer m_clock;
    std::function<std::chrono::milliseconds()> m_now;
    std::optional<int> m_buttonNumber;
    bool m_monitoring = false;
    bool m_isRecordingActive = false;
};

} // namespace orvix
