#pragma once

#include "style/ColorScheme.h"

#include <QColor>
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orvix {

// The glass capsule picker's sizes and container styles, and its metrics and colours for each (all lengths in
// device-independent pixels). Pure functions of a scheme, so the tables are tested without a window; QML reads
// them through the singleton's invokables with `Theme.dark`.
class GlassCapsulePickerStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    enum class Size { Regular, Compact };
    Q_ENUM(Size)
    enum class ContainerStyle { Glass, Subtle, None };
    Q_ENUM(ContainerStyle)

    struct Metrics {
        double segmentSpacing;
        double labelFontPixelSize;
        double symbolSpacing;
        double segmentHorizontalPadding;
        double segmentVerticalPadding;
    };
    static Metrics metrics(Size size);
    // Around the row of segments: none for the `None` style, whether or not the container is shown.
    static double outerPadding(Size size, ContainerStyle style);

    struct Shadow {
        QColor color;
        double radius;
        double offsetY;
    };
    struct Colors {
        QColor selectedLabel;
        QColor unselectedLabel;
        QColor highlightFill;
        QColor highlightStroke;
        Shadow highlightShadow;
        // The glass container on Linux: a translucent fill standing for the thin material, tinted.
        QColor glassFill;
        QColor glassStroke;
        Shadow glassShadow;
        QColor subtleFill;
        QColor subtleStroke;
    };
    static Colors colors(ColorScheme scheme);
    // The container's fill and outline; transparent when it is not shown or the style is `None`.
    static QColor containerFill(ColorScheme scheme, ContainerStyle style, bool shown);
    static QColor containerStroke(ColorScheme scheme, ContainerStyle style, bool shown);

    // For QML: `size` and `style` are the enum values, `dark` is `Theme.dark`.
    Q_INVOKABLE static QVariantMap metricsFor(int size, int style);
    Q_INVOKABLE static QVariantMap colorsFor(bool dark, int style, bool showsContainer);
};

// Which segment the caller's selection is. Items are maps (JavaScript objects) of `value`, `title` and an
// optional `systemImage`; values are compared as QVariants. Two items of one value are invalid input: the first
// is the one selected. Choosing asks for the value to be written (`activated`), even when it is already the
// selection; the picker then shows whatever the caller's binding holds.
class GlassCapsulePickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList items READ items WRITE setItems NOTIFY changed)
    Q_PROPERTY(QVariant selection READ selection WRITE setSelection NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
public:
    explicit GlassCapsulePickerModel(QObject* parent = nullptr);

    QVariantList items() const { return m_items; }
    void setItems(const QVariantList& items);
    QVariant selection() const { return m_selection; }
    void setSelection(const QVariant& selection);
    // -1 when the selection equals no item's value.
    int selectedIndex() const;

    Q_INVOKABLE void choose(int index);

signals:
    void changed();
    void activated(const QVariant& value);

private:
    QVariantList m_items;
    QVariant m_selection;
};

} // namespace orvix
