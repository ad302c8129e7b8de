/*
 * Turns a panel's configuration into decisions: window flags, origin, hugged size, and whether a
 * key press or an outside press is the panel's. The functions hold no state and touch no window;
 * what they need, such as the frame or pointer, is passed in. The key and click decisions call the
 * configuration's callbacks, so asking can have effects.
 */
#include "panels/FloatingPanelConfiguration.h"

#include <QKeyEvent>

#include <cmath>

namespace orvix {

Qt::WindowFlags floatingPanelWindowFlags(const FloatingPanelConfiguration& configuration)
{
    // A tool window stays above its application's windows and out of the taskbar; the stay-on-top hint
    // puts it above other applications' windows too, which is what the floating level means.
    Qt::WindowFlags flags = Qt::Tool | Qt::WindowStaysOnTopHint;
    if (configuration.hasTitleBar) {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (configuration.showsWindowControls)
            flags |= Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint;
    } else {
        flags |= Qt::FramelessWindowHint;
    }
    if (!configuration.canBecomeKey())
        flags |= Qt::WindowDoesNotAcceptFocus;
    if (configuration.ignoresMouseEvents)
        flags |= Qt::WindowTransparentForInput;
    return flags;
}

std::optional<QPointF> floatingPanelOrigin(const FloatingPanelConfiguration::PositioningMode& mode,
    const std::optional<QRectF>& screen, QSizeF size, QPointF pointer)
{
    using Mode = FloatingPanelConfiguration::PositioningMode;
    if (!screen)
        return std::nullopt;
    const QRectF& s = *screen;
    const double w = size.width();
    const double h = size.height();
    // On a screen at x 0, 1920 wide, a panel 400 wide gets 0 + 960 - 200 = 760. Adding the
    // screen's own x keeps this right on a second monitor.
    const double centreX = s.x() + s.width() / 2 - w / 2;
    switch (mode.kind) {
    case Mode::BottomCenter:
        return QPointF(centreX, s.y() + s.height() - h - mode.margin);
    case Mode::TopCenter:
        return QPointF(centreX, s.y() + mode.margin);
    case Mode::Custom:
        return mode.position;
    case Mode::Center:
        return QPointF(centreX, s.y() + s.height() / 2 - h / 2);
    case Mode::FollowMouse:
        return QPointF(pointer.x() - w / 2, pointer.y() - h / 2);
    }
    return std::nullopt;
}

bool framesDiffer(const QRectF& a, const QRectF& b, double threshold)
{
    return std::abs(a.x() - b.x()) > threshold || std::abs(a.y() - b.y()) > threshold
        || std::abs(a.width() - b.width()) > threshold || std::abs(a.height() - b.height()) > threshold;
}

std::optional<QSizeF> huggedContentSize(QSizeF fitting, QSizeF current)
{
    // Written as a negated comparison so that a NaN width or height is rejected too.
    if (!(fitting.width() > 0) || !(fitting.height() > 0))
        return std::nullopt;
    if (std::abs(fitting.width() - current.width()) > 0.5 || std::abs(fitting.height() - current.height()) > 0.5)
        return fitting;
    return std::nullopt;
}

bool floatingPanelConsumesKey(const FloatingPanelConfiguration& configuration, const QKeyEvent& event)
{
    // A true result here also covers Escape: `onEscapeKey` is then not called.
    if (configuration.onKeyDown && configuration.onKeyDown(event))
        return true;
    if (event.key() == Qt::Key_Escape) {
        if (configuration.onEscapeKey)
            configuration.onEscapeKey();
        return true;
    }
    return false;
}

bool clickClosesFloatingPanel(
    const FloatingPanelConfiguration& configuration, bool visible, bool presented, const QRectF& frame, QPointF point)
{
    if (!visible || !presented)
        return false;
    // `QRectF::contains` counts the edges as inside, so a press exactly on the border keeps the
    // panel open.
    if (frame.contains(point))
        return false;
    // Asked last, so the callback sees just those presses that would otherwise close the panel.
    if (configuration.shouldIgnoreClickOutside && configuration.shouldIgnoreClickOutside(point))
        return false;
    return true;
}

} // namespace orvix
