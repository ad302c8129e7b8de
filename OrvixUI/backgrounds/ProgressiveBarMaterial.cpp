/*
 * Works out the colour of a bar's backdrop at each point between the panel's edge and its content,
 * and paints it as a vertical gradient. colorAt() lays the highlight over the material, the shade
 * over both, and scales the resulting alpha by the mask. stops() samples that along the way, and
 * the painter fills its frame with the result. The colour functions keep no state; the painter
 * holds an edge and a scheme flag, and a change to either asks for a repaint.
 */
#include "backgrounds/ProgressiveBarMaterial.h"

#include "backgrounds/VisualEffectStyle.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <array>
#include <utility>

namespace orvix {

namespace {

// An alpha that runs linearly between (location, alpha) points; at or beyond the ends it is the end's.
template <std::size_t N>
double progressiveBarAlpha(const std::array<std::pair<double, double>, N>& points, double location)
{
    // The points must stand in rising order of location, since the search below takes the first
    // one not passed yet.
    if (location <= points.front().first)
        return points.front().second;
    for (std::size_t i = 1; i < N; ++i) {
        const auto [x1, a1] = points[i];
        if (location <= x1) {
            const auto [x0, a0] = points[i - 1];
            // Earlier checks leave x0 < location <= x1, so the divisor is above zero. The mask at
            // 0.4 lies between (0.22, 0.9) and (0.58, 0.58): 0.9 - 0.32 * 0.18 / 0.36 = 0.74.
            return a0 + (a1 - a0) * (location - x0) / (x1 - x0);
        }
    }
    return points.back().second;
}

QColor progressiveBarTint(QColor color, double alpha)
{
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

// `top` over `bottom`, both straight (not premultiplied).
QColor progressiveBarOver(const QColor& top, const QColor& bottom)
{
    const double ta = top.alphaF(), ba = bottom.alphaF();
    const double a = ta + ba * (1 - ta);
    // Two fully transparent colours have no colour to mix, and mix() would divide by zero.
    if (a <= 0)
        return QColor(0, 0, 0, 0);
    // Each channel is weighted by the alpha it contributes, then divided by the total to be
    // straight again. A top of 0.14 over a bottom of 0.45 gives 0.14 + 0.45 * 0.86 = 0.527.
    const auto mix = [&](double t, double b) { return (t * ta + b * ba * (1 - ta)) / a; };
    return QColor::fromRgbF(float(mix(top.redF(), bottom.redF())), float(mix(top.greenF(), bottom.greenF())),
        float(mix(top.blueF(), bottom.blueF())), float(a));
}

} // namespace

QColor ProgressiveBarMaterial::material(ColorScheme scheme)
{
    // The lightest material in the light scheme, a thin one in the dark.
    return barMaterialFill(
        scheme == ColorScheme::Light ? VisualEffect::BarMaterial::UltraThin : VisualEffect::BarMaterial::Thin, scheme);
}

QColor ProgressiveBarMaterial::highlight(ColorScheme scheme, double location)
{
    static constexpr std::array<std::pair<double, double>, 3> light{{{0, 0.14}, {0.38, 0.04}, {1, 0}}};
    static constexpr std::array<std::pair<double, double>, 3> dark{{{0, 0.035}, {0.38, 0.012}, {1, 0}}};
    return progressiveBarTint(Qt::white, progressiveBarAlpha(scheme == ColorScheme::Light ? light : dark, location));
}

QColor ProgressiveBarMaterial::shade(ColorScheme scheme, double location)
{
    // In the light scheme the stops' opacities multiply a base of black at 0.75.
    static constexpr std::array<std::pair<double, double>, 3> light{{{0, 0.75 * 0.05}, {0.42, 0}, {1, 0}}};
    static constexpr std::array<std::pair<double, double>, 3> dark{{{0, 0.24}, {0.42, 0.08}, {1, 0}}};
    return progressiveBarTint(Qt::black, progressiveBarAlpha(scheme == ColorScheme::Light ? light : dark, location));
}

double ProgressiveBarMaterial::mask(double location)
{
    static constexpr std::array<std::pair<double, double>, 4> points{{{0, 0.98}, {0.22, 0.9}, {0.58, 0.58}, {1, 0}}};
    return progressiveBarAlpha(points, location);
}

QColor ProgressiveBarMaterial::colorAt(ColorScheme scheme, double location)
{
    QColor stack = progressiveBarOver(highlight(scheme, location), material(scheme));
    // The shade goes on last, so it darkens the highlight as well as the material.
    stack = progressiveBarOver(shade(scheme, location), stack);
    // Only the alpha is scaled, the hue stays; at location 1 the mask is 0 and nothing of the
    // stack shows.
    return progressiveBarTint(stack, stack.alphaF() * mask(location));
}

QGradientStops ProgressiveBarMaterial::stops(ColorScheme scheme)
{
    // Each layer is linear between its own stops, their product is not: fine steps keep the drawn stack
    // within a shade of the exact one.
    QGradientStops result;
    constexpr int steps = 50;
    // Both ends are included, which makes 51 stops 0.02 apart. The layers' own corners (0.22,
    // 0.38, 0.42, 0.58) all fall on a step, so none is cut off.
    for (int i = 0; i <= steps; ++i) {
        const double location = double(i) / steps;
        result.append({location, colorAt(scheme, location)});
    }
    return result;
}

ProgressiveBarMaterialPainter::ProgressiveBarMaterialPainter(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

void ProgressiveBarMaterialPainter::setEdge(int edge)
{
    if (edge == m_edge)
        return;
    m_edge = edge;
    emit edgeChanged();
    update();
}

void ProgressiveBarMaterialPainter::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit darkChanged();
    update();
}

void ProgressiveBarMaterialPainter::paint(QPainter* painter)
{
    const QRectF frame = boundingRect();
    // The edge is a plain int from QML: any value but Bottom counts as Top.
    const bool fromTop = m_edge != ProgressiveBarMaterialEdge::Bottom;
    // Swapping the end points keeps stop 0, the strongest, at the bar's edge in both cases.
    QLinearGradient gradient(
        QPointF(0, fromTop ? frame.top() : frame.bottom()), QPointF(0, fromTop ? frame.bottom() : frame.top()));
    gradient.setStops(ProgressiveBarMaterial::stops(m_dark ? ColorScheme::Dark : ColorScheme::Light));
    painter->fillRect(frame, gradient);
}

} // namespace orvix
