#pragma once

#include "style/ColorScheme.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orvix {

// The card of a custom list's row: a solid cool grey that darkens under the pointer in the light scheme and
// lightens in the dark one, with an optional outline of the primary colour.
QColor listItemFillColor(ColorScheme scheme, bool hovering);
QColor listItemBorderColor(ColorScheme scheme, bool hovering);

// The same for QML (`ListItemStyle.fill(Theme.dark, hovered)`), as `ListItemBackground` draws it.
class ListItemStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE static QColor fill(bool dark, bool hovering)
    {
        return listItemFillColor(dark ? ColorScheme::Dark : ColorScheme::Light, hovering);
    }
    Q_INVOKABLE static QColor border(bool dark, bool hovering)
    {
        return listItemBorderColor(dark ? ColorScheme::Dark : ColorScheme::Light, hovering);
    }
};

} // namespace orvix
