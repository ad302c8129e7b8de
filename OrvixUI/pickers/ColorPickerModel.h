#pragma once

#include <QColor>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvix {

namespace ColorPickerPalette {
// Twelve colours a caller may pass as the picker's list; the picker never falls back to it by itself.
const QStringList& defaultColorHexes();
} // namespace ColorPickerPalette

// The colour picker's state: the caller's chosen hex text (absent: nothing chosen), the swatches, the
// unavailable ones and whether the popup is open. Selection is by exact text, case-sensitive, so "#3b82f6"
// selects no "#3B82F6" swatch. Nothing is written until a swatch is chosen.
class ColorPickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // A string, or undefined/null for nothing chosen; the caller keeps it and hears `colorHexChosen`.
    Q_PROPERTY(QVariant colorHex READ colorHexValue WRITE setColorHexValue NOTIFY colorHexChanged)
    Q_PROPERTY(QStringList colorHexes READ colorHexes WRITE setColorHexes NOTIFY colorHexesChanged)
    Q_PROPERTY(QStringList unavailableColorHexes READ unavailableColorHexes WRITE setUnavailableColorHexes NOTIFY
            unavailableColorHexesChanged)
    Q_PROPERTY(bool popoverPresented READ popoverPresented WRITE setPopoverPresented NOTIFY popoverPresentedChanged)
    // The colour the trigger shows: the chosen text's colour, else invalid (QML then draws the secondary colour).
    Q_PROPERTY(QColor triggerColor READ triggerColor NOTIFY colorHexChanged)
public:
    explicit ColorPickerModel(QObject* parent = nullptr);

    std::optional<QString> colorHex() const { return m_colorHex; }
    void setColorHex(const std::optional<QString>& hex);
    QVariant colorHexValue() const { return m_colorHex ? QVariant(*m_colorHex) : QVariant(); }
    void setColorHexValue(const QVariant& hex);
    QStringList colorHexes() const { return m_colorHexes; }
    void setColorHexes(const QStringList& hexes);
    QStringList unavailableColorHexes() const { return m_unavailable.values(); }
    void setUnavailableColorHexes(const QStringList& hexes);
    bool popoverPresented() const { return m_popoverPresented; }
    void setPopoverPresented(bool presented);
    QColor triggerColor() const { return colorForHex(m_colorHex.value_or(QString())); }

    Q_INVOKABLE bool isSelected(const QString& hex) const { return m_colorHex && *m_colorHex == hex; }
    // Unavailable and not the chosen one: the chosen colour stays enabled even when it is unavailable.
    Q_INVOKABLE bool isDisabled(const QString& hex) const { return m_unavailable.contains(hex) && !isSelected(hex); }
    // The swatch's colour, invalid for text that is no colour ("#12"): QML draws the secondary colour then.
    Q_INVOKABLE QColor colorForHex(const QString& hex) const;
    // Writes the swatch's text (the same one again too), then closes the popup. A disabled swatch does nothing.
    Q_INVOKABLE void choose(const QString& hex);
    Q_INVOKABLE void togglePopover() { setPopoverPresented(!m_popoverPresented); }
    // The grid's column count for a width: as many columns of at least 34 points, 12 apart, as fit.
    Q_INVOKABLE static int adaptiveColumns(double width);

signals:
    void colorHexChanged();
    // A swatch was chosen: the caller stores the text.
    void colorHexChosen(const QString& hex);
    void colorHexesChanged();
    void unavailableColorHexesChanged();
    void popoverPresentedChanged();

private:
    std::optional<QString> m_colorHex;
    QStringList m_colorHexes;
    QSet<QString> m_unavailable;
    bool m_popoverPresented = false;
};

} // namespace orvix
