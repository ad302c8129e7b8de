#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QVariantList>

namespace orvix {

// Where the eight confetti emitters around a window stand and which way they throw, in the coordinates of the
// overlay that covers the window's screen (origin at the screen's top-left corner, y down). Angles are in
// radians: a piece thrown at θ moves along (cos θ, −sin θ), so 0 points right and π/2 up; a burst spreads from
// the opening angle to the closing one.
struct ConfettiEmitterPlacement {
    QPointF centre;
    double openingAngle = 0;
    double closingAngle = 0;
    bool operator==(const ConfettiEmitterPlacement&) const = default;
};

// Two above the window and two below it (at a quarter and three quarters of its width), two left of it and two
// right of it (at a quarter and three quarters of its height), each `edgeOffset` away from the edge; not
// clamped to the screen. Both frames are Qt global rectangles.
QList<ConfettiEmitterPlacement> windowConfettiEmitters(
    const QRectF& targetWindowFrame, const QRectF& screenFrame, double edgeOffset);

// A particle emitter's direction for a spread (Qt's particles measure degrees clockwise from the right, y down):
// the middle of the spread and the half-width either side of it. A closing angle below the opening one lies a
// full turn further.
struct ConfettiParticleDirection {
    double angleDegrees = 0;
    double angleVariationDegrees = 0;
};
ConfettiParticleDirection confettiParticleDirection(double openingAngle, double closingAngle);

// The pieces' colours, in order: blue, red, green, yellow, pink, purple, orange.
QList<QColor> confettiColors();

// The emitters as the confetti overlay's QML reads them: one map per emitter, with `x`, `y`, `angle` and
// `angleVariation` (degrees, for the particles).
QVariantList confettiEmitterList(const QRectF& targetWindowFrame, const QRectF& screenFrame, double edgeOffset);
QVariantList confettiColorList();

} // namespace orvix
