/*
 * Turns symbol names into coloured images and menu icons, drawn from SVG files in the resources. A
 * name goes through the symbol table to a drawing's path, the SVG text is recoloured and rendered,
 * and the result is cached by path, size, colour and weight. Icons hold no pixels: their engine
 * calls SymbolIcons::image() whenever it is asked to paint. The table is read once and then stays
 * unchanged, while one mutex guards the cache that the calling threads share.
 */
#include "symbols/SymbolIcons.h"

#include "logging/AppLogger.h"

#include <QByteArray>
#include <QCache>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QMutex>
#include <QMutexLocker>
#include <QPaintDevice>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSet>
#include <QSvgRenderer>
#include <QtGlobal>

#include <utility>

namespace orvix {

namespace {

const QString symbolResourceRoot = QStringLiteral(":/orvix-ui/symbols/");

const Logger& symbolIconsLog()
{
    static const Logger logger(QStringLiteral("SymbolIcons"));
    return logger;
}

struct SymbolDrawings {
    QString outline;
    QString filled; // empty where the set has no filled form
};

struct SymbolIconTable {
    QHash<QString, SymbolDrawings> drawings;
    QStringList names;
};

// Parsed on first use; the language makes that initialisation thread-safe, and nothing writes to
// the table afterwards, so lookups take no lock.
const SymbolIconTable& symbolIconTable()
{
    static const SymbolIconTable table = [] {
        QFile file(symbolResourceRoot + QStringLiteral("SymbolIconTable.txt"));
        // The build puts the table and its drawings into the resources; without them the build is broken.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            qFatal("The symbol table is missing from the resources (:/orvix-ui/symbols/SymbolIconTable.txt)");
        SymbolIconTable parsed;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).simplified();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            // The fields are the symbol name, its outline file and, optionally, its filled file.
            // value(2) gives an empty string for a line of two fields, where at(2) would be out of
            // range.
            const QStringList fields = line.split(u' ');
            // The build has checked every line's shape already.
            parsed.drawings.insert(fields.at(0), {fields.at(1), fields.value(2)});
            parsed.names.append(fields.at(0));
        }
        return parsed;
    }();
    return table;
}

// The mutex guards the three containers below and is not recursive: code that holds it must not
// call symbolSvg(), which locks it too.
struct SymbolDrawingCache {
    QMutex mutex;
    QHash<QString, QByteArray> svgs;
    // Costs are bytes: 8 MiB keeps some two thousand 32-pixel drawings.
    QCache<QString, QImage> images{8 * 1024 * 1024};
    QSet<QString> unknownNamesLogged;
};

SymbolDrawingCache& symbolDrawingCache()
{
    static SymbolDrawingCache cache;
    return cache;
}

// Holds the lock while reading, so threads that want the same file read it once. The returned
// QByteArray shares its data by reference count and stays valid after the cache is cleared.
QByteArray symbolSvg(SymbolDrawingCache& cache, const QString& path)
{
    QMutexLocker locker(&cache.mutex);
    auto it = cache.svgs.constFind(path);
    if (it != cache.svgs.constEnd())
        return *it;
    QFile file(path);
    // A file that cannot be opened is cached as empty text, which drawSymbol() turns into a
    // transparent image; it is not tried again until clearCache().
    QByteArray svg = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    cache.svgs.insert(path, svg);
    return svg;
}

// Takes the SVG by value because the replacements below edit it, while the cached text must stay
// usable for other colours and weights. HexRgb leaves the alpha out; it is applied at the end.
QImage drawSymbol(QByteArray svg, const QSize& size, const QColor& color, SymbolWeight weight)
{
    // The drawings paint in "currentColor", with lines 2 units wide at the regular weight.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    if (weight != SymbolWeight::regular)
        svg.replace("stroke-width=\"2\"", "stroke-width=\"" + QByteArray::number(weight.strokeWidth()) + '"');
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return image;
    // A drawing is fitted into the image without stretching: a square one in a 40 by 20 image
    // covers 20 by 20.
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    // The colour's alpha over the whole drawing, once: an opacity while drawing would add up where lines cross.
    if (color.alpha() != 255) {
        // DestinationIn keeps the pixels drawn so far and multiplies them by the fill's alpha: at
        // alpha 128 an opaque pixel ends at 128 and a transparent one stays transparent.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(image.rect(), QColor(0, 0, 0, color.alpha()));
    }
    return image;
}

QColor symbolMenuColour(QIcon::Mode mode, const QPalette& palette)
{
    switch (mode) {
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Selected:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    case QIcon::Normal:
    case QIcon::Active:
        break;
    }
    // Normal and Active share this colour; returning it after the switch also covers a mode value
    // outside the cases.
    return palette.color(QPalette::Active, QPalette::WindowText);
}

