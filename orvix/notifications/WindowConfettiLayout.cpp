/*
 * Computes eight confetti emitters around a window, with their angles and colours. Placement works
 * in radians with y upwards; a second step turns each angular range into a middle direction and a
 * spread in degrees. The list functions pack the same results into variants.
 */
#include "notifications/WindowConfettiLayout.h"

#include <QVariantMap>

#include <cmath>

#include <numbers>

namespace orvix {

QList<ConfettiEmitterPlacement> windowConfettiEmitters(
    const QRectF& targetWindowFrame, const QRectF& screenFrame, double edgeOffset)
{
    constexpr double pi = std::numbers::pi;
    // Makes the frame relative to the screen: a window at x 2100 on a screen starting at 1920 gets
    // x 180.
    const QRectF r = targetWindowFrame.translated(-screenFrame.topLeft());
    const double o = edgeOffset;
    const double quarterX = r.left() + 0.25 * r.width();
    const double threeQuarterX = r.left() + 0.75 * r.width();
    const double quarterY = r.top() + 0.25 * r.height();
    const double threeQuarterY = r.top() + 0.75 * r.height();
    // The four emitters at the quarter points span half a turn each, the four at three quarters a
    // quarter turn. A positive offset puts them outside the frame.
    return {
        {{quarterX, r.top() - o}, pi, 2 * pi},
        {{quarterX, r.bottom() + o}, 0, pi},
        {{r.left() - o, quarterY}, pi / 2, 3 * pi / 2},
        {{r.right() + o, quarterY}, 3 * pi / 2, 5 * pi / 2},
        {{threeQuarterX, r.top() - o}, pi, 3 * pi / 2},
        {{threeQuarterX, r.bottom() + o}, 3 * pi / 2, 2 * pi},
        {{r.left() - o, threeQuarterY}, pi / 2, pi},
        {{r.right() + o, threeQuarterY}, 0, pi / 2},
    };
}

ConfettiParticleDirection confettiParticleDirection(double openingAngle, double closingAngle)
{
    constexpr double degrees = 180 / std::numbers::pi;
    double closing = closingAngle;
    // A range may cross zero: 3π/2 to π/2 becomes 3π/2 to 5π/2, so its middle is 2π and not π.
    if (closing < openingAngle)
        closing += 2 * std::numbers::pi;
    // Up in the design's angles is a negative angle for the particles, whose y grows downwards.
    const double middle = -(openingAngle + closing) / 2 * degrees;
    double normalised = std::fmod(middle, 360.0);
    // fmod keeps the sign of its input, so negative results need a full turn added: π to 2π has
    // its middle at -270, which becomes 90.
    if (normalised < 0)
        normalised += 360;
    // The spread is half the range, counted to either side of the middle: 90 for π to 2π.
    return {normalised, (closing - openingAngle) / 2 * degrees};
}

QList<QColor> confettiColors()
{
    return {QColor(0x00, 0x7a, 0xff), QColor(0xff, 0x3b, 0x30), QColor(0x34, 0xc7, 0x59), QColor(0xff, 0xcc, 0x00),
        QColor(0xff, 0x2d, 0x55), QColor(0xaf, 0x52, 0xde), QColor(0xff, 0x95, 0x00)};
}

QVariantList confettiEmitterList(const QRectF& targetWindowFrame, const QRectF& screenFrame, double edgeOffset)
{
    QVariantList list;
    for (const ConfettiEmitterPlacement& emitter : windowConfettiEmitters(targetWindowFrame, screenFrame, edgeOffset)) {
        const ConfettiParticleDirection direction
            = confettiParticleDirection(emitter.openingAngle, emitter.closingAngle);
        list.append(QVariantMap{{"x", emitter.centre.x()}, {"y", emitter.centre.y()}, {"angle", direction.angleDegrees},
            {"angleVariation", direction.angleVariationDegrees}});
    }
    return list;
}

QVariantList confettiColorList()
{
    QVariantList list;
    for (const QColor& color : confettiColors())
        list.append(color);
    return list;
}

} // namespace orvix
