/*
 * Runs a dropdown picker: its rows, selection, open state, and hovered and keyboard rows. Opening
 * first measures the button and its window, and DropdownPlacement turns that into rectangles which
 * hover handling then builds on. Mouse taps and the keyboard both end in tap(), which asks the
 * caller's script functions before it reports the row and closes. An index of -1 means no row, and
 * values from QML are stored in plain form so that they can be compared.
 */
#include "pickers/CustomPicker.h"

#include <QJSEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace orvix {

namespace {

// QML hands JavaScript objects over as QJSValues: their plain form (a map, a list, a text) compares by value.
QVariant customPickerPlain(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

std::optional<DropdownPlacement::WindowGeometry> customPickerWindowOf(QQuickItem* button)
{
    // Without a button or a window there is no geometry; a window without a screen still gives
    // one, but with no available area.
    QQuickWindow* window = button ? button->window() : nullptr;
    if (!window)
        return std::nullopt;
    DropdownPlacement::WindowGeometry geometry{QRectF(window->geometry()), std::nullopt};
    if (QScreen* screen = window->screen())
        geometry.availableArea = QRectF(screen->availableGeometry());
    return geometry;
}

DropdownPlacement::ButtonGeometry customPickerButtonOf(QQuickItem* button)
{
    if (!button)
        return {};
    return {button->mapRectToScene(button->boundingRect()), button->size()};
}

} // namespace

CustomPickerModel::CustomPickerModel(QObject* parent) : QObject(parent) { }

void CustomPickerModel::setItems(const QVariantList& items)
{
    m_items.clear();
    m_items.reserve(items.size());
    for (const QVariant& item : items)
        m_items.append(customPickerPlain(item));
    // Both indexes are brought back into range before itemsChanged, so listeners never look up a
    // row that is gone. Going from five rows to three clears a hover on row 4 but moves the
    // keyboard from row 4 to row 2; an empty list gives -1.
    if (m_hoveredIndex >= m_items.size())
        setHoveredIndex(-1);
    if (m_keyboardIndex >= m_items.size())
        setKeyboardIndex(m_items.isEmpty() ? -1 : int(m_items.size()) - 1);
    emit itemsChanged();
    // The selected value is the same, but its position in the new list may differ.
    emit selectedItemChanged();
}

void CustomPickerModel::setSelectedItem(const QVariant& item)
{
    m_selectedItem = customPickerPlain(item);
    emit selectedItemChanged();
}

namespace {

// A width from QML into `field`: a finite number, else none; true when it changed.
bool assignCustomPickerWidth(std::optional<double>& field, const QVariant& width)
{
    std::optional<double> value;
    if (width.isValid() && !width.isNull()) {
        bool ok = false;
        const double number = width.toDouble(&ok);
        // Text that is no number, NaN and infinity count as no width. NaN must not get through: it
        // never equals itself, so each assignment would look like a change.
        if (ok && std::isfinite(number))
            value = number;
    }
    if (value == field)
        return false;
    field = value;
    return true;
}

} // namespace

void CustomPickerModel::setCustomWidth(const QVariant& width)
{
    if (assignCustomPickerWidth(m_customWidth, width))
        emit customWidthChanged();
}

void CustomPickerModel::setListWidth(const QVariant& width)
{
    if (assignCustomPickerWidth(m_listWidth, width))
        emit listWidthChanged();
}

int CustomPickerModel::selectedIndex() const
{
    if (!m_selectedItem.isValid())
        return -1;
    // The first equal row wins among duplicates, and a value that is not in the list gives -1.
    return int(m_items.indexOf(m_selectedItem));
}

void CustomPickerModel::measure(QQuickItem* button)
{
    measure(customPickerWindowOf(button), customPickerButtonOf(button));
}

void CustomPickerModel::measure(
    const std::optional<DropdownPlacement::WindowGeometry>& window, const DropdownPlacement::ButtonGeometry& button)
{
    const QRectF dropdown
        = DropdownPlacement::dropdownRect(window, button, int(m_items.size()), m_customWidth, m_listWidth);
    // The two rectangles are compared separately, so a change in one does not signal the other.
    if (dropdown != m_dropdownRect) {
        m_dropdownRect = dropdown;
        emit dropdownRectChanged();
    }
    const QRectF picker = DropdownPlacement::pickerButtonRect(window, button, m_customWidth);
    if (picker != m_pickerButtonRect) {
        m_pickerButtonRect = picker;
        emit pickerButtonRectChanged();
    }
}

void CustomPickerModel::toggle(QQuickItem* button)
{
    toggle(customPickerWindowOf(button), customPickerButtonOf(button));
}

void CustomPickerModel::toggle(
    const std::optional<DropdownPlacement::WindowGeometry>& window, const DropdownPlacement::ButtonGeometry& button)
{
    if (m_isExpanded) {
        collapse();
        return;
    }
    // Each opening is placed from where the button is now.
    measure(window, button);
    setExpanded(true);
}

void CustomPickerModel::collapse()
{
    // Closing a closed picker reports nothing. As the flag is cleared first, a listener that calls
    // collapse() again also stops here.
    if (!m_isExpanded)
        return;
    setExpanded(false);
    setKeyboardIndex(-1);
    // One report of "nothing hovered" for the closing, whether or not a row was hovered.
    const bool wasHovered = m_hoveredIndex >= 0;
    m_hoveredIndex = -1;
    if (wasHovered)
        emit hoveredIndexChanged();
    emit itemHovered(QVariant(), QRectF());
}

void CustomPickerModel::rowEntered(int index, const QRectF& rowInList, double pointerY)
{
    if (index < 0 || index >= m_items.size())
        return;
    // The previous rectangle goes in as well, and the result is stored before the index changes,
    // so hover listeners read the new row's rectangle.
    const QRectF rect = DropdownPlacement::hoveredItemRect(rowInList, pointerY, m_dropdownRect, m_hoveredItemRect);
    if (rect != m_hoveredItemRect) {
        m_hoveredItemRect = rect;
        emit hoveredItemRectChanged();
    }
    // Moving within one row may update the rectangle above but does not report the item again.
    if (index == m_hoveredIndex)
        return;
    m_hoveredIndex = index;
    emit hoveredIndexChanged();
    emit itemHovered(m_items.at(index), m_hoveredItemRect);
}

void CustomPickerModel::rowExited()
{
    setHoveredIndex(-1);
}

void CustomPickerModel::tap(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    // A handler that returns true has dealt with the tap itself: nothing is activated and the list
    // stays open. Without a handler the tap goes on.
    if (callPredicate(m_itemTapHandler, index, false))
        return;
    if (!isSelectable(index))
        return;
    // Copied before the signal, because a listener may replace the items.
    const QVariant item = m_items.at(index);
    emit activated(item);
    collapse();
}

void CustomPickerModel::moveKeyboardIndex(int step)
{
    if (!m_isExpanded || m_items.isEmpty())
        return;
    // The first key press only brings up the highlight, on the selected row or else the first, and
    // ignores the step.
    if (m_keyboardIndex < 0) {
        setKeyboardIndex(std::max(selectedIndex(), 0));
        return;
    }
    // Stops at the ends without wrapping: with five rows, a step of 2 from row 3 lands on row 4.
    setKeyboardIndex(std::clamp(m_keyboardIndex + step, 0, int(m_items.size()) - 1));
}

void CustomPickerModel::chooseKeyboardRow()
{
    // Goes through tap(), so the tap handler and the selectable check apply to the keyboard too.
    if (m_isExpanded && m_keyboardIndex >= 0)
        tap(m_keyboardIndex);
}

bool CustomPickerModel::isSelectable(int index) const
{
    if (index < 0 || index >= m_items.size())
        return false;
    return callPredicate(m_isItemSelectable, index, true);
}

bool CustomPickerModel::isPointInPickerButton(QPointF point) const
{
    return DropdownPlacement::isPointInPickerButton(m_pickerButtonRect, point);
}

void CustomPickerModel::setExpanded(bool expanded)
{
    if (expanded == m_isExpanded)
        return;
    m_isExpanded = expanded;
    emit isExpandedChanged();
}

void CustomPickerModel::setHoveredIndex(int index)
{
    if (index == m_hoveredIndex)
        return;
    m_hoveredIndex = index;
    emit hoveredIndexChanged();
    // Only clearing is reported here; rowEntered() reports an entered row itself because it has
    // the rectangle to send.
    if (index < 0)
        emit itemHovered(QVariant(), QRectF());
}

void CustomPickerModel::setKeyboardIndex(int index)
{
    if (index == m_keyboardIndex)
        return;
    m_keyboardIndex = index;
    emit keyboardIndexChanged();
}

bool CustomPickerModel::callPredicate(const QJSValue& function, int index, bool fallback) const
{
    // The index must be in range, which both callers check first. The fallback also covers an
    // object without a QML engine.
    if (!function.isCallable())
        return fallback;
    QJSEngine* engine = qjsEngine(this);
    if (!engine)
        return fallback;
    const QJSValue result = QJSValue(function).call({engine->toScriptValue(m_items.at(index))});
    // A function that ends in an error counts as absent: the tap goes on, or the row stays
    // selectable.
    if (result.isError())
        return fallback;
    // JavaScript truthiness applies, so a selectable function that returns nothing blocks the row.
    return result.toBool();
}

} // namespace orvix
