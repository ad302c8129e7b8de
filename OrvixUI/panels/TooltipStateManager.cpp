/*
 * Times hover tooltips and the copy confirmation through one process-wide manager that holds the
 * clock and the last dismissal time. Entering an item schedules a step whose handle the timer
 * keeps; leaving drops that handle and may record a dismissal, which shortens the next timer's
 * wait.
 */
#include "panels/TooltipStateManager.h"

#include <QPointer>

namespace orvix {

TooltipStateManager& TooltipStateManager::shared()
{
    static TooltipStateManager* manager = new TooltipStateManager;
    return *manager;
}

void TooltipStateManager::setLastDismissalTime(std::optional<double> time)
{
    if (time == lastDismissalTime_)
        return;
    lastDismissalTime_ = time;
    emit lastDismissalTimeChanged();
}

double TooltipStateManager::effectiveDelay(double delay) const
{
    if (!lastDismissalTime_)
        return delay;
    // After a dismissal at 10.0, a hover at 10.3 waits 0 and one at exactly 10.5 waits the full
    // delay.
    const double elapsed = clock().now() - *lastDismissalTime_;
    return elapsed < warmWindow ? 0 : delay;
}

void HoverTooltipTimer::setDelay(double delay)
{
    if (delay == delay_)
        return;
    delay_ = delay;
    emit delayChanged();
}

void HoverTooltipTimer::handleHover(bool hovering)
{
    task_.reset();
    if (!hovering) {
        dismiss(true);
        return;
    }
    TooltipStateManager& manager = TooltipStateManager::shared();
    const double wait = manager.effectiveDelay(delay_);
    QPointer<HoverTooltipTimer> self(this);
    task_ = manager.clock().schedule(wait, [self] {
        if (!self)
            return;
        // Cleared before the signal, so listeners to visibleChanged no longer see the timer as
        // pending.
        self->task_.reset();
        self->setVisible(true);
    });
}

void HoverTooltipTimer::dismiss(bool recordDismissal)
{
    task_.reset();
    TooltipStateManager& manager = TooltipStateManager::shared();
    // Must read visible_ before it is cleared below: a hover that ended while still waiting opens
    // no warm window.
    if (recordDismissal && visible_)
        manager.setLastDismissalTime(manager.clock().now());
    setVisible(false);
}

void HoverTooltipTimer::setVisible(bool visible)
{
    if (visible == visible_)
        return;
    visible_ = visible;
    emit visibleChanged();
}

void CopyConfirmationTimer::copied()
{
    setShow(true);
    const quint64 id = nextReset_++;
    QPointer<CopyConfirmationTimer> self(this);
    // The map keeps the handle alive, since dropping it would cancel the reset.
    resets_[id] = TooltipStateManager::shared().clock().schedule(confirmationDuration, [self, id] {
        if (!self)
            return;
        self->resets_.erase(id);
        self->setShow(false);
    });
}

void CopyConfirmationTimer::setShow(bool show)
{
    if (show == show_)
        return;
    show_ = show;
    emit showConfirmationChanged();
}

} // namespace orvix
