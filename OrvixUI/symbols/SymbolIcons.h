#pragma once

#include "RawEnum.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

namespace orvix {

// How heavy a symbol's lines are drawn: the icon set's lines are 2 units wide on its 24-unit grid at `regular`.
// Filled drawings have no lines, so weight leaves them as they are.
class SymbolWeight {
public:
    enum Value { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
    struct Row {
        Value value;
        QStringView rawValue;
        double strokeWidth; // in the drawing's 24-unit grid
    };
    static constexpr Row table[] = {
        {ultraLight, u"ultralight", 1.0},
        {thin, u"thin", 1.25},
        {light, u"light", 1.5},
        {regular, u"regular", 2.0},
        {medium, u"medium", 2.25},
        {semibold, u"semibold", 2.5},
        {bold, u"bold", 2.75},
        {heavy, u"heavy", 3.0},
        {black, u"black", 3.25},
    };
    ORVIX_RAW_ENUM(SymbolWeight)
    double strokeWidth() const { return row().strokeWidth; }
};

// Records, menus and views name their images by the design's symbol names ("mic", "gearshape.fill"); the
// table `SymbolIconTable.txt` maps each to an SVG of the icon set built into the resources. "<name>.fill"
// draws the filled form of <name>'s drawing (its outline where the set has no filled one) unless the table
// names "<name>.fill" itself. Drawing is safe from any thread.
class SymbolIcons {
public:
    // The resource path of the SVG a name draws, or empty for a name the table does not map.
    static QString drawingPath(const QString& symbolName);
    static bool resolves(const QString& symbolName) { return !drawingPath(symbolName).isEmpty(); }
    // Whether "<name>.fill" has a filled drawing of its own rather than its outline.
    static bool hasFilledDrawing(const QString& symbolName);
    // The names the table maps, in its order (the ".fill" forms it derives are not listed).
    static QStringList mappedNames();
    // The icon set's licence, shipped with its drawings.
    static QString licencePath();

    // The symbol drawn in `color` (its alpha included) at `size` device pixels, centred and kept square; a fully
    // transparent image of that size for a name the table does not map, which is logged once at debug level.
    // The same request is served from a cache after its first drawing.
    static QImage image(
        const QString& symbolName, const QSize& size, const QColor& color, SymbolWeight weight = SymbolWeight::regular);

    // A menu's icon: the symbol drawn at whatever size the menu asks, in the palette's text colour for the
    // icon's mode (disabled, selected). Null for a name the table does not map.
    static QIcon icon(const QString& symbolName, SymbolWeight weight = SymbolWeight::regular);
    // The same in the colours of the palette `palette` gives at each drawing: a menu whose palette follows the
    // application's scheme rather than the desktop's.
    static QIcon icon(const QString& symbolName, SymbolWeight weight, std::function<QPalette()> palette);

    // Drops every cached drawing (the benchmark measures a first drawing with it).
    static void clearCache();
};

} // namespace orvix
