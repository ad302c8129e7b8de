#include "tray/MenuCheckMarkStyle.h"

#include "symbols/SymbolIcons.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

#include <algorithm>

namespace orvix {

MenuCheckMarkStyle::MenuCheckMarkStyle()
    // A copy of the application's style, made by its name: a proxy takes over the style it is given and deletes it
    // with itself, which the application's own must not be.
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
{
}

void MenuCheckMarkStyle::drawControl(
    ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item || item->checkType == QStyleOptionMenuItem::NotCheckable) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The row drawn as an entry with nothing beside it, its text where the check column leaves it, then the mark in
    // that column.
    QStyleOptionMenuItem unmarked(*item);
    unmarked.checked = false;
    unmarked.checkType = QStyleOptionMenuItem::NotCheckable;
    unmarked.icon = QIcon();
    QProxyStyle::drawControl(element, &unmarked, painter, widget);
    if (!item->checked)
        return;
    const int side = std::clamp(item->rect.height() - 8, 10, 16);
    const bool selected = item->state & State_Selected;
    const QColor colour = item->palette.color(item->state & State_Enabled ? QPalette::Active : QPalette::Disabled,
        selected ? QPalette::HighlightedText : QPalette::WindowText);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QImage mark
        = SymbolIcons::image(QStringLiteral("checkmark"), QSize(side, side) * ratio, colour, SymbolWeight::bold);
    mark.setDevicePixelRatio(ratio);
    const QRect place(item->rect.left() + 6, item->rect.center().y() - side / 2, side, side);
    painter->drawImage(place, mark);
}

} // namespace orvix
