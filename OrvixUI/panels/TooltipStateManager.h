#pragma once

#include "panels/TooltipClock.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>
#include <optional>

namespace orvix {

// What every hover tooltip of the process shares: when the last visible one was dismissed, so that
// the pointer moving on to the next one within half a second shows that one without its delay.
class TooltipStateManager : public QObject {
    Q_OBJECT
public:
    static constexpr double warmWindow = 0.5;

    static TooltipStateManager& shared();

    // The clock of every hover tooltip and copy button; none puts the system clock back.
    void setClock(TooltipClock* clock) { clock_ = clock; }
    TooltipClock& clock() const { return clock_ ? *clock_ : TooltipClock::system(); }

    std::optional<double> lastDismissalTime() const { return lastDismissalTime_; }
    void setLastDismissalTime(std::optional<double> time);
    // The delay a hover beginning now waits: none within the warm window, else `delay`.
    double effectiveDelay(double delay) const;

signals:
    void lastDismissalTimeChanged();

private:
    TooltipClock* clock_ = nullptr;
    std::optional<double> lastDismissalTime_;
};

// One hover tooltip's timing: hidden, waiting for its delay, or visible. The attached `Tooltip` drives
// it from its item's hover, clicks and disappearance.
class HoverTooltipTimer : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)
    Q_PROPERTY(double delay READ delay WRITE setDelay NOTIFY delayChanged)
public:
    using QObject::QObject;

    bool isVisible() const { return visible_; }
    double delay() const { return delay_; }
    void setDelay(double delay);
    bool isPending() const { return task_ != nullptr; }

    // The pointer entered or left the item.
    Q_INVOKABLE void handleHover(bool hovering);
    // Hides the tooltip; `recordDismissal` starts the warm window when it was visible.
    Q_INVOKABLE void dismiss(bool recordDismissal);

signals:
    void visibleChanged();
    void delayChanged();

private:
    void setVisible(bool visible);

    bool visible_ = false;
    double delay_ = 1.0;
    std::shared_ptr<void> task_;
};

// The copy button's confirmation: each copy shows it and schedules its own end 1.5 s later; none is
// cancelled, so the first end closes it and later ones change nothing.
class CopyConfirmationTimer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool showConfirmation READ showConfirmation NOTIFY showConfirmationChanged)
public:
    static constexpr double confirmationDuration = 1.5;

    using QObject::QObject;

    bool showConfirmation() const { return show_; }
    Q_INVOKABLE void copied();

signals:
    void showConfirmationChanged();

private:
    void setShow(bool show);

    bool show_ = false;
    quint64 nextReset_ = 0;
    std::map<quint64, std::shared_ptr<void>> resets_;
};

} // namespace orvix
