/*
 * Picks a list row's fill and outline colours from the scheme and the hover state alone.
 */
#include "backgrounds/ListItemStyle.h"

namespace orvix {

QColor listItemFillColor(ColorScheme scheme, bool hovering)
{
    if (scheme == ColorScheme::Light)
        return hovering ? QColor::fromRgbF(0.905f, 0.915f, 0.935f) : QColor::fromRgbF(0.955f, 0.955f, 0.965f);
    return hovering ? QColor::fromRgbF(0.195f, 0.195f, 0.21f) : QColor::fromRgbF(0.17f, 0.17f, 0.18f);
}

QColor listItemBorderColor(ColorScheme scheme, bool hovering)
{
    // At rest both schemes give 0.08; under the pointer light gives 0.18, dark 0.14.
    const double opacity = !hovering ? 0.08 : scheme == ColorScheme::Light ? 0.18 : 0.14;
    return withOpacity(SchemeColors::primary(scheme), opacity);
}

} // namespace orvix