// Draws the symbol afresh at each size and mode a menu asks for, so it follows the palette and the screen's
// scale; the drawings come from the shared cache.
class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString symbolName, SymbolWeight weight, std::function<QPalette()> palette = {})
        : m_symbolName(std::move(symbolName))
        , m_weight(weight)
        , m_palette(std::move(palette))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The rectangle is in logical units, so the image needs more pixels on a dense screen: 16
        // by 16 at a ratio of 2 is drawn as 32 by 32.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // The palette is asked for at every drawing, not stored, so a changed palette shows at the
        // next paint. An empty function means the application's palette.
        const QPalette palette = m_palette ? m_palette() : QGuiApplication::palette();
        QImage image = SymbolIcons::image(m_symbolName, size * scale, symbolMenuColour(mode, palette), m_weight);
        // Marks the pixels as dense, so that the 32 by 32 image above still covers 16 by 16
        // logical units.
        image.setDevicePixelRatio(scale);
        return QPixmap::fromImage(std::move(image));
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(m_symbolName, m_weight, m_palette); }
    // No icon name: a theme name would have the tray's exported menu look the symbol up in the desktop's theme
    // rather than carry this drawing.
    QString key() const override { return QStringLiteral("orvix-symbol"); }

private:
    QString m_symbolName;
    SymbolWeight m_weight;
    std::function<QPalette()> m_palette;
};

} // namespace

// Tries the exact name first and only then takes ".fill" off. With a table line "star a b", "star"
// gives outline/a.svg and "star.fill" gives filled/b.svg; without the "b", "star.fill" falls back
// to outline/a.svg. An unknown name gives an empty path.
QString SymbolIcons::drawingPath(const QString& symbolName)
{
    const QHash<QString, SymbolDrawings>& drawings = symbolIconTable().drawings;
    if (auto it = drawings.constFind(symbolName); it != drawings.constEnd())
        return symbolResourceRoot + QStringLiteral("outline/") + it->outline + QStringLiteral(".svg");
    static const QString fillSuffix = QStringLiteral(".fill");
    if (!symbolName.endsWith(fillSuffix))
        return {};
    auto it = drawings.constFind(symbolName.chopped(fillSuffix.size()));
    if (it == drawings.constEnd())
        return {};
    if (it->filled.isEmpty())
        return symbolResourceRoot + QStringLiteral("outline/") + it->outline + QStringLiteral(".svg");
    return symbolResourceRoot + QStringLiteral("filled/") + it->filled + QStringLiteral(".svg");
}

// Looks the name up as given, without taking off ".fill", so callers pass the base name.
bool SymbolIcons::hasFilledDrawing(const QString& symbolName)
{
    const auto it = symbolIconTable().drawings.constFind(symbolName);
    return it != symbolIconTable().drawings.constEnd() && !it->filled.isEmpty();
}

QStringList SymbolIcons::mappedNames()
{
    return symbolIconTable().names;
}

QString SymbolIcons::licencePath()
{
    return symbolResourceRoot + QStringLiteral("LICENSE");
}

QImage SymbolIcons::image(const QString& symbolName, const QSize& size, const QColor& color, SymbolWeight weight)
{
    if (size.isEmpty())
        return {};
    SymbolDrawingCache& cache = symbolDrawingCache();
    const QString path = drawingPath(symbolName);
    if (path.isEmpty()) {
        {
            QMutexLocker locker(&cache.mutex);
            // Logs each unknown name once, since a repaint may ask for it again and again. The
            // caller still gets a transparent image of the requested size.
            if (!cache.unknownNamesLogged.contains(symbolName)) {
                cache.unknownNamesLogged.insert(symbolName);
                symbolIconsLog().debug(QStringLiteral("No drawing for the symbol \"%1\"").arg(symbolName));
            }
        }
        QImage empty(size, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        return empty;
    }
    // Built on the path, not the name, so two names that lead to the same drawing share one entry.
    // rgba() includes the alpha, so opaque red adds "ffff0000" and a fainter red has its own
    // entry.
    const QString key = QStringLiteral("%1|%2x%3|%4|%5")
                            .arg(path)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(int(weight.value()));
    {
        // The cache owns the image behind this pointer and may delete it during another thread's
        // insert, so it is copied before the lock is released.
        QMutexLocker locker(&cache.mutex);
        if (const QImage* drawn = cache.images.object(key))
            return *drawn;
    }
    // Drawn without the lock: two threads asking for the same new drawing at once both draw it.
    const QImage drawn = drawSymbol(symbolSvg(cache, path), size, color, weight);
    QMutexLocker locker(&cache.mutex);
    // The cache takes ownership of the new QImage and deletes it at once if its cost exceeds the
    // whole budget, which is why the local copy is returned. A 32 by 32 image costs 32 * 32 * 4 =
    // 4096 bytes.
    cache.images.insert(key, new QImage(drawn), qMax<qsizetype>(1, drawn.sizeInBytes()));
    return drawn;
}

QIcon SymbolIcons::icon(const QString& symbolName, SymbolWeight weight)
{
    // A name that does not resolve gives a null QIcon rather than an icon that paints nothing.
    if (!resolves(symbolName))
        return {};
    return QIcon(new SymbolIconEngine(symbolName, weight));
}

// The function is kept by the engine and its clones and called at each drawing, so whatever it
// captures must live as long as the icon and its copies.
QIcon SymbolIcons::icon(const QString& symbolName, SymbolWeight weight, std::function<QPalette()> palette)
{
    if (!resolves(symbolName))
        return {};
    return QIcon(new SymbolIconEngine(symbolName, weight, std::move(palette)));
}

// Images already handed out stay valid, as they are copies. The set of logged names is kept, so
// unknown names are not reported again.
void SymbolIcons::clearCache()
{
    SymbolDrawingCache& cache = symbolDrawingCache();
    QMutexLocker locker(&cache.mutex);
    cache.images.clear();
    cache.svgs.clear();
}

} // namespace orvix
