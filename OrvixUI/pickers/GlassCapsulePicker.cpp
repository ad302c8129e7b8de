/*
 * Provides the capsule picker's measurements and colours and tracks which item is selected. The
 * style functions derive everything from size, container style and scheme on each call, and
 * metricsFor and colorsFor flatten the results into maps for QML. The model keeps items and
 * selection in plain form and searches for the selected index on each read. Choosing a segment
 * only emits its value; the index follows once the caller sets the selection.
 */
#include "pickers/GlassCapsulePicker.h"

#include <QJSValue>
#include <QVariantMap>

namespace orvix {

namespace {

// QML hands JavaScript objects over as QJSValues: their plain form (a map, a list, a text) compares by value.
QVariant capsulePlain(const QVariant& value)
{
    // Both setters convert through here, so that the item values and the selection meet in
    // selectedIndex() in the same form.
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

// White at the dark opacity in the dark scheme, black at the light one otherwise.
QColor capsuleContrast(ColorScheme scheme, double darkOpacity, double lightOpacity)
{
    // The dark opacity comes first in the arguments: 0.14, 0.08 means white at 0.14 or black at
    // 0.08. Swapping them would still compile.
    return scheme == ColorScheme::Dark ? withOpacity(SchemeColors::white(scheme), darkOpacity)
                                       : withOpacity(SchemeColors::black(scheme), lightOpacity);
}

QColor capsuleByScheme(ColorScheme scheme, QColor dark, QColor light)
{
    return scheme == ColorScheme::Dark ? dark : light;
}

} // namespace

GlassCapsulePickerStyle::Metrics GlassCapsulePickerStyle::metrics(Size size)
{
    // Whatever is not Compact gets the regular metrics below, including an integer from QML that
    // names no Size.
    if (size == Size::Compact)
        return {.segmentSpacing = 4,
            .labelFontPixelSize = 12,
            .symbolSpacing = 6,
            .segmentHorizontalPadding = 10,
            .segmentVerticalPadding = 4};
    return {.segmentSpacing = 4,
        .labelFontPixelSize = 13,
        .symbolSpacing = 6,
        .segmentHorizontalPadding = 12,
        .segmentVerticalPadding = 9};
}

double GlassCapsulePickerStyle::outerPadding(Size size, ContainerStyle style)
{
    if (style == ContainerStyle::None)
        return 0;
    return size == Size::Compact ? 3 : 4;
}

GlassCapsulePickerStyle::Colors GlassCapsulePickerStyle::colors(ColorScheme scheme)
{
    const ColorScheme s = scheme;
    const QColor white = SchemeColors::white(s);
    const QColor black = SchemeColors::black(s);
    const QColor gray = SchemeColors::gray(s);
    // No blur on X11: the thin material is the window's fill made translucent, under the glass tint.
    const QColor material = withOpacity(SchemeColors::windowBackground(s), 0.55);
    const QColor tint = withOpacity(gray, s == ColorScheme::Dark ? 0.18 : 0.24);
    const double tintAlpha = tint.alphaF();
    // The tint is laid over the material. The colour channels mix by the tint's alpha alone, and
    // the resulting alpha adds the tint's share of what the material leaves open: 0.55 under 0.24
    // gives 0.55 + 0.24 * 0.45 = 0.658.
    QColor glass = QColor::fromRgbF(material.redF() * (1 - tintAlpha) + tint.redF() * tintAlpha,
        material.greenF() * (1 - tintAlpha) + tint.greenF() * tintAlpha,
        material.blueF() * (1 - tintAlpha) + tint.blueF() * tintAlpha,
        material.alphaF() + tintAlpha * (1 - material.alphaF()));
    // Designated initialisers must follow the order in which Colors declares its fields, so a new
    // field has to go in the same place in both. Each shadow lists its colour, its radius and then
    // its vertical offset.
    return {
        .selectedLabel = SchemeColors::primary(s),
        .unselectedLabel = capsuleByScheme(s, SchemeColors::secondary(s), withOpacity(SchemeColors::primary(s), 0.62)),
        .highlightFill = withOpacity(white, s == ColorScheme::Dark ? 0.12 : 0.72),
        .highlightStroke = capsuleContrast(s, 0.14, 0.08),
        .highlightShadow = {withOpacity(black, s == ColorScheme::Dark ? 0.18 : 0.10), 10, 4},
        .glassFill = glass,
        .glassStroke = capsuleContrast(s, 0.10, 0.08),
        .glassShadow = {withOpacity(black, s == ColorScheme::Dark ? 0.08 : 0.06), 12, 6},
        .subtleFill = capsuleContrast(s, 0.07, 0.06),
        .subtleStroke = capsuleContrast(s, 0.08, 0.05),
    };
}

QColor GlassCapsulePickerStyle::containerFill(ColorScheme scheme, ContainerStyle style, bool shown)
{
    if (!shown || style == ContainerStyle::None)
        return Qt::transparent;
    const Colors c = colors(scheme);
    // None has already returned, so any style other than Glass is filled as Subtle, an unknown
    // value from QML included.
    return style == ContainerStyle::Glass ? c.glassFill : c.subtleFill;
}

QColor GlassCapsulePickerStyle::containerStroke(ColorScheme scheme, ContainerStyle style, bool shown)
{
    // The same test as in containerFill, so the outline and the fill disappear together.
    if (!shown || style == ContainerStyle::None)
        return Qt::transparent;
    const Colors c = colors(scheme);
    return style == ContainerStyle::Glass ? c.glassStroke : c.subtleStroke;
}

QVariantMap GlassCapsulePickerStyle::metricsFor(int size, int style)
{
    // The integers are cast without a range check. An unknown style is padded as Glass is, because
    // outerPadding singles out only None. metricsFor(1, 0) means Compact and Glass: a label size
    // of 12 and an outer padding of 3.
    const Metrics m = metrics(Size(size));
    return {
        {QStringLiteral("segmentSpacing"), m.segmentSpacing},
        {QStringLiteral("labelFontPixelSize"), m.labelFontPixelSize},
        {QStringLiteral("symbolSpacing"), m.symbolSpacing},
        {QStringLiteral("segmentHorizontalPadding"), m.segmentHorizontalPadding},
        {QStringLiteral("segmentVerticalPadding"), m.segmentVerticalPadding},
        {QStringLiteral("outerPadding"), outerPadding(Size(size), ContainerStyle(style))},
    };
}

QVariantMap GlassCapsulePickerStyle::colorsFor(bool dark, int style, bool showsContainer)
{
    const ColorScheme scheme = dark ? ColorScheme::Dark : ColorScheme::Light;
    const Colors c = colors(scheme);
    // Only a shown Glass container has a shadow colour; otherwise the map carries a transparent
    // one, so the key is present in every case. Shadows go into this map as colours alone, without
    // radius or offset.
    const bool glass = showsContainer && ContainerStyle(style) == ContainerStyle::Glass;
    return {
        {QStringLiteral("selectedLabel"), c.selectedLabel},
        {QStringLiteral("unselectedLabel"), c.unselectedLabel},
        {QStringLiteral("highlightFill"), c.highlightFill},
        {QStringLiteral("highlightStroke"), c.highlightStroke},
        {QStringLiteral("highlightShadow"), c.highlightShadow.color},
        {QStringLiteral("containerFill"), containerFill(scheme, ContainerStyle(style), showsContainer)},
        {QStringLiteral("containerStroke"), containerStroke(scheme, ContainerStyle(style), showsContainer)},
        {QStringLiteral("containerShadow"), glass ? c.glassShadow.color : QColor(Qt::transparent)},
    };
}

GlassCapsulePickerModel::GlassCapsulePickerModel(QObject* parent) : QObject(parent) { }

void GlassCapsulePickerModel::setItems(const QVariantList& items)
{
    m_items.clear();
    m_items.reserve(items.size());
    for (const QVariant& item : items)
        m_items.append(capsulePlain(item));
    // Sent without comparing old and new. The selected index shares this signal, so it is looked
    // up again whenever the items or the selection are set.
    emit changed();
}

void GlassCapsulePickerModel::setSelection(const QVariant& selection)
{
    m_selection = capsulePlain(selection);
    emit changed();
}

int GlassCapsulePickerModel::selectedIndex() const
{
    for (int index = 0; index < m_items.size(); ++index) {
        // The search stops at the first match: for the values "a", "b", "b", a selection of "b"
        // gives 1. An item without a `value` key reads as an invalid QVariant here.
        if (m_items.at(index).toMap().value(QStringLiteral("value")) == m_selection)
            return index;
    }
    return -1;
}

void GlassCapsulePickerModel::choose(int index)
{
    // In an empty list the upper bound rejects index 0 as well, so `at` below is reached only with
    // an existing item.
    if (index < 0 || index >= m_items.size())
        return;
    // The caller receives the item's value, not its whole map, which is the form selectedIndex()
    // expects back as the selection.
    emit activated(m_items.at(index).toMap().value(QStringLiteral("value")));
}

} // namespace orvix
