/*
 * Finds what holds an attached object and closes it, a popup before a window. The search follows
 * two kinds of parent: QObject parents lead from a non-visual object to an item and from a popup's
 * own item to the popup, visual parents lead from item to item.
 */
#include "behaviors/Dismiss.h"

#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

namespace orvix {

namespace {

bool isPopup(const QObject* object)
{
    // The popup class is private to Qt Quick, so it is matched by name, which takes in derived
    // classes too.
    return object && object->inherits("QQuickPopup");
}

// A Popup's own item stands between the popup and its content: its QObject parent is the popup.
QObject* popupOf(QQuickItem* item)
{
    for (QObject* object = item; object; object = object->parent()) {
        if (isPopup(object))
            return object;
        // Another item ends this search; nearestPopup() reaches the outer items by their visual
        // parents instead.
        if (qobject_cast<QQuickItem*>(object) && object != item)
            break;
    }
    return nullptr;
}

} // namespace

DismissAttached::DismissAttached(QObject* attachee) : QObject(attachee) { }

QObject* DismissAttached::nearestPopup(QObject* object)
{
    if (isPopup(object))
        return object;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        // A non-visual object (an Action, a Timer) belongs to what it is declared in.
        for (QObject* parent = object ? object->parent() : nullptr; parent; parent = parent->parent()) {
            if (isPopup(parent))
                return parent;
            if (auto* parentItem = qobject_cast<QQuickItem*>(parent)) {
                item = parentItem;
                break;
            }
        }
    }
    // Visual parents are followed because an item shown in a popup may have been declared
    // elsewhere.
    for (; item; item = item->parentItem())
        if (QObject* popup = popupOf(item))
            return popup;
    return nullptr;
}

bool DismissAttached::dismiss()
{
    QObject* attachee = parent();
    if (QObject* popup = nearestPopup(attachee))
        return QMetaObject::invokeMethod(popup, "close");
    QWindow* window = nullptr;
    if (auto* item = qobject_cast<QQuickItem*>(attachee))
        window = item->window();
    else if (auto* ownWindow = qobject_cast<QWindow*>(attachee))
        window = ownWindow;
    else
        for (QObject* object = attachee ? attachee->parent() : nullptr; object && !window; object = object->parent()) {
            // An item that is in no window yet leaves the pointer null, and the search goes on
            // outward.
            if (auto* item = qobject_cast<QQuickItem*>(object))
                window = item->window();
            else
                window = qobject_cast<QWindow*>(object);
        }
    if (!window)
        return false;
    return window->close();
}

} // namespace orvix
