#include "ScreenProvider.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace orvix {

namespace {

DisplayInfo describe(QScreen* screen)
{
    return DisplayInfo{reinterpret_cast<quintptr>(screen), screen->name(), QRectF(screen->geometry())};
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
