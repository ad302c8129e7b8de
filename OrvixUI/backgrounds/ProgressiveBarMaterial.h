#pragma once

#include "style/ColorScheme.h"

#include <QColor>
#include <QGradientStops>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace orvix {

// The edge of a panel at which a bar sits, where its material is strongest.
namespace ProgressiveBarMaterialEdge {
Q_NAMESPACE
QML_ELEMENT
enum Edge { Top, Bottom };
Q_ENUM_NS(Edge)
} // namespace ProgressiveBarMaterialEdge

// The backdrop of a bar at a panel's top or bottom edge: a translucent material with a faint highlight and a
// faint shade over it, all fading out toward the panel's content. Every layer changes only along the one
// direction, so the stack is one gradient, worked out here; `location` runs from 0 at the panel's edge to 1
// toward the content.
struct ProgressiveBarMaterial {
    static QColor material(ColorScheme scheme);
    static QColor highlight(ColorScheme scheme, double location);
    static QColor shade(ColorScheme scheme, double location);
    // The alpha that fades the whole stack.
    static double mask(double location);
    // The stack as drawn, over what lies behind it.
    static QColor colorAt(ColorScheme scheme, double location);
    // The same as gradient stops from the edge (0) to the content (1).
    static QGradientStops stops(ColorScheme scheme);
};

// Draws that gradient over its whole frame, from `edge` toward the opposite side. It takes no pointer events:
// clicks reach what lies below. QML places it as `ProgressiveBarMaterialBackground`, which follows the theme.
class ProgressiveBarMaterialPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int edge READ edge WRITE setEdge NOTIFY edgeChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
public:
    explicit ProgressiveBarMaterialPainter(QQuickItem* parent = nullptr);

    int edge() const { return m_edge; }
    void setEdge(int edge);
    bool dark() const { return m_dark; }
    void setDark(bool dark);

    void paint(QPainter* painter) override;

signals:
    void edgeChanged();
    void darkChanged();

private:
    int m_edge = ProgressiveBarMaterialEdge::Top;
    bool m_dark = false;
};

} // namespace orvix
