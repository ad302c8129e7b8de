/*
 * Computes rectangles for the pill on a display, either from a fixed placement or from a saved
 * position, and turns a rectangle back into such a position. A saved position holds fractions of
 * the visible frame measured from its nearer horizontal edge, so savedPosition and frameAt undo
 * each other for a frame that fits, and the same position can be applied to a display of another
 * size. Both limit their rectangle to the visible frame through the same rule that clamp uses.
 */
#include "recorder/MiniRecorderWindowManager.h"

#include <cmath>

// Where the pill goes. The rules are written for a y axis that grows upwards from a display's bottom edge;
// the desktop's y grows downwards. Every rule here looks at one rectangle at a time (a visible frame, a
// container), so each function turns its inputs upside down inside that rectangle, applies the rule, and
// turns the result back: a reflection about the rectangle's middle line maps the rectangle onto itself.

namespace orvix {

namespace {

// Applying this twice gives the rectangle back. In a flipped rectangle top() is the lower edge on
// the display and bottom() the upper one. In a container from 0 to 1000, a rectangle from 900 to
// 940 becomes 60 to 100.
QRectF flippedWithin(const QRectF& rect, const QRectF& container)
{
    return {rect.x(), container.top() + container.bottom() - rect.bottom(), rect.width(), rect.height()};
}

// The rule of a rectangle inside a container, bottom-left origin.
QRectF clampUpward(const QRectF& rect, const QRectF& container)
{
    // The inner max keeps the upper limit from falling below the container's left edge, so a
    // rectangle wider than the container lines up with that edge. The size is never changed.
    const double x = std::min(
        std::max(rect.left(), container.left()), std::max(container.left(), container.right() - rect.width()));
    // A rectangle that is too tall rests on the display's bottom edge and sticks out at the top.
    const double y = std::min(
        std::max(rect.top(), container.top()), std::max(container.top(), container.bottom() - rect.height()));
    return {x, y, rect.width(), rect.height()};
}

double unitInterval(double value)
{
    // NaN has to be caught first, since its comparisons are all false and std::clamp would pass it
    // through.
    if (std::isnan(value))
        return 0;
    return std::clamp(value, 0.0, 1.0);
}

bool isTopPlacement(MiniRecorderWindowPlacement placement)
{
    return placement == MiniRecorderWindowPlacement::topLeft || placement == MiniRecorderWindowPlacement::topCenter
        || placement == MiniRecorderWindowPlacement::topRight;
}

} // namespace

// Empty when the center lies on none of the screens; the first match in list order wins.
std::optional<DisplayInfo> MiniRecorderWindowManager::screenContainingCenterOf(
    const QList<DisplayInfo>& screens, const QRectF& rect)
{
    const QPointF center = rect.center();
    for (const DisplayInfo& screen : screens) {
        if (screen.contains(center))
            return screen;
    }
    return std::nullopt;
}

std::optional<DisplayInfo> MiniRecorderWindowManager::screenWithDisplayIdentifier(
    const QList<DisplayInfo>& screens, const QString& identifier)
{
    for (const DisplayInfo& screen : screens) {
        // A display without a stable identifier never matches, not even an empty one.
        const std::optional<QString> own = screen.stableIdentifier();
        if (own && *own == identifier)
            return screen;
    }
    return std::nullopt;
}

QRectF MiniRecorderWindowManager::defaultFrame(
    MiniRecorderWindowPlacement placement, WindowState state, const DisplayInfo& screen)
{
    const QRectF visible = screen.visibleFrame();
    const QSizeF size = state.size();
    const double inset = visible.height() <= 1600 ? visible.height() * 0.01 : visible.height() * 0.02;
    const bool top = isTopPlacement(placement);
    // Positive is upwards, so any state but idle sits 6 closer to its edge.
    const double nudge = state == WindowState::idle ? 0 : (top ? 6 : -6);
    double x = 0;
    switch (placement) {
    case MiniRecorderWindowPlacement::topLeft:
    case MiniRecorderWindowPlacement::bottomLeft:
        x = visible.left() + miniRecorderHorizontalInset;
        break;
    case MiniRecorderWindowPlacement::topCenter:
    case MiniRecorderWindowPlacement::bottomCenter:
        x = visible.center().x() - size.width() / 2;
        break;
    case MiniRecorderWindowPlacement::topRight:
    case MiniRecorderWindowPlacement::bottomRight:
        x = visible.right() - size.width() - miniRecorderHorizontalInset;
        break;
    }
    // y is the pill's lower edge, hence the height taken off at the top. With a visible frame from
    // 0 to 1000 and a pill 40 high that is not idle, 1000 - 10 + 6 - 40 gives 956, which flips to
    // 4 below the top.
    const double y = top ? visible.bottom() - inset + nudge - size.height() : visible.top() + inset + nudge;
    return flippedWithin(QRectF(x, y, size.width(), size.height()), visible);
}

QRectF MiniRecorderWindowManager::clamp(const QRectF& rect, const QRectF& container)
{
    return flippedWithin(clampUpward(flippedWithin(rect, container), container), container);
}

MiniRecorderSavedPosition MiniRecorderWindowManager::savedPosition(const QRectF& frame, const DisplayInfo& screen)
{
    const QRectF visible = screen.visibleFrame();
    const QRectF r = clampUpward(flippedWithin(frame, visible), visible);
    const double topGap = std::max(visible.bottom() - r.bottom(), 0.0);
    const double bottomGap = std::max(r.top() - visible.top(), 0.0);
    // Equal gaps count as top.
    const bool bottomAnchored = bottomGap < topGap;
    const double inset = bottomAnchored ? bottomGap : topGap;
    double centerX = r.center().x() - visible.left();
    // The check avoids dividing by a zero or tiny width; unitInterval then limits whatever is
    // left.
    if (visible.width() > 1)
        centerX /= visible.width();
    double edgeInset = inset;
    if (visible.height() > 1)
        edgeInset /= visible.height();
    using Anchor = MiniRecorderSavedPosition::VerticalAnchor;
    // In a visible frame of 1000 by 800 at the origin, a 200 by 40 pill at (700, 700) has a bottom
    // gap of 60 and is stored as center 0.8, inset 0.075, bottom.
    return MiniRecorderSavedPosition{screenIdentifier(screen), unitInterval(centerX), unitInterval(edgeInset),
        bottomAnchored ? Anchor::bottom : Anchor::top};
}

QRectF MiniRecorderWindowManager::frameAt(
    const MiniRecorderSavedPosition& position, WindowState state, const DisplayInfo& screen)
{
    const QRectF visible = screen.visibleFrame();
    const QSizeF size = state.size();
    const double centerX = visible.left() + position.normalizedCenterX * visible.width();
    const double edge = visible.height() * position.normalizedEdgeInset;
    const double y = position.verticalAnchor == MiniRecorderSavedPosition::VerticalAnchor::bottom
        ? visible.top() + edge
        : visible.bottom() - edge - size.height();
    // The center is what was stored, so a state of another width spreads evenly to both sides,
    // while the anchored edge keeps its distance.
    const QRectF upward(centerX - size.width() / 2, y, size.width(), size.height());
    // Near a side, a wider state can reach past the frame; clamping pushes it back in, off its
    // stored center.
    return flippedWithin(clampUpward(upward, visible), visible);
}

} // namespace orvix
