#include "panels/TooltipClock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cmath>

namespace orvix {

namespace {

class SystemTooltipClock final : public TooltipClock {
public:
    SystemTooltipClock() { elapsed_.start(); }

    double now() const override { return static_cast<double>(elapsed_.nsecsElapsed()) / 1e9; }

    std::shared_ptr<void> schedule(double seconds, std::function<void()> step) override
    {
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, std::move(step));
        timer->start(seconds > 0 ? static_cast<int>(std::lround(seconds * 1000)) : 0);
        // The step may drop its own handle while it runs, so the timer goes on the next turn.
        return std::shared_ptr<QTimer>(timer, [](QTimer* dropped) {
            dropped->stop();
            dropped->deleteLater();
        });
    }

private:
    QElapsedTimer elapsed_;
};

} // namespace

TooltipClock& TooltipClock::system()
{
    static SystemTooltipClock clock;
    return clock;
}

} // namespace orvix
