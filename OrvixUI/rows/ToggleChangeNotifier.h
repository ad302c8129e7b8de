#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace orvix {

// What the settings toggle row reports as `change`: every change of the bound value once the row has been
// created, a change the caller makes through its own binding as well as a click on the switch. The value the
// row is created with, and a write of the value already held, are no change.
class ToggleChangeNotifier : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool value READ value WRITE setValue NOTIFY valueChanged)
public:
    explicit ToggleChangeNotifier(QObject* parent = nullptr);

    bool value() const { return m_value; }
    void setValue(bool value);

    // Values set before the component is complete are the initial value.
    void classBegin() override { }
    void componentComplete() override { m_complete = true; }

signals:
    void valueChanged();
    void change(bool value);

private:
    bool m_value = false;
    bool m_complete = false;
};

} // namespace orvix
