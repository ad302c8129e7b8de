#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace orvix {

// An SVG drawn at the item's size, either in its own colours or, with a tint, as a single-colour template (its
// alpha filled with the tint), the way symbols are tinted. The aspect ratio is kept and the image centred.
class TintedSvgImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    // An invalid colour (the default, or `undefined` from QML) keeps the artwork's own colours.
    Q_PROPERTY(QColor tint READ tint WRITE setTint RESET resetTint NOTIFY tintChanged)
public:
    explicit TintedSvgImage(QQuickItem* parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl& source);
    QColor tint() const { return m_tint; }
    void setTint(const QColor& tint);
    void resetTint() { setTint(QColor()); }

    void paint(QPainter* painter) override;

    // The image at that pixel size, tinted when the tint is valid; a null image when the source cannot be read.
    static QImage render(const QUrl& source, const QSize& pixelSize, const QColor& tint);

signals:
    void sourceChanged();
    void tintChanged();

private:
    QUrl m_source;
    QColor m_tint;
};

} // namespace orvix
