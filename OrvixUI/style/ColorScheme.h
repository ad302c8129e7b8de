#pragma once

#include <QColor>

namespace orvix {

// The two appearances every component is drawn in.
enum class ColorScheme { Light, Dark };

// The named colours of each scheme, as the `Theme` singleton hands them to QML. Pure functions, so that a
// component's style table takes a scheme and is tested without a window.
struct SchemeColors {
    // The accent for text, symbols and outlines; `accentFill` for a fill that white text lies on.
    static QColor accent(ColorScheme scheme);
    static QColor accentFill(ColorScheme scheme);
    // The text colours: primary for labels, secondary for the quieter ones.
    static QColor primary(ColorScheme scheme);
    static QColor secondary(ColorScheme scheme);
    static QColor gray(ColorScheme scheme);
    static QColor red(ColorScheme scheme);
    static QColor green(ColorScheme scheme);
    static QColor blue(ColorScheme scheme);
    static QColor orange(ColorScheme scheme);
    static QColor purple(ColorScheme scheme);
    static QColor pink(ColorScheme scheme);
    static QColor teal(ColorScheme scheme);
    static QColor indigo(ColorScheme scheme);
    static QColor white(ColorScheme scheme);
    static QColor black(ColorScheme scheme);
    static QColor clear(ColorScheme scheme);
    // A window's fill, the fill of a control's field (lists, text areas), and thin dividing lines.
    static QColor windowBackground(ColorScheme scheme);
    static QColor controlBackground(ColorScheme scheme);
    static QColor separator(ColorScheme scheme);
    // The card look every screen shares (gray at 0.05 and 0.2), and the same pair for input fields (gray at
    // 0.05 and 0.3).
    static QColor sectionBackground(ColorScheme scheme);
    static QColor sectionBorder(ColorScheme scheme);
    static QColor inputBackground(ColorScheme scheme);
    static QColor inputBorder(ColorScheme scheme);
    // The outline of a control that must be seen to be found (a text field, a switch's track, a check box): 3:1
    // against the window and the cards it lies on.
    static QColor controlBorder(ColorScheme scheme);
};

// The same colour with its alpha multiplied by `factor`.
QColor withOpacity(QColor color, double factor);

// `fill`, opaque, darkened in steps of the same hue until white text on it holds 4.5:1 (a speaker's avatar under
// its letter: the speakers' green and orange are too light for it as they are).
QColor fillUnderWhiteText(const QColor& fill);

// `colour`, opaque, darkened (light scheme) or lightened (dark scheme) in steps of the same hue until a symbol
// drawn in it holds 3:1, the bar of a graphical object, against the scheme's surfaces that symbols lie on: the
// system orange, green and the speakers' colours are too faint for it on a light window as they are, the indigo
// on a dark one. A colour that holds it already comes back as it is.
QColor symbolTintOn(const QColor& colour, ColorScheme scheme);

} // namespace orvix
