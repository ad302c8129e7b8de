#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace orvix {

// Where the writing tools' panel goes and how it is sized, in Qt's global coordinates (y down, as the caret is
// read). Pure functions: the coordinator keeps the state.
namespace WritingToolPanelGeometry {

inline constexpr double width = 300;
inline constexpr double minimumHeight = 140;
inline constexpr double maximumHeight = 350;
inline constexpr double margin = 12;
inline constexpr double rowHeight = 36;
// Changes of this much or less are not worth a resize.
inline constexpr double resizeThreshold = 0.5;

double clampedHeight(double height);
// The height before the content is measured: a row a tool, plus the panel's own chrome.
double estimatedHeight(qsizetype toolCount);
// The first screen holding the point, else the primary one (the first of the list); none without screens.
std::optional<QRectF> screenContaining(const QPointF& point, const QList<QRectF>& screens);
// Beside the caret, left of it when there is room, else right; centred on the screen without a caret; kept a
// margin inside the screen (the lower and right bounds win where the screen is too small); (0, 0) without one.
QPointF panelOrigin(const std::optional<QRectF>& caret, const std::optional<QRectF>& screen, const QSizeF& size);
// The panel of a new height about a kept centre, kept inside the screen.
QRectF resizedFrame(const QPointF& center, double height, const std::optional<QRectF>& screen);
bool nearlyEqual(const QRectF& a, const QRectF& b);

} // namespace WritingToolPanelGeometry

} // namespace orvix
