#include "windows/FramePacing.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>

#include <atomic>
#include <cmath>
#include <thread>

namespace orvix {

using namespace std::chrono;

FrameSchedule::Clock::duration FrameSchedule::waitAfterSwap(Clock::time_point now, Clock::duration refreshInterval)
{
    if (m_due && now + refreshInterval / 8 < *m_due) {
        const Clock::duration wait = *m_due - now;
        // The next is due a refresh after this one's due time, not after the wait's end, so that the frames keep
        // the display's cadence however late the thread wakes.
        *m_due += refreshInterval;
        return wait;
    }
    // The first frame, one after a pause, or one the display paced: the count starts again from it.
    m_due = now + refreshInterval;
    return Clock::duration::zero();
}

FrameSchedule::Clock::duration FrameSchedule::refreshInterval(double refreshRate)
{
    const double rate = std::isfinite(refreshRate) && refreshRate >= 20 && refreshRate <= 1000 ? refreshRate : 60;
    return duration_cast<Clock::duration>(duration<double>(1.0 / rate));
}

namespace {

// One window's pacer, the window's child. The schedule is the swapping thread's alone; the interval is written on
// the main thread as the window's screen changes.
class FramePacer final : public QObject {
public:
    explicit FramePacer(QQuickWindow* window) : QObject(window)
    {
        setObjectName(QStringLiteral("orvixFramePacer"));
        follow(window->screen());
        connect(window, &QWindow::screenChanged, this, &FramePacer::follow);
        // Direct: on the thread that swapped, which a wait there holds as a display's swap would.
        connect(
            window, &QQuickWindow::frameSwapped, this,
            [this] {
                const FrameSchedule::Clock::duration wait = m_schedule.waitAfterSwap(
                    FrameSchedule::Clock::now(), FrameSchedule::Clock::duration(m_interval.load()));
                if (wait > FrameSchedule::Clock::duration::zero())
                    std::this_thread::sleep_for(wait);
            },
            Qt::DirectConnection);
    }

private:
    void follow(QScreen* screen)
    {
        disconnect(m_screenConnection);
        m_interval = FrameSchedule::refreshInterval(screen ? screen->refreshRate() : 0).count();
        if (screen)
            m_screenConnection = connect(screen, &QScreen::refreshRateChanged, this,
                [this](qreal rate) { m_interval = FrameSchedule::refreshInterval(rate).count(); });
    }

    FrameSchedule m_schedule;
    std::atomic<FrameSchedule::Clock::rep> m_interval{FrameSchedule::refreshInterval(0).count()};
    QMetaObject::Connection m_screenConnection;
};

} // namespace

FramePacing::FramePacing(QObject* parent) : QObject(parent)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        for (QWindow* window : QGuiApplication::allWindows())
            if (auto* quick = qobject_cast<QQuickWindow*>(window))
                pace(quick);
}

FramePacing::~FramePacing()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

void FramePacing::pace(QQuickWindow* window)
{
    if (!window->findChild<QObject*>(QStringLiteral("orvixFramePacer"), Qt::FindDirectChildrenOnly))
        new FramePacer(window);
}

bool FramePacing::eventFilter(QObject* watched, QEvent* event)
{
    // Before the window's first frame: Qt Quick renders only once its surface exists.
    if (event->type() == QEvent::PlatformSurface
        && static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated)
        if (auto* window = qobject_cast<QQuickWindow*>(watched))
            pace(window);
    return false;
}

} // namespace orvix
