/*
 * Draws an SVG from a resource or a local file centred in a Qt Quick item, optionally refilled
 * with one colour. A changed source or tint only schedules a repaint; painting then renders the
 * image anew for the item's size in device pixels.
 */
#include "tiles/TintedSvgImage.h"

#include <QImageReader>
#include <QPainter>
#include <QQuickWindow>

namespace orvix {

TintedSvgImage::TintedSvgImage(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void TintedSvgImage::setSource(const QUrl& source)
{
    if (source == m_source)
        return;
    m_source = source;
    emit sourceChanged();
    update();
}

void TintedSvgImage::setTint(const QColor& tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    emit tintChanged();
    update();
}

QImage TintedSvgImage::render(const QUrl& source, const QSize& pixelSize, const QColor& tint)
{
    // Image readers open resources by a ":/" path, so "qrc:/a.svg" becomes ":/a.svg".
    const QString path
        = source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + source.path() : source.toLocalFile();
    QImageReader reader(path);
    const QSize natural = reader.size();
    if (!natural.isValid() || pixelSize.isEmpty())
        return {};
    // Set before read(), so that the SVG is drawn at its final size rather than enlarged as
    // pixels. A 24×12 drawing in a 48×48 space becomes 48×24.
    reader.setScaledSize(natural.scaled(pixelSize, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (tint.isValid()) {
        QPainter painter(&image);
        // SourceIn multiplies the fill by the alpha already in the image, which keeps the shape
        // and its soft edges.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    return image;
}

void TintedSvgImage::paint(QPainter* painter)
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels = (size() * ratio).toSize();
    QImage image = render(m_source, pixels, m_tint);
    if (image.isNull())
        return;
    image.setDevicePixelRatio(ratio);
    // Centring works in the item's units: at a ratio of 2, 48 pixels cover 24.
    const QSizeF drawn = QSizeF(image.size()) / ratio;
    painter->drawImage(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), image);
}

} // namespace orvix
