#pragma once

#include "capture/AudioRecorder.h"
#include "dictation/DelayScheduler.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace orvix {

// The elapsed recording time a recorder view shows while it is on screen, as minutes and seconds. It reads the
// recorder's duration once a second; outside recording and pause the shown value stands still, and the
// duration counts no paused time, so a paused recording's time does not move either. A view shown again reads
// the recorder at once, so the time survives the view being hidden during one recording. Main thread only.
class RecorderElapsedTime : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the recorder views' models own it")
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY changed)
public:
    struct Dependencies {
        // Its ticks; Qt timers when absent.
        DelayScheduler* scheduler = nullptr;
        // The seconds recorded so far, without pauses.
        std::function<double()> currentRecordingDuration = {};
        std::function<AudioRecorderState()> recorderState = {};
    };

    static constexpr std::chrono::milliseconds tickInterval{1000};

    explicit RecorderElapsedTime(Dependencies dependencies, QObject* parent = nullptr);
    ~RecorderElapsedTime() override;

    // Whole minutes and seconds, "%02d:%02d"; the minutes are not wrapped at an hour, and anything but a
    // finite, non-negative duration reads as no time at all.
    static QString format(double seconds);

    // The view came on screen: a fresh timer, starting from the recorder's whole seconds.
    Q_INVOKABLE void appeared();
    // The view left the screen: no timer, back to zero.
    Q_INVOKABLE void disappeared();

    QString text() const { return format(m_recordingDuration); }
    double recordingDuration() const { return m_recordingDuration; }
    bool isRunning() const { return m_isRunning; }

signals:
    void changed();

private:
    double wholeRecordedSeconds() const;
    void scheduleTick();
    void tick(quint64 generation);

    Dependencies m_deps;
    std::unique_ptr<TimerDelayScheduler> m_ownScheduler;
    double m_recordingDuration = 0;
    bool m_isRunning = false;
    // Tells the running timer's ticks from those of a timer stopped since.
    quint64 m_generation = 0;
};

} // namespace orvix
