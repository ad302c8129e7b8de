#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QMenu>

namespace orvix::test {

// The menu as it draws itself, laid out at its own size.
inline QImage menuDrawing(QMenu& menu)
{
    menu.ensurePolished();
    menu.adjustSize();
    return menu.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The colour most pixels of a drawing have: a menu's background.
inline QColor mostCommonColour(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(best))
            best = it.key();
    return QColor::fromRgb(best);
}

} // namespace orvix::test
