/*
 * Polls the recorder between appeared() and disappeared() and emits changed() when the whole
 * second moves on. Each tick schedules the next; m_generation, raised at both ends, retires ticks
 * left from an earlier showing.
 */
#include "recorder/RecorderElapsedTime.h"

#include "shell/LogCategories.h"

#include <QLatin1Char>

#include <cmath>

namespace orvix {

RecorderElapsedTime::RecorderElapsedTime(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // With no scheduler passed in, the object owns one, so scheduleTick() can use the pointer
    // unchecked.
    if (!m_deps.scheduler) {
        m_ownScheduler = std::make_unique<TimerDelayScheduler>();
        m_deps.scheduler = m_ownScheduler.get();
    }
}

RecorderElapsedTime::~RecorderElapsedTime() = default;

QString RecorderElapsedTime::format(double seconds)
{
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(std::floor(seconds)) : 0;
    // Two digits are a minimum: 3725.9 seconds gives 62:05, and 6000 gives 100:00.
    return QStringLiteral("%1:%2").arg(whole / 60, 2, 10, QLatin1Char('0')).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

double RecorderElapsedTime::wholeRecordedSeconds() const
{
    const double seconds = m_deps.currentRecordingDuration ? m_deps.currentRecordingDuration() : 0;
    return std::isfinite(seconds) && seconds > 0 ? std::floor(seconds) : 0;
}

void RecorderElapsedTime::appeared()
{
    serviceLog().info(QStringLiteral("🎯 Duration view appeared, starting duration timer"));
    // A repeated call also retires the previous chain of ticks, so two never run side by side.
    ++m_generation;
    m_isRunning = true;
    // The reset and the recorder's value land in one step: a view shown again never flashes 00:00.
    m_recordingDuration = wholeRecordedSeconds();
    scheduleTick();
    emit changed();
}

void RecorderElapsedTime::disappeared()
{
    if (!m_isRunning)
        return;
    serviceLog().info(QStringLiteral("🎯 Duration view disappeared, stopping duration timer"));
    ++m_generation;
    m_isRunning = false;
    m_recordingDuration = 0;
    emit changed();
}

void RecorderElapsedTime::scheduleTick()
{
    const quint64 generation = m_generation;
    m_deps.scheduler->after(tickInterval, this, [this, generation] { tick(generation); });
}

void RecorderElapsedTime::tick(quint64 generation)
{
    // Returning before scheduleTick() is what ends a retired chain.
    if (generation != m_generation)
        return;
    // Rearmed before the state check, so an idle recorder keeps the last value and polling goes
    // on.
    scheduleTick();
    const AudioRecorderState state = m_deps.recorderState ? m_deps.recorderState() : AudioRecorderState::idle;
    if (state != AudioRecorderState::recording && state != AudioRecorderState::paused)
        return;
    const double seconds = wholeRecordedSeconds();
    // Both values are floored, so exact comparison works: 12.2 and 12.9 both give 12 and emit
    // nothing.
    if (seconds == m_recordingDuration)
        return;
    m_recordingDuration = seconds;
    emit changed();
}

} // namespace orvix
