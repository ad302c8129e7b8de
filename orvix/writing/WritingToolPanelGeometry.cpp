#include "writing/WritingToolPanelGeometry.h"

#include <algorithm>
#include <cmath>

namespace orvix::WritingToolPanelGeometry {

namespace {

double clampInside(double value, double low, double high)
{
    // The upper bound wins when the two cross (a screen smaller than the panel and its margins).
    return std::min(std::max(value, low), high);
}

QPointF keptInside(QPointF origin, const QSizeF& size, const QRectF& screen)
{
    origin.setX(clampInside(origin.x(), screen.left() + margin, screen.right() - size.width() - margin));
    origin.setY(clampInside(origin.y(), screen.top() + margin, screen.bottom() - size.height() - margin));
    return origin;
}

} // namespace

double clampedHeight(double height)
{
    return std::clamp(height, minimumHeight, maximumHeight);
}

double estimatedHeight(qsizetype toolCount)
{
    return clampedHeight(rowHeight * double(toolCount) + 12 + 24);
}

std::optional<QRectF> screenContaining(const QPointF& point, const QList<QRectF>& screens)
{
    for (const QRectF& screen : screens) {
        if (screen.contains(point))
            return screen;
    }
    if (screens.isEmpty())
        return std::nullopt;
    return screens.first();
}

QPointF panelOrigin(const std::optional<QRectF>& caret, const std::optional<QRectF>& screen, const QSizeF& size)
{
    if (!screen)
        return {0, 0};
    QPointF origin;
    if (!caret) {
        origin = QPointF(screen->center().x() - size.width() / 2, screen->center().y() - size.height() / 2);
    } else {
        const double left = caret->left() - size.width() - margin;
        origin.setX(left >= screen->left() + margin ? left : caret->right() + margin);
        origin.setY(caret->center().y() - size.height() / 2);
    }
    return keptInside(origin, size, *screen);
}

QRectF resizedFrame(const QPointF& center, double height, const std::optional<QRectF>& screen)
{
    const double h = clampedHeight(height);
    const QSizeF size(width, h);
    QPointF origin(center.x() - width / 2, center.y() - h / 2);
    if (screen)
        origin = keptInside(origin, size, *screen);
    return {origin, size};
}

bool nearlyEqual(const QRectF& a, const QRectF& b)
{
    return std::fabs(a.x() - b.x()) <= resizeThreshold && std::fabs(a.y() - b.y()) <= resizeThreshold
        && std::fabs(a.width() - b.width()) <= resizeThreshold && std::fabs(a.height() - b.height()) <= resizeThreshold;
}

} // namespace orvix::WritingToolPanelGeometry
