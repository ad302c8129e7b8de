#pragma once

#include "buttons/ButtonStyleTables.h"
#include "style/ColorScheme.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace orvix {

// The button tables for QML: each look in the colours of the scheme it is asked
// for. The components pass `Theme.dark`, so their bindings follow a change of
// scheme. A style name the tables do not know draws the first style of its
// table and says so in the log.
class ButtonStyles : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // {label, fill, outline: colour; outlineWidth, horizontalPadding,
    // verticalPadding, cornerRadius: number}
    Q_INVOKABLE QVariantMap buttonLook(const QString& style, bool isEnabled, bool isHovered, bool dark) const;
    Q_INVOKABLE QVariantMap toolbarButtonLook(const QString& style, bool isEnabled, bool isPressed, bool dark) const;
    Q_INVOKABLE QColor sheetCloseButtonFill(bool isHovered, bool dark) const;
    Q_INVOKABLE QColor sheetCloseButtonOutline(bool dark) const;
    Q_INVOKABLE QColor sidebarNavLinkFill(bool isSelected, bool isHovered, bool dark) const;
    Q_INVOKABLE QColor sidebarNavLinkStroke(bool isSelected, bool isHovered, bool dark) const;
    Q_INVOKABLE bool roundedRectContains(double width, double height, double radius, QPointF point) const;

    // A table's colour in a scheme: the scheme's named colour with the table's
    // opacity applied to it.
    static QColor resolved(StyleColor color, ColorScheme scheme);
    static QVariantMap lookMap(const ButtonLook& look, ColorScheme scheme);
};

} // namespace orvix
