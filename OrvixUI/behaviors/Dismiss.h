#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orvix {

// What `Dismiss.dismiss()` does for the item it is attached to: closes the nearest popup (a Popup, Dialog,
// Menu or Drawer) that holds the item, else the item's window. A button of a sheet writes
// `onClicked: Dismiss.dismiss()` and needs to know neither which popup nor which window shows it.
class DismissAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    explicit DismissAttached(QObject* attachee);

    // Closes what holds the attachee; false when nothing does (an item in no window).
    Q_INVOKABLE bool dismiss();

    // The popup that holds `object`, or nullptr.
    static QObject* nearestPopup(QObject* object);
};

class Dismiss : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Dismiss is only available as an attached object")
    QML_ATTACHED(DismissAttached)
public:
    static DismissAttached* qmlAttachedProperties(QObject* object) { return new DismissAttached(object); }
};

} // namespace orvix
