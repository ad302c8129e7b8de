#pragma once

#include "pickers/DropdownPlacement.h"

#include <QJSValue>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQuickItem;

namespace orvix {

// The state of the application's dropdown picker: whether its list is open, which row is hovered, and the
// screen rectangles of the list, the button and the hovered row. The selection is the caller's: a chosen row
// asks for its item to be written (`activated`). The caller may make items unselectable (`isItemSelectable`),
// take a row's click first (`itemTapHandler`, true when it handled it) and follow the hovered row
// (`itemHovered`, with nothing and the empty rectangle when no row is hovered or the list closes).
class CustomPickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList items READ items WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(QVariant selectedItem READ selectedItem WRITE setSelectedItem NOTIFY selectedItemChanged)
    // Undefined or null for a flexible width.
    Q_PROPERTY(QVariant customWidth READ customWidthValue WRITE setCustomWidth NOTIFY customWidthChanged)
    // The list's wanted width when it is wider than the button (its widest entry); undefined or null for the
    // button's.
    Q_PROPERTY(QVariant listWidth READ listWidthValue WRITE setListWidth NOTIFY listWidthChanged)
    Q_PROPERTY(QJSValue isItemSelectable READ isItemSelectable WRITE setIsItemSelectable NOTIFY callbacksChanged)
    Q_PROPERTY(QJSValue itemTapHandler READ itemTapHandler WRITE setItemTapHandler NOTIFY callbacksChanged)
    Q_PROPERTY(bool isExpanded READ isExpanded NOTIFY isExpandedChanged)
    Q_PROPERTY(int hoveredIndex READ hoveredIndex NOTIFY hoveredIndexChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedItemChanged)
    // The row the keys are on while the list is open; -1 before an arrow key moves there and while closed.
    Q_PROPERTY(int keyboardIndex READ keyboardIndex NOTIFY keyboardIndexChanged)
    Q_PROPERTY(QRectF dropdownRect READ dropdownRect NOTIFY dropdownRectChanged)
    Q_PROPERTY(QRectF pickerButtonRect READ pickerButtonRect NOTIFY pickerButtonRectChanged)
    Q_PROPERTY(QRectF hoveredItemRect READ hoveredItemRect NOTIFY hoveredItemRectChanged)
public:
    explicit CustomPickerModel(QObject* parent = nullptr);

    QVariantList items() const { return m_items; }
    void setItems(const QVariantList& items);
    QVariant selectedItem() const { return m_selectedItem; }
    void setSelectedItem(const QVariant& item);
    std::optional<double> customWidth() const { return m_customWidth; }
    QVariant customWidthValue() const { return m_customWidth ? QVariant(*m_customWidth) : QVariant(); }
    void setCustomWidth(const QVariant& width);
    QVariant listWidthValue() const { return m_listWidth ? QVariant(*m_listWidth) : QVariant(); }
    void setListWidth(const QVariant& width);
    QJSValue isItemSelectable() const { return m_isItemSelectable; }
    void setIsItemSelectable(const QJSValue& function)
    {
        m_isItemSelectable = function;
        emit callbacksChanged();
    }
    QJSValue itemTapHandler() const { return m_itemTapHandler; }
    void setItemTapHandler(const QJSValue& function)
    {
        m_itemTapHandler = function;
        emit callbacksChanged();
    }

    bool isExpanded() const { return m_isExpanded; }
    int hoveredIndex() const { return m_hoveredIndex; }
    int keyboardIndex() const { return m_keyboardIndex; }
    // The first row whose item equals the selection; -1 when none does.
    int selectedIndex() const;
    QRectF dropdownRect() const { return m_dropdownRect; }
    QRectF pickerButtonRect() const { return m_pickerButtonRect; }
    QRectF hoveredItemRect() const { return m_hoveredItemRect; }

    // Measures the list's and the button's places from the button's window (the button's first showing).
    Q_INVOKABLE void measure(QQuickItem* button);
    // The same from given geometry (none: no window to measure in).
    void measure(const std::optional<DropdownPlacement::WindowGeometry>& window,
        const DropdownPlacement::ButtonGeometry& button);

    // The button's click: opens the list, measured afresh, or closes it.
    Q_INVOKABLE void toggle(QQuickItem* button);
    void toggle(const std::optional<DropdownPlacement::WindowGeometry>& window,
        const DropdownPlacement::ButtonGeometry& button);
    // Closes the list (Escape, a press outside, the panel closing itself); harmless when closed.
    Q_INVOKABLE void collapse();

    // The pointer entered the row at `index`, whose frame in the list's viewport is `rowInList`, at the global
    // height `pointerY`.
    Q_INVOKABLE void rowEntered(int index, const QRectF& rowInList, double pointerY);
    // The pointer left a row: no row is hovered, whichever one the pointer has entered meanwhile.
    Q_INVOKABLE void rowExited();
    // A click on the row at `index`.
    Q_INVOKABLE void tap(int index);
    // An arrow key while the list is open: the first lands on the selected row (the first row without one),
    // each next one moves a row that way, stopping at the ends. Rows that cannot be chosen are landed on too, so
    // that their text can be read.
    Q_INVOKABLE void moveKeyboardIndex(int step);
    // Return on the open list: the keys' row as a click on it; nothing without one.
    Q_INVOKABLE void chooseKeyboardRow();
    Q_INVOKABLE bool isSelectable(int index) const;
    Q_INVOKABLE bool isPointInPickerButton(QPointF point) const;

signals:
    void itemsChanged();
    void selectedItemChanged();
    void customWidthChanged();
    void listWidthChanged();
    void callbacksChanged();
    void isExpandedChanged();
    void hoveredIndexChanged();
    void keyboardIndexChanged();
    void dropdownRectChanged();
    void pickerButtonRectChanged();
    void hoveredItemRectChanged();
    // The user chose this item: the caller writes it into what `selectedItem` is bound to.
    void activated(const QVariant& item);
    // The hovered row's item and its screen rectangle; an undefined item and the empty rectangle for none.
    void itemHovered(const QVariant& item, const QRectF& rect);

private:
    void setExpanded(bool expanded);
    void setHoveredIndex(int index);
    void setKeyboardIndex(int index);
    // The caller's function of an item; `fallback` without one, or when it threw.
    bool callPredicate(const QJSValue& function, int index, bool fallback) const;

    QVariantList m_items;
    QVariant m_selectedItem;
    std::optional<double> m_customWidth;
    std::optional<double> m_listWidth;
    QJSValue m_isItemSelectable;
    QJSValue m_itemTapHandler;
    bool m_isExpanded = false;
    int m_hoveredIndex = -1;
    int m_keyboardIndex = -1;
    QRectF m_dropdownRect;
    QRectF m_pickerButtonRect;
    QRectF m_hoveredItemRect;
};

} // namespace orvix
