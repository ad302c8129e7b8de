#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvix {

// Interface texts name places of the desktop the application runs on: a text written for another desktop's
// places ("System Settings", "the menu bar", "on this Mac") says where the same thing is on a Linux desktop.
struct LinuxWording {
    // The text with each such place reworded; any other text unchanged.
    static QString forDesktop(const QString& text);
};

// The same for QML: `text: LinuxWordingTable.forDesktop(qsTr("…"))`.
class LinuxWordingTable : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE static QString forDesktop(const QString& text) { return LinuxWording::forDesktop(text); }
};

} // namespace orvix
