#pragma once

#include "ui/Color.h"

namespace orvix {

// The card look every screen shares (a faint fill and a thin outline), and the same pair offered for input
// fields. A further opacity multiplies: `sectionBorder().withOpacity(0.95)` is gray at 0.19.
struct KitColors {
    static Color sectionBackground() { return Color::systemGray().withOpacity(0.05); }
    static Color sectionBorder() { return Color::systemGray().withOpacity(0.2); }
    static Color inputBackground() { return Color::systemGray().withOpacity(0.05); }
    static Color inputBorder() { return Color::systemGray().withOpacity(0.3); }
};

} // namespace orvix
