/*
 * Keeps a colour picker's choice, swatches and popup state, and reports changes to QML. The
 * setters signal only real changes, while choose() is the path for a user's click: it checks
 * availability, stores the text, tells the caller and then closes the popup.
 */
#include "pickers/ColorPickerModel.h"

#include "ui/Color.h"

#include <algorithm>
#include <cmath>

namespace orvix {

const QStringList& ColorPickerPalette::defaultColorHexes()
{
    static const QStringList hexes = {
        QStringLiteral("#3B82F6"),
        QStringLiteral("#10B981"),
        QStringLiteral("#F59E0B"),
        QStringLiteral("#EF4444"),
        QStringLiteral("#8B5CF6"),
        QStringLiteral("#EC4899"),
        QStringLiteral("#14B8A6"),
        QStringLiteral("#6366F1"),
        QStringLiteral("#F97316"),
        QStringLiteral("#84CC16"),
        QStringLiteral("#06B6D4"),
        QStringLiteral("#A855F7"),
    };
    return hexes;
}

ColorPickerModel::ColorPickerModel(QObject* parent) : QObject(parent) { }

void ColorPickerModel::setColorHex(const std::optional<QString>& hex)
{
    if (hex == m_colorHex)
        return;
    m_colorHex = hex;
    emit colorHexChanged();
}

void ColorPickerModel::setColorHexValue(const QVariant& hex)
{
    // Undefined and null both become "nothing chosen", which differs from any text.
    setColorHex(hex.isValid() && !hex.isNull() ? std::optional<QString>(hex.toString()) : std::nullopt);
}

void ColorPickerModel::setColorHexes(const QStringList& hexes)
{
    if (hexes == m_colorHexes)
        return;
    m_colorHexes = hexes;
    emit colorHexesChanged();
}

void ColorPickerModel::setUnavailableColorHexes(const QStringList& hexes)
{
    // Compared as a set, so a list that differs only in order or duplicates raises no signal.
    const QSet<QString> set(hexes.begin(), hexes.end());
    if (set == m_unavailable)
        return;
    m_unavailable = set;
    emit unavailableColorHexesChanged();
}

void ColorPickerModel::setPopoverPresented(bool presented)
{
    if (presented == m_popoverPresented)
        return;
    m_popoverPresented = presented;
    emit popoverPresentedChanged();
}

QColor ColorPickerModel::colorForHex(const QString& hex) const
{
    const std::optional<Color> color = Color::fromHex(hex);
    // A default QColor is invalid, which is how QML recognises text without a colour.
    if (!color)
        return {};
    return QColor::fromRgbF(float(color->red), float(color->green), float(color->blue), float(color->opacity));
}

void ColorPickerModel::choose(const QString& hex)
{
    if (isDisabled(hex))
        return;
    // The caller hears the new value before the popup closes, so the trigger redraws with it at once.
    const bool changed = m_colorHex != hex;
    m_colorHex = hex;
    if (changed)
        emit colorHexChanged();
    // Sent even when the same swatch is chosen again, unlike colorHexChanged.
    emit colorHexChosen(hex);
    setPopoverPresented(false);
}

int ColorPickerModel::adaptiveColumns(double width)
{
    constexpr double minimum = 34;
    constexpr double spacing = 12;
    // n columns need 34n + 12(n - 1) points, hence the added spacing: 264 gives 276 / 46 = 6
    // columns, 260 gives 5. Very narrow widths still get one.
    return std::max(1, int(std::floor((width + spacing) / (minimum + spacing))));
}

} // namespace orvix
