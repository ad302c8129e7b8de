/*
 * Turns Qt's screens into DisplayInfo values, built anew on each call, so a caller holds a
 * snapshot that does not follow later geometry changes.
 */
#include "ScreenProvider.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace orvix {

namespace {

DisplayInfo describe(QScreen* screen)
{
    // The connector's name alone can move to another monitor; with the serial number it stays with one.
    const QString serial = screen->serialNumber().trimmed();
    // Name "DP-1" with serial "A7" gives "DP-1/A7"; an empty or blank serial gives "DP-1".
    const QString identifier = serial.isEmpty() ? screen->name() : screen->name() + QLatin1Char('/') + serial;
    // The id is the QScreen's address, so it stays equal between calls only while that object
    // lives.
    return DisplayInfo{reinterpret_cast<quintptr>(screen), screen->name(), QRectF(screen->geometry()), identifier,
        QRectF(screen->availableGeometry())};
}

} // namespace

QList<DisplayInfo> QtScreenProvider::displays()
{
    QList<DisplayInfo> list;
    for (QScreen* screen : QGuiApplication::screens())
        list.append(describe(screen));
    return list;
}

std::optional<DisplayInfo> QtScreenProvider::mainDisplay()
{
    // Null while no window of this application has the focus.
    if (QWindow* focus = QGuiApplication::focusWindow(); focus && focus->screen())
        return describe(focus->screen());
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return describe(primary);
    return std::nullopt;
}

QPointF QtScreenProvider::pointerLocation()
{
    return QPointF(QCursor::pos());
}

} // namespace orvix
